// Journey 12: a crawl into a download folder with 3 MB of room (a small tmpfs
// mounted over it, inside the suite's mount namespace). The downloads that
// find no room fail once each, are not re-added, show the cause in the error
// tab, and the whole burst gives one notice that names the cause. The same
// for a download folder that takes no files: made read-only (a read-only
// bind mount over it) or replaced by a file. And a full application-data
// folder: the program starts, aria2c with it, also again after a kill, and
// downloads.
import { describe, it, expect, beforeAll, afterAll, beforeEach, afterEach } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startWorld } from '../harness/world.mjs';
import { endJourney, seedStores, signedInHome, startJourney, startProgram } from '../harness/program.mjs';
import { days, downloadUrlOf, extOf, generatedAccount } from '../harness/accounts.mjs';
import {
  crawlAll,
  crawlRows,
  defaultFileName,
  downloadFolder,
  eventually,
  goTo,
  openTab,
  sleep,
  tabCounts,
  waitForDownloads,
  waitForHome,
} from '../harness/journey.mjs';

const noSpace = '磁盘空间不足，请清理下载目录所在的磁盘后重新下载';

describe('a full download folder', () => {
  let world, home, program, page, downloads, account;
  let mounted = false;
  beforeAll(async () => {
    world = await startWorld();
    // 30 videos of 400 kB: 12 MB for 3 MB of room.
    account = world.x.addAccount(
      generatedAccount({
        screenName: 'full_disk',
        posts: Array.from({ length: 30 }, (_, i) => ({
          createdAt: Date.now() - days(1) - i * 60_000,
          media: [{ kind: 'video', duration: 10_000 }],
        })),
      }),
    );
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
    mkdirSync(downloads, { recursive: true });
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=3m', 'vorlane-full', downloads]);
    mounted = true;
  });
  afterAll(async () => {
    await endJourney({ program, home: null, world });
    if (mounted) execFileSync('umount', ['-l', downloads]);
    home?.remove();
  });

  it('fails each download that finds no room once, without re-adds, and tells of the cause once', async () => {
    const urls = new Set(account.posts.map((post) => downloadUrlOf(post.media[0])));
    const isDownload = (e) => urls.has(`https://${e.host}${e.path}${e.query}`);
    world.media.rule((host, path, query) => isDownload({ host, path, query }), { size: 400_000 });
    await crawlAll(page, 'full_disk');
    await goTo(page, '下载管理');
    await eventually('the job to end', async () => (await crawlRows(page)) === null, { timeout: 60000 });
    const counts = await eventually(
      'every download ended',
      async () => {
        const c = await tabCounts(page);
        return c['下载中'] === 0 && c['错误'] + c['已完成'] === 30 && c;
      },
      { timeout: 60000 },
    );
    expect(counts['错误']).toBeGreaterThan(10);
    expect(counts['已完成']).toBeGreaterThan(0);

    // What aria2 said: error code 9 and its write failure.
    const stopped = await program.aria2Rpc('aria2.tellStopped', 0, 100, ['status', 'errorCode', 'errorMessage']);
    const failed = stopped.filter((s) => s.status === 'error');
    expect(failed).toHaveLength(counts['错误']);
    for (const status of failed) {
      expect(status.errorCode).toBe('9');
      expect(status.errorMessage).toMatch(/^Write disk cache flush failure index=\d+$/);
    }
    // Each URL asked for once: nothing was re-added.
    const asked = world.media.log.filter(isDownload).map((e) => `${e.path}${e.query}`);
    expect(new Set(asked).size).toBe(30);
    expect(asked).toHaveLength(30);

    // One notice for the burst, naming the cause.
    await sleep(1000);
    const notices = (await page.toasts()).filter((t) => t.kind === 'notification' && t.title === '任务下载失败');
    expect(notices).toHaveLength(1);
    expect(notices[0].description).toContain(noSpace);
    expect(notices[0].description).toContain('其他同样失败的任务见“错误”标签页');
    const desktop = world.notifications.shown().filter((n) => n.title === '任务下载失败');
    expect(desktop).toHaveLength(1);
    expect(desktop[0].body).toContain(noSpace);

    // Every failed row shown says why.
    await openTab(page, '错误');
    const shown = (await page.text({ css: '[role="tabpanel"]' })).match(/❌️下载错误：[^）]*）/g);
    expect(shown.length).toBeGreaterThan(0);
    for (const label of shown)
      expect(label).toMatch(
        /^❌️下载错误：磁盘空间不足，请清理下载目录所在的磁盘后重新下载（Write disk cache flush failure index=\d+）$/,
      );
  });
});

