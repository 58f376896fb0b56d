// The status poller of the downloads that the download-management page shows.
import { Aria2LostError, aria2Client, type Aria2Status } from './aria2-client';
import { downloadStore, storeStatuses } from './download-store';

/** The pause of the status poller after each pass, in milliseconds. */
export const statusPollInterval = 500;

/** One pass of the status poller; the next pass follows 500 ms after this one ends. */
export async function pollDownloadTaskStatus(): Promise<void> {
  const { autoSyncTaskIds } = downloadStore.getState();
  if (!autoSyncTaskIds.length) {
    setTimeout(() => void pollDownloadTaskStatus(), statusPollInterval);
    return;
  }
  const t = Date.now();
  let statuses: Map<string, Aria2Status>;
  try {
    statuses = await aria2Client.tellStatus(autoSyncTaskIds);
  } catch (error) {
    // aria2c ended under the pass: the poller goes on with the next one.
    if (!(error instanceof Aria2LostError)) throw error;
    setTimeout(() => void pollDownloadTaskStatus(), statusPollInterval);
    return;
  }
  await storeStatuses(statuses, t);
  setTimeout(() => void pollDownloadTaskStatus(), statusPollInterval);
}
