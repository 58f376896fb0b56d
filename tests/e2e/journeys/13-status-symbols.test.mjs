// Journey: the five status symbols of the download page, as drawn. A task in
// each status (waiting, under way, paused, failed, finished); in a picture
// of the window, each label's symbol must show ink, and not the empty box
// that a missing glyph leaves.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { downloadUrlOf, generatedAccount } from '../harness/accounts.mjs';

const days = (n) => n * 86_400_000;
import { decodePng, inkIn } from '../harness/page.mjs';
import { readFileSync } from 'node:fs';
import {
  eventually,
  goTo,
  loadAccount,
  openTab,
  rowAction,
  rowStatus,
  tabCounts,
  taskRow,
  tileAction,
} from '../harness/journey.mjs';

describe('status symbols', () => {
  let world, home, program, page;
  const items = [];
  beforeAll(async () => {
    world = await startWorld();
    const account = world.x.addAccount(
      generatedAccount({
        screenName: 'status_marks',
        name: '状态符号',
        posts: ['photo', 'photo', 'video', 'video', 'video'].map((kind, i) => ({
          createdAt: Date.now() - days(i + 1),
          media: [{ kind, duration: 5_000 }],
        })),
      }),
    );
    for (const post of account.posts) {
      const media = post.media[0];
      const u = new URL(downloadUrlOf(media));
      items.push({
        media,
        thumb: media.id,
        match: (host, path, query) => host === u.hostname && path === u.pathname && query === u.search,
      });
    }
    const [, missing, ...slow] = items;
    world.media.rule(missing.match, { status: 404 });
    for (const it of slow) world.media.rule(it.match, { rate: 2_000, size: 2_000_000 });
    ({ home, program, page } = await startJourney(world));
  });
  afterAll(() => endJourney({ program, home, world }));

  const fileOf = async (row) => page.exec('return arguments[0].querySelector("div.font-bold[title]")?.getAttribute("title");', row);

  // In the page: the status label of a row, and the text node and offset of a character of its text.
  const LABEL = String.raw`
    const labelOf = (row) => [...row.querySelectorAll('div[title]')].find((d) => /^(🟡|▶︎|❌️|⏸︎|✅︎)/.test(d.title));
    const pointAt = (label, offset) => {
      const walker = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (offset <= node.data.length) return [node, offset];
        offset -= node.data.length;
      }
      throw new Error('offset beyond the text');
    };
  `;

  /** The label's symbol: its box, and the label's background. */
  const symbolOf = (row) =>
    page.exec(
      `${LABEL}
       const label = labelOf(arguments[0]);
       const symbol = [...new Intl.Segmenter().segment(label.textContent)][0].segment;
       const range = document.createRange();
       range.setStart(...pointAt(label, 0));
       range.setEnd(...pointAt(label, symbol.length));
       const r = range.getBoundingClientRect();
       let bg = null;
       for (let el = label; el && !bg; el = el.parentElement) {
         const c = getComputedStyle(el).backgroundColor;
         if (c && c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent') bg = c.match(/\\d+/g).slice(0, 3).map(Number);
       }
       return { symbol, box: { x: r.x, y: r.y, width: r.width, height: r.height }, background: bg ?? [255, 255, 255] };`,
      row,
    );

  /**
   * Puts a character that no font draws where the symbol stands, in the
   * symbol's own text node, for the box a missing glyph leaves; and back.
   */
  const swapSymbol = (row, symbol, missing) =>
    page.exec(
      `${LABEL}
       const label = labelOf(arguments[0]);
       const [node] = pointAt(label, 0);
       if (arguments[2]) {
         label.__saved = [...label.querySelectorAll('*'), label].flatMap((el) => [...el.childNodes]).filter((n) => n.nodeType === 3).map((n) => [n, n.data]);
         const [end, at] = pointAt(label, arguments[1].length);
         if (end === node) node.data = arguments[2] + node.data.slice(at);
         else {
           node.data = arguments[2];
           end.data = end.data.slice(at);
         }
       } else {
         for (const [n, data] of label.__saved) n.data = data;
       }
       return true;`,
      row,
      symbol,
      missing,
    );

  async function checkDrawn(tab, expected) {
    await openTab(page, tab);
    for (const [status, fileOrder] of expected) {
      const row = await taskRow(page, fileOrder);
      await eventually(`the status ${status}`, async () => (await rowStatus(page, row))?.startsWith(status));
      const { symbol, box, background } = await symbolOf(row);
      expect(symbol).toBe(status);
      expect(box.width).toBeGreaterThan(4);
      const drawn = inkIn(
        decodePng(readFileSync(await page.screenshot(`status-${tab}-${status.codePointAt(0).toString(16)}`))),
        box,
        background,
      );
      await swapSymbol(row, symbol, '\u0378');
      const missing = inkIn(decodePng(readFileSync(await page.screenshot('status-missing-glyph'))), box, background);
      await swapSymbol(row, symbol, null);
      // Ink, and not the missing glyph's box.
      expect(drawn.length, `ink of ${status}`).toBeGreaterThan(12);
      const missingAt = new Set(missing.map((p) => p.at));
      const differing =
        drawn.filter((p) => !missingAt.has(p.at)).length + missing.filter((p) => !drawn.some((d) => d.at === p.at)).length;
      expect(differing, `${status} drawn unlike a missing glyph`).toBeGreaterThan(drawn.length / 3);
    }
  }

  it('draws each of the five status symbols', async () => {
    await loadAccount(page, 'status_marks', '状态符号');
    await page.waitForText('列表没有更多数据了');
    const [done, missing, ...slow] = items;
    for (const [it, action] of [
      [done, '下载图片'],
      [missing, '下载图片'],
    ]) {
      const since = await page.now();
      await tileAction(page, it.thumb, action);
      await page.waitForToast('已添加到下载队列', { since });
    }
    await goTo(page, '下载管理');
    await eventually(
      'one finished and one failed task',
      async () => {
        const counts = await tabCounts(page);
        return counts['错误'] === 1 && counts['已完成'] === 1;
      },
      { timeout: 40000 },
    );

    // Drawn first, before any other colour emoji has been drawn in the page.
    const errorName = await eventually('the failed row', async () => {
      await openTab(page, '错误');
      return fileOf(await taskRow(page, ''));
    });
    await checkDrawn('错误', [['❌️', errorName]]);
    await openTab(page, '已完成');
    const doneName = await fileOf(await taskRow(page, ''));
    await checkDrawn('已完成', [['✅︎', doneName]]);

    // One download at a time: the first slow one runs, the others wait.
    await program.aria2Rpc('aria2.changeGlobalOption', { 'max-concurrent-downloads': '1' });
    await goTo(page, '主页');
    for (const it of slow) {
      const since = await page.now();
      await tileAction(page, it.thumb, '下载视频');
      await page.waitForToast('已添加到下载队列', { since });
    }
    await goTo(page, '下载管理');
    await openTab(page, '下载中');
    await eventually('three tasks under way or waiting', async () => (await tabCounts(page))['下载中'] === 3);
    const statuses = async () => {
      const names = await page.exec(
        `return [...document.querySelectorAll('[role="tabpanel"] li')].map((li) => li.querySelector("div.font-bold[title]").getAttribute("title"));`,
      );
      const by = {};
      for (const name of names) (by[await rowStatus(page, await taskRow(page, name))] ??= []).push(name);
      return by;
    };
    const first = await eventually('one running, two waiting', async () => {
      const by = await statuses();
      return by['▶︎下载中']?.length === 1 && by['🟡等待中']?.length === 2 && by;
    });
    // Paused, the running one lets the next waiting one run.
    const pausedName = first['▶︎下载中'][0];
    await rowAction(page, pausedName, '暂停');
    const now = await eventually('one paused, one running, one waiting', async () => {
      const by = await statuses();
      return by['⏸︎已暂停']?.length === 1 && by['▶︎下载中']?.length === 1 && by['🟡等待中']?.length === 1 && by;
    });
    expect(now['⏸︎已暂停']).toEqual([pausedName]);

    await checkDrawn('下载中', [
      ['▶︎', now['▶︎下载中'][0]],
      ['🟡', now['🟡等待中'][0]],
      ['⏸︎', pausedName],
    ]);
  });
});
