// Journey 10: an account whose own texts are hostile. Its display name
// becomes ".." once the folder template is rendered, two posts share a text
// too long for a file name, one holds control characters and a right-to-left
// override, and one post's media address points at aria2c's own RPC port.
// Files land only inside the download folder, under their shortened names
// (the text gives way, the post ids stay), with "!" for each control; the
// crawl goes on past the item it cannot take, and nothing of it reaches
// aria2c.
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { startWorld } from '../harness/world.mjs';
import { endJourney, logFiles, seedStores, signedInHome, startJourney, startSignedIn } from '../harness/program.mjs';
import { days, downloadUrlOf, generatedAccount } from '../harness/accounts.mjs';
import { expectedBytes } from '../harness/media.mjs';
import {
  crawlRows,
  defaultFileName,
  downloadFolder,
  eventually,
  filesIn,
  goTo,
  loadAccount,
  readBytes,
  startCrawl,
  tileAction,
  waitForWritten,
} from '../harness/journey.mjs';

const ago = (n) => Date.now() - days(n) - 3_600_000;
const rpcAddress = 'http://127.0.0.1:6801/jsonrpc';
const longText = '长'.repeat(100);
const controlText = 'bell\u0007 escape\u001b[0m tab\tend \u202egpj.exe';

/** Every address the program's aria2c was given. */
async function aria2Uris(program) {
  const lists = await Promise.all([
    program.aria2Rpc('aria2.tellActive'),
    program.aria2Rpc('aria2.tellWaiting', 0, 1000),
    program.aria2Rpc('aria2.tellStopped', 0, 1000),
  ]);
  return lists.flat().flatMap((s) => s.files.flatMap((f) => f.uris.map((u) => u.uri)));
}

