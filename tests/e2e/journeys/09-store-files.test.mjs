// Journey 9: store files that went wrong. A search history stored as a text
// still gives the home page, signed in, with the other stored values kept; a
// truncated settings.json is kept aside and the user is told where; with the
// application-data folder's disk full, a switch that could not be saved is
// shown off again with the reason, and saves once there is room.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { startWorld } from '../harness/world.mjs';
import { endJourney, makeJourneyHome, seedStores, startSignedIn } from '../harness/program.mjs';
import { eventually, goTo } from '../harness/journey.mjs';

describe('store files', () => {
  let world;
  beforeAll(async () => {
    world = await startWorld();
  });
  afterAll(() => world?.close());

  const signedIn = (appState = {}) => ({
    cookieString: world.x.session.cookieString,
    appState: { lastCheckUpdateTime: Date.now(), ...appState },
  });
  const stateOf = (home, name) => JSON.parse(home.read(name)).state;

  it('a search history stored as a text: the home page shows, signed in, with the other stored values kept', async () => {
    const home = makeJourneyHome();
    const checked = Date.now();
    seedStores(home, { ...signedIn({ searchHistory: 'alice', latestVersion: '2.3.0', lastCheckUpdateTime: checked }) });
    let program;
    try {
      program = await startSignedIn(world, home);
      const state = await eventually('the repaired app-state.json', () => {
        const s = stateOf(home, 'app-state.json');
        return Array.isArray(s.searchHistory) && s;
      });
      expect(state).toMatchObject({ searchHistory: [], latestVersion: '2.3.0', lastCheckUpdateTime: checked });
      // Still signed in: the stored cookie string was kept (protected).
      expect(state.cookieString).toMatch(/^vorlane-protected:/);
      expect(await program.page.toasts()).toEqual([]);
    } finally {
      await endJourney({ program, home });
    }
  });

  it('a truncated settings.json is kept aside, and the user is told where', async () => {
    const home = makeJourneyHome();
    seedStores(home, { ...signedIn(), settings: { download: { dirTemplate: '%USER_NAME%' } } });
    const damaged = home.read('settings.json').slice(0, 120);
    writeFileSync(home.file('settings.json'), damaged);
    let program;
    try {
      program = await startSignedIn(world, home);
      const toast = await program.page.waitForToast('设置文件已损坏');
      const asides = readdirSync(home.appData).filter((name) => name.startsWith('settings.json.damaged-'));
      expect(asides).toHaveLength(1);
      expect(readFileSync(home.file(asides[0]), 'utf8')).toBe(damaged);
      expect(toast.description).toContain(home.file('settings.json'));
      expect(toast.description).toContain(home.file(asides[0]));
      const settings = await eventually('settings.json with the defaults', () => {
        const s = stateOf(home, 'settings.json');
        return s.download.saveDirBase && s;
      });
      expect(settings.download.dirTemplate).toBe('');
      expect((await program.page.toasts()).filter((t) => t.title === '设置文件已损坏')).toHaveLength(1);
    } finally {
      await endJourney({ program, home });
    }
  });

  it('a full disk: a switch that could not be saved shows the reason and goes back off', async () => {
    // Only inside the namespaces of tests/e2e/run.sh: the mount is the test's own.
    expect(process.env.VORLANE_E2E_NAMESPACE).toBe('1');
    const home = makeJourneyHome();
    mkdirSync(home.appData, { recursive: true });
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=256k,mode=0700', 'vorlane-e2e-full', home.appData]);
    const filler = home.file('filler');
    let program;
    try {
      seedStores(home, signedIn());
      program = await startSignedIn(world, home);
      const { page } = program;
      await eventually('the download folder stored', () => stateOf(home, 'settings.json').download.saveDirBase);
      await goTo(page, '设置');
      const toggle = () => page.find({ label: '接收预览版', selector: '[role="switch"]' });
      const checked = async () => page.exec('return arguments[0].getAttribute("aria-checked");', await toggle());
      expect(await checked()).toBe('false');

      // Fill the disk, page by page and then byte by byte.
      for (const size of [4096, 1]) {
        try {
          for (;;) appendFileSync(filler, Buffer.alloc(size, 0x61));
        } catch (error) {
          if (error.code !== 'ENOSPC') throw error;
        }
      }
      const before = home.read('settings.json');
      const since = await page.now();
      await page.click(await toggle());
      const toast = await page.waitForToast('设置保存失败', { since });
      await page.screenshot('settings-save-failed', { settle: false });
      expect(toast.type).toBe('error');
      expect(toast.description).toMatch(/No space left on device/);
      await eventually('the switch shown off again', async () => (await checked()) === 'false');
      expect(home.read('settings.json')).toBe(before);
      expect(stateOf(home, 'settings.json').app.acceptPrerelease).toBe(false);

      // With room again the same switch saves.
      rmSync(filler);
      await page.click(await toggle());
      await eventually('the switch saved', () => stateOf(home, 'settings.json').app.acceptPrerelease === true);
      expect(await checked()).toBe('true');
    } finally {
      await program?.close();
      if (existsSync(filler)) rmSync(filler);
      execFileSync('umount', [home.appData]);
      home.remove();
    }
  });
});
