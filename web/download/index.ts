// A crawl job is a `CreationTask`: one account's timeline paged and its media handed over.
// A download is a `DownloadTask`: one file handed to aria2c, known by its gid.
// An aria2c run is one start of aria2c: its gids mean nothing to the next run.
//
// The download pipeline: aria2c, file naming, the download task store, the
// crawl jobs and the status poller. What other modules use of it.
export {
  Aria2CallError,
  Aria2Client,
  aria2Client,
  aria2LostText,
  listenToDownloadEvents,
  restartFailureText,
} from './aria2-client';
export { utf8Length } from './code-points';
export { renderFileName, renderFolderNames, templateVariables } from './naming';
export { samplePostMedia } from './naming-sample';
export { unfinishedStatuses, unfinishedTaskCount } from './download-counts';
export { downloadStore, followDownloadEvents } from './download-store';
export { eventBatchDelay } from './event-batch';
export { TaskStatus, type CreationFilter, type CreationTask, type DownloadTask } from './task';
export { runCreationQueue, runCreationTask } from './crawl';
export { pollDownloadTaskStatus } from './status-poller';
