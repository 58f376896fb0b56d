// The timeline pager of a crawl job: the pages of its account's timeline in
// its range, each asked for as soon as its cursor is known.
import dayjs from 'dayjs';
import { getUserMediaPage, getUserTweetsPage, type Media, type Post, type TimelinePage } from '../x-api';
import { downloadLogger } from './logger';
import type { CreationTask } from './task';

/** Pages in a row that bring no post the job has not seen, after which the timeline is taken to have ended. */
export const emptyPagesToEnd = 3;

/** Whether a media of a post is new to the job: not on any page read before, nor earlier on its own page. */
export type IsNew = (post: Post, media: Media) => boolean;

/**
 * A page of a job's timeline: its posts with media in the job's range, and
 * the media of the posts left out. Media that an earlier page of the job
 * held already are neither kept nor counted. `prepared`: what `onArrival`
 * made of the page as soon as it was there.
 */
export type PageInRange<T> = { posts: Post[]; outOfRange: number; isNew: IsNew; prepared: T };

/**
 * Pages the job's timeline from the newest post back to the start of its
 * range (or to the end of the timeline); stops when `signal` ends the job,
 * dropping a page fetched meanwhile or under way. Paging also ends at a
 * cursor the job asked for before (X may send the same page again, or two
 * pages in turn) and after `emptyPagesToEnd` pages in a row without a post
 * the job has not seen. The next page is asked for as soon as its cursor is
 * known, so that its round trip overlaps the handling of the page before; it
 * is logged, and its failure surfaces, in its own turn. `onArrival` is given a
 * page's posts in range as soon as the page is there, and its result comes
 * with the page in its turn.
 */
export async function* pagesInRange<T>(
  task: CreationTask,
  signal: AbortSignal,
  onArrival: (posts: Post[], isNew: IsNew) => T,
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
  type Fetched = { fetched: TimelinePage; unseen: number; posts: Post[]; outOfRange: number; isNew: IsNew; prepared: T };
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
      return { fetched, unseen, posts, outOfRange, isNew, prepared: onArrival(posts, isNew) };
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
    const { fetched: page, unseen, posts, outOfRange, isNew, prepared }: Fetched = await (ahead ?? ask(cursor));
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
    yield { posts, outOfRange, isNew, prepared };
  }
}
