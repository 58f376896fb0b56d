// Journey 11: when downloads go wrong. A single download that fails while
// nothing else runs, and a crawl job that fails at once, give their failure
// and no "任务下载完成"; aria2c killed in the middle of a crawl is told of,
// started again, and every unfinished download completes with the right bytes;
// when it cannot be started again, the boot failure screen shows and the
// running crawl job fails.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { createServer } from 'node:net';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { days, downloadUrlOf, extOf, generatedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import {
  crawlAll,
  crawlRows,
  defaultFileName,
  downloadFolder,
  eventually,
  goTo,
  loadAccount,
  readBytes,
  sleep,
  tabCounts,
  tileAction,
  waitForWritten,
} from '../harness/journey.mjs';

const exitText = 'Aria 已退出，正在重新启动';

/** The media of an account with their URLs and default file names. */
const itemsOf = (account) =>
  account.posts.flatMap((post) =>
    post.media.map((media, i) => ({
      media,
      url: downloadUrlOf(media),
      name: defaultFileName({
        createdAt: post.createdAt,
        screenName: account.screenName,
        postId: post.id,
        index: i + 1,
        ext: extOf(media),
      }),
    })),
  );

describe('aria2 faults', () => {
  let world, home, program, page, downloads, lonely, crawled;
  beforeAll(async () => {
    world = await startWorld();
    lonely = world.x.addAccount(
      generatedAccount({ screenName: 'lonely_fail', posts: [{ createdAt: Date.now() - days(1), media: [{ kind: 'photo' }] }] }),
    );
    world.x.addAccount(
      generatedAccount({ screenName: 'crawl_broken', posts: [{ createdAt: Date.now() - days(1), media: [{ kind: 'photo' }] }] }),
    );
    // Three pages of twenty videos.
    crawled = world.x.addAccount(
      generatedAccount({
        screenName: 'crawl_killed',
        posts: Array.from({ length: 60 }, (_, i) => ({
          createdAt: Date.now() - days(1) - i * 60_000,
          media: [{ kind: 'video', duration: 10_000 }],
        })),
      }),
    );
    world.x.addAccount(
      generatedAccount({
        screenName: 'crawl_doomed',
        posts: Array.from({ length: 25 }, (_, i) => ({
          createdAt: Date.now() - days(1) - i * 60_000,
          media: [{ kind: 'photo' }],
        })),
      }),
    );
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
  });
  afterAll(() => endJourney({ program, home, world }));

  const toastsTitled = async (title) => (await page.toasts()).filter((t) => t.kind === 'notification' && t.title === title);
  const desktopTitled = (title) => world.notifications.shown().filter((n) => n.title === title);

  it('the only download fails: "任务下载失败" once, never "任务下载完成"', async () => {
    const [item] = itemsOf(lonely);
    const u = new URL(item.url);
    const download = (e) => e.host === u.hostname && e.path === u.pathname && e.query === u.search;
    world.media.rule((host, path, query) => download({ host, path, query }), { status: 404 });
    await loadAccount(page, 'lonely_fail');
    const since = await page.now();
    await tileAction(page, item.media.id, '下载图片');
    await page.waitForToast('已添加到下载队列', { since });
    await eventually('the failure', async () => (await toastsTitled('任务下载失败')).length === 1, { timeout: 30000 });
    await eventually('its desktop notice', () => desktopTitled('任务下载失败').length === 1);
    // The first addition and five re-adds.
    expect(world.media.log.filter(download).map((e) => e.status)).toEqual([404, 404, 404, 404, 404, 404]);
    await sleep(1000);
    expect(await toastsTitled('任务下载完成')).toEqual([]);
    expect(desktopTitled('任务下载完成')).toEqual([]);
    expect(await toastsTitled('任务下载失败')).toHaveLength(1);
  });

  it('a crawl job that fails at once gives its failure and no "任务下载完成"', async () => {
    world.x.faults.media = (entry) => (entry.account === 'crawl_broken' ? { status: 500 } : undefined);
    try {
      await crawlAll(page, 'crawl_broken');
      const failure = await eventually(
        'the job failure',
        async () => (await toastsTitled('爬虫任务运行失败：Response error: status=500'))[0],
      );
      expect(failure.type).toBe('error');
      await eventually('its desktop notice', () =>
        desktopTitled('爬虫任务运行失败').some((n) => n.body === 'Response error: status=500'),
      );
      await sleep(1000);
      expect(await toastsTitled('任务下载完成')).toEqual([]);
      expect(desktopTitled('任务下载完成')).toEqual([]);
    } finally {
      world.x.faults.media = undefined;
    }
  });

  it('aria2c killed in the middle of a crawl is told of and started again; every download completes', async () => {
    const items = itemsOf(crawled);
    const urls = new Set(items.map((it) => it.url));
    const isDownload = (host, path, query) => urls.has(`https://${host}${path}${query}`);
    // Slow enough that the first page is under way when aria2c dies.
    const slow = world.media.rule(isDownload, { rate: 50_000, size: 400_000 });
    const held = world.x.hold('media', 'crawl_killed', 1);
    await crawlAll(page, 'crawl_killed');
    await goTo(page, '下载管理');
    const errorsBefore = (await tabCounts(page))['错误'];
    await eventually('the first page sent', async () => (await crawlRows(page))?.rows[0]?.sent === 20);
    await eventually('some bytes', () => world.media.log.some((e) => isDownload(e.host, e.path, e.query) && e.sent > 0));

    const before = program.aria2();
    const since = await page.now();
    process.kill(before.pid, 'SIGKILL');
    const told = await page.waitForToast(exitText, { since });
    expect(told.kind).toBe('notification');
    await eventually('the desktop notice', () => desktopTitled(exitText).length === 1);
    const after = await eventually('aria2c running again', () => {
      const now = program.aria2();
      return now && now.pid !== before.pid && now;
    });
    expect(after.secret).not.toBe(before.secret);
    // The same start, but for an options file of its own.
    const optionsOf = (args) => args[args.indexOf('--conf-path') + 1];
    expect(optionsOf(after.args)).not.toBe(optionsOf(before.args));
    expect(after.args).toEqual(before.args.map((arg) => (arg === optionsOf(before.args) ? optionsOf(after.args) : arg)));
    // The unfinished downloads are in the new aria2c.
    await eventually('the downloads added again', async () => {
      const active = await program.aria2Rpc('aria2.tellActive', ['gid']);
      const waiting = await program.aria2Rpc('aria2.tellWaiting', 0, 100, ['gid']);
      return active.length + waiting.length > 0;
    });

    // The crawl goes on, and everything completes.
    held.release();
    slow.rate = 0;
    await eventually('the job to end', async () => (await crawlRows(page)) === null, { timeout: 60000 });
    await waitForWritten(
      downloads,
      items.map((it) => ({ ...it, size: 400_000 })),
      { timeout: 60000 },
    );
    for (const it of items) expect(readBytes(downloads, it.name).equals(expectedBytes(it.url, 400_000))).toBe(true);
    await eventually(
      'every task complete',
      async () => {
        const counts = await tabCounts(page);
        return counts['下载中'] === 0 && counts['错误'] === errorsBefore && counts['已完成'] === 60 && counts;
      },
      { timeout: 30000 },
    );
    expect(await page.text({ css: 'main' })).not.toContain('应用启动失败');
    await eventually('the all-done notice', async () => (await toastsTitled('任务下载完成')).length === 1);
    expect(await toastsTitled(exitText)).toHaveLength(1);
  });

  it('aria2c that cannot be started again: the running crawl fails and the boot failure screen shows', async () => {
    const held = world.x.hold('media', 'crawl_doomed', 1);
    await goTo(page, '主页');
    await crawlAll(page, 'crawl_doomed');
    await goTo(page, '下载管理');
    await eventually('the job at its second page', () => held.reached());
    // The next aria2c waits a little before it starts; meanwhile its port is taken.
    world.aria2c.delay(3000);
    const port = createServer();
    // Free once the killed aria2c is gone.
    const takePort = () =>
      eventually(
        'the port',
        () => new Promise((resolve) => port.once('error', () => resolve(false)).listen(6801, '127.0.0.1', () => resolve(true))),
        {
          interval: 20,
          timeout: 2500,
        },
      );
    try {
      const before = program.aria2();
      const since = await page.now();
      process.kill(before.pid, 'SIGKILL');
      await takePort();
      await page.waitForToast(exitText, { since });
      await page.waitForText('应用启动失败，请尝试重启应用', { timeout: 30000 });
      expect(await page.text({ css: 'body' })).toContain('启动 Aria 失败');
      expect(await page.findAll({ css: 'aside[aria-label="侧边栏"]' })).toHaveLength(0);
      held.release();
      const failure = await page.waitForToast('爬虫任务运行失败：启动 Aria 失败', { since, timeout: 30000 });
      expect(failure.type).toBe('error');
      await eventually('its desktop notice', () => desktopTitled('爬虫任务运行失败').some((n) => n.body === '启动 Aria 失败 '));
    } finally {
      world.aria2c.delay(0);
      held.release();
      port.close();
    }
  });
});
