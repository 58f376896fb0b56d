// Crawl jobs run one at a time on idle callbacks, and the status poller of
// the downloads that the download-management page shows.
import dayjs from 'dayjs';
import { errorText, noticeWithDesktop, passingNotice, settingsStore } from '../services';
import { getUserMediaPage, getUserTweetsPage, type Media, type MediaType, type Post, type TimelinePage } from '../x-api';
import { Aria2LostError, aria2Client, type Aria2Status } from './aria2-client';
import { acrossRestarts, downloadStore, storeStatuses } from './download-store';
import { UnplaceableItemError } from './item-checks';
import { downloadLogger } from './logger';
import type { PostMedia } from './naming';
import { PlacementsAhead, downloadTarget, prepareDownloadTask, type DownloadTarget, type JoinPath } from './targets';
import type { CreationTask } from './task';

/** The pause of the status poller after each pass, in milliseconds. */
export const statusPollInterval = 500;

/** A page of a job's timeline: its posts with media in the job's range, and the media of the posts left out. */
type PageInRange<T> = { posts: Post[]; outOfRange: number; early: T };

/**
 * Pages the job's timeline from the newest post back to the start of its
 * range (or to the end of the timeline); stops when the job is cancelled,
 * dropping a page fetched meanwhile. The next page is asked for as soon as
 * its cursor is known, so that its round trip overlaps the handling of the
 * page before; it is logged, and its failure surfaces, in its own turn.
 * `early` is given a page's posts in range as soon as the page is there,
 * and its result comes with the page in its turn.
 */
async function* pagesInRange<T>(
  task: CreationTask,
  signal: AbortSignal,
  early: (posts: Post[]) => T,
): AsyncGenerator<PageInRange<T>> {
  const logger = downloadLogger();
  let now = dayjs();
  const { dateRange, source } = task.filter;
  const start = dateRange ? dayjs(dateRange[0]) : dayjs(0);
  const end = dateRange ? dayjs(dateRange[1]) : now.clone();
  const fetchPage = source === 'medias' ? getUserMediaPage : getUserTweetsPage;
  // Comparisons with an invalid instant are false, so such a post is dropped.
  const inRange = (post: Post) =>
    post.medias !== undefined &&
    (!post.createdAt || (post.createdAt.valueOf() < end.valueOf() && post.createdAt.valueOf() > start.valueOf()));

  const beforeStart = () => now.valueOf() > start.valueOf();
  type Fetched = { fetched: TimelinePage; posts: Post[]; early: T };
  const ask = (next: string | undefined): Promise<Fetched> => {
    const page = Promise.resolve(fetchPage(task.user.id!, next)).then((fetched) => {
      const posts = fetched.twitterPosts.filter(inRange);
      return { fetched, posts, early: early(posts) };
    });
    // Dropped unread when the job ends first.
    page.catch(() => {});
    return page;
  };
  let cursor: string | null | undefined = undefined;
  let ahead: Promise<Fetched> | undefined;
  while (cursor !== null && beforeStart()) {
    if (signal.aborted) return;
    logger.info('CreationTask fetching', cursor);
    const { fetched: page, posts, early: made }: Fetched = await (ahead ?? ask(cursor));
    if (signal.aborted) return;

    cursor = page.cursor;
    const last = page.twitterPosts[page.twitterPosts.length - 1];
    if (last?.createdAt) now = dayjs(last.createdAt);
    ahead = cursor !== null && beforeStart() ? ask(cursor) : undefined;
    logger.info('Now', now.format('YYYY-MM-DD'), 'next cursor', cursor);

    const mediaCount = (list: Post[]) => list.reduce((sum, post) => sum + (post.medias?.length ?? 0), 0);
    const outOfRange = mediaCount(page.twitterPosts) - mediaCount(posts);
    logger.info('FilteredPosts', posts);
    yield { posts, outOfRange, early: made };
  }
}

/**
 * A page's media of the chosen types, with where each goes, and the host
 * questions of placing them asked at once: every host question of the
 * items (the folder and file joins, and whether the file is there) goes out
 * together, so that their round trips overlap.
 */
type PagePlan = {
  planned: { post: Post; medias: Media[]; targets: DownloadTarget[] }[];
  ahead: PlacementsAhead;
};

function planPage(posts: Post[], mediaTypes: MediaType[], sameFileSkip: boolean): PagePlan {
  const planned = posts.map((post) => {
    const medias = post.medias!.filter((media) => mediaTypes.includes(media.type));
    return { post, medias, targets: medias.map((media) => downloadTarget({ post, media })) };
  });
  const ahead = new PlacementsAhead(
    planned.flatMap(({ targets }) => targets),
    { existence: sameFileSkip },
  );
  return { planned, ahead };
}

