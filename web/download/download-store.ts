// Every download handed to aria2c in this run, and the queue of crawl jobs.
// Held in memory only.
import type { Dayjs } from 'dayjs';
import { nanoid } from 'nanoid';
import { create } from 'zustand';
import { hostNotification, hostPaths, type CategoryLogger } from '../services';
import { getDownloadUrl, type Media, type MediaType, type Post, type UserInfo } from '../x-api';
import { Aria2LostError, aria2Client, type Aria2Status } from './aria2-client';
import { AskedAhead, questionKey } from './asked-ahead';
import type { PostMedia } from './naming';
import { notice } from './notice';
import { checkPlacement, downloadTarget, xMediaUrl } from './targets';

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

export const ariaRetryCount = 5;

let dlLogger: CategoryLogger | null = null;
/** The "DL" logger, taken on first use: the store exists before the global logger. */
export function downloadLogger(): CategoryLogger {
  return (dlLogger ??= log.category('DL'));
}

/** Cancellation controllers of the crawl jobs, by job id. */
export const creationTaskControllers = new Map<string, AbortController>();

// Gids whose final aria2 error has been handled (re-added or reported), so
// that two notifications of one failure (a start and an error arriving
// together) neither re-add it twice nor report it twice.
const handledFailures = new Set<string>();

/** Joins path segments through the host, as `hostPaths.joinPath` does. */
export type JoinPath = (...segments: string[]) => Promise<string>;

/**
 * A new task for a media item: download URL, folder and file name from the
 * current settings. The folder's host join goes through `joinPath`. An item
 * that cannot be placed inside the download folder, or whose address is not
 * an X media address, fails with `UnplaceableItemError`.
 */
export async function prepareDownloadTask(
  { post, media }: PostMedia,
  joinPath: JoinPath = hostPaths.joinPath,
): Promise<DownloadTask> {
  const logger = downloadLogger();
  const downloadUrl = xMediaUrl(getDownloadUrl(media));
  logger.info('downloadUrl', downloadUrl);
  const { dirName, subFolders, saveDirBase, fileName } = downloadTarget({ post, media });
  logger.info('resolved dirName', dirName);
  // An empty base folder (a damaged settings file) is never the working folder.
  const base = saveDirBase || (await hostPaths.resolveDir('download'));
  const dir = subFolders.length ? await joinPath(base, ...subFolders) : base;
  logger.info('resolved dir', dir);
  logger.info('resolved fileName', fileName);
  checkPlacement(base, dir, fileName);
  return {
    gid: '',
    status: TaskStatus.Waiting,
    completeSize: 0,
    totalSize: Infinity,
    fileName,
    media,
    post,
    error: '',
    dir,
    updatedAt: Date.now(),
    downloadUrl,
    ariaRetryCountRemains: ariaRetryCount,
  };
}

/** Asks ahead the folder joins that `prepareDownloadTask` will make for the items. */
export function askFoldersAhead(ahead: AskedAhead, list: PostMedia[]): void {
  for (const postMedia of list) {
    const { dirSegments } = downloadTarget(postMedia);
    if (dirSegments) ahead.ask(questionKey('path_join', ...dirSegments), () => hostPaths.joinPath(...dirSegments));
  }
}

/** A host join that takes the joins asked ahead in `ahead`. */
export function aheadJoinPath(ahead: AskedAhead): JoinPath {
  return (...segments) => ahead.take(questionKey('path_join', ...segments), () => hostPaths.joinPath(...segments));
}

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

/** A copy of the task with aria2's state of the download, as of `at`. */
export async function toDownloadTask(status: Aria2Status, task: DownloadTask, at = Date.now()): Promise<DownloadTask> {
  return {
    ...task,
    gid: status.gid,
    status: status.status as TaskStatus,
    completeSize: Number(status.completedLength),
    totalSize: Number(status.totalLength),
    fileName: await hostPaths.basename(status.files[0].path),
    error: isNoSpaceFailure(status) ? noSpaceErrorText(status.errorMessage) : status.errorMessage,
    dir: status.dir,
    updatedAt: at,
  };
}

