// Why a download failed: aria2's error codes that tell a cause, the error
// texts of the causes, the check of a download folder that takes no files,
// and when a failed download is added again.
import { hostFs, hostPaths, hostRejectionReason } from '../services';
import type { Aria2Status } from './aria2-client';
import { TaskStatus, type DownloadTask } from './task';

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

// Error texts of failures whose cause was found, by gid, until the next read
// of the download takes them.
const notedCauses = new Map<string, string>();

/** Gives the failed download of `gid` the error text `text` in every read of it from now on. */
export function noteFailureCause(gid: string, text: string): void {
  notedCauses.set(gid, text);
}

/** The error text noted for `gid` since its last read, taken (once). */
export function takeNotedCause(gid: string): string | undefined {
  const noted = notedCauses.get(gid);
  if (noted !== undefined) notedCauses.delete(gid);
  return noted;
}

// Written and removed again to learn whether a folder takes files.
const probeName = '.vorlane-write-check';

/**
 * Why the download folder cannot take files, checked through the host: it
 * cannot be made (a file of its name stands in its place, or its parent
 * refuses it) or nothing can be written into it. Undefined when it takes
 * files; a folder that had gone missing is made again.
 */
async function folderProblem(dir: string): Promise<string | undefined> {
  try {
    await hostFs.createDir(dir, { recursive: true });
  } catch (error) {
    if (await hostFs.exists(dir).catch(() => false)) return `下载目录被同名文件占用：${dir}`;
    return `无法创建下载目录：${dir}（${hostRejectionReason(error, '未知原因')}）`;
  }
  const probe = await hostPaths.joinPath(dir, probeName);
  try {
    await hostFs.writeFile(probe, '');
  } catch (error) {
    return `下载目录无法写入：${dir}（${hostRejectionReason(error, '未知原因')}）`;
  }
  await hostFs.removeFile(probe).catch(() => {});
  return undefined;
}

// One check of a folder at a time: failures that come together share it.
const folderChecks = new Map<string, Promise<string | undefined>>();

/** Why the download folder takes no files (see `folderProblem`); failures that come together share one check. */
export function checkFolder(dir: string): Promise<string | undefined> {
  let check = folderChecks.get(dir);
  if (!check) {
    check = folderProblem(dir).finally(() => folderChecks.delete(dir));
    folderChecks.set(dir, check);
  }
  return check;
}

/** How many times a new task's download is added again after it failed. */
export const ariaRetryCount = 5;

/**
 * Whether the failed download is added again: while re-adds remain, and
 * never for a full disk, which stays full, nor for a folder found unable to
 * take files (`folderCause`), which stays so.
 */
export const isRetriedAfterFailure = (task: DownloadTask, status: Aria2Status, folderCause?: string): boolean =>
  task.ariaRetryCountRemains > 0 && !isNoSpaceFailure(status) && !folderCause;
