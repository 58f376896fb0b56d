// Journey: opening files and folders with the desktop's handler, and the
// failures a user must see. "打开日志文件夹" on a new install makes the log
// folder and opens it; "打开" of a save folder that is not there says so;
// "选择路径" takes the folder chosen in the native chooser; "打开" and
// "打开目录" of a finished download open the file and its folder, or say
// "文件不存在" once it is gone; aria2c that cannot listen leaves the boot
// failure screen.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { recordDefaultHandler } from '../../support/host.mjs';
import { startWorld } from '../harness/world.mjs';
import { endJourney, makeJourneyHome, seedStores, startJourney, startProgram } from '../harness/program.mjs';
import { generatedAccount } from '../harness/accounts.mjs';
import { answerDialog, windowsTitled } from '../harness/dialogs.mjs';
import { eventually, goTo, loadAccount, openTab, rowAction, sleep, tabCounts, taskRow, tileAction } from '../harness/journey.mjs';

const days = (n) => n * 86_400_000;

/** What the recording handler was asked to open, as paths. */
const openedPaths = (home) => home.opened().map((entry) => (entry.startsWith('file://') ? fileURLToPath(entry) : entry));

describe('folders, files and failures', () => {
  let world, home, program, page, photo;
  const missingFolder = () => join(home.home, 'gone', 'downloads');
  beforeAll(async () => {
    world = await startWorld();
    const account = world.x.addAccount(
      generatedAccount({
        screenName: 'folder_user',
        name: '文件夹用户',
        posts: [{ createdAt: Date.now() - days(1), media: [{ kind: 'photo' }] }],
      }),
    );
    photo = account.posts[0].media[0];
    home = makeJourneyHome();
    // The files a finished download opens are pictures too.
    recordDefaultHandler(home, [
      'inode/directory',
      'image/jpeg',
      'image/png',
      'application/octet-stream',
      'x-scheme-handler/https',
    ]);
    seedStores(home, {
      cookieString: world.x.session.cookieString,
      appState: { lastCheckUpdateTime: Date.now() },
      settings: { download: { saveDirBase: missingFolder() } },
    });
    ({ program, page } = await startJourney(world, home));
  });
  afterAll(() => endJourney({ program, home, world }));

  const stored = () => JSON.parse(home.read('settings.json')).state;
  const settingsButton = (text) => page.find({ text, selector: 'main button' });

  it('"打开日志文件夹" on a new install makes the log folder and opens it', async () => {
    expect(existsSync(home.logs)).toBe(false);
    await goTo(page, '设置');
    await page.click(await settingsButton('打开日志文件夹'));
    await eventually('the log folder opened', () => openedPaths(home).includes(home.logs));
    expect(existsSync(home.logs)).toBe(true);
  });

  it('"打开" of a save folder that is not there names it in an error toast; an existing one opens', async () => {
    const since = await page.now();
    await page.click(await settingsButton('打开'));
    const toast = await page.waitForToast(`文件夹不存在：${missingFolder()}`, { since });
    expect(toast.type).toBe('error');
    await sleep(500);
    expect(openedPaths(home)).not.toContain(missingFolder());

    mkdirSync(missingFolder(), { recursive: true });
    await page.click(await settingsButton('打开'));
    await eventually('the save folder opened', () => openedPaths(home).includes(missingFolder()));
  });

  it('"选择路径" takes the folder chosen in the native chooser', async () => {
    // A folder inside the shown one, typed by its name (a whole path would
    // meet the chooser's completion of the many names in the temporary folder).
    mkdirSync(missingFolder(), { recursive: true });
    const chosen = join(missingFolder(), 'chosen');
    mkdirSync(chosen);
    await goTo(page, '设置');
    await page.click(await settingsButton('选择路径'));
    const call = await page.waitForCall('dialog', 'dialog_open');
    expect(call.args).toMatchObject({ title: '选择保存路径', defaultPath: missingFolder() });
    const id = await eventually('the folder chooser', () => windowsTitled('选择保存路径')[0]);
    await sleep(500);
    spawnSync('xdotool', ['windowactivate', '--sync', id]);
    spawnSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await sleep(300);
    spawnSync('xdotool', ['type', '--delay', '30', 'chosen/']);
    await sleep(300);
    await answerDialog('选择保存路径', ['Return']);
    await eventually('the chosen folder stored', () => stored().download.saveDirBase === chosen, { timeout: 10000 });
    expect(await page.value({ css: '#settings-download-saveDirBase' })).toBe(chosen);
  });

  it('"打开" and "打开目录" of a finished download open the file and its folder; once it is gone, "文件不存在"', async () => {
    const folder = stored().download.saveDirBase;
    await goTo(page, '主页');
    await loadAccount(page, 'folder_user', '文件夹用户');
    const since = await page.now();
    await tileAction(page, photo.id, '下载图片');
    await page.waitForToast('已添加到下载队列', { since });
    await goTo(page, '下载管理');
    await eventually('the finished download', async () => (await tabCounts(page))['已完成'] === 1);
    await openTab(page, '已完成');
    const name = await page.exec('return document.querySelector("[role=tabpanel] li div.font-bold[title]").getAttribute("title");');
    const file = join(folder, name);
    await eventually('the file on disk', () => existsSync(file));

    await rowAction(page, name, '打开');
    await eventually('the file opened', () => openedPaths(home).includes(file));
    await rowAction(page, name, '打开目录');
    await eventually('its folder opened', () => openedPaths(home).filter((p) => p === folder).length === 1);

    rmSync(file);
    const opened = home.opened().length;
    for (const action of ['打开', '打开目录']) {
      const at = await page.now();
      await rowAction(page, name, action);
      const message = await page.waitForCall('dialog', 'dialog_message', (c) => c.args.message === '文件不存在', { since: at });
      expect(message.args).toMatchObject({ title: '错误', kind: 'error' });
      await answerDialog('错误', ['Return']);
    }
    expect(home.opened()).toHaveLength(opened);
    await taskRow(page, name);
  });
});

describe('aria2c that cannot listen', () => {
  let world, home, program, squatter;
  beforeAll(async () => {
    world = await startWorld();
    home = makeJourneyHome();
    // Something else holds aria2c's RPC port.
    squatter = createServer();
    await new Promise((resolve, reject) => squatter.once('error', reject).listen(6801, '127.0.0.1', resolve));
  });
  afterAll(async () => {
    await new Promise((resolve) => squatter.close(resolve));
    await endJourney({ program, home, world });
  });

  it("leaves the boot failure screen with the step's message, and no sidebar", async () => {
    program = await startProgram(world, { home });
    const { page } = program;
    await page.waitForText('应用启动失败，请尝试重启应用', { timeout: 30000 });
    await page.waitForText('启动 Aria 失败');
    await page.screenshot('boot-failure');
    expect(await page.findAll({ css: 'aside[aria-label="侧边栏"]' })).toEqual([]);
    expect(await page.bodyText()).not.toContain('应用启动中，请稍候...');
  });
});
