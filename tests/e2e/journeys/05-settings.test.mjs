// Journey 7: the settings page. A file-name template with "?" is refused, a
// valid one changes the preview and the next download's name; proxy
// addresses with a bad port or host are refused; the loopback proxy carries
// the next X request and aria2c's downloads; with log files on, the log file
// of the next run holds no credential; a stored proxy address that aria2c
// refuses is told at start.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { startWorld } from '../harness/world.mjs';
import { endJourney, logFiles, makeJourneyHome, seedStores, startJourney, startProgram } from '../harness/program.mjs';
import { days, downloadUrlOf, generatedAccount } from '../harness/accounts.mjs';
import { bearerToken } from '../harness/x-service.mjs';
import { expectedBytes } from '../harness/media.mjs';
import {
  downloadFolder,
  eventually,
  goTo,
  loadAccount,
  readBytes,
  sleep,
  tileAction,
  waitForFiles,
  waitForWritten,
  waitForHome,
} from '../harness/journey.mjs';

const fileNameMessage = '文件名有误，请检查文件名是否正确，文件名不能包含以下字符：? * / \\ < > : " |';
const proxyUrlMessage = '代理地址格式不正确，示例：“http://127.0.0.1:7890”';

describe('settings', () => {
  let world, home, program, page, downloads, photos;
  beforeAll(async () => {
    world = await startWorld();
    const account = world.x.addAccount(
      generatedAccount({
        screenName: 'settings_acc',
        name: '设置用户',
        posts: [1, 2, 3].map((n) => ({ createdAt: Date.now() - days(n), media: [{ kind: 'photo' }] })),
      }),
    );
    photos = account.posts.map((p) => p.media[0]);
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
  });
  afterAll(() => endJourney({ program, home, world }));

  const stored = () => JSON.parse(home.read('settings.json')).state;
  const field = (label) => page.find({ label, selector: 'input' });
  const toggle = (label) => page.click({ label, selector: '[role="switch"]' });
  const preview = async () => {
    const input = await field('文件名模板');
    return page.exec(
      `const box = arguments[0].parentElement;
       const line = [...box.querySelectorAll('*')].find((el) => (el.innerText ?? '').trim().startsWith('输出示例：'));
       return line ? line.innerText.trim() : null;`,
      input,
    );
  };

  it('a file-name template with "?" shows the file-name message and is not saved', async () => {
    await goTo(page, '设置');
    const template = await field('文件名模板');
    const before = stored().download.fileNameTemplate;
    await page.type(template, '\uE010?');
    await page.waitForText(fileNameMessage);
    await sleep(400);
    expect(stored().download.fileNameTemplate).toBe(before);
    await page.screenshot('settings-validation-error');
  });

  it("a valid template changes the live preview and the next download's name", async () => {
    const template = await field('文件名模板');
    await page.type(template, '%USER_SCREEN_NAME%_%MEDIA_ID%%EXT%', { clear: true });
    await eventually('the preview', async () => /^输出示例：\s*userscreenname_\d+\.jpg$/.test(await preview()));
    await page.waitForNoText(fileNameMessage);
    await eventually('the template saved', () => stored().download.fileNameTemplate === '%USER_SCREEN_NAME%_%MEDIA_ID%%EXT%');

    await goTo(page, '主页');
    await loadAccount(page, 'settings_acc', '设置用户');
    const since = await page.now();
    await tileAction(page, photos[0].id, '下载图片');
    await page.waitForToast('已添加到下载队列', { since });
    const name = `settings_acc_${photos[0].id}.jpg`;
    await waitForWritten(downloads, [{ name, url: downloadUrlOf(photos[0]) }]);
    expect(readBytes(downloads, name).equals(expectedBytes(downloadUrlOf(photos[0])))).toBe(true);
  });

  it('a proxy address with a port or host that cannot be used shows the field error and is not saved', async () => {
    await goTo(page, '设置');
    const before = stored().proxy;
    for (const address of ['http://127.0.0.1:99999', 'http://256.256.256.256:1', 'http://-', 'http://%ZZ']) {
      await page.type(await field('代理地址'), address, { clear: true });
      await page.waitForText(proxyUrlMessage);
      await sleep(400);
      expect(stored().proxy, address).toEqual(before);
    }
    await page.type(await field('代理地址'), 'http://[::1]:7890', { clear: true });
    await page.waitForNoText(proxyUrlMessage);
    await eventually('the address saved', () => stored().proxy.url === 'http://[::1]:7890');
  });

  it("the loopback proxy carries the next X request and aria2c's download", async () => {
    const { username, password } = world.proxyCredentials;
    const proxyUrl = `http://${username}:${password}@127.0.0.1:${world.proxy.port}`;
    await goTo(page, '设置');
    await toggle('使用系统代理');
    await page.type(await field('代理地址'), proxyUrl, { clear: true });
    await eventually('the proxy saved', () => {
      const proxy = stored().proxy;
      return proxy.enable && !proxy.useSystem && proxy.url === proxyUrl;
    });
    expect(world.proxy.log).toEqual([]);

    await goTo(page, '主页');
    await loadAccount(page, 'settings_acc', '设置用户');
    await page.waitForText('列表没有更多数据了');
    const toX = world.proxy.tunnelsTo('x.com');
    expect(toX.length).toBeGreaterThan(0);
    expect(toX.every((e) => e.authorized)).toBe(true);

    const since = await page.now();
    await tileAction(page, photos[1].id, '下载图片');
    await page.waitForToast('已添加到下载队列', { since });
    await waitForFiles(downloads, [`settings_acc_${photos[1].id}.jpg`]);
    const toMedia = world.proxy.tunnelsTo('pbs.twimg.com');
    expect(toMedia.length).toBeGreaterThan(0);
    expect(toMedia.every((e) => e.authorized)).toBe(true);
    expect(world.x.violations).toEqual([]);
  });

  it('with log files on, the log file of the next run holds no credential', async () => {
    await goTo(page, '设置');
    await toggle('记录日志文件');
    await eventually('writeLogs saved', () => stored().app.writeLogs === true);
    expect(await program.close()).toBe(0);

    ({ program, page } = await startJourney(world, home));
    await loadAccount(page, 'settings_acc', '设置用户');
    const since = await page.now();
    await tileAction(page, photos[2].id, '下载图片');
    await page.waitForToast('已添加到下载队列', { since });
    await waitForFiles(downloads, [`settings_acc_${photos[2].id}.jpg`]);
    const secret = program.aria2().secret;
    // The log is written 500 ms after its last line.
    await sleep(1500);
    expect(await program.close()).toBe(0);
    program = null;

    const files = logFiles(home);
    expect(files).toHaveLength(1);
    expect(basename(files[0])).toMatch(/^\d{4}-\d{2}-\d{2} \d{6}\.log$/);
    const log = readFileSync(files[0], 'utf8');
    const lines = log.split('\n').slice(0, -1);
    for (const line of lines) expect(line).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[(INFO|WARN|ERROR)\] <[A-Z]+> /);
    // The run did what carries credentials: the probe, GraphQL calls, aria2 calls through the proxy.
    for (const text of ['REQ_', 'UserByScreenName', 'aria2.addUri', '127.0.0.1:' + world.proxy.port]) expect(log).toContain(text);
    const { session } = world.x;
    const { password } = world.proxyCredentials;
    for (const [what, value] of [
      ['the cookie string', session.cookieString],
      ['the auth token', session.authToken],
      ['the CSRF token', session.ct0],
      ['the bearer token', bearerToken],
      ['the bearer token, decoded', decodeURIComponent(bearerToken)],
      ['the aria2 secret', secret],
      ['the proxy password', password],
    ]) {
      expect(value, what).toBeTruthy();
      expect(log.includes(value), what).toBe(false);
    }
  });

  it("a stored proxy address that aria2c refuses is told at start with aria2's reason", async () => {
    const refusedHome = makeJourneyHome();
    seedStores(refusedHome, {
      cookieString: world.x.session.cookieString,
      appState: { lastCheckUpdateTime: Date.now() },
      settings: { proxy: { enable: true, useSystem: false, url: 'http://127.0.0.1:99999' } },
    });
    // The host refuses the address too, so the account stays signed out.
    let refused;
    try {
      refused = await startProgram(world, { home: refusedHome });
      await waitForHome(refused.page);
      const toast = await refused.page.waitForToast('设置 Aria 代理失败：');
      expect(toast.text).toBe("设置 Aria 代理失败：We encountered a problem while processing the option '--all-proxy'.");
    } finally {
      await endJourney({ program: refused, home: refusedHome });
    }
  });
});
