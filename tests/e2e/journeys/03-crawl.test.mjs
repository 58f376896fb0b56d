// Journey 5: crawl jobs over a date range and media types, on the media
// timeline and on the posts timeline: exactly the expected files, the crawl
// panel's counters, existing files skipped on a second run, and cancelling a
// running job, also while X holds its page.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { days, downloadUrlOf, extOf, generatedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import {
  crawlRows,
  defaultFileName,
  downloadFolder,
  eventually,
  filesIn,
  goTo,
  loadAccount,
  pickDateRange,
  readBytes,
  setMediaTypes,
  setSource,
  sleep,
  startCrawl,
  waitForDownloads,
  waitForFiles,
} from '../harness/journey.mjs';

const ago = (n) => Date.now() - days(n) - 3_600_000;
const kind = { 视频: 'video', 照片: 'photo', GIF: 'gif' };

/** The file names a crawl must leave: posts strictly inside the range, media of the chosen types. */
function expectedFiles(account, { sinceDays, types }) {
  const start = Date.now() - days(sinceDays);
  const chosen = types.map((t) => kind[t]);
  return account.posts
    .filter((p) => !p.repost && !p.noMediaKey && p.createdAt > start)
    .flatMap((post) =>
      post.media
        .map((m, i) => ({ m, i }))
        .filter(({ m }) => chosen.includes(m.kind))
        .map(({ m, i }) => ({
          url: downloadUrlOf(m),
          name: defaultFileName({
            createdAt: post.createdAt,
            screenName: account.screenName,
            postId: post.id,
            index: i + 1,
            ext: extOf(m),
          }),
        })),
    );
}