describe('a download folder that takes no files', () => {
  let world, home, program, page, downloads;
  let mounted = false;
  const photos = (screenName) =>
    world.x.addAccount(
      generatedAccount({
        screenName,
        posts: Array.from({ length: 12 }, (_, i) => ({ createdAt: Date.now() - days(1) - i * 60_000, media: [{ kind: 'photo' }] })),
      }),
    );
  beforeAll(async () => {
    world = await startWorld();
  });
  // Each case in a program of its own, whose list holds its downloads only.
  beforeEach(async () => {
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
  });
  afterEach(async () => {
    await endJourney({ program, home: null, world: null });
    if (mounted) execFileSync('umount', ['-l', downloads]);
    mounted = false;
    home?.remove();
  });
  afterAll(() => world?.close());

  it.each([
    [
      'made read-only',
      'read_only',
      () => {
        mkdirSync(downloads, { recursive: true });
        execFileSync('mount', ['--bind', downloads, downloads]);
        mounted = true;
        execFileSync('mount', ['-o', 'remount,bind,ro', downloads]);
      },
      () => `下载目录无法写入：${downloads}（Read-only file system）`,
    ],
    [
      'replaced by a file',
      'file_in_place',
      () => {
        rmSync(downloads, { recursive: true, force: true });
        writeFileSync(downloads, 'not a folder');
      },
      () => `下载目录被同名文件占用：${downloads}`,
    ],
  ])(
    '%s: each download fails once, the rows and one notice name the folder and the cause',
    async (_what, screenName, spoil, cause) => {
      const account = photos(screenName);
      const desktopBefore = world.notifications.shown().filter((n) => n.title === '任务下载失败').length;
      spoil();
      const urls = new Set(account.posts.map((post) => downloadUrlOf(post.media[0])));
      const isDownload = (e) => urls.has(`https://${e.host}${e.path}${e.query}`);
      await crawlAll(page, screenName);
      await goTo(page, '下载管理');
      await eventually('the job to end', async () => (await crawlRows(page)) === null, { timeout: 60000 });
      await eventually(
        'every download failed',
        async () => {
          const c = await tabCounts(page);
          return c['下载中'] === 0 && c['错误'] === 12;
        },
        { timeout: 60000 },
      );
      // Nothing re-added: each file asked for once at most, one failed download each in aria2c.
      const asked = world.media.log.filter(isDownload).map((e) => `${e.path}${e.query}`);
      expect(asked).toHaveLength(new Set(asked).size);
      const stopped = await program.aria2Rpc('aria2.tellStopped', 0, 1000, ['status', 'errorCode', 'errorMessage']);
      expect(stopped.filter((s) => s.status === 'error')).toHaveLength(12);

      const text = `${cause()}，请检查该目录后重新下载（Download aborted.）`;
      await sleep(1000);
      const notices = (await page.toasts()).filter((t) => t.kind === 'notification' && t.title === '任务下载失败');
      expect(notices).toHaveLength(1);
      expect(notices[0].description).toContain(text);
      expect(notices[0].description).toContain('其他同样失败的任务见“错误”标签页');
      const desktop = world.notifications
        .shown()
        .filter((n) => n.title === '任务下载失败')
        .slice(desktopBefore);
      expect(desktop).toHaveLength(1);
      expect(desktop[0].body).toContain(text);

      await openTab(page, '错误');
      const shown = (await page.text({ css: '[role="tabpanel"]' })).match(/❌️下载错误：.*?（Download aborted\.）/g);
      expect(shown.length).toBeGreaterThan(0);
      for (const label of shown) expect(label).toBe(`❌️下载错误：${text}`);
    },
  );
});

