// The reading of aria2's state of a download into its task.
import { hostPaths } from '../services';
import type { Aria2Status } from './aria2-client';
import { isNoSpaceFailure, noSpaceErrorText, takeNotedCause } from './failure-causes';
import { TaskStatus, type DownloadTask } from './task';

// What the reads of a task learned, shared by every record read from it (so
// it goes with the task's records): the aria2 file path that its file name
// came from, so that a later read of the same path asks the host nothing,
// and the error text of a failure whose cause was found, which every later
// read of the download keeps.
type ReadState = { path?: string; fileName?: string; cause?: string };
const readStates = new WeakMap<DownloadTask, ReadState>();

/** The read state that the task's records share, with a cause noted for `gid` taken in. */
function readState(task: DownloadTask, gid: string): ReadState {
  let state = readStates.get(task);
  if (!state) readStates.set(task, (state = {}));
  const noted = takeNotedCause(gid);
  if (noted !== undefined) state.cause = noted;
  return state;
}

/** A copy of the task with aria2's state of the download, as of `at`. */
export async function toDownloadTask(status: Aria2Status, task: DownloadTask, at = Date.now()): Promise<DownloadTask> {
  const path = status.files[0].path;
  const state = readState(task, status.gid);
  const read: DownloadTask = {
    ...task,
    gid: status.gid,
    status: status.status as TaskStatus,
    completeSize: Number(status.completedLength),
    totalSize: Number(status.totalLength),
    fileName: state.path === path ? state.fileName! : await hostPaths.basename(path),
    error: isNoSpaceFailure(status)
      ? noSpaceErrorText(status.errorMessage)
      : (status.status === TaskStatus.Error && state.cause) || status.errorMessage,
    dir: status.dir,
    updatedAt: at,
  };
  state.path = path;
  state.fileName = read.fileName;
  readStates.set(read, state);
  return read;
}

/**
 * Tells the reading of aria2's state that `path`, the host's join of the
 * task's folder and file name, is the task's file: a read of that path asks
 * the host nothing.
 */
export function knowPath(task: DownloadTask, path: string): void {
  let state = readStates.get(task);
  if (!state) readStates.set(task, (state = {}));
  state.path = path;
  state.fileName = task.fileName;
}

/**
 * The stored task with newer data of it taken in: when that changes nothing
 * but the time, the stored record itself with its time moved on, so that no
 * view has it to draw again; else the newer one.
 */
export function takeNewer(stored: DownloadTask, newer: DownloadTask): DownloadTask {
  if (newer === stored) return stored;
  const keys = Object.keys(newer) as (keyof DownloadTask)[];
  const same = keys.length === Object.keys(stored).length && keys.every((key) => key === 'updatedAt' || newer[key] === stored[key]);
  if (!same) return newer;
  stored.updatedAt = newer.updatedAt;
  return stored;
}
