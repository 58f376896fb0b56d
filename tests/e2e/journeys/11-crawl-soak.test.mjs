// Journey 11 (soak): a crawl of 2,000 photos while aria2c is killed once and,
// later, the program itself. After the program starts again it shows what
// is kept (the files on disk, the settings and state files, whole) and what
// is lost (the task list and the crawl job, held in memory only). Prints its
// figures.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { processesWithMarker } from '../../support/host.mjs';
import { startWorld } from '../harness/world.mjs';
import { endJourney, signedInHome, startJourney, startSignedIn } from '../harness/program.mjs';
import { days, downloadUrlOf, extOf, generatedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import { crawlAll, crawlRows, defaultFileName, downloadFolder, eventually, goTo, tabCounts } from '../harness/journey.mjs';

const total = 2000;

describe('crawl soak', () => {
  let world, home, program, account;
  beforeAll(async () => {
    world = await startWorld();
    account = world.x.addAccount(
      generatedAccount({
        screenName: 'soak',
        posts: Array.from({ length: total }, (_, i) => ({
          createdAt: Date.now() - days(1) - i * 1000,
          media: [{ kind: 'photo' }],
        })),
      }),
    );
    home = signedInHome(world);
  });
  afterAll(() => endJourney({ program, home, world }));

  it('aria2c and then the program killed in the middle of a crawl of 2,000 photos', { timeout: 600_000 }, async () => {
    const figures = {};
    const t0 = Date.now();
    const items = account.posts.map((post) => ({
      url: downloadUrlOf(post.media[0]),
      name: defaultFileName({
        createdAt: post.createdAt,
        screenName: 'soak',
        postId: post.id,
        index: 1,
        ext: extOf(post.media[0]),
      }),
    }));
    const urls = new Set(items.map((it) => it.url));
    const isDownload = (host, path, query) => urls.has(`https://${host}${path}${query}`);
    // About a second a photo while the faults happen, so that many are under way.
    const slow = world.media.rule(isDownload, { rate: 1_000 });
    const firstHold = world.x.hold('media', 'soak', 30);
    const secondHold = world.x.hold('media', 'soak', 60);

    program = await startSignedIn(world, home);
    let page = program.page;
    const downloads = await downloadFolder(home);
    await crawlAll(page, 'soak');
    await goTo(page, '下载管理');

    // aria2c killed with 600 sent.
    await eventually('600 sent', async () => firstHold.reached() && (await crawlRows(page))?.rows[0]?.sent === 600, {
      timeout: 60000,
    });
    const before = program.aria2();
    process.kill(before.pid, 'SIGKILL');
    const killedAt = Date.now();
    await eventually('aria2c again', () => program.aria2()?.pid !== before.pid && program.aria2(), { timeout: 30000 });
    figures.aria2RestartMs = Date.now() - killedAt;
    firstHold.release();
    await eventually('the crawl going on', async () => (await crawlRows(page))?.rows[0]?.sent > 600, { timeout: 60000 });

    // The program killed with 1,200 sent.
    await eventually('1,200 sent', async () => secondHold.reached() && (await crawlRows(page))?.rows[0]?.sent === 1200, {
      timeout: 60000,
    });
    const counts = await tabCounts(page);
    figures.beforeProgramKill = { sent: 1200, ...counts };
    for (const pid of processesWithMarker(program.host.marker)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* gone */
      }
    }
    await program.close().catch(() => {});
    program = null;
    secondHold.release();
    slow.rate = 0;

    // What is on disk.
    const files = readdirSync(downloads);
    const partial = files.filter((n) => n.endsWith('.aria2')).map((n) => n.slice(0, -'.aria2'.length));
    const whole = items.filter((it) => files.includes(it.name) && !partial.includes(it.name));
    figures.afterProgramKill = { wholeFiles: whole.length, partialFiles: partial.length };
    // A file without its control file is whole: no half-written file passes for a finished one.
    for (const it of whole) expect(readFileSync(join(downloads, it.name)).equals(expectedBytes(it.url))).toBe(true);
    // The store files are whole JSON.
    for (const name of ['settings.json', 'app-state.json']) expect(() => JSON.parse(home.read(name))).not.toThrow();

    // Started again: the settings and the sign-in are kept; the tasks and the job are gone.
    ({ program, page } = await startJourney(world, home));
    await goTo(page, '下载管理');
    expect(await crawlRows(page)).toBeNull();
    const shown = await tabCounts(page);
    expect(shown).toEqual({ 下载中: 0, 错误: 0, 已完成: 0 });
    figures.afterRestart = shown;

    // The same crawl again: the whole files are skipped; the rest is fetched,
    // the half-way ones resumed from their control files.
    await goTo(page, '主页');
    await crawlAll(page, 'soak');
    await goTo(page, '下载管理');
    /** @type {any} */
    let last;
    await eventually(
      'the second crawl to end',
      async () => {
        const rows = await crawlRows(page);
        if (rows) last = rows.rows[0];
        return rows === null;
      },
      { timeout: 120000 },
    );
    figures.secondCrawl = { sent: last?.sent, skipped: last?.skipped };
    await eventually('every download ended', async () => (await tabCounts(page))['下载中'] === 0, { timeout: 120000 });
    const after = readdirSync(downloads);
    const stillPartial = after.filter((n) => n.endsWith('.aria2')).length;
    const complete = items.filter((it) => after.includes(it.name) && !after.includes(`${it.name}.aria2`));
    for (const it of complete) expect(readFileSync(join(downloads, it.name)).equals(expectedBytes(it.url))).toBe(true);
    figures.end = { completeFiles: complete.length, partialFiles: stillPartial, missing: total - complete.length - stillPartial };
    figures.seconds = Math.round((Date.now() - t0) / 1000);
    console.log(`crawl soak figures: ${JSON.stringify(figures)}`);
    expect(last.skipped).toBe(whole.length);
    expect(stillPartial).toBe(0);
    expect(complete).toHaveLength(total);
  });
});