/**
 * The media of the chosen types in the posts that go to aria2c, with where
 * each goes, and how many were skipped: those that cannot be placed (or
 * fetched from X) and, with `sameFileSkip`, those whose file is there and
 * complete. The items take the host's answers of their plan (made before,
 * or now) in their turn, with the logs, results and order of questions
 * asked one by one. The folder joins taken are given again to the hand-off.
 */
async function pageDownloads(
  posts: Post[],
  mediaTypes: MediaType[],
  sameFileSkip: boolean,
  plan: PagePlan = planPage(posts, mediaTypes, sameFileSkip),
): Promise<{ list: PostMedia[]; targets: DownloadTarget[]; joinPath: JoinPath; skipped: number }> {
  const logger = downloadLogger();
  const { planned, ahead } = plan;
  const list: PostMedia[] = [];
  const listTargets: DownloadTarget[] = [];
  let skipped = 0;
  for (const { post, medias, targets } of planned) {
    logger.info('FilteredMedias', medias);
    for (const [i, media] of medias.entries()) {
      let prepared;
      try {
        prepared = await prepareDownloadTask({ post, media }, { target: targets[i], joinPath: ahead.joinPath });
      } catch (error) {
        // An item that cannot be placed (or fetched from X) is left out;
        // the job goes on with the others.
        if (!(error instanceof UnplaceableItemError)) throw error;
        skipped += 1;
        logger.warn('Skip because the item cannot be placed', media, error.message);
        continue;
      }
      logger.info('Prepared download task', prepared);
      const path = await ahead.joinPath(prepared.dir, prepared.fileName);
      logger.info('Resolved file path', path);
      if (sameFileSkip && (await ahead.isComplete(prepared.dir, prepared.fileName, path))) {
        skipped += 1;
        logger.info('Skip because sameFileSkip', media);
        continue;
      }
      list.push({ media, post });
      listTargets.push(targets[i]);
    }
  }
  logger.info('Params', list);
  return { list, targets: listTargets, joinPath: ahead.joinAgain, skipped };
}

/** Runs one crawl job to its end; ends early, without failing, when the job is cancelled. */
export async function runCreationTask(task: CreationTask, signal: AbortSignal): Promise<void> {
  const logger = downloadLogger();
  const store = downloadStore.getState();
  logger.info('Run creation task', task);
  const { sameFileSkip } = settingsStore.getState().download;
  const { mediaTypes = [] } = task.filter;
  let sent = 0;
  let skipped = 0;
  const updateCounters = () => store.updateCreationTask({ ...task, completeCount: sent, skipCount: skipped });

  // A page's plan is made as soon as the page is there, so that its host
  // questions overlap the hand-off of the page before; one that fails is
  // made again in its turn, where its failure surfaces.
  const early = (posts: Post[]) => {
    try {
      return posts.length ? planPage(posts, mediaTypes, sameFileSkip) : undefined;
    } catch {
      return undefined;
    }
  };
  for await (const { posts, outOfRange, early: plan } of pagesInRange(task, signal, early)) {
    skipped += outOfRange;
    if (!posts.length) {
      updateCounters();
      continue;
    }
    const page = await pageDownloads(posts, mediaTypes, sameFileSkip, plan);
    skipped += page.skipped;
    if (!page.list.length) {
      updateCounters();
      continue;
    }
    await acrossRestarts(() => store.batchCreateDownloadTask(page.list, page.targets, page.joinPath));
    sent += page.list.length;
    updateCounters();
    if (signal.aborted) break;
  }
}

/** One pass of the queue loop: runs the oldest job, then asks for the next pass when idle. */
export async function runCreationQueue(): Promise<void> {
  const store = downloadStore.getState();
  const task = store.creationTasks[0];
  if (!task) {
    requestIdleCallback(() => void runCreationQueue());
    return;
  }
  const logger = downloadLogger();
  const signal = (store.creationTaskControllers.get(task.id) ?? new AbortController()).signal;
  const active: CreationTask = { ...task, status: 'active' };
  store.updateCreationTask(active);
  try {
    await runCreationTask(active, signal);
    logger.info('Completed creation task, remove it', active);
    store.removeCreationTask(task.id);
  } catch (error) {
    logger.error('runCreationTaskError', error);
    store.removeCreationTask(task.id);
    const reason = errorText(error, '未知原因');
    noticeWithDesktop(passingNotice.error, { message: `爬虫任务运行失败：${reason}` }, { title: '爬虫任务运行失败', body: reason });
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
  await storeStatuses(statuses, t);
  setTimeout(pollDownloadTaskStatus, statusPollInterval);
}
