// Crawl jobs run one at a time on idle callbacks, and the status poller of
// the downloads that the download-management page shows.
import dayjs from 'dayjs';
import { hostFs, hostNotification, hostPaths, settingsStore } from '../services';
import { getUserMediaPage, getUserTweetsPage, type MediaType, type Post } from '../x-api';
import { Aria2LostError, aria2Client, type Aria2Status } from './aria2-client';
import { AskedAhead, questionKey } from './asked-ahead';
import {
  acrossRestarts,
  aheadJoinPath,
  creationTaskControllers,
  downloadLogger,
  downloadStore,
  prepareDownloadTask,
  toDownloadTask,
  type CreationTask,
} from './download-store';
import type { PostMedia } from './naming';
import { notice } from './notice';
import { downloadTarget, UnplaceableItemError } from './targets';

/** The pause of the status poller after each pass, in milliseconds. */
export const statusPollInterval = 500;

/** Runs one crawl job to its end; ends early, without failing, when the job is cancelled. */
export async function runCreationTask(task: CreationTask, signal: AbortSignal): Promise<void> {
  const logger = downloadLogger();
  const store = downloadStore.getState();
  logger.info('Run creation task', task);
  const { sameFileSkip } = settingsStore.getState().download;
  let sent = 0;
  let skipped = 0;
  let now = dayjs();
  const { dateRange, mediaTypes = [], source } = task.filter;
  const start = dateRange ? dayjs(dateRange[0]) : dayjs(0);
  const end = dateRange ? dayjs(dateRange[1]) : now.clone();
  const fetchPage = source === 'medias' ? getUserMediaPage : getUserTweetsPage;
  const updateCounters = () => store.updateCreationTask({ ...task, completeCount: sent, skipCount: skipped });

  let cursor: string | null | undefined = undefined;
  while (cursor !== null && now.valueOf() > start.valueOf()) {
    if (signal.aborted) return;
    logger.info('CreationTask fetching', cursor);
    const page = await fetchPage(task.user.id!, cursor);
    if (signal.aborted) break;

    cursor = page.cursor;
    const last = page.twitterPosts[page.twitterPosts.length - 1];
    if (last?.createdAt) now = dayjs(last.createdAt);
    logger.info('Now', now.format('YYYY-MM-DD'), 'next cursor', cursor);

    // Comparisons with an invalid instant are false, so such a post is dropped.
    const posts = page.twitterPosts.filter(
      (post) =>
        post.medias !== undefined &&
        (!post.createdAt ||
          (post.createdAt.valueOf() < end.valueOf() && post.createdAt.valueOf() > start.valueOf())),
    );
    const mediaCount = (list: typeof posts) => list.reduce((sum, post) => sum + (post.medias?.length ?? 0), 0);
    skipped += mediaCount(page.twitterPosts) - mediaCount(posts);
    logger.info('FilteredPosts', posts);
    if (!posts.length) {
      updateCounters();
      continue;
    }

    // Every host question of the page's items (the folder and file joins,
    // and whether the file is there) goes out at once, so that their round
    // trips overlap; the loop takes each answer in its turn, with the logs,
    // results and order of questions asked one by one.
    const ahead = new AskedAhead();
    askItemsAhead(ahead, posts, mediaTypes, sameFileSkip);
    const joinPath = aheadJoinPath(ahead);
    const list: PostMedia[] = [];
    for (const post of posts) {
      const medias = post.medias!.filter((media) => mediaTypes.includes(media.type));
      logger.info('FilteredMedias', medias);
      for (const media of medias) {
        let prepared;
        try {
          prepared = await prepareDownloadTask({ post, media }, joinPath);
        } catch (error) {
          // An item that cannot be placed (or fetched from X) is left out;
          // the job goes on with the others.
          if (!(error instanceof UnplaceableItemError)) throw error;
          skipped += 1;
          logger.warn('Skip because the item cannot be placed', media, error.message);
          continue;
        }
        logger.info('Prepared download task', prepared);
        const path = await joinPath(prepared.dir, prepared.fileName);
        logger.info('Resolved file path', path);
        if (sameFileSkip && (await isComplete(ahead, prepared.dir, prepared.fileName, path))) {
          skipped += 1;
          logger.info('Skip because sameFileSkip', media);
          continue;
        }
        list.push({ media, post });
      }
    }
    logger.info('Params', list);
    if (!list.length) {
      updateCounters();
      continue;
    }

    await acrossRestarts(() => store.batchCreateDownloadTask(list));
    sent += list.length;
    updateCounters();
    if (signal.aborted) break;
  }
}

