// The pipeline's notification toasts. The user interface connects them to
// its UI kit's notification API, so nothing here depends on React.

export type NoticeConfig = { message: string; description?: string };

/** The part of the UI kit's notification API that the pipeline uses. */
export type NoticeApi = { error: (config: NoticeConfig) => void };

let api: NoticeApi | null = null;

/** Connects the toasts to the UI kit; returns the function that disconnects them. */
export function setNoticeApi(next: NoticeApi): () => void {
  api = next;
  return () => {
    if (api === next) api = null;
  };
}

export const notice = {
  /** An error toast; dropped while no UI is connected. */
  error(config: NoticeConfig): void {
    api?.error(config);
  },
};
