// Every download handed to aria2c in this run, and the queue of crawl jobs.
// Held in memory only.
import { create } from 'zustand';
import { noticeWithDesktop, passingNotice, untilAborted } from '../services';
import { Aria2CallError, Aria2LostError, aria2Client, listenToDownloadEvents, type Aria2Status } from './aria2-client';
import { acrossRestarts, addUriParams, aria2Adder, type Refused } from './aria2-adds';
import { currentGid, forgetRun, readdGave, readdSettled, readdUnderWay, staleOn } from './aria2-runs';
import { toDownloadTask, knowPath, takeNewer } from './aria2-status';
import {
  countInFlight,
  downloadCounts,
  noWorkInFlight,
  unfinishedStatuses,
  unfinishedTaskCount,
  type WorkInFlight,
} from './download-counts';
import { gatherEvents } from './event-batch';
import { creationQueue, type CreationQueueState } from './creation-queue';
import {
  checkFolder,
  folderErrorText,
  isNoSpaceFailure,
  isNotMadeFailure,
  isRetriedAfterFailure,
  noteFailureCause,
} from './failure-causes';
import { downloadLogger } from './logger';
import type { PostMedia } from './naming';
import { PlacementsAhead, downloadTarget, prepareDownloadTask, type DownloadTarget, type JoinPath } from './targets';
import { TaskStatus, type DownloadTask } from './task';

// A download that ended before its task was stored sent its notification
// while nobody could match it; its task is brought up to date at once (and a
// failure re-added or reported) instead of waiting for an event that has
// already passed.
const finishedEarly = (tasks: DownloadTask[]) =>
  tasks.filter((task) => task.status === TaskStatus.Error || task.status === TaskStatus.Complete);

// Every add stores its tasks through this: a page of a fast crawl may have
// ended whole by the time it is stored.
const addToAria2 = aria2Adder((stored) => {
  const early = finishedEarly(stored).map((task) => task.gid);
  if (early.length) void downloadStore.getState().syncDownloadTaskStatuses(early);
});

/**
 * A burst of failures of one cause that stays (a full disk, a folder that
 * takes no files): from the first one, which is told of, until new
 * downloads are added after a moment when nothing was left to run (no
 * download active, waiting or paused, no crawl job, no replacement).
 * Failures reported at the tail of the burst belong to it.
 */
class FailureBurst {
  #open = false;
  #idle = false;