describe('a full application-data folder', () => {
  let world, account;
  beforeAll(async () => {
    world = await startWorld();
    account = world.x.addAccount(
      generatedAccount({
        screenName: 'full_app_data',
        posts: Array.from({ length: 3 }, (_, i) => ({ createdAt: Date.now() - days(1) - i * 60_000, media: [{ kind: 'photo' }] })),
      }),
    );
  });
  afterAll(() => world?.close());

  // The folder gets a 64 KiB tmpfs, holding the signed-in state, then filled up.
  const fullHome = () => {
    const home = signedInHome(world);
    mkdirSync(home.appData, { recursive: true });
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k,mode=0700', 'vorlane-app-data', home.appData]);
    seedStores(home, { cookieString: world.x.session.cookieString, appState: { lastCheckUpdateTime: Date.now() } });
    try {
      writeFileSync(join(home.appData, 'filler'), Buffer.alloc(1 << 20));
    } catch (error) {
      if (error.code !== 'ENOSPC') throw error;
    }
    expect(() => writeFileSync(join(home.appData, 'one-more'), 'x')).toThrow(/ENOSPC/);
    return home;
  };
  const downloadsOf = (home) =>
    account.posts.map((post) => ({
      url: downloadUrlOf(post.media[0]),
      name: defaultFileName({
        createdAt: post.createdAt,
        screenName: account.screenName,
        postId: post.id,
        index: 1,
        ext: extOf(post.media[0]),
      }),
      dir: join(home.home, 'Downloads'),
    }));

  it.each([
    ['in the runtime folder', true],
    ['without a runtime folder: in the temporary folder', false],
  ])('starts aria2c, again after a kill, and downloads: its options file %s', async (_, withRuntime) => {
    const home = fullHome();
    const runtime = join(home.home, 'run');
    mkdirSync(runtime, { mode: 0o700 });
    const expectedFolder = withRuntime
      ? join(runtime, 'vorlane')
      : join(process.env.TMPDIR ?? '/tmp', `vorlane-${process.getuid()}`);
    let program;
    try {
      program = await startProgram(world, { home, env: { XDG_RUNTIME_DIR: withRuntime ? runtime : undefined } });
      await waitForHome(program.page, { signedIn: world.x.session.screenName });
      expect(await program.page.text({ css: 'body' })).not.toContain('应用启动失败');
      const first = program.aria2();
      const options = first.args[first.args.indexOf('--conf-path') + 1];
      expect(dirname(options)).toBe(expectedFolder);
      expect(statSync(expectedFolder).mode & 0o7777).toBe(0o700);

      // aria2c killed: the next one starts as well.
      process.kill(first.pid, 'SIGKILL');
      const second = await eventually('aria2c running again', () => {
        const now = program.aria2();
        return now && now.pid !== first.pid && now;
      });
      expect(dirname(second.args[second.args.indexOf('--conf-path') + 1])).toBe(expectedFolder);
      // Its file is gone once it listens.
      await eventually('the options file removed', () => readdirSync(expectedFolder).length === 0);

      const downloads = downloadsOf(home);
      await crawlAll(program.page, account.screenName);
      await waitForDownloads(downloads[0].dir, downloads);
    } finally {
      await endJourney({ program, home: null, world: null });
      execFileSync('umount', ['-l', home.appData]);
      home.remove();
      if (!withRuntime) rmSync(expectedFolder, { recursive: true, force: true });
    }
  });
});
