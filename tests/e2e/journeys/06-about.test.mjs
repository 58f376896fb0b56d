// Journey 8: the About page and the update check against the release list:
// a newer stable release (found on the list's second page, through its
// "link" header) asks the question and shows the version link; an equal one
// says "软件已是最新版本".
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { answerDialog } from '../harness/dialogs.mjs';
import { eventually, goTo, sleep } from '../harness/journey.mjs';

describe('About and the update check', () => {
  let world, home, program, page;
  beforeAll(async () => {
    world = await startWorld();
    // Checked today already: the start makes no check of its own.
    ({ home, program, page } = await startJourney(world));
  });
  afterAll(() => endJourney({ program, home, world }));

  const versionLine = () => page.text({ css: 'main[aria-label="关于"] li' });
  const checkButton = () => page.find({ css: 'main[aria-label="关于"] li button' });

  it('a newer release: the question, the release page opened, and the version link', async () => {
    expect(world.releases.log).toEqual([]);
    world.releases.newer('2.3.0');
    await goTo(page, '关于');
    const logo = await page.find({ css: 'main[aria-label="关于"] img[alt="logo"]' });
    await eventually('the logo', () => page.exec('return arguments[0].complete && arguments[0].naturalWidth === 128;', logo));
    expect(await page.text({ css: 'main[aria-label="关于"]' })).toContain('Vorlane');
    expect(await versionLine()).toBe('版本号：2.2.2（检查更新）');

    const release = world.releases.hold();
    const since = await page.now();
    await page.click(await checkButton());
    await eventually('the waiting button', async () => {
      const state = await page.exec('return [arguments[0].innerText.trim(), arguments[0].disabled];', await checkButton());
      return state[0] === '请稍候...' && state[1] === true;
    });
    release();

    const ask = await page.waitForCall('dialog', 'dialog_ask', () => true, { since });
    expect(ask.args).toMatchObject({
      message: '软件有最新版本，是否前往下载？',
      title: '更新提示',
      okLabel: '现在就去',
      cancelLabel: '下次一定',
    });
    const releasePage = 'https://github.com/vorlane/vorlane/releases/tag/v2.3.0';
    await answerDialog('更新提示', ['Return']);
    await eventually('the release page opened', () => home.opened().includes(releasePage));
    // The first page held prereleases only; its "link" header named the next.
    expect(world.releases.log.map((e) => [e.query, e.userAgent])).toEqual([
      ['', 'Vorlane'],
      ['?page=2', 'Vorlane'],
    ]);

    const link = await page.find({ css: 'main[aria-label="关于"] a[title="前往下载"]' });
    expect(
      await page.exec('return [arguments[0].innerText.trim(), arguments[0].getAttribute("href"), arguments[0].target];', link),
    ).toEqual(['2.3.0', releasePage, '_blank']);
    expect((await versionLine()).replace(/\u00a0/g, ' ')).toBe('版本号：2.2.2 → 2.3.0（检查更新）');
    const state = JSON.parse(home.read('app-state.json')).state;
    expect(state).toMatchObject({ latestVersion: '2.3.0', latestUrl: releasePage });
    expect(state.lastCheckUpdateTime).toBeGreaterThanOrEqual(since);
    expect(await page.exec('return arguments[0].disabled;', await checkButton())).toBe(false);
    await page.screenshot('about');

    // The link opens in the system's browser.
    await page.click(link);
    await eventually('the link opened', () => home.opened().filter((u) => u === releasePage).length === 2);
  });

  it('an equal release says "软件已是最新版本"', async () => {
    world.releases.equal();
    const since = await page.now();
    await page.click(await checkButton());
    const told = await page.waitForCall('dialog', 'dialog_message', () => true, { since });
    expect(told.args).toMatchObject({ message: '软件已是最新版本', title: '软件已是最新版本' });
    await answerDialog('软件已是最新版本', ['Return']);
    await eventually(
      'the link gone',
      async () => (await page.findAll({ css: 'main[aria-label="关于"] a[title="前往下载"]' })).length === 0,
    );
    expect(await versionLine()).toBe('版本号：2.2.2（检查更新）');
    await sleep(300);
    expect(await page.calls('dialog', 'dialog_ask')).toHaveLength(1);
  });
});
