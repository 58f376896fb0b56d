// The download pipeline: aria2c, file naming, the download task store, the
// crawl jobs and the status poller.
export {
  Aria2Client,
  Aria2LostError,
  aria2Client,
  listenToDownloadEvents,
  restartFailureText,
  type Aria2Call,
  type Aria2Status,
} from './aria2-client';
export * from './naming';
export {
  TaskStatus,
  downloadStore,
  prepareDownloadTask,
  toDownloadTask,
  unfinishedTaskCount,
  type CreationFilter,
  type CreationTask,
  type DownloadStoreState,
  type DownloadTask,
} from './download-store';
export { pollDownloadTaskStatus, runCreationQueue, runCreationTask, statusPollInterval } from './crawl';
export { notice, setNoticeApi, type NoticeApi, type NoticeConfig } from './notice';
