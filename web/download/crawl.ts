// Crawl jobs run one at a time on idle callbacks: each page of a job's
// timeline planned, its items placed and handed to aria2c.
import { errorText, noticeWithDesktop, onAbort, passingNotice, settingsStore } from '../services';
import type { Media, MediaType, Post } from '../x-api';
import { countInFlight } from './download-counts';
import { downloadStore } from './download-store';
import { UnplaceableItemError } from './item-checks';
import { downloadLogger } from './logger';
import type { PostMedia } from './naming';
import { PlacementsAhead, downloadTarget, prepareDownloadTask, type DownloadTarget, type JoinPath } from './targets';
import type { CreationTask } from './task';
import { pagesInRange, type IsNew } from './timeline-pages';

/**
 * A page's media of the chosen types, with where each goes, and the host
 * questions of placing them asked at once: every host question of the
 * items (the folder and file joins, and whether the file is there) goes out
 * together, so that their round trips overlap. Those asked ahead stop when
 * the job ends, unless the page is in its turn by then.
 */
type PagePlan = {
  byPost: { post: Post; medias: Media[]; targets: DownloadTarget[] }[];
  ahead: PlacementsAhead;
  /** The page is in its turn: it is sent, so its questions go on after the job's end. */
  keepQuestions: () => void;
};

function planPage(posts: Post[], isNew: IsNew, mediaTypes: MediaType[], sameFileSkip: boolean, signal: AbortSignal): PagePlan {
  const byPost = posts.map((post) => {
    const medias = post.medias!.filter((media) => mediaTypes.includes(media.type) && isNew(post, media));
    return { post, medias, targets: medias.map((media) => downloadTarget({ post, media })) };
  });
  const wanted = new AbortController();
  const keepQuestions = onAbort(signal, () => wanted.abort(signal.reason));
  const ahead = new PlacementsAhead(
    byPost.flatMap(({ targets }) => targets),
    { existence: sameFileSkip },
    wanted.signal,
  );
  return { byPost, ahead, keepQuestions };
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
  const { byPost, ahead } = plan;
  const list: PostMedia[] = [];
  const listTargets: DownloadTarget[] = [];
  let skipped = 0;
  for (const { post, medias, targets } of byPost) {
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
  let endCount = () => {};
  // Runs within the cancellation, before the job leaves the list.
  const stopCounting = onAbort(signal, () => {
    endCount = countInFlight(downloadStore.setState, 'cancelledHandOffs');
  });
  try {
    return await run();
  } finally {
    stopCounting();
    endCount();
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
  const planOnArrival = (posts: Post[], isNew: IsNew) => {
    try {
      return posts.length ? plan(posts, isNew) : undefined;
    } catch {
      return undefined;
    }
  };
  try {
    for await (const { posts, outOfRange, isNew, prepared: plannedAhead } of pagesInRange(task, running.signal, planOnArrival)) {
      skipped += outOfRange;
      if (!posts.length) {
        updateCounters();
        continue;
      }
      const handed = await handingOff(signal, async () => {
        const pagePlan = plannedAhead ?? plan(posts, isNew);
        pagePlan.keepQuestions();
        const page = await pageDownloads(pagePlan, sameFileSkip);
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
