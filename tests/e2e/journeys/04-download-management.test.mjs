// Journey 6: the download-management page. A slow download paused, resumed
// and deleted after confirmation; a download answered 404 re-added five
// times before it shows its error; "全部重下" and "全部删除" on the error tab;
// the all-done notice when the last download finishes.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { days, downloadUrlOf, extOf, generatedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import { answerDialog } from '../harness/dialogs.mjs';
import {
  defaultFileName,
  downloadFolder,
  eventually,
  goTo,
  loadAccount,
  openTab,
  readBytes,
  rowAction,
  rowStatus,
  sleep,
  tabCounts,
  taskRow,
  tileAction,
  waitForWritten,
} from '../harness/journey.mjs';

describe('download management', () => {
  let world, home, program, page, downloads;
  const item = {};
  beforeAll(async () => {
    world = await startWorld();
    const account = world.x.addAccount(
      generatedAccount({
        screenName: 'dl_manager',
        name: '下载管理员',
        posts: [
          { createdAt: Date.now() - days(1), media: [{ kind: 'video', duration: 95_000 }] },
          { createdAt: Date.now() - days(2), media: [{ kind: 'video', duration: 5_000 }] },
          { createdAt: Date.now() - days(3), media: [{ kind: 'photo' }] },
          { createdAt: Date.now() - days(4), media: [{ kind: 'photo' }] },
        ],
      }),
    );
    const [slow, last, missing, quick] = account.posts.map((post) => {
      const media = post.media[0];
      return {
        media,
        url: downloadUrlOf(media),
        thumb: media.id,
        name: defaultFileName({
          createdAt: post.createdAt,
          screenName: 'dl_manager',
          postId: post.id,
          index: 1,
          ext: extOf(media),
        }),
      };
    });
    Object.assign(item, { slow, last, missing, quick });
    // The slow one takes long; the last one crawls until the journey lets it go.
    const file = (it) => {
      const u = new URL(it.url);
      return (host, path, query) => host === u.hostname && path === u.pathname && query === u.search;
    };
    slow.rule = world.media.rule(file(slow), { rate: 40_000, size: 2_000_000 });
    last.rule = world.media.rule(file(last), { rate: 4_000, size: 300_000 });
    missing.rule = world.media.rule(file(missing), { status: 404 });

    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
  });
  afterAll(() => endJourney({ program, home, world }));

  const allDone = async () => (await page.toasts()).filter((t) => t.kind === 'notification' && t.title === '任务下载完成');
  const failed = async () => (await page.toasts()).filter((t) => t.kind === 'notification' && t.title === '任务下载失败');
  const requestsFor = (it) => {
    const u = new URL(it.url);
    return world.media.log.filter((e) => e.host === u.hostname && e.path === u.pathname && e.query === u.search);
  };

  it('a 404 download is re-added five times, then shows aria2\'s error and "任务下载失败"', async () => {
    await loadAccount(page, 'dl_manager', '下载管理员');
    await page.waitForText('列表没有更多数据了');
    for (const [it, action] of [
      [item.slow, '下载视频'],
      [item.last, '下载视频'],
      [item.quick, '下载图片'],
      [item.missing, '下载图片'],
    ]) {
      const since = await page.now();
      await tileAction(page, it.thumb, action);
      await page.waitForToast('已添加到下载队列', { since });
    }
    await goTo(page, '下载管理');
    await waitForWritten(downloads, [item.quick]);
    expect(readBytes(downloads, item.quick.name).equals(expectedBytes(item.quick.url))).toBe(true);

    const notice = await eventually('the failure notice', async () => (await failed())[0], { timeout: 30000 });
    expect(notice.type).toBe('error');
    // The first addition and five re-adds, each its own download.
    expect(requestsFor(item.missing).map((e) => e.status)).toEqual([404, 404, 404, 404, 404, 404]);
    const stopped = await program.aria2Rpc('aria2.tellStopped', 0, 100, ['gid', 'status', 'errorMessage', 'files']);
    const attempts = stopped.filter((s) => s.files[0]?.uris.some((u) => u.uri === item.missing.url));
    expect(attempts.filter((s) => s.status === 'error')).not.toHaveLength(0);
    const message = attempts.find((s) => s.status === 'error').errorMessage;
    expect(message).toBeTruthy();
    expect(notice.description).toBe(`${item.missing.name} ${message}`.replace(/\s+/g, ' '));
    await eventually('the desktop notification', () =>
      world.notifications.shown().some((n) => n.title === '任务下载失败' && n.body === `${item.missing.name}\n${message}`),
    );

    await eventually('the counts', async () => {
      const counts = await tabCounts(page);
      return counts['错误'] === 1 && counts['已完成'] === 1 && counts['下载中'] === 2;
    });
    await openTab(page, '错误');
    const row = await taskRow(page, item.missing.name);
    expect(await rowStatus(page, row)).toBe(`❌️下载错误：${message}`);
    expect(await allDone()).toEqual([]);
  });

  it('shows tasks in all three tabs', async () => {
    for (const [tab, file] of [
      ['下载中', 'downloads-downloading'],
      ['错误', 'downloads-error'],
      ['已完成', 'downloads-completed'],
    ]) {
      await openTab(page, tab);
      await page.find({ css: '[role="tabpanel"] li' });
      await page.screenshot(file);
    }
  });

  it('a slow download is paused, resumed and deleted after confirmation', async () => {
    await openTab(page, '下载中');
    const row = await taskRow(page, item.slow.name);
    await eventually('the slow one under way', async () => (await rowStatus(page, row)) === '▶︎下载中');
    await eventually('some bytes', () => requestsFor(item.slow).at(-1)?.sent > 0);

    await rowAction(page, item.slow.name, '暂停');
    await eventually('paused', async () => (await rowStatus(page, await taskRow(page, item.slow.name))) === '⏸︎已暂停');
    await eventually('its connection closed', () => requestsFor(item.slow).at(-1).closedAt);
    const sent = requestsFor(item.slow).at(-1).sent;
    const requests = requestsFor(item.slow).length;
    await sleep(800);
    expect(requestsFor(item.slow)).toHaveLength(requests);

    await rowAction(page, item.slow.name, '继续');
    await eventually('active again', async () => (await rowStatus(page, await taskRow(page, item.slow.name))) === '▶︎下载中');
    // It goes on from where it stopped.
    const resumed = await eventually('a ranged request', () =>
      requestsFor(item.slow)
        .slice(requests)
        .find((e) => e.range),
    );
    expect(Number(/^bytes=(\d+)-/.exec(resumed.range)[1])).toBeGreaterThan(0);
    expect(Number(/^bytes=(\d+)-/.exec(resumed.range)[1])).toBeLessThanOrEqual(sent);

    const since = await page.now();
    await rowAction(page, item.slow.name, '删除');
    const ask = await page.waitForCall('dialog', 'dialog_confirm', () => true, { since });
    expect(ask.args).toMatchObject({
      message: '确认删除该任务？\n已下载的文件不会被删除。',
      title: '删除任务',
      okLabel: '删除',
      cancelLabel: '取消',
    });
    await answerDialog('删除任务', ['Return']);
    await eventually('the row gone', async () => !(await page.text({ css: '[role="tabpanel"]' })).includes(item.slow.name));
    expect((await tabCounts(page))['下载中']).toBe(1);
    await eventually('the transfer stopped', () => requestsFor(item.slow).at(-1).closedAt);
    // What was downloaded stays.
    expect(statSync(join(downloads, item.slow.name)).size).toBeGreaterThan(0);
  });

  it('"全部重下" and "全部删除" on the error tab, then the all-done notice when the last download ends', async () => {
    await openTab(page, '错误');
    let since = await page.now();
    await page.click({ text: '全部重下', selector: '[role="tabpanel"] button' });
    const redo = await page.waitForCall('dialog', 'dialog_confirm', () => true, { since });
    expect(redo.args).toMatchObject({ message: '确认要重新下载全部任务？', title: '警告', okLabel: '确认', cancelLabel: '取消' });
    await answerDialog('警告', ['Return']);
    await eventually('the second failure notice', async () => (await failed()).length === 2, { timeout: 30000 });
    expect(requestsFor(item.missing)).toHaveLength(12);
    await eventually('one error task', async () => (await tabCounts(page))['错误'] === 1);

    since = await page.now();
    await page.click({ text: '全部删除', selector: '[role="tabpanel"] button' });
    const drop = await page.waitForCall('dialog', 'dialog_confirm', () => true, { since });
    expect(drop.args).toMatchObject({
      message: '确认要删除所有任务？\n已下载的文件不会被删除。',
      title: '警告',
      okLabel: '确认',
      cancelLabel: '取消',
    });
    await answerDialog('警告', ['Return']);
    await eventually('no error task', async () => (await tabCounts(page))['错误'] === 0);
    expect(await tabCounts(page)).toEqual({ 下载中: 1, 错误: 0, 已完成: 1 });

    // Nothing is done while the last one runs; then it is let go.
    expect(await allDone()).toEqual([]);
    expect(world.notifications.shown().filter((n) => n.title === '任务下载完成')).toEqual([]);
    item.last.rule.rate = 0;
    await waitForWritten(downloads, [{ ...item.last, size: 300_000 }]);
    expect(readBytes(downloads, item.last.name).equals(expectedBytes(item.last.url, 300_000))).toBe(true);
    const done = await eventually('the all-done notice', async () => (await allDone())[0]);
    expect(done.type).toBe('success');
    await eventually('the desktop notice', () =>
      world.notifications.shown().some((n) => n.title === '任务下载完成' && n.body === ''),
    );
    // The tab counts follow the list at their own pace.
    await eventually(
      'the tab counts',
      async () => JSON.stringify(await tabCounts(page)) === JSON.stringify({ 下载中: 0, 错误: 0, 已完成: 2 }),
    );
    await sleep(500);
    expect(await allDone()).toHaveLength(1);
    expect(world.notifications.shown().filter((n) => n.title === '任务下载完成')).toHaveLength(1);
  });
});
