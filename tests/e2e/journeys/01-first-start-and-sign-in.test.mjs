// Journeys 1 and 2: the first start in an empty HOME, then signing in with
// wrong and right cookies, a restart that keeps the sign-in, and signing out.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { makeJourneyHome, startProgram } from '../harness/program.mjs';
import { eventually, searchBox, waitForHome } from '../harness/journey.mjs';

const settingsFile = (saveDirBase) =>
  JSON.stringify(
    {
      state: {
        proxy: { enable: true, url: 'http://127.0.0.1:7890', useSystem: true },
        download: {
          saveDirBase,
          dirTemplate: '',
          fileNameTemplate: '%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%',
          sameFileSkip: true,
        },
        app: { autoCheckUpdate: true, acceptPrerelease: false, writeLogs: false },
      },
      version: 2,
    },
    null,
    2,
  );

const appStateFile = JSON.stringify(
  {
    // prettier-ignore
    state: { cookieString: '', searchHistory: [], latestVersion: '2.2.2', lastCheckUpdateTime: 0, latestUrl: '', systemProxyUrl: '' },
    version: 1,
  },
  null,
  2,
);

const storedCookie = (home) => JSON.parse(home.read('app-state.json')).state.cookieString;

describe('first start and sign-in', () => {
  let world;
  let home;
  let program;
  let releaseUpdateCheck;
  beforeAll(async () => {
    world = await startWorld();
    home = makeJourneyHome();
  });
  afterAll(async () => {
    releaseUpdateCheck?.();
    await program?.close();
    home?.remove();
    await world?.close();
  });

  it('first start: the store files with their first contents, the boot screen, then the home page with the search disabled', async () => {
    // The daily update check of the first start would change app-state.json
    // at once: its answer waits until the first contents have been read.
    releaseUpdateCheck = world.releases?.hold();
    // aria2c takes a moment to listen, so the boot screen can be seen.
    world.aria2c.delay(2500);
    try {
      program = await startProgram(world, { home });
      await program.page.waitForText('应用启动中，请稍候...');
      await program.page.screenshot('boot', { settle: false });
      await waitForHome(program.page);
    } finally {
      world.aria2c.delay(0);
    }
    const { page } = program;

    const downloads = (await program.host.service('path', 'path_resolve_dir', { kind: 'download', subPath: '' })).value;
    expect(downloads.startsWith(`${home.home}/`)).toBe(true);
    await eventually('settings.json with the download folder', () => home.read('settings.json') === settingsFile(downloads));
    await eventually('app-state.json', () => home.read('app-state.json') === appStateFile);

    expect(await page.bodyText()).not.toContain('应用启动中，请稍候...');

    const box = await searchBox(page);
    expect(await page.exec('const b = arguments[0]; return [b.disabled, b.placeholder];', box)).toEqual([true, '请先登录后再搜索']);
    const load = await page.find({ text: '加载', selector: 'section[aria-label="搜索用户"] button' });
    expect(await page.exec('return arguments[0].disabled', load)).toBe(true);
    expect(await page.text({ css: 'section[aria-label="个人信息"]' })).toContain('登录');

    // Once the update check has its answer (the running version), the state
    // records it.
    releaseUpdateCheck?.();
    releaseUpdateCheck = null;
    if (world.releases) {
      await eventually('the update check stored', () => JSON.parse(home.read('app-state.json')).state.lastCheckUpdateTime > 0);
    }
  });

  const openLogin = async (page) => {
    await page.click({ text: '登录', selector: 'section[aria-label="个人信息"] button' });
    await page.find({ text: '设置 Twitter 的 Cookie', selector: '.ant-modal-title' });
  };
  const fill = async (page, authToken, ct0) => {
    await page.type({ css: 'input[placeholder="名称为 auth_token 的值"]' }, authToken, { clear: true });
    await page.type({ css: 'input[placeholder="名称为 ct0 的值"]' }, ct0, { clear: true });
    await page.click({ text: '确定', selector: '.ant-modal-footer button' });
  };

  it('sign-in: wrong cookies keep the dialog open and store nothing; right ones sign in and are stored protected', async () => {
    const { page } = program;
    const { session } = world.x;
    await openLogin(page);

    const since = await page.now();
    await fill(page, 'wrong-auth-token', 'wrong-ct0');
    await page.waitForToast('无法登录，请检查 Cookie 或代理配置是否正确', { since });
    expect(await page.findAll({ text: '设置 Twitter 的 Cookie', selector: '.ant-modal-title' })).toHaveLength(1);
    expect(storedCookie(home)).toBe('');
    const wrong = world.x.requestsOf('probe').at(-1);
    expect(wrong.headers.cookie).toBe('auth_token=wrong-auth-token;ct0=wrong-ct0');

    const probesBefore = world.x.requestsOf('probe', (e) => e.signedIn).length;
    await fill(page, session.authToken, session.ct0);
    await eventually(
      'the dialog to close',
      async () => (await page.findAll({ text: '设置 Twitter 的 Cookie', selector: '.ant-modal-title' })).length === 0,
    );
    await page.find({ text: session.screenName, selector: 'section[aria-label="个人信息"] *' });
    await page.find({ css: 'section[aria-label="个人信息"] img[alt="头像"]' });
    expect(await page.text({ css: 'section[aria-label="个人信息"] [role="alert"]', hidden: true })).toBe(
      `账号 ${session.screenName} 已登录`,
    );

    // Stored, and not in the clear.
    const stored = await eventually('the stored cookie string', () => storedCookie(home));
    expect(stored).not.toBe(session.cookieString);
    expect(stored).not.toContain(session.authToken);
    expect(stored).not.toContain(session.ct0);
    // One probe for the typed cookies, one after they were stored.
    await eventually('the second probe', () => world.x.requestsOf('probe', (e) => e.signedIn).length === probesBefore + 2);

    const box = await searchBox(page);
    expect(
      await page.exec('const b = arguments[0]; return [b.disabled, b.placeholder.startsWith("请输入用户 ID，如：")];', box),
    ).toEqual([false, true]);
    expect(world.x.violations).toEqual([]);
  });

  it('a restart keeps the user signed in; signing out shows "登录" again', async () => {
    expect(await program.close()).toBe(0);
    const probes = world.x.requestsOf('probe', (e) => e.signedIn).length;
    program = await startProgram(world, { home });
    const { page } = program;
    await waitForHome(page);
    await page.find({ text: world.x.session.screenName, selector: 'section[aria-label="个人信息"] *' }, { timeout: 20000 });
    expect(world.x.requestsOf('probe', (e) => e.signedIn).length).toBe(probes + 1);

    await page.click({ text: '登出', selector: 'section[aria-label="个人信息"] button' });
    await page.find({ text: '登录', selector: 'section[aria-label="个人信息"] button' });
    await eventually('the cookie string cleared', () => storedCookie(home) === '');
    const box = await searchBox(page);
    expect(await page.exec('const b = arguments[0]; return [b.disabled, b.placeholder];', box)).toEqual([true, '请先登录后再搜索']);
    expect(world.x.violations).toEqual([]);
  });
});