  /** Opens the burst; false when it was open already. */
  begin(state: DownloadStoreState): boolean {
    if (this.#open) return false;
    this.#open = true;
    this.#idle = unfinishedTaskCount(state) === 0;
    return true;
  }

  /** Follows every state of the store. */
  follow(state: DownloadStoreState): void {
    if (this.#open && !this.#idle && unfinishedTaskCount(state) === 0) this.#idle = true;
  }

  /** New downloads are being added. */
  adding(): void {
    if (this.#open && this.#idle) this.#open = false;
  }
}

// The downloads' part of the store.
type DownloadTasksState = {
  currentTab: string;
  setCurrentTab: (tab: string) => void;
  autoSyncTaskIds: string[];
  setAutoSyncTaskIds: (gids: string[]) => void;
  downloadTasks: DownloadTask[];
  createDownloadTask: (postMedia: PostMedia) => Promise<void>;
  updateDownloadTask: (task: DownloadTask, at?: number) => void;
  batchUpdateDownloadTasks: (tasks: DownloadTask[]) => void;
  /**
   * Adds the items in batches of at most the room left in aria2c (see
   * `aria2Holding`), each once there is room; `targets`, where each goes,
   * when they were rendered before, and `joinPath`, the host join, when
   * their folders and files were joined before (their paths are then known
   * at once). `signal` ends a wait for room at once; the items not handed
   * over by then are dropped.
   */
  batchCreateDownloadTask: (
    list: PostMedia[],
    targets?: DownloadTarget[],
    joinPath?: JoinPath,
    signal?: AbortSignal,
  ) => Promise<void>;
  pauseDownloadTask: (gid: string) => Promise<unknown>;
  pauseAllDownloadTask: () => Promise<unknown>;
  unpauseDownloadTask: (gid: string) => Promise<unknown>;
  unpauseAllDownloadTask: () => Promise<unknown>;
  removeDownloadTask: (gid: string) => Promise<void>;
  batchRemoveDownloadTasks: (gids: string[]) => Promise<void>;
  redownloadTask: (gid: string) => Promise<void>;
  batchRedownloadTask: (gids: string[]) => Promise<void>;
  syncDownloadTaskStatus: (gid: string) => Promise<void>;
  /**
   * Reads the downloads back in one call and stores what changed in one
   * update; a failed download (or one aria2c gave no state of) takes
   * `syncDownloadTaskStatus` in its turn.
   */
  syncDownloadTaskStatuses: (gids: string[]) => Promise<void>;
  /** Adds the unfinished downloads to a restarted aria2c again; they take their new gids. */
  readdAfterRestart: () => Promise<void>;
  /**
   * Gids whose final aria2 error has been handled (re-added or reported), so
   * that two notifications of one failure (a start and an error arriving
   * together) neither re-add it twice nor report it twice.
   */
  handledFailures: ReadonlySet<string>;
  /** The burst of failures for lack of space under way, told of once. */
  noSpaceBurst: FailureBurst;
  /** The burst of failures of a download folder that takes no files, told of once. */
  folderBurst: FailureBurst;
};

export type DownloadStoreState = CreationQueueState & WorkInFlight & DownloadTasksState;

/**
 * How many downloads aria2c is given to hold at once, running or waiting
 * (not paused): each one it holds costs it about 11 KB that it keeps after
 * the download has ended. Every add but the single ones the user makes waits
 * for room (`pollMs`: the least time between two counts asked of aria2c
 * while it waits).
 */
export const aria2Holding = { limit: 1000, pollMs: 200 };

/** Room taken in aria2c: for the first `count` items asked for, kept until `release`. */
type Room = { count: number; release: () => void };

// Room taken and not yet stored, which neither the list nor aria2c counts
// yet; and all room ever taken.
let reserved = 0;
let reservedEver = 0;
// The adder whose turn it is to wait; the others wait behind it, in turn.
let roomTurn: Promise<void> = Promise.resolve();
// Told when room may have come.
const roomWakers = new Set<() => void>();
const wakeRoom = () => {
  for (const wake of [...roomWakers]) wake();
};

// aria2c's paused downloads, counted once until something may change them.
let pausedInAria2: number | undefined;
let pausedEpoch = 0;
const pausesChanged = () => {
  pausedInAria2 = undefined;
  pausedEpoch++;
  wakeRoom();
};

for (const emitter of [aria2Client.onDownloadComplete, aria2Client.onDownloadError]) emitter.listen(wakeRoom);
for (const emitter of [aria2Client.onDownloadPause, aria2Client.onDownloadStop, aria2Client.onRestart])
  emitter.listen(pausesChanged);

function reserve(count: number): () => void {
  reserved += count;
  reservedEver += count;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    reserved -= count;
    wakeRoom();
  };
}

type Fit = { count: number; cost: number; held: number };

/**
 * How many of the items, in their order, fit in aria2c now, and the room
 * they take. An item takes no room when it replaces (`replaced`: the gid of
 * the download it replaces, if any) a download that waits in aria2c, which
 * goes as it comes. The list's unfinished downloads, the paused ones among
 * them, and the room taken are no fewer than aria2c holds (but for the
 * user's single adds under way), so aria2c is asked only when they leave too
 * little room.
 */
async function fitting(replaced: readonly (string | undefined)[]): Promise<Fit> {
  const { limit } = aria2Holding;
  const wanted = replaced.length;
  const listed = downloadCounts(downloadStore.getState().downloadTasks).unfinished;
  if (listed + reserved + wanted <= limit) return { count: wanted, cost: wanted, held: listed };
  const stat = await aria2Client.invoke<{ numActive: string; numWaiting: string }>('aria2.getGlobalStat');
  // The room taken when aria2c counted, and all taken since: room released
  // since then went to downloads that count may not hold.
  const [reservedThen, everThen] = [reserved, reservedEver];
  const taken = () => reservedThen + reservedEver - everThen;
  const waiting = Number(stat.numWaiting);
  let held = Number(stat.numActive) + waiting;
  if (held + taken() + wanted <= limit) return { count: wanted, cost: wanted, held };
  if (waiting) {
    if (pausedInAria2 === undefined) {
      const epoch = pausedEpoch;
      const list = await aria2Client.invoke<{ status: string }[]>('aria2.tellWaiting', 0, waiting, ['status']);
      const paused = list.filter(({ status }) => status === TaskStatus.Paused).length;
      if (epoch !== pausedEpoch) return fitting(replaced);
      pausedInAria2 = paused;
    }
    held -= pausedInAria2;
  }
  let left = limit - held - taken();
  // The downloads replaced that wait in aria2c, among the first items.
  const asked = replaced.slice(0, limit).flatMap((gid, i) => (gid === undefined ? [] : [{ gid, i }]));
  const goes = new Set<number>();
  if (asked.length && left < wanted) {
    const results = await aria2Client.batchInvoke<unknown[]>(
      asked.map(({ gid }) => ({ methodName: 'aria2.tellStatus', params: [gid, ['status']] })),
    );
    asked.forEach(({ i }, k) => {
      const entry = results[k];
      if (Array.isArray(entry) && (entry[0] as { status?: string })?.status === TaskStatus.Waiting) goes.add(i);
    });
  }
  let count = 0;
  let cost = 0;
  for (; count < wanted; count++) {
    const takes = goes.has(count) ? 0 : 1;
    if (takes > left) break;
    left -= takes;
    cost += takes;
  }
  return { count, cost, held };
}

const waitEnded = (since: number, how: object) =>
  downloadLogger().info('Wait for room in aria2c ended', { waitedMs: Date.now() - since, ...how });

/**
 * Waits until aria2c has room for the first of the items (`replaced` as in
 * `fitting`), and takes it; gives how many go now. Adders wait one at a
 * time, in their order, so two never take the same room. Fails with the
 * signal's reason as soon as it is aborted.
 */
async function roomInAria2(replaced: readonly (string | undefined)[], signal?: AbortSignal): Promise<Room> {
  const before = roomTurn;
  let leave!: () => void;
  const mine = new Promise<void>((resolve) => (leave = resolve));
  roomTurn = before.then(() => mine);
  let waitedSince: number | undefined;
  let wake = () => {};
  try {
    await untilAborted(before, signal);
    for (;;) {
      // Listened to before the count, so that nothing told meanwhile is missed.
      const woken = new Promise<void>((resolve) => (wake = resolve));
      roomWakers.add(wake);
      const fit = await untilAborted(
        acrossRestarts(() => fitting(replaced)),
        signal,
      );
      if (fit.count) {
        if (waitedSince !== undefined) waitEnded(waitedSince, { count: fit.count });
        return { count: fit.count, release: reserve(fit.cost) };
      }
      if (waitedSince === undefined) {
        waitedSince = Date.now();
        downloadLogger().info('Wait for room in aria2c', { held: fit.held, limit: aria2Holding.limit });
      }
      await untilAborted(woken, signal);
      roomWakers.delete(wake);
      await untilAborted(new Promise((resolve) => setTimeout(resolve, aria2Holding.pollMs)), signal);
    }
  } catch (error) {
    if (waitedSince !== undefined) waitEnded(waitedSince, { error });
    throw error;
  } finally {
    roomWakers.delete(wake);
    leave();
  }
}

// A call that may change which downloads aria2c holds paused or at all.
function changingPauses<T>(call: Promise<T>): Promise<T> {
  return call.finally(pausesChanged);
}

/** Prepares the items in turn; the folders' joins go to the host together, unless they were made before. */
async function prepareAll(list: PostMedia[], targets: DownloadTarget[], joinedBefore?: JoinPath): Promise<DownloadTask[]> {
  const joinPath = joinedBefore ?? new PlacementsAhead(targets).joinPath;
  const prepared: DownloadTask[] = [];
  for (const [i, postMedia] of list.entries()) {
    prepared.push(await prepareDownloadTask(postMedia, { target: targets[i], joinPath }));
  }
  return prepared;
}

type PartOptions = {
  signal?: AbortSignal;
  /** The files' paths, when they are known. */
  paths?: Map<DownloadTask, string>;
  /** For each task, the stored one it replaces, which leaves the list when its successor goes to aria2c. */
  replaces?: DownloadTask[];
};

/**
 * Hands the tasks to aria2c in their order, in batches of at most the room
 * it has, each once there is room; a replaced row that was removed
 * meanwhile is not downloaded again. Fails with aria2's message for the
 * first item it refused, once every batch is in.
 */
async function addInParts(tasks: DownloadTask[], { signal, paths, replaces }: PartOptions): Promise<void> {
  let first: Refused | undefined;
  let rest = tasks.map((task, i) => ({ task, old: replaces?.[i] }));
  while (rest.length) {
    const room = await roomInAria2(
      rest.map(({ old }) => old && currentGid(old.gid)),
      signal,
    );
    try {
      let part = rest.slice(0, room.count);
      rest = rest.slice(room.count);
      if (replaces) {
        await readdSettled();
        const listed = new Set(downloadStore.getState().downloadTasks.map((task) => task.gid));
        part = part.filter(({ old }) => listed.has(currentGid(old!.gid)));
        if (!part.length) continue;
        await downloadStore.getState().batchRemoveDownloadTasks(part.map(({ old }) => currentGid(old!.gid)));
      }
      adding(downloadStore.getState());
      const [refused] = await acrossRestarts(() =>
        addToAria2(
          part.map(({ task }) => task),
          {
            store: (accepted) =>
              append(
                accepted.map(({ task, gid, status }) => {
                  const stored = status ? { ...task, gid, status } : { ...task, gid };
                  const path = paths?.get(task);
                  if (path !== undefined) knowPath(stored, path);
                  return stored;
                }),
              ),
          },
        ),
      );
      first ??= refused;
    } finally {
      room.release();
    }
  }
  if (first) {
    const fault = first.entry as { code?: number; message?: string } | null;
    throw new Aria2CallError('aria2.addUri', fault?.code, String(fault?.message));
  }
}

// Counts a replacement in flight from before its old task is dropped until
// its new one is stored (or it failed).
async function replacing<T>(run: () => Promise<T>): Promise<T> {
  const end = countInFlight(downloadStore.setState, 'replacementsInFlight');
  try {
    return await run();
  } finally {
    end();
  }
}

// Appends tasks to the list; gives them back.
function append(tasks: DownloadTask[]): DownloadTask[] {
  downloadStore.setState((state) => ({ downloadTasks: [...state.downloadTasks, ...tasks] }));
  return tasks;
}

export const downloadStore = create<DownloadStoreState>()((set, get) => ({
  currentTab: '',
  setCurrentTab: (currentTab) => set({ currentTab }),

  autoSyncTaskIds: [],
  setAutoSyncTaskIds: (autoSyncTaskIds) => set({ autoSyncTaskIds }),

  downloadTasks: [],

  createDownloadTask: async (postMedia) => {
    const prepared = await prepareDownloadTask(postMedia);
    adding(get());
    await acrossRestarts(() =>
      addToAria2([prepared], { singleCall: true, store: ([{ gid, status }]) => append([{ ...prepared, gid, status: status! }]) }),
    );
  },

  updateDownloadTask: (task, at = Date.now()) => {
    const tasks = get().downloadTasks;
    const index = tasks.findIndex((stored) => stored.gid === task.gid);
    if (index === -1 || tasks[index].updatedAt > at) return;
    const taken = takeNewer(tasks[index], task);
    if (taken === tasks[index]) return;
    const next = tasks.slice();
    next[index] = taken;
    set({ downloadTasks: next });
  },

  batchUpdateDownloadTasks: (newer) => {
    if (!newer.length) return;
    const byGid = new Map(newer.map((task) => [task.gid, task]));
    let changed = false;
    const next = get().downloadTasks.map((stored) => {
      const task = byGid.get(stored.gid);
      if (!task || task.updatedAt < stored.updatedAt) return stored;
      const taken = takeNewer(stored, task);
      if (taken !== stored) changed = true;
      return taken;
    });
    // Nothing new leaves the list as it is, so the views of thousands of
    // tasks have nothing to redo.
    if (changed) set({ downloadTasks: next });
  },

  batchCreateDownloadTask: async (list, targets = list.map((postMedia) => downloadTarget(postMedia)), joinedBefore, signal) => {
    const prepared = await prepareAll(list, targets, joinedBefore);
    if (!prepared.length) return;
    // Joins made before: the files' paths are known already.
    const paths = new Map<DownloadTask, string>();
    if (joinedBefore) await Promise.all(prepared.map(async (task) => paths.set(task, await joinedBefore(task.dir, task.fileName))));
    await addInParts(prepared, { signal, paths });
  },

  pauseDownloadTask: (gid) => changingPauses(aria2Client.invoke('aria2.pause', gid)),
  pauseAllDownloadTask: () => changingPauses(aria2Client.invoke('aria2.pauseAll')),
  unpauseDownloadTask: (gid) => changingPauses(aria2Client.invoke('aria2.unpause', gid)),
  unpauseAllDownloadTask: () => changingPauses(aria2Client.invoke('aria2.unpauseAll')),

  removeDownloadTask: async (gid) => {
    changingPauses(aria2Client.invoke('aria2.remove', gid)).catch((err) =>
      downloadLogger().warn('Remove aria2 task failed', { gid, err }),
    );
    forgetRun(gid);
    set((state) => ({
      downloadTasks: state.downloadTasks.filter((task) => task.gid !== gid),
      autoSyncTaskIds: state.autoSyncTaskIds.filter((id) => id !== gid),
    }));
  },

  batchRemoveDownloadTasks: async (gids) => {
    changingPauses(aria2Client.batchInvoke(gids.map((gid) => ({ methodName: 'aria2.remove', params: [gid] })))).catch((err) =>
      downloadLogger().error({ gids, err }),
    );
    const removed = new Set(gids);
    for (const gid of gids) forgetRun(gid);
    set((state) => ({ downloadTasks: state.downloadTasks.filter((task) => !removed.has(task.gid)) }));
  },

  redownloadTask: async (shownGid) => {
    await readdSettled();
    const gid = currentGid(shownGid);
    const task = get().downloadTasks.find((stored) => stored.gid === gid);
    if (!task) throw new Error('找不到旧的下载任务');
    await replacing(async () => {
      await get().removeDownloadTask(task.gid);
      await get().createDownloadTask({ post: task.post, media: task.media });
    });
  },

  batchRedownloadTask: async (shownGids) => {
    await readdSettled();
    const gids = shownGids.map(currentGid);
    // The stored tasks by gid, so that a long list is looked up in one pass.
    const tasksByGid = new Map<string, DownloadTask[]>();
    for (const task of get().downloadTasks) {
      const same = tasksByGid.get(task.gid);
      if (same) same.push(task);
      else tasksByGid.set(task.gid, [task]);
    }
    const found = gids.flatMap((gid) => tasksByGid.get(gid) ?? []);
    if (!found.length) throw new Error('找不到旧的下载任务');
    await replacing(async () => {
      const list = found.map(({ media, post }) => ({ media, post }));
      const prepared = await prepareAll(
        list,
        list.map((postMedia) => downloadTarget(postMedia)),
      );
      // Each row stays listed until its new download goes to aria2c.
      await addInParts(prepared, { replaces: found });
    });
  },

  syncDownloadTaskStatus: async (gid) => {
    await (
      await handleStatus(gid)
    ).readd;
  },

  syncDownloadTaskStatuses: async (gids) => {
    // The gids still listed, found without a set of the whole list.
    const wanted = new Set(gids);
    const stored = new Set<string>();
    for (const task of get().downloadTasks) if (wanted.has(task.gid)) stored.add(task.gid);
    const asked = gids.filter((gid) => stored.has(gid));
    if (!asked.length) return;
    const t0 = Date.now();
    let statuses: Map<string, Aria2Status>;
    try {
      statuses = await aria2Client.tellStatus(asked);
    } catch (error) {
      // aria2c ended under the read: the re-add after its restart takes the tasks over.
      if (error instanceof Aria2LostError) return;
      throw error;
    }
    const run = aria2Client.run;
    const one = asked.filter((gid) => !staleOn(gid, run) && (statuses.get(gid)?.status === TaskStatus.Error || !statuses.has(gid)));
    for (const gid of one) statuses.delete(gid);
    await storeStatuses(statuses, t0);
    // A re-add that waits for room in aria2c holds up no further events.
    for (const { readd } of await Promise.all(one.map(handleStatus))) void readd;
  },

  readdAfterRestart: async () => {
    const tasks = get().downloadTasks.filter((task) => unfinishedStatuses.has(task.status));
    if (!tasks.length) return;
    downloadLogger().warn('Re-add unfinished tasks after restart', tasks.length);
    // They held room in the aria2c that ended and take it again at once,
    // before any add that waits for room.
    const release = reserve(tasks.filter((task) => task.status !== TaskStatus.Paused).length);
    // Resumed from aria2's control files; a file without one is complete
    // already (aria2c ended before it said so) and is not fetched again.
    const readd = addToAria2(tasks, {
      params: (task) => [
        [task.downloadUrl],
        { dir: task.dir, out: task.fileName, continue: 'true', ...(task.status === TaskStatus.Paused ? { pause: 'true' } : {}) },
      ],
      onRefused: ({ task, entry }) => downloadLogger().error('Re-add after restart failed', { task, entry }),
      readBackEvenIfNoneTaken: true,
      // Started again meanwhile: that run's own re-add takes over.
      dropIfRestartedMeanwhile: true,
      store: (accepted) => {
        const renamed = new Map(accepted.map(({ task, gid, status }) => [task.gid, { gid, status }]));
        readdGave(new Map(accepted.map(({ task, gid }) => [task.gid, gid])));
        // Removed or re-downloaded meanwhile: its download goes again too.
        const listed = new Set(get().downloadTasks.map((task) => task.gid));
        const dropped = accepted.filter(({ task }) => !listed.has(task.gid)).map(({ gid }) => gid);
        if (dropped.length) void get().batchRemoveDownloadTasks(dropped);
        const at = Date.now();
        set((state) => ({
          downloadTasks: state.downloadTasks.map((task) => {
            const readded = renamed.get(task.gid);
            if (!readded) return task;
            return { ...task, gid: readded.gid, status: readded.status ?? task.status, updatedAt: at };
          }),
          autoSyncTaskIds: state.autoSyncTaskIds.map((gid) => renamed.get(gid)?.gid ?? gid),
        }));
        const readded = new Set(accepted.map(({ gid }) => gid));
        return get().downloadTasks.filter((task) => readded.has(task.gid));
      },
    });
    readdUnderWay(readd);
    try {
      await readd;
    } finally {
      release();
      pausesChanged();
    }
  },

  ...noWorkInFlight,
  handledFailures: new Set(),
  noSpaceBurst: new FailureBurst(),
  folderBurst: new FailureBurst(),

  ...creationQueue(set, get),
}));

/**
 * Reads a download back and stores its state; after a failure, re-adds it
 * while re-adds remain, else stores and reports the failure. Gives the
 * re-add once it is under way (it may wait for room in aria2c).
 */
async function handleStatus(gid: string): Promise<{ readd?: Promise<void> }> {
  const logger = downloadLogger();
  const store = () => downloadStore.getState();
  const task = store().downloadTasks.find((stored) => stored.gid === gid);
  if (!task) return {};
  const t0 = Date.now();
  let status: Aria2Status;
  try {
    status = await aria2Client.tellStatus(gid);
  } catch (error) {
    // aria2c ended under the read: the re-add after its restart takes the task over.
    if (error instanceof Aria2LostError || staleOn(gid, aria2Client.run)) return {};
    throw error;
  }
  if (status.status !== TaskStatus.Error) {
    store().updateDownloadTask(await toDownloadTask(status, task), t0);
    return {};
  }
  // Removed meanwhile (by the user, or by the re-add of another run), or
  // already handled by another run: nothing more to do.
  if (!store().downloadTasks.some((stored) => stored.gid === gid) || store().handledFailures.has(gid)) return {};
  downloadStore.setState((state) => ({ handledFailures: new Set(state.handledFailures).add(gid) }));

  // aria2 says only "Download aborted." when it cannot make the file or
  // its folder: the folder itself tells why.
  const folderCause = isNotMadeFailure(status) ? await checkFolder(status.dir) : undefined;
  if (isRetriedAfterFailure(task, status, folderCause)) {
    const remains = task.ariaRetryCountRemains;
    logger.warn(`Task download failed, retry it. RetryCountRemains: ${remains}`, task);
    const readd = replacing(async () => {
      // The failed row stays listed while the re-add waits for room.
      const room = await roomInAria2([undefined]);
      try {
        // Removed meanwhile (by the user, or renamed by a restart's re-add, which took it over).
        if (!store().downloadTasks.some((stored) => stored.gid === task.gid)) return;
        await store().removeDownloadTask(task.gid);
        const prepared = await prepareDownloadTask({ post: task.post, media: task.media });
        const next = { ...prepared, ariaRetryCountRemains: remains - 1 };
        await acrossRestarts(() =>
          addToAria2([next], {
            singleCall: true,
            params: (readded) => addUriParams(readded, task.downloadUrl),
            store: ([added]) => append([{ ...next, gid: added.gid, status: added.status! }]),
          }),
        );
      } finally {
        room.release();
      }
    });
    return { readd };
  }

  if (folderCause) noteFailureCause(gid, folderErrorText(folderCause, status.errorMessage));
  const updated = await toDownloadTask(status, task);
  // A failure is aria2c's last word on a download: dated now, it stands over
  // a read of the same failure that the poller stored during the checks.
  store().updateDownloadTask(updated, Date.now());
  logger.error('Task download failed', updated);
  // Many downloads fail together when the disk is full or the folder takes
  // no files: one notice tells of the cause for the whole burst (the error
  // tab lists every task).
  const burst = isNoSpaceFailure(status) ? store().noSpaceBurst : folderCause ? store().folderBurst : undefined;
  if (burst && !burst.begin(store())) return {};
  const text = burst
    ? `${updated.fileName}\n${updated.error}\n其他同样失败的任务见“错误”标签页`
    : `${updated.fileName}\n${updated.error || '未知原因'}`;
  noticeWithDesktop(passingNotice.error, { message: '任务下载失败', description: text });
  return {};
}

downloadStore.subscribe((state) => {
  state.noSpaceBurst.follow(state);
  state.folderBurst.follow(state);
});

// New downloads end the bursts that ran dry.
function adding(state: DownloadStoreState): void {
  state.noSpaceBurst.adding();
  state.folderBurst.adding();
}

/**
 * Stores aria2's states of downloads read as of `at`: each task with a state
 * there and nothing newer is read anew; every other task stays as it is.
 */
export async function storeStatuses(statuses: Map<string, Aria2Status>, at: number): Promise<void> {
  const reading: Promise<DownloadTask>[] = [];
  for (const task of downloadStore.getState().downloadTasks) {
    const status = statuses.get(task.gid);
    if (!(task.updatedAt > at) && status) reading.push(toDownloadTask(status, task, at));
  }
  const tasks = await Promise.all(reading);
  downloadStore.getState().batchUpdateDownloadTasks(tasks);
}

/** Follows every download event of the client: the downloads are read back in batches. */
export function followDownloadEvents(client = aria2Client): void {
  listenToDownloadEvents(
    gatherEvents((gids) => downloadStore.getState().syncDownloadTaskStatuses(gids)),
    client,
  );
}

// A restarted aria2c knows none of the downloads; the unfinished ones go to
// it again. A failure is logged (a further restart tries again).
aria2Client.onRestart.listen(() => {
  downloadStore
    .getState()
    .readdAfterRestart()
    .catch((error) => downloadLogger().error('Re-add after restart failed', error));
});