describe('hostile names and addresses', () => {
  let world, home, program, page, account, downloads, folder, outside;
  beforeAll(async () => {
    world = await startWorld();
    account = generatedAccount({
      screenName: 'hostile_names',
      name: '..%TAGS%',
      posts: [
        { createdAt: ago(1), text: longText, media: [{ kind: 'photo' }] },
        { createdAt: ago(2), text: 'to the rpc port', media: [{ kind: 'photo', file: 'HOSTILE-rpc' }] },
        { createdAt: ago(3), text: 'plain', media: [{ kind: 'photo' }] },
        { createdAt: ago(4), text: 'moving', media: [{ kind: 'video' }] },
        { createdAt: ago(5), text: longText, media: [{ kind: 'photo' }] },
        { createdAt: ago(6), text: controlText, media: [{ kind: 'photo' }] },
      ],
    });
    // The answers name aria2c's RPC port as one photo's address.
    const hostile = 'https://pbs.twimg.com/media/HOSTILE-rpc.jpg';
    for (const name of ['mediaPage', 'tweetsPage']) {
      const answer = account[name];
      account[name] = (i) => JSON.parse(JSON.stringify(answer(i)).replaceAll(hostile, rpcAddress));
    }
    world.x.addAccount(account);
    home = signedInHome(world);
    seedStores(home, {
      settings: {
        download: { dirTemplate: '%USER_NAME%', fileNameTemplate: '%CONTENT,t=100% %POST_ID%-%MEDIA_INDEX%%EXT%' },
        app: { writeLogs: true },
      },
    });
    ({ program, page } = await startJourney(world, home));
    downloads = await downloadFolder(home);
    folder = join(downloads, '..!');
    // What lies beside the download folder.
    outside = () =>
      readdirSync(dirname(downloads))
        .filter((name) => name !== basename(downloads))
        .sort();
  });
  afterAll(() => endJourney({ program, home, world }));

  const [longPost, , plainPost, videoPost, sameTextPost, controlPost] = [0, 1, 2, 3, 4, 5].map((i) => () => account.posts[i]);
  // 100 characters of three bytes, a blank, the id and "-1.jpg" are more
  // than 240 bytes: the text gives way to 71 characters, the id stays.
  const longName = (post) => `${'长'.repeat(71)} ${post.id}-1.jpg`;
  const plainName = () => `plain ${plainPost().id}-1.jpg`;
  const videoName = () => `moving ${videoPost().id}-1.mp4`;
  const controlName = () => `bell! escape![0m tab!end !gpj.exe ${controlPost().id}-1.jpg`;

  it('single downloads: a ".." display name stays inside the download folder; an address off X gives its message and reaches nothing', async () => {
    const before = outside();
    await loadAccount(page, 'hostile_names', '..%TAGS%');
    await page.waitForText('列表没有更多数据了');

    let since = await page.now();
    await tileAction(page, `P${plainPost().media[0].id}`, '下载图片');
    await page.waitForToast('已添加到下载队列', { since });
    await waitForWritten(folder, [{ name: plainName(), url: downloadUrlOf(plainPost().media[0]) }]);
    expect(readBytes(folder, plainName()).equals(expectedBytes(downloadUrlOf(plainPost().media[0])))).toBe(true);

    since = await page.now();
    await tileAction(page, '127.0.0.1:6801', '下载图片');
    await page.waitForToast(`创建下载任务失败：下载地址不是 X 的媒体地址：${rpcAddress}?name=orig`, { since });
    expect((await aria2Uris(program)).filter((uri) => uri.includes(':6801'))).toEqual([]);
    expect(outside()).toEqual(before);
  });

  it('a crawl: files only inside the download folder, the long name shortened, the item off X skipped and named in the log', async () => {
    const before = outside();
    const end = world.x.hold('media', 'hostile_names', 1);
    await startCrawl(page);
    await goTo(page, '下载管理');
    await eventually('the end page asked for', () => end.reached());
    // The plain photo is there already, and the address off X cannot be taken.
    const row = await eventually('the counters', async () => {
      const panel = await crawlRows(page);
      return panel?.rows[0]?.sent === 4 && panel.rows[0];
    });
    expect(row.skipped).toBe(2);
    end.release();
    await eventually('the job to end', async () => (await crawlRows(page)) === null);

    const names = [longName(longPost()), longName(sameTextPost()), plainName(), videoName(), controlName()];
    const fetched = [
      [longName(longPost()), longPost()],
      [longName(sameTextPost()), sameTextPost()],
      [videoName(), videoPost()],
      [controlName(), controlPost()],
    ];
    await waitForWritten(folder, [
      ...fetched.map(([name, item]) => ({ name, url: downloadUrlOf(item.media[0]) })),
      { name: plainName(), url: downloadUrlOf(plainPost().media[0]) },
    ]);
    expect(filesIn(folder)).toEqual(names.slice().sort());
    expect(Buffer.byteLength(longName(longPost()))).toBe(239);
    for (const [name, item] of fetched) {
      expect(readBytes(folder, name).equals(expectedBytes(downloadUrlOf(item.media[0])))).toBe(true);
    }
    expect(filesIn(downloads)).toEqual([]);
    expect(outside()).toEqual(before);
    expect((await aria2Uris(program)).filter((uri) => uri.includes(':6801'))).toEqual([]);
    const skipped = await eventually('the skip in the log', () =>
      readFileSync(logFiles(home).at(-1), 'utf8')
        .split('\n')
        .find((line) => line.includes('Skip because the item cannot be placed')),
    );
    expect(skipped).toContain('[WARN]');
    expect(skipped).toContain(`下载地址不是 X 的媒体地址：${rpcAddress}?name=orig`);
    expect(world.x.violations).toEqual([]);
  });

  // A hand-edited settings.json whose templates hold a NUL and a right-to-left
  // override: each takes its default, and the photo lands under the default
  // name in the download folder itself.
  it('templates holding control characters in settings.json take their defaults, and the download is written', async () => {
    // One program at a time: aria2c's RPC port is fixed.
    await program.close();
    program = undefined;
    const edited = signedInHome(world);
    seedStores(edited, {
      settings: { download: { dirTemplate: '\u202e%USER_NAME%', fileNameTemplate: '%POST_ID%\u0000%EXT%' } },
    });
    let again;
    try {
      again = await startSignedIn(world, edited);
      const base = await downloadFolder(edited);
      const { download } = JSON.parse(edited.read('settings.json')).state;
      expect([download.dirTemplate, download.fileNameTemplate]).toEqual([
        '',
        '%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%',
      ]);
      await loadAccount(again.page, 'hostile_names', '..%TAGS%');
      const since = await again.page.now();
      await tileAction(again.page, `P${plainPost().media[0].id}`, '下载图片');
      await again.page.waitForToast('已添加到下载队列', { since });
      const name = defaultFileName({
        createdAt: plainPost().createdAt,
        screenName: 'hostile_names',
        postId: plainPost().id,
        index: 1,
        ext: '.jpg',
      });
      await waitForWritten(base, [{ name, url: downloadUrlOf(plainPost().media[0]) }]);
      expect(readBytes(base, name).equals(expectedBytes(downloadUrlOf(plainPost().media[0])))).toBe(true);
    } finally {
      await endJourney({ program: again, home: edited });
    }
  });
});
