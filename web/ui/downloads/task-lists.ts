import { TaskStatus, unfinishedStatuses, type DownloadTask } from '../../download';

export type TaskFilter = (task: DownloadTask) => boolean;
export type TaskSort = (a: DownloadTask, b: DownloadTask) => number;

/** The tasks of one list: filtered, then sorted stably when a sort is given. */
export function selectTasks(tasks: DownloadTask[], filter: TaskFilter, sort?: TaskSort): DownloadTask[] {
  const selected = tasks.filter(filter);
  return sort ? selected.sort(sort) : selected;
}

const downloadingRank: Partial<Record<string, number>> = {
  [TaskStatus.Active]: 0,
  [TaskStatus.Paused]: 1,
  [TaskStatus.Waiting]: 2,
};
const rank = (task: DownloadTask) => downloadingRank[task.status] ?? 3;

export const isDownloading: TaskFilter = (task) => unfinishedStatuses.has(task.status);
export const isFailed: TaskFilter = (task) => task.status === TaskStatus.Error;
export const isComplete: TaskFilter = (task) => task.status === TaskStatus.Complete;

/** Active first, then paused, then waiting; equal ranks keep the store's order. */
export const downloadingOrder: TaskSort = (a, b) => rank(a) - rank(b);

export type BatchActionKey = 'unpauseAll' | 'pauseAll' | 'redownloadAll' | 'deleteAll';

/** The batch buttons, in the order they are always drawn. */
export const batchActionOrder: BatchActionKey[] = ['unpauseAll', 'pauseAll', 'redownloadAll', 'deleteAll'];