// A download that ended before its task was stored sent its notification
// while nobody could match it; its task is brought up to date at once (and a
// failure re-added or reported) instead of waiting for an event that has
// already passed.
const finishedEarly = (tasks: DownloadTask[]) =>
  tasks.filter((task) => task.status === TaskStatus.Error || task.status === TaskStatus.Complete);

const addUriParams = (task: DownloadTask, url = task.downloadUrl) => [[url], { dir: task.dir, out: task.fileName }];

/**
 * Runs `run`, and again once aria2c is back when it failed because aria2c
 * ended under it (what that aria2c had accepted went with it). Fails when
 * aria2c cannot be started again.
 */
export async function acrossRestarts<T>(run: () => Promise<T>): Promise<T> {
  for (;;) {
    try {
      return await run();
    } catch (error) {
      if (!(error instanceof Aria2LostError)) throw error;
      await aria2Client.whenReady();
    }
  }
}

// Fails when aria2c was started again since `run`: the gids taken then went with the old one.
function checkSameRun(run: number): void {
  if (aria2Client.run !== run) throw new Aria2LostError('Aria 已退出');
}

const unfinishedStatuses = new Set<string>([TaskStatus.Active, TaskStatus.Waiting, TaskStatus.Paused]);

export type DownloadStoreState = {
  currentTab: string;
  setCurrentTab: (tab: string) => void;
  autoSyncTaskIds: string[];
  setAutoSyncTaskIds: (gids: string[]) => void;
  downloadTasks: DownloadTask[];
  createDownloadTask: (postMedia: PostMedia) => Promise<void>;
  updateDownloadTask: (task: DownloadTask, at?: number) => void;
  batchUpdateDownloadTasks: (tasks: DownloadTask[]) => void;
  batchCreateDownloadTask: (list: PostMedia[]) => Promise<void>;
  pauseDownloadTask: (gid: string) => Promise<unknown>;
  pauseAllDownloadTask: () => Promise<unknown>;
  unpauseDownloadTask: (gid: string) => Promise<unknown>;
  unpauseAllDownloadTask: () => Promise<unknown>;
  removeDownloadTask: (gid: string) => Promise<void>;
  batchRemoveDownloadTasks: (gids: string[]) => Promise<void>;
  redownloadTask: (gid: string) => Promise<void>;
  batchRedownloadTask: (gids: string[]) => Promise<void>;
  syncDownloadTaskStatus: (gid: string) => Promise<void>;
  /** Adds the unfinished downloads to a restarted aria2c again; they take their new gids. */
  readdAfterRestart: () => Promise<void>;
  /** Re-adds and re-downloads under way: their old tasks are gone, their new ones not yet stored. */
  replacementsInFlight: number;
  creationTasks: CreationTask[];
  createCreationTask: (user: UserInfo, filter: CreationFilter) => void;
  removeCreationTask: (id: string) => void;
  updateCreationTask: (task: CreationTask) => void;
};

/**
 * A burst of failures for lack of space: from the first one, which is told
 * of, until new downloads are added after a moment when nothing was left to
 * run (no download active, waiting or paused, no crawl job, no replacement).
 * Failures reported at the tail of the burst belong to it.
 */
const noSpaceBurst = {
  open: false,
  idle: false,
  stop: () => {},
  /** Opens the burst; false when it was open already. */
  begin(): boolean {
    if (this.open) return false;
    this.open = true;
    this.idle = unfinishedTaskCount(downloadStore.getState()) === 0;
    this.stop = downloadStore.subscribe((state) => {
      if (unfinishedTaskCount(state) === 0) this.idle = true;
    });
    return true;
  },
  /** New downloads are being added. */
  adding(): void {
    if (!this.open || !this.idle) return;
    this.open = false;
    this.stop();
  },
};

