// The pipeline's notification toasts. The user interface connects them to
// its UI kit's notification API, so nothing here depends on React.
import { noticeChannel, type NoticeApi as ChannelApi, type NoticeConfig } from '../services';

export type { NoticeConfig };

/** The part of the UI kit's notification API that the pipeline uses. */
export type NoticeApi = ChannelApi<'error'>;

// An error toast raised while no UI is connected is dropped.
const pipeline = noticeChannel(['error'], { keepUntilConnected: false });

export const notice = pipeline.notices;

/** Connects the toasts to the UI kit; returns the function that disconnects them. */
export const setNoticeApi = pipeline.connect;
