// The records of the pipeline: a file handed to aria2c and a crawl job, and
// the reading of aria2's state of a download into its task.
import type { Dayjs } from 'dayjs';
import { hostPaths } from '../services';
import type { Media, MediaType, Post, UserInfo } from '../x-api';
import type { Aria2Status } from './aria2-client';

export enum TaskStatus {
  Waiting = 'waiting',
  Active = 'active',
  Paused = 'paused',
  Error = 'error',
  Complete = 'complete',
  Removed = 'removed',
}

/** One file handed to aria2c. */
export type DownloadTask = {
  gid: string;
  status: TaskStatus;
  completeSize: number;
  totalSize: number;
  fileName: string;
  media: Media;
  post: Post;
  error?: string;
  dir: string;
  updatedAt: number;
  downloadUrl: string;
  ariaRetryCountRemains: number;
};

/** The home page's download configuration, handed to a crawl job. */
export type CreationFilter = {
  dateRange?: [Dayjs, Dayjs];
  mediaTypes: MediaType[];
  source: 'medias' | 'tweets';
};

/** One crawl job. */
export type CreationTask = {
  id: string;
  user: UserInfo;
  filter: CreationFilter;
  status: 'waiting' | 'active';
  completeCount: number;
  skipCount: number;
};

/** The states of a download that is not over yet. */
export const unfinishedStatuses = new Set<string>([TaskStatus.Active, TaskStatus.Waiting, TaskStatus.Paused]);

// aria2's error code for a download that could not be written for lack of
// space ("Write disk cache flush failure ..." or "Failed to write into the
// file ..., cause: No space left on device").
const noSpaceErrorCode = '9';

/** Whether aria2 gave up on the download because its disk is full. */
export const isNoSpaceFailure = (status: Aria2Status) =>
  status.status === TaskStatus.Error && String(status.errorCode) === noSpaceErrorCode;

/** The error text of a task that failed for lack of space: the cause first, then aria2's words. */
export const noSpaceErrorText = (message = '') =>
  `磁盘空间不足，请清理下载目录所在的磁盘后重新下载${message ? `（${message}）` : ''}`;

// aria2's error codes for a download whose file (16) or folder (18) could
// not be made; its message says no more than "Download aborted.".
const notMadeErrorCodes = new Set(['16', '18']);

/** Whether aria2 gave up on the download because it could not make its file or folder. */
export const isNotMadeFailure = (status: Aria2Status) =>
  status.status === TaskStatus.Error && notMadeErrorCodes.has(String(status.errorCode));

/** The error text of a task whose folder cannot take files: the cause first, then aria2's words. */
export const folderErrorText = (cause: string, message = '') =>
  `${cause}，请检查该目录后重新下载${message ? `（${message}）` : ''}`;

// The error text of a failure whose cause was found, which every later read
// of the download keeps. It is held by the task's records, each read sharing
// that of the record it was read from, so it goes with the task; a text just
// noted waits, by gid, for the next read of the download.
type FoundCause = { text?: string };
const foundCauses = new WeakMap<DownloadTask, FoundCause>();
const notedCauses = new Map<string, string>();

/** Gives the failed download of `gid` the error text `text` in every read of it from now on. */
export function noteFailureCause(gid: string, text: string): void {
  notedCauses.set(gid, text);
}

/** The found cause that the task's records share, with a cause noted for `gid` taken in. */
function foundCause(task: DownloadTask, gid: string): FoundCause {
  let found = foundCauses.get(task);
  if (!found) foundCauses.set(task, (found = {}));
  const noted = notedCauses.get(gid);
  if (noted !== undefined) {
    found.text = noted;
    notedCauses.delete(gid);
  }
  return found;
}

// The aria2 file path that the file name of a task read from aria2 came
// from: a later read of the same path asks the host nothing.
const readPaths = new WeakMap<DownloadTask, string>();

/** A copy of the task with aria2's state of the download, as of `at`. */
export async function toDownloadTask(status: Aria2Status, task: DownloadTask, at = Date.now()): Promise<DownloadTask> {
  const path = status.files[0].path;
  const found = foundCause(task, status.gid);
  const read: DownloadTask = {
    ...task,
    gid: status.gid,
    status: status.status as TaskStatus,
    completeSize: Number(status.completedLength),
    totalSize: Number(status.totalLength),
    fileName: readPaths.get(task) === path ? task.fileName : await hostPaths.basename(path),
    error: isNoSpaceFailure(status)
      ? noSpaceErrorText(status.errorMessage)
      : (status.status === TaskStatus.Error && found.text) || status.errorMessage,
    dir: status.dir,
    updatedAt: at,
  };
  readPaths.set(read, path);
  foundCauses.set(read, found);
  return read;
}

/**
 * Tells the reading of aria2's state that `path`, the host's join of the
 * task's folder and file name, is the task's file: a read of that path asks
 * the host nothing.
 */
export function knowPath(task: DownloadTask, path: string): void {
  readPaths.set(task, path);
}

/**
 * The stored task with newer data of it taken in: when that changes nothing
 * but the time, the stored record itself with its time moved on, so that no
 * view has it to draw again; else the given one.
 */
export function takeNewer(stored: DownloadTask, given: DownloadTask): DownloadTask {
  if (given === stored) return stored;
  const keys = Object.keys(given) as (keyof DownloadTask)[];
  const same = keys.length === Object.keys(stored).length && keys.every((key) => key === 'updatedAt' || given[key] === stored[key]);
  if (!same) return given;
  stored.updatedAt = given.updatedAt;
  const path = readPaths.get(given);
  if (path !== undefined) readPaths.set(stored, path);
  return stored;
}