/**
 * Whether the file is there and complete: a file with aria2's control file
 * beside it is partly downloaded, and aria2c resumes it. Both questions are
 * asked ahead together (keyed by folder and file name).
 */
async function isComplete(ahead: AskedAhead, dir: string, fileName: string, path: string): Promise<boolean> {
  const exists = ahead.take(questionKey('fs_exists', dir, fileName), () => hostFs.exists(path));
  const control = ahead.take(questionKey('fs_exists', dir, `${fileName}.aria2`), () => hostFs.exists(`${path}.aria2`));
  return (await exists) && !(await control);
}

/**
 * Asks ahead, for every media item of the posts that the loop of
 * `runCreationTask` prepares, the join of its folder, the join of its file
 * path and, with `sameFileSkip`, whether that file and its aria2 control
 * file exist (keyed by folder and file name, as the loop asks them). An item
 * whose base folder is still to be resolved is asked in its turn.
 */
function askItemsAhead(ahead: AskedAhead, posts: Post[], mediaTypes: MediaType[], sameFileSkip: boolean): void {
  for (const post of posts) {
    for (const media of post.medias!.filter((item) => mediaTypes.includes(item.type))) {
      const { dirSegments, saveDirBase, fileName } = downloadTarget({ post, media });
      if (!saveDirBase) continue;
      const dir = dirSegments
        ? ahead.ask(questionKey('path_join', ...dirSegments), () => hostPaths.joinPath(...dirSegments))
        : Promise.resolve(saveDirBase);
      dir.then(
        (folder) => {
          const path = ahead.ask(questionKey('path_join', folder, fileName), () => hostPaths.joinPath(folder, fileName));
          if (sameFileSkip) {
            ahead.ask(questionKey('fs_exists', folder, fileName), () => path.then((file) => hostFs.exists(file)));
            const control = `${fileName}.aria2`;
            ahead.ask(questionKey('fs_exists', folder, control), () => path.then((file) => hostFs.exists(`${file}.aria2`)));
          }
        },
        () => {},
      );
    }
  }
}

const failureReason = (error: unknown): string =>
  typeof error === 'string' ? error : (error as { message?: string } | null)?.message || '未知原因';

/** One pass of the queue loop: runs the oldest job, then asks for the next pass when idle. */
export async function runCreationQueue(): Promise<void> {
  const store = downloadStore.getState();
  const task = store.creationTasks[0];
  if (!task) {
    requestIdleCallback(() => void runCreationQueue());
    return;
  }
  const logger = downloadLogger();
  const signal = (creationTaskControllers.get(task.id) ?? new AbortController()).signal;
  const active: CreationTask = { ...task, status: 'active' };
  store.updateCreationTask(active);
  try {
    await runCreationTask(active, signal);
    logger.info('Completed creation task, remove it', active);
    store.removeCreationTask(task.id);
  } catch (error) {
    logger.error('runCreationTaskError', error);
    store.removeCreationTask(task.id);
    const reason = failureReason(error);
    void hostNotification.showNotification('爬虫任务运行失败', reason);
    notice.error({ message: `爬虫任务运行失败：${reason}` });
  }
  requestIdleCallback(() => void runCreationQueue());
}

/** One pass of the status poller; the next pass follows 500 ms after this one ends. */
export async function pollDownloadTaskStatus(): Promise<void> {
  const { autoSyncTaskIds } = downloadStore.getState();
  if (!autoSyncTaskIds.length) {
    setTimeout(pollDownloadTaskStatus, statusPollInterval);
    return;
  }
  const t = Date.now();
  let statuses: Map<string, Aria2Status>;
  try {
    statuses = await aria2Client.tellStatus(autoSyncTaskIds);
  } catch (error) {
    // aria2c ended under the pass: the poller goes on with the next one.
    if (!(error instanceof Aria2LostError)) throw error;
    setTimeout(pollDownloadTaskStatus, statusPollInterval);
    return;
  }
  // Only the tasks with a state in the answer and nothing newer are read
  // anew; every other task stays as it is.
  const tasks = await Promise.all(
    downloadStore.getState().downloadTasks.flatMap((task) => {
      const status = statuses.get(task.gid);
      return task.updatedAt > t || !status ? [] : [toDownloadTask(status, task, t)];
    }),
  );
  downloadStore.getState().batchUpdateDownloadTasks(tasks);
  setTimeout(pollDownloadTaskStatus, statusPollInterval);
}
