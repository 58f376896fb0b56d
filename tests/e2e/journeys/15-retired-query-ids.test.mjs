// When X retires the query ids the program pins: the search, the grid and a
// crawl go on with the ids read from X's web client (both layouts of its
// scripts, both answers X gives a retired id), the next start sends the ids
// it kept; a web client without the operations gives the message that X has
// changed, read once; an answer with errors and no data fails with X's
// message.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney, startSignedIn } from '../harness/program.mjs';
import { days, downloadUrlOf, extOf, generatedAccount } from '../harness/accounts.mjs';
import { operationNames } from '../harness/web-client.mjs';
import {
  crawlRows,
  defaultFileName,
  downloadFolder,
  eventually,
  goTo,
  loadAccount,
  pickDateRange,
  search,
  setMediaTypes,
  setSource,
  startCrawl,
  tiles,
  waitForDownloads,
} from '../harness/journey.mjs';

const updated = 'X 的接口已更新，请检查 Vorlane 是否有新版本';
const ago = (n) => Date.now() - days(n) - 3_600_000;

/** Two posts a page on both timelines, every media type. */
const account = (screenName, name) =>
  generatedAccount({
    screenName,
    name,
    mediaPageSize: 2,
    tweetsPageSize: 2,
    posts: [
      { createdAt: ago(1), media: [{ kind: 'photo' }] },
      { createdAt: ago(2), media: [{ kind: 'video', duration: 7_000 }] },
      { createdAt: ago(3), media: [{ kind: 'photo' }, { kind: 'photo' }] },
      { createdAt: ago(5), media: [{ kind: 'gif' }] },
      { createdAt: ago(8), media: [{ kind: 'photo' }] },
    ],
  });

const mediaOf = (a) => a.posts.flatMap((post) => post.media.map((m, i) => ({ post, m, i })));

/** Every file of the account's posts, under the default template. */
const filesOf = (a) =>
  mediaOf(a).map(({ post, m, i }) => ({
    url: downloadUrlOf(m),
    name: defaultFileName({ createdAt: post.createdAt, screenName: a.screenName, postId: post.id, index: i + 1, ext: extOf(m) }),
  }));

/** Waits for the card and every tile of the account's grid, then the end of the list. */
async function wholeGrid(page, a) {
  await loadAccount(page, a.screenName, a.name);
  const media = mediaOf(a);
  await eventually(
    "every tile of the account's grid",
    async () => {
      const srcs = (await tiles(page)).map((t) => t.src);
      return srcs.length === media.length && media.every(({ m }, k) => srcs[k].includes(m.id));
    },
    { timeout: 30000 },
  );
  await page.waitForText('列表没有更多数据了');
}

/** Crawls the account's posts timeline, every type over all time, and waits for its files and the job's end. */
async function crawlPosts(page, a, downloads) {
  await pickDateRange(page, '至今');
  await setMediaTypes(page, ['视频', '照片', 'GIF']);
  await setSource(page, '帖子');
  await startCrawl(page);
  await waitForDownloads(downloads, filesOf(a));
  await goTo(page, '下载管理');
  await eventually('the job to end', async () => (await crawlRows(page)) === null);
  await goTo(page, '主页');
}

/** @type {{ layout: 'responsive' | 'x-web', how: '404' | 'unspecified' }[]} */
const retirements = [
  { layout: 'responsive', how: '404' },
  { layout: 'x-web', how: 'unspecified' },
];

describe.each(retirements)('X retires the pinned ids ($layout scripts, retired ids answered $how)', ({ layout, how }) => {
  let world, home, program, page, downloads, client, user;
  beforeAll(async () => {
    world = await startWorld();
    world.x.webClient.layout = layout;
    user = world.x.addAccount(account('moved_on', '换了接口'));
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
    client = world.x.retire(how);
  });
  afterAll(() => endJourney({ program, home, world }));

  it('the search, the whole grid and a crawl work with the ids of the web client, read once', async () => {
    await wholeGrid(page, user);
    await crawlPosts(page, user, downloads);

    // Only retired ids were refused; each operation was then answered with its fresh id.
    expect(world.x.violations.length).toBeGreaterThan(0);
    expect(world.x.violations.filter((v) => !v.retired)).toEqual([]);
    for (const op of operationNames) {
      const answered = world.x.requestsOf(op, (e) => !e.retired);
      expect(answered.length, op).toBeGreaterThan(0);
      expect(new Set(answered.map((e) => e.queryId)), op).toEqual(new Set([client.operations[op].id]));
    }
    // One reading: no script twice, none but the client's, none elsewhere than on abs.twimg.com.
    const read = world.x.requestsOf('script');
    expect(read.length).toBeGreaterThan(0);
    expect(new Set(read.map((e) => e.path)).size).toBe(read.length);
    expect(read.every((e) => e.status === 200)).toBe(true);
    expect(world.log.filter((e) => e.url?.includes('/outside.'))).toEqual([]);
  });

  it('the next start sends the kept ids first: no request refused, the web client not read again', async () => {
    const from = { log: world.x.log.length, violations: world.x.violations.length };
    await program.close();
    program = await startSignedIn(world, home);
    page = program.page;
    await wholeGrid(page, user);
    const since = world.x.log.slice(from.log);
    expect(world.x.violations.slice(from.violations)).toEqual([]);
    const sent = since.filter((e) => operationNames.includes(e.op));
    expect(sent[0].op).toBe('UserByScreenName');
    expect(sent.filter((e) => e.queryId !== client.operations[e.op].id)).toEqual([]);
    expect(since.filter((e) => e.op === 'script')).toEqual([]);
  });
});