/**
 * Downloads that are active, waiting or paused, plus every crawl job and
 * every re-add or re-download under way.
 */
export function unfinishedTaskCount(state: DownloadStoreState): number {
  let count = state.creationTasks.length + state.replacementsInFlight;
  for (const task of state.downloadTasks) if (unfinishedStatuses.has(task.status)) count++;
  return count;
}

// Counts a replacement in flight from before its old task is dropped until
// its new one is stored (or it failed).
async function replacing<T>(run: () => Promise<T>): Promise<T> {
  downloadStore.setState((state) => ({ replacementsInFlight: state.replacementsInFlight + 1 }));
  try {
    return await run();
  } finally {
    downloadStore.setState((state) => ({ replacementsInFlight: state.replacementsInFlight - 1 }));
  }
}

export const downloadStore = create<DownloadStoreState>()((set, get) => ({
  currentTab: '',
  setCurrentTab: (currentTab) => set({ currentTab }),

  autoSyncTaskIds: [],
  setAutoSyncTaskIds: (autoSyncTaskIds) => set({ autoSyncTaskIds }),

  downloadTasks: [],

  createDownloadTask: async (postMedia) => {
    const prepared = await prepareDownloadTask(postMedia);
    noSpaceBurst.adding();
    const { gid, status } = await acrossRestarts(async () => {
      const run = aria2Client.run;
      const gid = await aria2Client.invoke<string>('aria2.addUri', ...addUriParams(prepared));
      const { status } = await aria2Client.tellStatus(gid);
      checkSameRun(run);
      return { gid, status };
    });
    const task = { ...prepared, gid, status: status as TaskStatus };
    set((state) => ({ downloadTasks: [...state.downloadTasks, task] }));
    finishedEarly([task]).forEach((early) => void get().syncDownloadTaskStatus(early.gid));
  },

  updateDownloadTask: (task, at = Date.now()) => {
    const tasks = get().downloadTasks;
    const index = tasks.findIndex((stored) => stored.gid === task.gid);
    if (index === -1 || tasks[index].updatedAt > at) return;
    const next = tasks.slice();
    next[index] = task;
    set({ downloadTasks: next });
  },

  batchUpdateDownloadTasks: (given) => {
    if (!given.length) return;
    const byGid = new Map(given.map((task) => [task.gid, task]));
    let changed = false;
    const next = get().downloadTasks.map((stored) => {
      const task = byGid.get(stored.gid);
      if (!task || task === stored || task.updatedAt < stored.updatedAt) return stored;
      changed = true;
      return task;
    });
    // Nothing newer leaves the list as it is, so the views of thousands of
    // tasks have nothing to redo.
    if (changed) set({ downloadTasks: next });
  },

  batchCreateDownloadTask: async (list) => {
    // The folders' joins go to the host together; each item takes its own in turn.
    const ahead = new AskedAhead();
    askFoldersAhead(ahead, list);
    const joinPath = aheadJoinPath(ahead);
    const prepared: DownloadTask[] = [];
    for (const postMedia of list) prepared.push(await prepareDownloadTask(postMedia, joinPath));
    if (!prepared.length) return;
    noSpaceBurst.adding();
    const run = aria2Client.run;
    const results = await aria2Client.batchInvoke<unknown[]>(
      prepared.map((task) => ({ methodName: 'aria2.addUri', params: addUriParams(task) })),
    );
    // A refused entry is a fault object instead of a one-element list. The
    // accepted ones are running in aria2c and must be listed all the same.
    const accepted: DownloadTask[] = [];
    let firstFault: { message?: string } | undefined;
    prepared.forEach((task, i) => {
      const entry = results[i];
      if (Array.isArray(entry) && typeof entry[0] === 'string') accepted.push({ ...task, gid: entry[0] });
      else firstFault ??= (entry ?? {}) as { message?: string };
    });
    if (accepted.length) {
      const statuses = await aria2Client.tellStatus(accepted.map((task) => task.gid));
      checkSameRun(run);
      const tasks = accepted.map((task) => {
        const status = statuses.get(task.gid)?.status as TaskStatus | undefined;
        return status ? { ...task, status } : task;
      });
      set((state) => ({ downloadTasks: [...state.downloadTasks, ...tasks] }));
      finishedEarly(tasks).forEach((early) => void get().syncDownloadTaskStatus(early.gid));
    }
    if (firstFault) throw new Error(`Aria2 调用 aria2.addUri 失败：${firstFault.message}`);
  },

  pauseDownloadTask: (gid) => aria2Client.invoke('aria2.pause', gid),
  pauseAllDownloadTask: () => aria2Client.invoke('aria2.pauseAll'),
  unpauseDownloadTask: (gid) => aria2Client.invoke('aria2.unpause', gid),
  unpauseAllDownloadTask: () => aria2Client.invoke('aria2.unpauseAll'),

  removeDownloadTask: async (gid) => {
    aria2Client.invoke('aria2.remove', gid).catch((err) => downloadLogger().warn('Remove aria2 task failed', { gid, err }));
    set((state) => ({
      downloadTasks: state.downloadTasks.filter((task) => task.gid !== gid),
      autoSyncTaskIds: state.autoSyncTaskIds.filter((id) => id !== gid),
    }));
  },

  batchRemoveDownloadTasks: async (gids) => {
    aria2Client
      .batchInvoke(gids.map((gid) => ({ methodName: 'aria2.remove', params: [gid] })))
      .catch((err) => downloadLogger().error({ gids, err }));
    const removed = new Set(gids);
    set((state) => ({ downloadTasks: state.downloadTasks.filter((task) => !removed.has(task.gid)) }));
  },

  redownloadTask: async (gid) => {
    const task = get().downloadTasks.find((stored) => stored.gid === gid);
    if (!task) throw new Error('找不到旧的下载任务');
    await replacing(async () => {
      await get().removeDownloadTask(task.gid);
      await get().createDownloadTask({ post: task.post, media: task.media });
    });
  },

  batchRedownloadTask: async (gids) => {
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
      await get().batchRemoveDownloadTasks(gids);
      await get().batchCreateDownloadTask(found.map(({ media, post }) => ({ media, post })));
    });
  },

  syncDownloadTaskStatus: async (gid) => {
    const logger = downloadLogger();
    const task = get().downloadTasks.find((stored) => stored.gid === gid);
    if (!task) return;
    const t0 = Date.now();
    const status = await aria2Client.tellStatus(gid);
    if (status.status !== TaskStatus.Error) {
      get().updateDownloadTask(await toDownloadTask(status, task), t0);
      return;
    }
    // Removed meanwhile (by the user, or by the re-add of another run), or
    // already handled by another run: nothing more to do.
    if (!get().downloadTasks.some((stored) => stored.gid === gid) || handledFailures.has(gid)) return;
    handledFailures.add(gid);

    // A full disk stays full: such a failure is not re-added.
    const noSpace = isNoSpaceFailure(status);
    const remains = task.ariaRetryCountRemains;
    if (remains > 0 && !noSpace) {
      logger.warn(`Task download failed, retry it. RetryCountRemains: ${remains}`, task);
      await replacing(async () => {
        await get().removeDownloadTask(task.gid);
        const prepared = await prepareDownloadTask({ post: task.post, media: task.media });
        const next = { ...prepared, ariaRetryCountRemains: remains - 1 };
        await acrossRestarts(async () => {
          const run = aria2Client.run;
          next.gid = await aria2Client.invoke<string>('aria2.addUri', ...addUriParams(next, task.downloadUrl));
          next.status = (await aria2Client.tellStatus(next.gid)).status as TaskStatus;
          checkSameRun(run);
        });
        set((state) => ({ downloadTasks: [...state.downloadTasks, next] }));
        finishedEarly([next]).forEach((early) => void get().syncDownloadTaskStatus(early.gid));
      });
      return;
    }

    const updated = await toDownloadTask(status, task);
    get().updateDownloadTask(updated, t0);
    logger.error('Task download failed', updated);
    // Many downloads fail together when the disk is full: one notice tells of
    // the cause for the whole burst (the error tab lists every task).
    if (noSpace && !noSpaceBurst.begin()) return;
    const text = noSpace
      ? `${updated.fileName}\n${updated.error}\n其他同样失败的任务见“错误”标签页`
      : `${updated.fileName}\n${updated.error || '未知原因'}`;
    notice.error({ message: '任务下载失败', description: text });
    await hostNotification.showNotification('任务下载失败', text);
  },

  readdAfterRestart: async () => {
    const tasks = get().downloadTasks.filter((task) => unfinishedStatuses.has(task.status));
    if (!tasks.length) return;
    downloadLogger().warn('Re-add unfinished tasks after restart', tasks.length);
    // Resumed from aria2's control files; a file without one is complete
    // already (aria2c ended before it said so) and is not fetched again.
    const run = aria2Client.run;
    const results = await aria2Client.batchInvoke<unknown[]>(
      tasks.map((task) => ({
        methodName: 'aria2.addUri',
        params: [
          [task.downloadUrl],
          { dir: task.dir, out: task.fileName, continue: 'true', ...(task.status === TaskStatus.Paused ? { pause: 'true' } : {}) },
        ],
      })),
    );
    const renamed = new Map<string, string>();
    tasks.forEach((task, i) => {
      const entry = results[i];
      if (Array.isArray(entry) && typeof entry[0] === 'string') renamed.set(task.gid, entry[0]);
      else downloadLogger().error('Re-add after restart failed', { task, entry });
    });
    const statuses = await aria2Client.tellStatus([...renamed.values()]);
    // Started again meanwhile: that run's own re-add takes over.
    if (aria2Client.run !== run) return;
    const at = Date.now();
    set((state) => ({
      downloadTasks: state.downloadTasks.map((task) => {
        const gid = renamed.get(task.gid);
        if (!gid) return task;
        return { ...task, gid, status: (statuses.get(gid)?.status as TaskStatus | undefined) ?? task.status, updatedAt: at };
      }),
      autoSyncTaskIds: state.autoSyncTaskIds.map((gid) => renamed.get(gid) ?? gid),
    }));
    const readded = new Set(renamed.values());
    finishedEarly(get().downloadTasks.filter((task) => readded.has(task.gid))).forEach(
      (early) => void get().syncDownloadTaskStatus(early.gid),
    );
  },

  replacementsInFlight: 0,

  creationTasks: [],

  createCreationTask: (user, filter) => {
    const id = nanoid();
    creationTaskControllers.set(id, new AbortController());
    const task: CreationTask = { id, user, filter, status: 'waiting', completeCount: 0, skipCount: 0 };
    set((state) => ({ creationTasks: [...state.creationTasks, task] }));
  },

  removeCreationTask: (id) => {
    const controller = creationTaskControllers.get(id);
    if (!controller) return;
    controller.abort();
    creationTaskControllers.delete(id);
    set((state) => ({ creationTasks: state.creationTasks.filter((task) => task.id !== id) }));
  },

  updateCreationTask: (task) => {
    set((state) => ({ creationTasks: state.creationTasks.map((stored) => (stored.id === task.id ? task : stored)) }));
  },
}));

// A restarted aria2c knows none of the downloads; the unfinished ones go to
// it again. A failure is logged (a further restart tries again).
aria2Client.onRestart.listen(() => {
  downloadStore
    .getState()
    .readdAfterRestart()
    .catch((error) => downloadLogger().error('Re-add after restart failed', error));
});
