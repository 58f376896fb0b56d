// Crawl jobs run one at a time on idle callbacks, and the status poller of
// the downloads that the download-management page shows.
import dayjs from 'dayjs';
import { errorText, noticeWithDesktop, passingNotice, settingsStore } from '../services';
import { getUserMediaPage, getUserTweetsPage, type Media, type MediaType, type Post, type TimelinePage } from '../x-api';
import { Aria2LostError, aria2Client, type Aria2Status } from './aria2-client';
import { downloadStore, storeStatuses } from './download-store';
import { UnplaceableItemError } from './item-checks';
import { downloadLogger } from './logger';
import type { PostMedia } from './naming';
import { PlacementsAhead, downloadTarget, prepareDownloadTask, type DownloadTarget, type JoinPath } from './targets';
import type { CreationTask } from './task';

/** The pause of the status poller after each pass, in milliseconds. */
export const statusPollInterval = 500;

/** Pages in a row that bring no post the job has not seen, after which the timeline is taken to have ended. */
export const emptyPagesToEnd = 3;

/** Whether a media of a post is new to the job: not on any page read before, nor earlier on its own page. */
type IsNew = (post: Post, media: Media) => boolean;

/**
 * A page of a job's timeline: its posts with media in the job's range, and
 * the media of the posts left out. Media that an earlier page of the job
 * held already are neither kept nor counted.
 */
type PageInRange<T> = { posts: Post[]; outOfRange: number; isNew: IsNew; early: T };

/**
 * Pages the job's timeline from the newest post back to the start of its
 * range (or to the end of the timeline); stops when `signal` ends the job,
 * dropping a page fetched meanwhile or under way. Paging also ends at a
 * cursor the job asked for before (X may send the same page again, or two
 * pages in turn) and after `emptyPagesToEnd` pages in a row without a post
 * the job has not seen. The next page is asked for as soon as its cursor is
 * known, so that its round trip overlaps the handling of the page before; it
 * is logged, and its failure surfaces, in its own turn. `early` is given a
 * page's posts in range as soon as the page is there, and its result comes
 * with the page in its turn.
 */
async function* pagesInRange<T>(
  task: CreationTask,
  signal: AbortSignal,
  early: (posts: Post[], isNew: IsNew) => T,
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
  // Pages arrive in their order (the next is asked for once the one before
  // is there), so a media is new on the first page that holds it.
  const held = new Set<string>();
  const newMedias = (posts: Post[]) =>
    new Map(
      posts.map((post) => [
        post,
        (post.medias ?? []).filter((media) => {
          const key = JSON.stringify([post.id, media.id]);
          if (held.has(key)) return false;
          held.add(key);
          return true;
        }),
      ]),
    );
  // A page that brings no post the job has not seen, kept or dropped by the
  // reader, counts as empty: X may send the posts read before under new cursors.
  const seenPosts = new Set<string | undefined>();
  const unseenPosts = (page: TimelinePage) => {
    const before = seenPosts.size;
    for (const post of page.twitterPosts) seenPosts.add(post.id);
    for (const id of page.droppedPosts ?? []) seenPosts.add(id);
    return seenPosts.size - before;
  };
  type Fetched = { fetched: TimelinePage; unseen: number; posts: Post[]; outOfRange: number; isNew: IsNew; early: T };
  const asked = new Set<string | undefined>();
  const ask = (next: string | undefined): Promise<Fetched> => {
    asked.add(next);
    const page = Promise.resolve(fetchPage(task.user.id!, next, 20, signal)).then((fetched) => {
      // Nothing more is asked for a job that has ended.
      signal.throwIfAborted();
      const unseen = unseenPosts(fetched);
      const fresh = newMedias(fetched.twitterPosts);
      const isNew: IsNew = (post, media) => fresh.get(post)?.includes(media) ?? false;
      const freshCount = (list: Post[]) => list.reduce((sum, post) => sum + fresh.get(post)!.length, 0);
      const posts = fetched.twitterPosts.filter((post) => inRange(post) && (!post.medias!.length || fresh.get(post)!.length));
      const outOfRange = freshCount(fetched.twitterPosts.filter((post) => !inRange(post)));
      return { fetched, unseen, posts, outOfRange, isNew, early: early(posts, isNew) };
    });
    // Dropped unread when the job ends first.
    page.catch(() => {});
    return page;
  };
  let emptyInRow = 0;
  let cursor: string | null | undefined = undefined;
  let ahead: Promise<Fetched> | undefined;
  while (cursor !== null && beforeStart()) {
    if (signal.aborted) return;
    logger.info('CreationTask fetching', cursor);
    const { fetched: page, unseen, posts, outOfRange, isNew, early: made }: Fetched = await (ahead ?? ask(cursor));
    if (signal.aborted) return;

    cursor = page.cursor;
    emptyInRow = unseen ? 0 : emptyInRow + 1;
    let stopped: string | undefined;
    if (cursor !== null && asked.has(cursor)) stopped = 'Paging stopped: the next cursor was asked for before';
    else if (cursor !== null && emptyInRow >= emptyPagesToEnd)
      stopped = `Paging stopped: ${emptyInRow} pages in a row held no post`;
    const last = page.twitterPosts[page.twitterPosts.length - 1];
    if (last?.createdAt) now = dayjs(last.createdAt);
    ahead = !stopped && cursor !== null && beforeStart() ? ask(cursor) : undefined;
    logger.info('Now', now.format('YYYY-MM-DD'), 'next cursor', cursor);
    if (stopped) {
      logger.info(stopped, cursor);
      cursor = null;
    }

    logger.info('FilteredPosts', posts);
    yield { posts, outOfRange, isNew, early: made };
  }
}

