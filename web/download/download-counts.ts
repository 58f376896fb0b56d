// The unfinished work of the pipeline: downloads not over yet, crawl jobs,
// and the work in flight between them, which only this module writes.
import { TaskStatus, type CreationTask, type DownloadTask } from './task';

/** The states of a download that is not over yet. */
export const unfinishedStatuses: ReadonlySet<TaskStatus> = new Set([TaskStatus.Active, TaskStatus.Waiting, TaskStatus.Paused]);

/** Work under way that neither the downloads nor the crawl jobs list. */
export type WorkInFlight = {
  /**
   * Pages of cancelled jobs still going into aria2c: counted from the
   * cancellation until their tasks are stored (or the hand-off failed).
   */
  cancelledHandOffs: number;
  /** Re-adds and re-downloads under way: their old tasks are gone, their new ones not yet stored. */
  replacementsInFlight: number;
};

export const noWorkInFlight: WorkInFlight = { cancelledHandOffs: 0, replacementsInFlight: 0 };

type SetWork = (change: (state: WorkInFlight) => Partial<WorkInFlight>) => void;

/** Counts one piece of work of `kind` in the store of `set` until the end it gives is called. */
export function countInFlight(set: SetWork, kind: keyof WorkInFlight): () => void {
  set((state) => ({ [kind]: state[kind] + 1 }));
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    set((state) => ({ [kind]: state[kind] - 1 }));
  };
}

export type DownloadCounts = {
  /** Active, waiting or paused. */
  unfinished: number;
  /** Paused by the user: aria2c holds them without running them. */
  paused: number;
};

// Counted once for each list: the store's readers ask on every change of
// the store, most of which leave the list as it was.
const countsOfList = new WeakMap<readonly DownloadTask[], DownloadCounts>();

export function downloadCounts(tasks: readonly DownloadTask[]): DownloadCounts {
  let counts = countsOfList.get(tasks);
  if (!counts) {
    counts = { unfinished: 0, paused: 0 };
    for (const task of tasks) {
      if (unfinishedStatuses.has(task.status)) counts.unfinished++;
      if (task.status === TaskStatus.Paused) counts.paused++;
    }
    countsOfList.set(tasks, counts);
  }
  return counts;
}

/** The store's part that holds unfinished work. */
export type UnfinishedWork = WorkInFlight & {
  creationTasks: readonly CreationTask[];
  downloadTasks: readonly DownloadTask[];
};

/**
 * Downloads that are active, waiting or paused, plus every crawl job (and
 * page of a cancelled one still going into aria2c), and every re-add or
 * re-download under way.
 */
export function unfinishedTaskCount(state: UnfinishedWork): number {
  return (
    state.creationTasks.length +
    state.cancelledHandOffs +
    state.replacementsInFlight +
    downloadCounts(state.downloadTasks).unfinished
  );
}
