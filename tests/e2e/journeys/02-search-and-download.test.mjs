// Journeys 3 and 4: searching an account (its card and its grid, further
// pages while scrolling, a next page that X refuses, an unknown account, the
// history), and downloading single items from the grid's tiles.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { capturedAccount, days, generatedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import {
  defaultFileName,
  eventually,
  filesIn,
  goTo,
  loadAccount,
  readBytes,
  search,
  searchBox,
  sleep,
  tabCounts,
  tileAction,
  tiles,
  waitForDownloads,
} from '../harness/journey.mjs';

// The file X's answer names for a media entity, chosen the way X's web
// client does: the original photo, the best video variant, the GIF's file.
function downloadUrl(entity) {
  if (entity.type === 'photo') return `${entity.media_url_https}?name=orig`;
  if (entity.type === 'video') {
    const sorted = entity.video_info.variants.filter((v) => v.bitrate).sort((a, b) => a.bitrate - b.bitrate);
    return sorted.at(-1).url;
  }
  return entity.video_info.variants[0].url;
}

describe('search and single downloads', () => {
  let world, home, program, page, account;
  beforeAll(async () => {
    world = await startWorld();
    account = world.x.addAccount(capturedAccount());
    // Three pages of 20 photos.
    world.x.addAccount(
      generatedAccount({
        screenName: 'limited_media',
        name: '限流用户',
        mediaPageSize: 20,
        posts: Array.from({ length: 60 }, (_, n) => ({ createdAt: Date.now() - days(n + 1), media: [{ kind: 'photo' }] })),
      }),
    );
    ({ home, program, page } = await startJourney(world));
  });
  afterAll(() => endJourney({ program, home, world }));

  it('search: the card and the grid, further pages while scrolling until the end', async () => {
    await loadAccount(page, 'XDevelopers', 'Developers');
    const card = await page.text({ css: 'section[aria-label="用户信息"]' });
    expect(card).toContain('Developers');
    expect(card).toContain('（共 821 个媒体）');
    expect(card).toContain('@XDevelopers');

    const captured = account.capturedMedia();
    await eventually('the first page in the grid', async () => (await tiles(page)).length === captured.length);
    const shown = await tiles(page);
    expect(shown.map((t) => t.src)).toEqual(captured.map((c) => `${c.media.media_url_https}?format=jpg&name=small`));
    // Badges: a video's duration as mm:ss, a GIF's mark.
    const video = shown.findIndex((_t, i) => captured[i].media.type === 'video');
    expect(shown[video].text.startsWith('视频时长：00:08')).toBe(true);
    const gif = captured.findIndex((c) => c.media.type === 'animated_gif');
    expect(shown[gif].text.startsWith('GIF')).toBe(true);
    expect(shown[0].text.startsWith('打开推文')).toBe(true);
    // The pictures on screen have loaded from the media host.
    await eventually('the first pictures loaded', async () => (await tiles(page)).slice(0, 4).every((t) => t.loaded));
    await page.screenshot('home-grid');
    expect(world.x.requestsOf('UserMedia').map((e) => e.page)).toEqual([0]);

    // Scrolling to the bottom loads the next page, then the empty end page.
    const scroller = await page.waitFor(
      'the grid scroller',
      `const s = [...document.querySelectorAll('section[aria-label="内容预览"] *')].find((el) => el.scrollHeight > el.clientHeight + 10 && getComputedStyle(el).overflowY !== 'visible');
       return s ?? null;`,
    );
    await eventually(
      'the end of the list',
      async () => {
        await page.scroll(scroller, 5000);
        return (await page.bodyText()).includes('列表没有更多数据了');
      },
      { interval: 300 },
    );
    expect(world.x.requestsOf('UserMedia').map((e) => e.page)).toEqual([0, 1, 2]);
    expect((await tiles(page)).length).toBe(captured.length + account.morePosts.length);
    expect(world.x.violations).toEqual([]);
  });

  it('an unknown account gives the failure toast; the history holds names in lower case and searches again', async () => {
    const history = () => JSON.parse(home.read('app-state.json')).state.searchHistory;
    await eventually('the history', () => history().length === 1);
    expect(history()).toEqual(['xdevelopers']);

    const since = await page.now();
    await search(page, 'nobody_at_all');
    await page.waitForToast('加载失败，请检查用户 ID 是否正确', { since });
    expect(await page.findAll({ css: 'section[aria-label="用户信息"]' })).toEqual([]);
    expect(history()).toEqual(['xdevelopers']);

    const entry = await page.find({ text: 'xdevelopers', exact: false, selector: 'section[aria-label="搜索历史"] button' });
    await page.click(entry);
    await page.find({ css: 'section[aria-label="用户信息"]' }, { timeout: 20000 });
    expect(await page.value(await searchBox(page))).toBe('xdevelopers');
    expect(world.x.requestsOf('UserByScreenName').at(-1).variables.screen_name).toBe('xdevelopers');
    await eventually('the grid again', async () => (await tiles(page)).length > 0);
    expect(world.x.violations).toEqual([]);
  });

  it('single downloads from tiles land under the default template names with the right bytes', async () => {
    const downloads = JSON.parse(home.read('settings.json')).state.download.saveDirBase;
    const captured = account.capturedMedia();
    const pick = [
      captured.find((c) => c.media.type === 'photo'),
      captured.find((c) => c.media.type === 'video'),
      // The photo beside that video is the post's second media item.
      captured.find((c, i) => c.media.type === 'photo' && captured[i - 1]?.media.type === 'video'),
      captured.find((c) => c.media.type === 'animated_gif'),
    ];
    const action = { photo: '下载图片', video: '下载视频', animated_gif: '下载 GIF（视频）' };
    const expected = pick.map(({ post, media }) => ({
      url: downloadUrl(media),
      name: defaultFileName({
        createdAt: Date.parse(post.legacy.created_at),
        screenName: post.core.user_results.result.legacy.screen_name,
        postId: post.rest_id,
        index: post.legacy.entities.media.findIndex((m) => m.id_str === media.id_str) + 1,
        ext: media.type === 'photo' ? '.jpg' : '.mp4',
      }),
    }));
    expect(expected[2].name.endsWith('-2.jpg')).toBe(true);

    for (const { media } of pick) {
      const since = await page.now();
      await tileAction(page, media.media_url_https, action[media.type]);
      await page.waitForToast('已添加到下载队列', { since });
    }
    await waitForDownloads(downloads, expected);
    expect(filesIn(downloads)).toEqual(expected.map((e) => e.name).sort());
    for (const { url, name } of expected) {
      expect(readBytes(downloads, name).equals(expectedBytes(url)), name).toBe(true);
      const u = new URL(url);
      expect(
        world.media.log.some((e) => e.host === u.hostname && e.path === u.pathname && e.query === u.search),
        url,
      ).toBe(true);
    }

    await goTo(page, '下载管理');
    await eventually('the tasks done', async () => (await tabCounts(page))['已完成'] === 4);
    expect(await tabCounts(page)).toEqual({ 下载中: 0, 错误: 0, 已完成: 4 });
    await page.click({ text: '已完成(4)', selector: '[role="tab"]' });
    const list = await page.text({ css: '[role="tabpanel"]' });
    for (const { name } of expected) expect(list).toContain(name);
    expect(list.split('✅︎已完成').length - 1).toBe(4);
  });

  it('a next page answered 429: one toast, nothing asked by itself, one attempt for each scroll down', async () => {
    let limited = true;
    world.x.faults.media = (e) => (limited && e.account === 'limited_media' && e.page === 1 ? { status: 429 } : undefined);
    const asked = () => world.x.requestsOf('UserMedia', (e) => e.account === 'limited_media' && e.page === 1).length;
    const refusals = async () => (await page.toasts()).filter((t) => t.text === 'Response error: status=429').length;
    try {
      await goTo(page, '主页');
      await loadAccount(page, 'limited_media', '限流用户');
      await page.waitForToast('Response error: status=429');
      // The grid's bottom stays in view, and the grid waits for the user.
      await sleep(3000);
      expect(asked()).toBe(1);
      expect(await refusals()).toBe(1);
      expect((await tiles(page)).length).toBe(20);

      const scroller = () =>
        page.waitFor(
          'the grid scroller',
          `const s = [...document.querySelectorAll('section[aria-label="内容预览"] *')].find((el) => el.scrollHeight > el.clientHeight + 10 && getComputedStyle(el).overflowY !== 'visible');
           return s ?? null;`,
        );
      await page.scroll(await scroller(), 60);
      await eventually('the attempt of the scroll', async () => asked() === 2 && (await refusals()) === 2);
      await sleep(1500);
      expect(asked()).toBe(2);

      // The settings page asks X for nothing.
      await goTo(page, '设置');
      await sleep(1500);
      expect(asked()).toBe(2);

      // Back home, the grid is drawn afresh and tries once; then X answers again.
      await goTo(page, '主页');
      await eventually('the attempt of the new grid', async () => asked() === 3 && (await refusals()) === 3);
      limited = false;
      await sleep(1500);
      expect(asked()).toBe(3);
      await eventually(
        'the end of the list',
        async () => {
          await page.scroll(await scroller(), 5000);
          return (await page.bodyText()).includes('列表没有更多数据了');
        },
        { interval: 300 },
      );
      expect((await tiles(page)).length).toBe(60);
      expect(world.x.requestsOf('UserMedia', (e) => e.account === 'limited_media').map((e) => e.page)).toEqual([
        0, 1, 1, 1, 1, 2, 3,
      ]);
      expect(world.x.violations).toEqual([]);
    } finally {
      world.x.faults.media = undefined;
    }
  });
});