/**
 * A page's media of the chosen types, with where each goes, and the host
 * questions of placing them asked at once: every host question of the
 * items (the folder and file joins, and whether the file is there) goes out
 * together, so that their round trips overlap. Those asked ahead stop when
 * the job ends, unless the page is in its turn by then.
 */
type PagePlan = {
  planned: { post: Post; medias: Media[]; targets: DownloadTarget[] }[];
  ahead: PlacementsAhead;
  /** The page is in its turn: it is sent, so its questions go on after the job's end. */
  keep: () => void;
};

/** Runs `then` once the signal is aborted (at once when it is already); gives the way to stop waiting. */
function onAbort(signal: AbortSignal, then: () => void): () => void {
  if (signal.aborted) {
    then();
    return () => {};
  }
  signal.addEventListener('abort', then, { once: true });
  return () => signal.removeEventListener('abort', then);
}

function planPage(posts: Post[], isNew: IsNew, mediaTypes: MediaType[], sameFileSkip: boolean, signal: AbortSignal): PagePlan {
  const planned = posts.map((post) => {
    const medias = post.medias!.filter((media) => mediaTypes.includes(media.type) && isNew(post, media));
    return { post, medias, targets: medias.map((media) => downloadTarget({ post, media })) };
  });
  const wanted = new AbortController();
  const keep = onAbort(signal, () => wanted.abort(signal.reason));
  const ahead = new PlacementsAhead(
    planned.flatMap(({ targets }) => targets),
    { existence: sameFileSkip },
    wanted.signal,
  );
  return { planned, ahead, keep };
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
  plan: PagePlan,
  sameFileSkip: boolean,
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

/**
 * Runs a page's hand-off to aria2c, from the preparation of its items until
 * its tasks are stored. A job cancelled meanwhile leaves the list at once,
 * so from then on its page is counted apart until the hand-off has ended.
 */
async function handingOff<T>(signal: AbortSignal, run: () => Promise<T>): Promise<T> {
  let counted = false;
  // Runs within the cancellation, before the job leaves the list.
  const stopCounting = onAbort(signal, () => {
    counted = true;
    downloadStore.setState((state) => ({ cancelledHandOffs: state.cancelledHandOffs + 1 }));
  });
  try {
    return await run();
  } finally {
    stopCounting();
    if (counted) downloadStore.setState((state) => ({ cancelledHandOffs: state.cancelledHandOffs - 1 }));
  }
}

/**
 * Runs one crawl job to its end; ends early, without failing, when the job
 * is cancelled, also while a page's request is under way. Once the job has
 * ended, for whatever reason, nothing more of it is asked of X or the host.
 */
export async function runCreationTask(task: CreationTask, signal: AbortSignal): Promise<void> {
  const logger = downloadLogger();
  const store = downloadStore.getState();
  logger.info('Run creation task', task);
  const { sameFileSkip } = settingsStore.getState().download;
  const { mediaTypes = [] } = task.filter;
  let sent = 0;
  let skipped = 0;
  const updateCounters = () => store.updateCreationTask({ ...task, completeCount: sent, skipCount: skipped });

  // Ends with the job's cancellation, or with the run itself.
  const running = new AbortController();
  const unlink = onAbort(signal, () => running.abort(signal.reason));

  // A page's plan is made as soon as the page is there, so that its host
  // questions overlap the hand-off of the page before; one that fails is
  // made again in its turn, where its failure surfaces.
  const plan = (posts: Post[], isNew: IsNew) => planPage(posts, isNew, mediaTypes, sameFileSkip, running.signal);
  const early = (posts: Post[], isNew: IsNew) => {
    try {
      return posts.length ? plan(posts, isNew) : undefined;
    } catch {
      return undefined;
    }
  };
  try {
    for await (const { posts, outOfRange, isNew, early: planned } of pagesInRange(task, running.signal, early)) {
      skipped += outOfRange;
      if (!posts.length) {
        updateCounters();
        continue;
      }
      const handed = await handingOff(signal, async () => {
        const made = planned ?? plan(posts, isNew);
        made.keep();
        const page = await pageDownloads(made, sameFileSkip);
        skipped += page.skipped;
        // The batch goes across aria2c's restarts by itself; a cancel ends its wait for room.
        if (page.list.length) await store.batchCreateDownloadTask(page.list, page.targets, page.joinPath, signal);
        return page.list.length;
      });
      sent += handed;
      updateCounters();
      if (signal.aborted) break;
    }
  } catch (error) {
    // The page under way when the job was cancelled is dropped.
    if (signal.aborted && error === signal.reason) return;
    throw error;
  } finally {
    unlink();
    running.abort();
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
    setTimeout(() => void pollDownloadTaskStatus(), statusPollInterval);
    return;
  }
  const t = Date.now();
  let statuses: Map<string, Aria2Status>;
  try {
    statuses = await aria2Client.tellStatus(autoSyncTaskIds);
  } catch (error) {
    // aria2c ended under the pass: the poller goes on with the next one.
    if (!(error instanceof Aria2LostError)) throw error;
    setTimeout(() => void pollDownloadTaskStatus(), statusPollInterval);
    return;
  }
  await storeStatuses(statuses, t);
  setTimeout(() => void pollDownloadTaskStatus(), statusPollInterval);
}
