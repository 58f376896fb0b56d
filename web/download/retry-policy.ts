// When a failed download is handed to aria2c again.
import type { Aria2Status } from './aria2-client';
import { isNoSpaceFailure, type DownloadTask } from './task';

/** How many times a new task's download is added again after it failed. */
export const ariaRetryCount = 5;

/**
 * Whether the failed download is added again: while re-adds remain, and
 * never for a full disk, which stays full, nor for a folder found unable to
 * take files (`folderCause`), which stays so.
 */
export const readdsFailure = (task: DownloadTask, status: Aria2Status, folderCause?: string): boolean =>
  task.ariaRetryCountRemains > 0 && !isNoSpaceFailure(status) && !folderCause;