describe('a web client that lists none of the operations', () => {
  let world, home, program, page, user;
  beforeAll(async () => {
    world = await startWorld();
    world.x.webClient.withOperations = false;
    user = world.x.addAccount(account('left_behind', '找不到接口'));
    ({ home, program, page } = await startJourney(world));
  });
  afterAll(() => endJourney({ program, home, world }));

  it('tells that X has changed in the grid, a crawl and the search; the web client is read once', async () => {
    // X retires the ids while the grid's second page is on its way.
    const second = world.x.hold('media', user.screenName, 1);
    await loadAccount(page, user.screenName, user.name);
    await eventually('the second page asked for', () => second.reached());
    const client = world.x.retire('404');
    let since = await page.now();
    second.release();
    await page.waitForToast(updated, { since, timeout: 30000 });
    const read = world.x.requestsOf('script');
    expect(read.map((e) => e.path).sort()).toEqual([...client.scripts.keys()].sort());
    const pages = world.x.requestsOf('probe').length;

    since = await page.now();
    await pickDateRange(page, '至今');
    await setSource(page, '媒体');
    await startCrawl(page);
    await page.waitForToast(`爬虫任务运行失败：${updated}`, { since, timeout: 30000 });

    since = await page.now();
    await search(page, user.screenName);
    const shown = await page.waitForToast(updated, { since });
    expect(shown.text).not.toContain('请检查用户 ID');

    // Not read again: neither the page nor a script.
    expect(world.x.requestsOf('script')).toHaveLength(read.length);
    expect(world.x.requestsOf('probe')).toHaveLength(pages);
    expect(world.x.violations.filter((v) => !v.retired)).toEqual([]);
  });
});

describe('an answer with errors and no data', () => {
  let world, home, program, page, downloads;
  const limited = { errors: [{ code: 88, message: 'Rate limit exceeded' }] };
  beforeAll(async () => {
    world = await startWorld();
    world.x.addAccount(account('rate_limited', '限流'));
    world.x.addAccount(account('no_lookup', '查不到'));
    world.x.addAccount(account('partly_gone', '部分不可用'));
    const forAccount = (name, json) => (e) => (e.account === name ? { json } : undefined);
    world.x.faults.lookup = forAccount('no_lookup', limited);
    world.x.faults.tweets = forAccount('rate_limited', limited);
    // X reports posts it cannot show beside the data; such a page reads as usual.
    const partly = world.x.account('partly_gone');
    world.x.faults.media = (e) =>
      e.account === 'rate_limited'
        ? { json: limited }
        : e.account === 'partly_gone'
          ? { json: { ...partly.mediaPage(e.page), errors: [{ code: 144, message: 'No status found with that ID.' }] } }
          : undefined;
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
  });
  afterAll(() => endJourney({ program, home, world }));

  it("fails the grid and a crawl with X's message, and reads no web client", async () => {
    let since = await page.now();
    await loadAccount(page, 'rate_limited', '限流');
    await page.waitForToast(/^加载图片列表失败：.*Rate limit exceeded/, { since });

    since = await page.now();
    await setSource(page, '帖子');
    await pickDateRange(page, '至今');
    await startCrawl(page);
    await page.waitForToast(/^爬虫任务运行失败：.*Rate limit exceeded/, { since, timeout: 30000 });

    // The lookup's failure keeps the search's message.
    since = await page.now();
    await search(page, 'no_lookup');
    await page.waitForToast('加载失败，请检查用户 ID 是否正确', { since });
    expect(world.x.requestsOf('script')).toEqual([]);
  });

  it('a page with both data and errors reads as before', async () => {
    const partly = world.x.account('partly_gone');
    await wholeGrid(page, partly);
    await crawlPosts(page, partly, downloads);
    expect(world.x.violations).toEqual([]);
  });
});
