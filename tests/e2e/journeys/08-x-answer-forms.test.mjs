// X's two forms of answer: its current one (the timelines below `timeline`,
// an account's names in `core`, its avatar in `avatar`, its media count in
// `tweet_counts`) and the older one (`timeline_v2`, everything in `legacy`).
// Each gives the account card, the grid, single downloads and crawl jobs
// whose files are named with the account's screen name; the real answers of
// August 2026 do the same.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, startJourney } from '../harness/program.mjs';
import { avatarOf, capturedAccount, days, downloadUrlOf, extOf, generatedAccount, mediaCountOf } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import {
  crawlRows,
  defaultFileName,
  downloadFolder,
  eventually,
  filesIn,
  goTo,
  loadAccount,
  pickDateRange,
  readBytes,
  setMediaTypes,
  setSource,
  startCrawl,
  tileAction,
  tiles,
  waitForDownloads,
} from '../harness/journey.mjs';

const ago = (n) => Date.now() - days(n) - 3_600_000;

// The same posts for an account of either form: two grid pages of two posts.
const posts = () => [
  { createdAt: ago(1), media: [{ kind: 'video', duration: 9_000 }] },
  { createdAt: ago(2), media: [{ kind: 'photo' }, { kind: 'photo' }] },
  { createdAt: ago(4), text: 'words only', noMediaKey: true },
  { createdAt: ago(6), media: [{ kind: 'gif' }] },
  { createdAt: ago(9), media: [{ kind: 'photo' }] },
];

/** The card as shown: its text and the avatar's address. */
function card(page) {
  return page.exec(`
    const section = document.querySelector('section[aria-label="用户信息"]');
    if (!section) return null;
    return { text: section.innerText.replace(/\\s+/g, ' ').trim(), avatar: section.querySelector('img[alt="头像"]')?.getAttribute('src') ?? null };
  `);
}

const fileOf = (account, post, media, index) => ({
  url: downloadUrlOf(media),
  name: defaultFileName({ createdAt: post.createdAt, screenName: account.screenName, postId: post.id, index, ext: extOf(media) }),
});

describe('both forms of X answer', () => {
  let world, home, program, page, downloads;
  const accounts = {};
  beforeAll(async () => {
    world = await startWorld();
    accounts['2026'] = world.x.addAccount(
      generatedAccount({ screenName: 'Today_Form', name: '今天的形式', form: '2026', mediaPageSize: 2, posts: posts() }),
    );
    accounts['2024'] = world.x.addAccount(
      generatedAccount({ screenName: 'Older_Form', name: '以前的形式', form: '2024', mediaPageSize: 2, posts: posts() }),
    );
    ({ home, program, page } = await startJourney(world));
    downloads = await downloadFolder(home);
  });
  afterAll(() => endJourney({ program, home, world }));

  it.each(['2026', '2024'])(
    'the %s form: the card, the whole grid, a single download and a crawl of the posts timeline, named with the screen name',
    async (form) => {
      const account = accounts[form];
      await goTo(page, '主页');
      await loadAccount(page, account.screenName.toLowerCase(), account.name);
      const shown = await eventually('the card', async () => {
        const c = await card(page);
        return c?.text.includes(`@${account.screenName}`) && c;
      });
      expect(shown.text).toContain(`${account.name}（共 ${mediaCountOf(account)} 个媒体）`);
      expect(shown.avatar).toBe(avatarOf(account));

      // Both grid pages, then the empty end page.
      const media = account.posts.flatMap((post) => post.media.map((m, i) => ({ post, m, i })));
      await eventually(
        "every tile of this account's grid",
        async () => {
          const srcs = (await tiles(page)).map((t) => t.src);
          return srcs.length === media.length && media.every(({ m }, k) => srcs[k].includes(m.id));
        },
        { timeout: 30000 },
      );
      await page.waitForText('列表没有更多数据了');
      await eventually(
        'the end page asked for',
        () => world.x.requestsOf('UserMedia', (e) => e.account === account.screenName).length === 3,
      );
      expect(world.x.requestsOf('UserMedia', (e) => e.account === account.screenName).map((e) => e.page)).toEqual([0, 1, 2]);

      // A single download: the video of the newest post.
      const video = media.find(({ m }) => m.kind === 'video');
      const single = fileOf(account, video.post, video.m, 1);
      const since = await page.now();
      await tileAction(page, `T${video.m.id}.jpg`, '下载视频');
      await page.waitForToast('已添加到下载队列', { since });
      await waitForDownloads(downloads, [single]);
      expect(readBytes(downloads, single.name).equals(expectedBytes(single.url))).toBe(true);

      // A crawl of the posts timeline, photos and GIFs.
      const before = filesIn(downloads);
      await pickDateRange(page, '最近 1 个月');
      await setMediaTypes(page, ['照片', 'GIF']);
      await setSource(page, '帖子');
      await startCrawl(page);
      const expected = media.filter(({ m }) => m.kind !== 'video').map(({ post, m, i }) => fileOf(account, post, m, i + 1));
      expect(expected).toHaveLength(4);
      await waitForDownloads(downloads, expected);
      await goTo(page, '下载管理');
      await eventually('the job to end', async () => (await crawlRows(page)) === null);
      expect(filesIn(downloads)).toEqual([...before, ...expected.map((e) => e.name)].sort());
      for (const { url, name } of expected) {
        expect(name).toContain(` ${account.screenName} `);
        expect(readBytes(downloads, name).equals(expectedBytes(url)), name).toBe(true);
      }
      expect(world.x.requestsOf('UserTweets', (e) => e.account === account.screenName).length).toBeGreaterThan(0);
      expect(world.x.violations).toEqual([]);
    },
  );
});

