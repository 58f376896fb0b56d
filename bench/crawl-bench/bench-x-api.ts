// The X client as the crawl benchmark sees it: a scripted account of
// `benchPostCount` posts with one photo each, 20 to a page, answered at once.
import dayjs from 'dayjs';
import { MediaType, type Post, type TimelinePage, type UserInfo } from '../../web/x-api/types';

export * from '../../web/x-api/types';
export { rewrittenDownloadUrl as getDownloadUrl } from '../../web/testing/download-urls';

export const benchPageSize = 20;
export const benchPostCount = 10_000;
export const benchUser: UserInfo = { id: '777', name: 'Bench', screenName: 'bench', mediaCount: benchPostCount };

const newest = dayjs();

function benchPost(index: number): Post {
  const id = String(1_800_000_000_000_000_000n - BigInt(index));
  return {
    id,
    createdAt: newest.subtract(index, 'minute'),
    fullText: `post number ${index}`,
    medias: [{ id: `m${id}`, url: `https://pbs.twimg.com/media/B${id}.jpg`, width: 1200, height: 800, type: MediaType.Photo }],
    tags: [],
    user: benchUser,
  };
}

export async function getUserMediaPage(_userId: string, cursor?: string): Promise<TimelinePage> {
  const page = cursor === undefined ? 0 : Number(cursor.slice(1));
  const first = page * benchPageSize;
  const count = Math.max(0, Math.min(benchPageSize, benchPostCount - first));
  const twitterPosts = Array.from({ length: count }, (_, i) => benchPost(first + i));
  return { twitterPosts, cursor: twitterPosts.length ? `c${page + 1}` : null };
}

export async function getUserTweetsPage(): Promise<TimelinePage> {
  throw new Error('the benchmark pages the media timeline');
}
