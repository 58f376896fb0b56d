// Journey 9: bad answers never break the program. X answers 500, truncated
// JSON, a timeline of unexpected shape, a name of the wrong type and a
// connection reset; each gives the message it must and the program goes on
// working. The truncated answer
// and the reset are retried 16 times over about two and a half minutes, so
// they run side by side: a crawl job meets the reset while the user goes on.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { days, downloadUrlOf, generatedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import {
  defaultFileName,
  eventually,
  goTo,
  loadAccount,
  readBytes,
  search,
  setSource,
  startCrawl,
  tileAction,
  tiles,
  waitForWritten,
} from '../harness/journey.mjs';

// The shape a reader must survive: a list where an object belongs, items
// without results, a cursor without a value, an instruction without entries.
const oddTimeline = {
  data: {
    user: {
      result: {
        __typename: 'User',
        timeline_v2: {
          timeline: {
            instructions: [
              {
                type: 'TimelineAddEntries',
                entries: [
                  {
                    entryId: 'profile-grid-0',
                    content: {
                      entryType: 'TimelineTimelineModule',
                      items: [{ item: {} }, { entryId: 'x' }, { item: { itemContent: { tweet_results: {} } } }, 'text'],
                    },
                  },
                  { entryId: 'cursor-bottom-0', content: { cursorType: 'Bottom' } },
                ],
              },
              { type: 'TimelineAddToModule' },
              { type: 'TimelinePinEntry', entry: [] },
            ],
          },
        },
      },
    },
  },
};

describe('bad answers', () => {
  let world, home, program, page, good;
  beforeAll(async () => {
    world = await startWorld();
    const make = (screenName, name) =>
      world.x.addAccount(
        generatedAccount({
          screenName,
          name,
          posts: [1, 2].map((n) => ({ createdAt: Date.now() - days(n), media: [{ kind: 'photo' }] })),
        }),
      );
    good = make('still_fine', '正常用户');
    make('reset_posts', '断开连接');
    make('broken_media', '媒体出错');
    make('odd_shape', '奇怪结构');
    make('cut_short', '截断');
    // X's answer gives the account's name as an object instead of a text.
    const oddName = make('odd_name', '怪名字');
    const lookup = oddName.lookupAnswer;
    oddName.lookupAnswer = () => {
      const answer = lookup();
      answer.data.user.result.core.name = { text: '怪名字' };
      return answer;
    };
    world.x.faults.lookup = (e) =>
      e.account === 'server_error' ? { status: 500 } : e.account === 'cut_short' ? 'truncated' : undefined;
    world.x.faults.media = (e) =>
      e.account === 'broken_media' ? { status: 500 } : e.account === 'odd_shape' ? { json: oddTimeline } : undefined;
    world.x.faults.tweets = (e) => (e.account === 'reset_posts' ? 'reset' : undefined);
    ({ home, program, page } = await startJourney(world));
  });
  afterAll(() => endJourney({ program, home, world }));

  it('500, truncated JSON, an odd timeline and a reset connection each give their message; the program goes on', async () => {
    // A crawl of the posts timeline, whose every answer is a reset.
    await loadAccount(page, 'reset_posts', '断开连接');
    await setSource(page, '帖子');
    const crawlSince = await page.now();
    await startCrawl(page);

    // The lookup answered 500.
    let since = await page.now();
    await search(page, 'server_error');
    await page.waitForToast('加载失败，请检查用户 ID 是否正确', { since });
    expect(await page.findAll({ css: 'section[aria-label="用户信息"]' })).toEqual([]);

    // The first media page answered 500: the account shows, its grid is empty.
    since = await page.now();
    await loadAccount(page, 'broken_media', '媒体出错');
    await page.waitForToast('加载图片列表失败：Response error: status=500', { since });
    await page.waitForText('列表没有更多数据了');
    expect(await tiles(page)).toEqual([]);

    // A timeline of unexpected shape: no posts, no error.
    since = await page.now();
    await loadAccount(page, 'odd_shape', '奇怪结构');
    await page.waitForText('列表没有更多数据了');
    expect(await tiles(page)).toEqual([]);
    expect((await page.toasts()).filter((t) => t.at >= since && t.type === 'error')).toEqual([]);

    // The lookup answered with truncated JSON, sixteen times, and once more
    // to the same GET asked as text, which tells that it is no retired id.
    since = await page.now();
    await search(page, 'cut_short');
    await page.waitForToast('加载失败，请检查用户 ID 是否正确', { since, timeout: 200_000 });
    expect(world.x.requestsOf('UserByScreenName', (e) => e.account === 'cut_short')).toHaveLength(17);

    // The crawl job met a reset connection sixteen times and failed.
    const failure = await page.waitForToast(/^爬虫任务运行失败：/, { since: crawlSince, timeout: 60_000 });
    const reason = failure.text.slice('爬虫任务运行失败：'.length).trim();
    expect(reason).not.toBe('');
    expect(reason).not.toBe('未知原因');
    // The host's text: the URL it failed on and the transport's cause.
    const sent = world.x.requestsOf('UserTweets', (e) => e.account === 'reset_posts');
    expect(reason).toContain(`https://x.com${sent[0].path}`);
    expect(reason).toMatch(/reset/i);
    expect(world.x.requestsOf('UserTweets', (e) => e.account === 'reset_posts')).toHaveLength(16);
    await eventually('the desktop notification', () =>
      world.notifications.shown().some((n) => n.title === '爬虫任务运行失败' && n.body.replace(/\s+/g, ' ') === reason),
    );
    await goTo(page, '下载管理');
    expect((await page.bodyText()).includes('个任务创建中')).toBe(false);

    // The program goes on working.
    await goTo(page, '主页');
    await loadAccount(page, 'still_fine', '正常用户');
    await eventually('the grid', async () => (await tiles(page)).length === 2);
    since = await page.now();
    const photo = good.posts[0].media[0];
    await tileAction(page, photo.id, '下载图片');
    await page.waitForToast('已添加到下载队列', { since });
    const downloads = JSON.parse(home.read('settings.json')).state.download.saveDirBase;
    const post = good.posts[0];
    const name = defaultFileName({ createdAt: post.createdAt, screenName: 'still_fine', postId: post.id, index: 1, ext: '.jpg' });
    await waitForWritten(downloads, [{ name, url: downloadUrlOf(photo) }]);
    expect(readBytes(downloads, name).equals(expectedBytes(downloadUrlOf(photo)))).toBe(true);
    expect(world.x.violations).toEqual([]);
  });

  it("a name of the wrong type in X's answer leaves the window working: card, grid and pages", async () => {
    await goTo(page, '主页');
    await loadAccount(page, 'odd_name');
    await page.waitForText('@odd_name');
    await eventually('the grid', async () => (await tiles(page)).length === 2);
    expect(await page.bodyText()).not.toContain('[object Object]');
    await goTo(page, '下载管理');
    await goTo(page, '主页');
    await page.find({ css: 'section[aria-label="用户信息"]' });
    expect(world.x.violations).toEqual([]);
  });
});