describe("X's real answers of August 2026", () => {
  let world, home, program, page, account;
  beforeAll(async () => {
    world = await startWorld();
    account = world.x.addAccount(capturedAccount({ form: '2026' }));
    ({ home, program, page } = await startJourney(world));
  });
  afterAll(() => endJourney({ program, home, world }));

  it('give the card, the grid and single downloads named with the screen name', async () => {
    await loadAccount(page, 'xdevelopers', 'Developers');
    const shown = await eventually('the card', async () => {
      const c = await card(page);
      return c?.text.includes('@XDevelopers') && c;
    });
    expect(shown.text).toContain('Developers（共 829 个媒体）');
    expect(shown.avatar).toBe('https://pbs.twimg.com/profile_images/1683501992314798080/xl1POYLw_normal.jpg');

    const captured = account.capturedMedia();
    await eventually('the first page in the grid', async () => (await tiles(page)).length === captured.length);
    expect((await tiles(page)).map((t) => t.src)).toEqual(captured.map((c) => `${c.media.media_url_https}?format=jpg&name=small`));

    const downloads = JSON.parse(home.read('settings.json')).state.download.saveDirBase;
    const photo = captured.find((c) => c.media.type === 'photo');
    const gif = captured.find((c) => c.media.type === 'animated_gif');
    const expected = [
      {
        ...photo,
        url: `${photo.media.media_url_https}?name=orig`,
        ext: photo.media.media_url_https.slice(-4),
        action: '下载图片',
      },
      { ...gif, url: gif.media.video_info.variants[0].url, ext: '.mp4', action: '下载 GIF（视频）' },
    ].map((c) => ({
      ...c,
      name: defaultFileName({
        createdAt: Date.parse(c.post.legacy.created_at),
        screenName: 'XDevelopers',
        postId: c.post.rest_id,
        index: c.post.legacy.entities.media.findIndex((m) => m.id_str === c.media.id_str) + 1,
        ext: c.ext,
      }),
    }));
    for (const { media, action } of expected) {
      const since = await page.now();
      await tileAction(page, media.media_url_https, action);
      await page.waitForToast('已添加到下载队列', { since });
    }
    await waitForDownloads(downloads, expected);
    for (const { url, name } of expected) expect(readBytes(downloads, name).equals(expectedBytes(url)), name).toBe(true);
    expect(world.x.violations).toEqual([]);
  });
});