describe('crawl jobs', () => {
  let world, home, program, page, downloads, mediaAccount, postsAccount, cancelAccount, heldAccount, nextAccount;
  beforeAll(async () => {
    world = await startWorld();
    // Three posts a page; the third page's last post lies before the range.
    mediaAccount = world.x.addAccount(
      generatedAccount({
        screenName: 'crawl_media',
        name: '媒体时间线',
        mediaPageSize: 3,
        posts: [
          { createdAt: ago(1), media: [{ kind: 'photo' }] },
          { createdAt: ago(3), media: [{ kind: 'gif' }] },
          { createdAt: ago(5), media: [{ kind: 'video', duration: 12_000 }] },
          { createdAt: ago(8), media: [{ kind: 'photo' }, { kind: 'photo' }] },
          { createdAt: ago(11), media: [{ kind: 'video' }, { kind: 'gif' }] },
          { createdAt: ago(13), media: [{ kind: 'photo' }] },
          { createdAt: ago(17), media: [{ kind: 'photo' }] },
          { createdAt: ago(22), media: [{ kind: 'gif' }] },
          { createdAt: ago(26), media: [{ kind: 'photo' }] },
          { createdAt: ago(40), media: [{ kind: 'photo' }] },
        ],
      }),
    );
    // Four entries a page, with a repost, a post without media and a
    // conversation among them.
    postsAccount = world.x.addAccount(
      generatedAccount({
        screenName: 'crawl_posts',
        name: '帖子时间线',
        tweetsPageSize: 4,
        posts: [
          { createdAt: ago(2), media: [{ kind: 'photo' }], tags: ['标签'] },
          { createdAt: ago(3), media: [{ kind: 'photo' }], repost: true },
          { createdAt: ago(5), text: 'words only', noMediaKey: true },
          { createdAt: ago(7), media: [{ kind: 'video' }, { kind: 'photo' }] },
          { createdAt: ago(10), media: [{ kind: 'gif' }] },
          { createdAt: ago(12), media: [{ kind: 'photo' }, { kind: 'photo' }] },
          { createdAt: ago(18), media: [{ kind: 'video' }] },
          { createdAt: ago(25), media: [{ kind: 'photo' }] },
          { createdAt: ago(27), media: [{ kind: 'photo' }, { kind: 'gif' }] },
          { createdAt: ago(35), media: [{ kind: 'photo' }] },
          { createdAt: ago(40), media: [{ kind: 'video' }] },
          { createdAt: ago(50), media: [{ kind: 'photo' }] },
          { createdAt: ago(60), media: [{ kind: 'photo' }] },
        ],
      }),
    );
    cancelAccount = world.x.addAccount(
      generatedAccount({
        screenName: 'crawl_cancel',
        mediaPageSize: 2,
        posts: [1, 2, 3, 4, 5, 6].map((n) => ({ createdAt: ago(n), media: [{ kind: 'photo' }] })),
      }),
    );
    heldAccount = world.x.addAccount(
      generatedAccount({
        screenName: 'crawl_held',
        mediaPageSize: 2,
        posts: [1, 2, 3, 4].map((n) => ({ createdAt: ago(n), media: [{ kind: 'photo' }] })),
      }),
    );
    nextAccount = world.x.addAccount(
      generatedAccount({ screenName: 'crawl_next', posts: [{ createdAt: ago(1), media: [{ kind: 'photo' }] }] }),
    );
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
  });
  afterAll(() => endJourney({ program, home, world }));

  /** Loads the account and sets a crawl of every media type of its media timeline. */
  const readyToCrawl = async (screenName) => {
    await loadAccount(page, screenName);
    await page.waitForText('列表没有更多数据了');
    await setMediaTypes(page, ['视频', '照片', 'GIF']);
    await setSource(page, '媒体');
  };
  /** The files of the account's first `count` posts, one photo each. */
  const photos = (account, count) =>
    account.posts
      .slice(0, count)
      .map((post) =>
        defaultFileName({ createdAt: post.createdAt, screenName: account.screenName, postId: post.id, index: 1, ext: '.jpg' }),
      );

  it('media timeline, the last 15 days, photos and GIFs: exactly those files, the counters while it runs', async () => {
    await loadAccount(page, 'crawl_media', '媒体时间线');
    await page.waitForText('列表没有更多数据了');
    await pickDateRange(page, '最近 15 天');
    await setMediaTypes(page, ['照片', 'GIF']);
    await setSource(page, '媒体');
    // The third page waits, so the running job can be seen.
    const third = world.x.hold('media', 'crawl_media', 2);
    const from = world.x.log.length;
    await startCrawl(page);
    await goTo(page, '下载管理');
    await eventually('the third page asked for', () => third.reached());
    const running = await eventually('the job in the panel', async () => {
      const panel = await crawlRows(page);
      return panel?.rows[0]?.sent === 6 && panel;
    });
    expect(running.heading).toBe('共 1 个任务创建中');
    expect(running.rows[0].text).toContain('媒体时间线');
    expect(running.rows[0].text).toContain('@crawl_media');
    expect(running.rows[0].skipped).toBe(0);
    third.release();
    await eventually('the job to end', async () => (await crawlRows(page)) === null);

    const expected = expectedFiles(mediaAccount, { sinceDays: 15, types: ['照片', 'GIF'] });
    expect(expected).toHaveLength(6);
    await waitForDownloads(downloads, expected);
    expect(filesIn(downloads)).toEqual(expected.map((e) => e.name).sort());
    for (const { url, name } of expected) expect(readBytes(downloads, name).equals(expectedBytes(url)), name).toBe(true);
    // The third page's last post lies before the range: no fourth page.
    const asked = world.x.log.slice(from).filter((e) => e.op === 'UserMedia' && e.account === 'crawl_media');
    expect(asked.map((e) => e.page)).toEqual([0, 1, 2]);
  });

  it('posts timeline, the last month, videos and photos; a second run skips the files that exist', async () => {
    await goTo(page, '主页');
    await loadAccount(page, 'crawl_posts', '帖子时间线');
    await page.waitForText('列表没有更多数据了');
    await pickDateRange(page, '最近 1 个月');
    await setMediaTypes(page, ['视频', '照片']);
    await setSource(page, '帖子');
    const before = filesIn(downloads);
    let third = world.x.hold('tweets', 'crawl_posts', 2);
    const from = world.x.log.length;
    await startCrawl(page);
    await goTo(page, '下载管理');
    await eventually('the third page asked for', () => third.reached());
    // Two pages done: 3 files from the first (the repost and the words-only
    // post are not media posts), 4 from the second.
    await eventually('the counters', async () => (await crawlRows(page))?.rows[0]?.sent === 7);
    third.release();
    await eventually('the job to end', async () => (await crawlRows(page)) === null);

    const expected = expectedFiles(postsAccount, { sinceDays: 30, types: ['视频', '照片'] });
    expect(expected).toHaveLength(8);
    await waitForDownloads(downloads, expected);
    expect(filesIn(downloads)).toEqual([...before, ...expected.map((e) => e.name)].sort());
    for (const { url, name } of expected) expect(readBytes(downloads, name).equals(expectedBytes(url)), name).toBe(true);
    const asked = world.x.log.slice(from).filter((e) => e.op === 'UserTweets' && e.account === 'crawl_posts');
    expect(asked.map((e) => e.page)).toEqual([0, 1, 2]);

    // Again, with every file already there.
    const fetched = world.media.log.length;
    await goTo(page, '主页');
    await page.find({ css: 'section[aria-label="用户信息"]' });
    third = world.x.hold('tweets', 'crawl_posts', 2);
    await startCrawl(page);
    await goTo(page, '下载管理');
    await eventually('the third page asked for again', () => third.reached());
    const skipping = await eventually('the skip counter', async () => {
      const panel = await crawlRows(page);
      return panel?.rows[0]?.skipped === 7 && panel.rows[0];
    });
    expect(skipping.sent).toBe(0);
    third.release();
    await eventually('the second job to end', async () => (await crawlRows(page)) === null);
    await sleep(500);
    expect(filesIn(downloads)).toEqual([...before, ...expected.map((e) => e.name)].sort());
    expect(world.media.log.slice(fetched).filter((e) => e.host === 'video.twimg.com' || e.path.startsWith('/media/'))).toEqual([]);
  });

  it('cancelling a running job stops it: the held page is dropped and nothing further is asked', async () => {
    await goTo(page, '主页');
    await readyToCrawl('crawl_cancel');
    const before = filesIn(downloads);
    const second = world.x.hold('media', 'crawl_cancel', 1);
    const from = world.x.log.length;
    await startCrawl(page);
    await goTo(page, '下载管理');
    await eventually('the second page asked for', () => second.reached());
    await eventually('the first page sent', async () => (await crawlRows(page))?.rows[0]?.sent === 2);
    await page.click({ text: '取消', selector: 'main button' });
    await eventually('the job gone from the panel', async () => (await crawlRows(page)) === null);
    second.release();
    await sleep(1500);

    const firstPage = photos(cancelAccount, 2);
    await waitForFiles(downloads, firstPage);
    expect(filesIn(downloads)).toEqual([...before, ...firstPage].sort());
    const asked = world.x.log.slice(from).filter((e) => e.op === 'UserMedia' && e.account === 'crawl_cancel');
    expect(asked.map((e) => e.page)).toEqual([0, 1]);
    expect(world.x.violations).toEqual([]);
  });

  it('cancelling a job while X holds its page lets the next job run at once; the late answer is dropped', async () => {
    await goTo(page, '主页');
    await readyToCrawl('crawl_held');
    const before = filesIn(downloads);
    const held = world.x.hold('media', 'crawl_held', 1);
    const from = world.x.log.length;
    await startCrawl(page);
    await readyToCrawl('crawl_next');
    await startCrawl(page);
    await goTo(page, '下载管理');
    await eventually('the held page asked for', () => held.reached());
    await eventually('the first page sent, the next job waiting', async () => {
      const shown = await crawlRows(page);
      return shown?.rows.length === 2 && shown.rows[0].sent === 2;
    });
    await page.click({ text: '取消', selector: 'main button' });
    // The held answer never comes meanwhile: the next job runs without it.
    await eventually('the next job done', async () => (await crawlRows(page)) === null, { timeout: 15000 });
    await waitForFiles(downloads, photos(nextAccount, 1));
    expect(held.reached()).toBe(true);
    await waitForFiles(downloads, photos(heldAccount, 2));
    held.release();
    await sleep(1500);

    expect(filesIn(downloads)).toEqual([...before, ...photos(heldAccount, 2), ...photos(nextAccount, 1)].sort());
    const asked = world.x.log.slice(from).filter((e) => e.op === 'UserMedia' && e.account === 'crawl_held');
    expect(asked.map((e) => e.page)).toEqual([0, 1]);
    expect(world.x.violations).toEqual([]);
  });
});
