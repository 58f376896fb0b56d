import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import dayjs from 'dayjs';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../x-api')>()),
  getDownloadUrl: (await import('../testing/download-urls')).rewrittenDownloadUrl,
  getUserMediaPage: vi.fn(),
  getUserTweetsPage: vi.fn(),
}));

import { settingsStore } from '../services';
import { FROM_HOST_EVENT, TO_HOST_EVENT, hostChannel } from '../services/host-bridge';
import { getUserMediaPage, getUserTweetsPage, MediaType, type Post, type TimelinePage, type UserInfo } from '../x-api';
import { aria2Client } from './aria2-client';
import { runCreationQueue, runCreationTask } from './crawl';
import { pollDownloadTaskStatus } from './status-poller';
import { unfinishedTaskCount } from './download-counts';
import { aria2Holding, downloadStore } from './download-store';
import type { CreationFilter, CreationTask, DownloadTask } from './task';
import { slowFileSize } from '../testing/file-server';
import { logLines, messages } from '../testing/log-recorder';
import { gif, photo, post, startPipeline, user, video, type Pipeline } from '../testing/pipeline';
import { joinPaths } from '../testing/test-host';
import { eventually, sleep } from '../../tests/support/wait.mjs';
import { fixturePage, loadFixture, response } from '../testing/x-answers';

let pipeline: Pipeline;
const store = () => downloadStore.getState();
const mediaPages = vi.mocked(getUserMediaPage);
const tweetsPages = vi.mocked(getUserTweetsPage);
const allTypes = [MediaType.Video, MediaType.Photo, MediaType.Gif];

beforeAll(async () => {
  pipeline = await startPipeline();
});

beforeEach(() => {
  downloadStore.setState({ downloadTasks: [], autoSyncTaskIds: [] });
  settingsStore.setState({ download: { ...settingsStore.getState().download, sameFileSkip: false } });
  mediaPages.mockReset();
  tweetsPages.mockReset();
  pipeline.toasts.length = 0;
  pipeline.host.notifications.length = 0;
});

afterEach(() => vi.restoreAllMocks());

afterAll(() => pipeline.close());

/** Answers page i for the i-th cursor: undefined, "c1", "c2", ... */
function script(fetch: typeof mediaPages, pages: TimelinePage[]) {
  fetch.mockImplementation(async (_userId, cursor) => {
    const index = cursor === undefined ? 0 : Number(String(cursor).slice(1));
    return pages[index];
  });
}

/** Pages whose cursors lead from one to the next; the last has none. */
const chain = (...postLists: Post[][]): TimelinePage[] =>
  postLists.map((twitterPosts, i) => ({ twitterPosts, cursor: i < postLists.length - 1 ? `c${i + 1}` : null }));

/**
 * X behind the page bridge: the network_fetch commands that the real X
 * client sends, each held until the test answers it.
 */
function heldX() {
  const held: { answer: (body: unknown) => void; fail: (error: string) => void }[] = [];
  const reply = (detail: object) =>
    hostChannel().dispatchEvent(new CustomEvent(FROM_HOST_EVENT, { detail: JSON.stringify(detail) }));
  const onMessage = (event: Event) => {
    const { kind, command, id } = JSON.parse((event as CustomEvent<string>).detail);
    if (kind !== 'command' || command !== 'network_fetch') return;
    held.push({
      answer: (body) => reply({ type: 'reply', id, ok: true, value: response(body) }),
      fail: (error) => reply({ type: 'reply', id, ok: false, error }),
    });
  };
  hostChannel().addEventListener(TO_HOST_EVENT, onMessage);
  return { held, close: () => hostChannel().removeEventListener(TO_HOST_EVENT, onMessage) };
}

/** The X client's own media page, whose request goes to the host (see `heldX`). */
const realMediaPage = (await vi.importActual<typeof import('../x-api')>('../x-api')).getUserMediaPage;

/** A job filed in the store (the queue loop is not running in these tests). */
function job(filter: Partial<CreationFilter> = {}, owner: UserInfo = user): CreationTask {
  store().createCreationTask(owner, { mediaTypes: allTypes, source: 'medias', ...filter });
  return store().creationTasks.at(-1)!;
}

async function run(task: CreationTask) {
  await runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal);
  const after = store().creationTasks.find((t) => t.id === task.id)!;
  store().removeCreationTask(task.id);
  return after;
}

/**
 * Complete as aria2c's state of it was read, sizes and name: a download that
 * ended before its add was stored is listed complete as planned until then.
 */
const readComplete = (task: DownloadTask) =>
  task.status === 'complete' && Number.isFinite(task.totalSize) && task.completeSize === task.totalSize;

const mediaCount = (pages: TimelinePage[]) =>
  pages.flatMap((p) => p.twitterPosts).reduce((sum, p) => sum + (p.medias?.length ?? 0), 0);

describe('runCreationTask', () => {
  it('fetches nothing when the range starts after now', async () => {
    const task = job({ dateRange: [dayjs().add(1, 'day'), dayjs().add(2, 'day')] });
    const before = store().creationTasks;
    await runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal);
    expect(mediaPages).not.toHaveBeenCalled();
    expect(store().creationTasks).toBe(before);
    store().removeCreationTask(task.id);
  });

  it('pages the whole media timeline without a range and hands every media to aria2c once', async () => {
    // X's current answer first, then two of the older form.
    const pages = ['user-media-2026-08.json', 'user-media-2025-03.json', 'user-media-2024-04.json'].map(fixturePage);
    const cursors = pages.map((p) => p.cursor);
    mediaPages.mockImplementation(async (_id, cursor) => {
      const next = cursor === undefined ? 0 : cursors.indexOf(cursor) + 1;
      return pages[next] ?? { twitterPosts: [], cursor: null };
    });
    const owner = { ...user, id: '2244994945' };
    const done = await run(job({}, owner));
    expect(mediaPages.mock.calls.map((call) => call.slice(0, 2))).toEqual([
      ['2244994945', undefined],
      ['2244994945', cursors[0]],
      ['2244994945', cursors[1]],
      ['2244994945', cursors[2]],
    ]);
    // The captures overlap, as X's pages can: the current answer holds every
    // post of the 2025 one and most of the 2024 one's. Each media goes once,
    // on the first page that holds it, and the repeats count nowhere.
    const media = pages.flatMap(({ twitterPosts }) => twitterPosts.flatMap((p) => (p.medias ?? []).map((m) => `${p.id}/${m.id}`)));
    const once = [...new Set(media)];
    expect(media.length - once.length).toBeGreaterThan(40);
    expect(once.length).toBeGreaterThan(40);
    expect(done).toMatchObject({ completeCount: once.length, skipCount: 0, status: 'waiting' });
    expect(store().downloadTasks.map((t) => `${t.post.id}/${t.media.id}`)).toEqual(once);
    const first = pages[0].twitterPosts[0];
    expect(store().downloadTasks[0]).toMatchObject({ fileName: `XDevelopers ${first.id}-1.mp4`, post: first });
    const newer = new Set(pages[0].twitterPosts.map((p) => p.id));
    const older = pages[2].twitterPosts.find((p) => !newer.has(p.id))!;
    const olderTask = store().downloadTasks[mediaCount([pages[0]])];
    expect(olderTask).toMatchObject({ fileName: `XDevelopers ${older.id}-1.mp4`, post: older });
    expect(messages('DL')).toEqual(
      expect.arrayContaining(['Run creation task', 'CreationTask fetching', 'Now', 'FilteredPosts', 'Params']),
    );
  });

  it('ends after an empty media page, but goes on after an empty posts page until the cursor runs out', async () => {
    script(mediaPages, [{ twitterPosts: [], cursor: null }]);
    await run(job());
    expect(mediaPages).toHaveBeenCalledTimes(1);

    // The captured posts page holds media only in reposts, which the reader
    // drops: a page without media posts, and its cursor leads on.
    const tweets = fixturePage('user-tweets-2025-03.json');
    expect(tweets.twitterPosts).toEqual([]);
    expect(tweets.cursor).toEqual(expect.any(String));
    const withMedia = { twitterPosts: [post('tw-1', [photo('tw-1a'), photo('tw-1b')], '2024-01-02T00:00:00Z')], cursor: 'c3' };
    script(tweetsPages, [
      { twitterPosts: [], cursor: 'c1' },
      { ...tweets, cursor: 'c2' },
      withMedia,
      { twitterPosts: [], cursor: null },
    ]);
    const done = await run(job({ source: 'tweets' }));
    expect(tweetsPages.mock.calls.map(([, cursor]) => cursor)).toEqual([undefined, 'c1', 'c2', 'c3']);
    expect(mediaPages).toHaveBeenCalledTimes(1);
    expect(done).toMatchObject({ completeCount: mediaCount([tweets, withMedia]), skipCount: 0 });
    expect(done.completeCount).toBe(2);
  });

  it("drops posts at the range's bounds, counts their media as skipped, and stops at the start", async () => {
    const start = dayjs('2024-03-01T00:00:00Z');
    const end = dayjs('2024-03-31T00:00:00Z');
    script(
      mediaPages,
      chain(
        [
          post('b-end', [photo('b-end')], end),
          post('b-in', [photo('b-in-1'), photo('b-in-2')], '2024-03-15T00:00:00Z'),
          post('b-none', [photo('b-none')]),
          post('b-start', [photo('b-start')], start),
        ],
        [post('b-never', [photo('b-never')], '2024-02-01T00:00:00Z')],
      ),
    );
    const done = await run(job({ dateRange: [start, end] }));
    expect(mediaPages).toHaveBeenCalledTimes(1);
    expect(done).toMatchObject({ completeCount: 3, skipCount: 2 });
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['b-in-1', 'b-in-2', 'b-none']);
  });

  it('ends the run after a page whose last post has an invalid instant, and drops that post', async () => {
    script(
      mediaPages,
      chain(
        [post('i-ok', [photo('i-ok')], '2024-01-02T00:00:00Z'), post('i-bad', [photo('i-bad')], dayjs('garbage'))],
        [post('i-next', [photo('i-next')], '2023-01-01T00:00:00Z')],
      ),
    );
    const done = await run(job());
    expect(mediaPages).toHaveBeenCalledTimes(1);
    expect(done).toMatchObject({ completeCount: 1, skipCount: 1 });
  });

  it('skips media whose file exists only while sameFileSkip is on', async () => {
    mkdirSync(pipeline.downloads, { recursive: true });
    writeFileSync(path.join(pipeline.downloads, 'alice s-1-1.jpg'), 'already here');
    // Half-way: aria2's control file beside it.
    writeFileSync(path.join(pipeline.downloads, 'alice s-1-3.jpg'), 'half');
    writeFileSync(path.join(pipeline.downloads, 'alice s-1-3.jpg.aria2'), 'control');
    const pages = chain([post('s-1', [photo('s-1a'), photo('s-1b'), photo('s-1c')], '2024-01-02T00:00:00Z')]);
    script(mediaPages, pages);

    settingsStore.setState({ download: { ...settingsStore.getState().download, sameFileSkip: true } });
    const skipping = await run(job());
    expect(skipping).toMatchObject({ completeCount: 2, skipCount: 1 });
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['s-1b', 's-1c']);
    expect(messages('DL')).toContain('Skip because sameFileSkip');

    settingsStore.setState({ download: { ...settingsStore.getState().download, sameFileSkip: false } });
    const sending = await run(job());
    expect(sending).toMatchObject({ completeCount: 3, skipCount: 0 });
    // aria2c takes no such control file: those downloads fail and are added
    // again until their re-adds run out, which must end before the next test.
    // A failure listed with re-adds left is added again yet.
    const ended = () =>
      unfinishedTaskCount(store()) === 0 &&
      store().downloadTasks.every((t) => t.status !== 'error' || t.ariaRetryCountRemains === 0);
    await eventually('every download and re-add to end', ended, { timeout: 15000, interval: 20 });
  });

  it("asks the host about a page's items together, and keeps their results, skips and lines in item order", async () => {
    const base = pipeline.downloads;
    mkdirSync(path.join(base, 'alice'), { recursive: true });
    writeFileSync(path.join(base, 'alice', 'alice o-1-2.jpg'), 'already here');
    const medias = ['o-1a', 'o-1b', 'o-1c', 'o-1d'].map((name) => photo(name));
    script(
      mediaPages,
      chain([post('o-1', medias.slice(0, 3), '2024-01-02T00:00:00Z'), post('o-2', medias.slice(3), '2024-01-01T00:00:00Z')]),
    );
    const download = settingsStore.getState().download;
    settingsStore.setState({ download: { ...download, dirTemplate: '%USER_SCREEN_NAME%', sameFileSkip: true } });

    // Answers come later the earlier they were asked, so that they arrive
    // in the reverse order; the questions asked before the first answer
    // went out show how far the round trips overlap.
    const asked: string[] = [];
    let askedBeforeFirstAnswer = -1;
    const later = (service: string, answer: (args: Record<string, unknown>) => unknown) => (args: Record<string, unknown>) => {
      asked.push(service);
      const wait = Math.max(1, 60 - asked.length * 4);
      return new Promise((resolve) =>
        setTimeout(() => {
          if (askedBeforeFirstAnswer < 0) askedBeforeFirstAnswer = asked.length;
          resolve(answer(args));
        }, wait),
      );
    };
    pipeline.host.override(
      'path_join',
      later('path_join', ({ segments }) => joinPaths(segments as string[])),
    );
    pipeline.host.override(
      'fs_exists',
      later('fs_exists', ({ path: target }) => existsSync(target as string)),
    );
    const from = logLines.length;
    let done;
    try {
      done = await run(job());
    } finally {
      pipeline.host.override('path_join', null);
      pipeline.host.override('fs_exists', null);
      settingsStore.setState({ download });
    }

    expect(done).toMatchObject({ completeCount: 3, skipCount: 1 });
    expect(store().downloadTasks.map((t) => [t.media.id, t.dir, t.fileName])).toEqual([
      ['o-1a', path.join(base, 'alice'), 'alice o-1-1.jpg'],
      ['o-1c', path.join(base, 'alice'), 'alice o-1-3.jpg'],
      ['o-1d', path.join(base, 'alice'), 'alice o-2-1.jpg'],
    ]);
    // Every folder join of the page went out before the first answer came.
    expect(askedBeforeFirstAnswer).toBeGreaterThanOrEqual(medias.length);
    // The folder and the file of each item, joined once: the hand-off takes the folders joined before.
    expect(asked.filter((service) => service === 'path_join')).toHaveLength(medias.length * 2);
    const lines = logLines.slice(from).filter((line) => line.category === 'DL');
    // The loop's lines, up to the batch it hands to aria2c.
    const itemLines = lines
      .slice(
        0,
        lines.findIndex((line) => line.message === 'Params'),
      )
      .filter((line) =>
        ['FilteredMedias', 'resolved dir', 'resolved fileName', 'Resolved file path', 'Skip because sameFileSkip'].includes(
          line.message as string,
        ),
      )
      .map((line) => [
        line.message,
        typeof line.args[0] === 'string' ? line.args[0] : (line.args[0] as { id?: string } | unknown[]),
      ]);
    const folder = path.join(base, 'alice');
    const item = (n: string) => [
      ['resolved dir', folder],
      ['resolved fileName', `alice ${n}.jpg`],
      ['Resolved file path', path.join(folder, `alice ${n}.jpg`)],
    ];
    expect(itemLines).toEqual([
      ['FilteredMedias', medias.slice(0, 3)],
      ...item('o-1-1'),
      ...item('o-1-2'),
      ['Skip because sameFileSkip', medias[1]],
      ...item('o-1-3'),
      ['FilteredMedias', medias.slice(3)],
      ...item('o-2-1'),
    ]);
  });

  it("fails the job with the host's text when one of a page's questions fails, leaving the answers not taken unreported", async () => {
    const medias = ['f-1a', 'f-1b', 'f-1c'].map((name) => photo(name));
    script(mediaPages, chain([post('f-1', medias, '2024-01-02T00:00:00Z')]));
    const download = settingsStore.getState().download;
    settingsStore.setState({ download: { ...download, sameFileSkip: true } });
    pipeline.host.override('fs_exists', ({ path: target }) => {
      if (/f-1-[23]\.jpg$/.test(String(target))) throw 'permission denied';
      return existsSync(target as string);
    });
    const from = logLines.length;
    const task = job();
    try {
      await expect(runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal)).rejects.toBe('permission denied');
    } finally {
      store().removeCreationTask(task.id);
      pipeline.host.override('fs_exists', null);
      settingsStore.setState({ download });
    }
    // As one by one: the lines stop at the failing item.
    const resolved = logLines.slice(from).filter((line) => line.message === 'Resolved file path');
    expect(resolved.map((line) => path.basename(line.args[0] as string))).toEqual(['alice f-1-1.jpg', 'alice f-1-2.jpg']);
    expect(store().downloadTasks).toEqual([]);
    // A rejection nobody handled would fail the run; give one a chance to surface.
    await new Promise((resolve) => setTimeout(resolve, 50));
  });

  it('sends only the chosen media types, and nothing, counted nowhere, for an empty list', async () => {
    script(mediaPages, chain([post('t-1', [photo('t-photo'), video('t-video'), gif('t-gif')], '2024-01-02T00:00:00Z')]));
    const photos = await run(job({ mediaTypes: [MediaType.Photo, MediaType.Gif] }));
    expect(photos).toMatchObject({ completeCount: 2, skipCount: 0 });
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['t-photo', 't-gif']);

    const batch = vi.spyOn(aria2Client, 'batchInvoke');
    const none = await run(job({ mediaTypes: [] }));
    expect(none).toMatchObject({ completeCount: 0, skipCount: 0 });
    expect(batch).not.toHaveBeenCalled();
  });

  it('updates the counters after every page, also after a page that sent nothing', async () => {
    script(
      mediaPages,
      chain(
        [post('u-1', [photo('u-1')], '2024-01-03T00:00:00Z')],
        [post('u-2', [video('u-2')], '2024-01-02T00:00:00Z')],
        [post('u-3', [photo('u-3'), photo('u-3b')], '2024-01-01T00:00:00Z')],
      ),
    );
    const task = job({ mediaTypes: [MediaType.Photo] });
    const seen: [number, number][] = [];
    const unsubscribe = downloadStore.subscribe(({ creationTasks }, previous) => {
      const current = creationTasks.find((t) => t.id === task.id);
      if (current && creationTasks !== previous.creationTasks) seen.push([current.completeCount, current.skipCount]);
    });
    await run(task);
    unsubscribe();
    expect(seen).toEqual([
      [1, 0],
      [1, 0],
      [3, 0],
    ]);
  });

  it('stops when cancelled: the page fetched meanwhile is dropped', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    mediaPages.mockImplementation(async () => {
      await gate;
      return chain([post('x-1', [photo('x-1')], '2024-01-02T00:00:00Z')], [])[0];
    });
    const task = job();
    const running = runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal);
    await eventually('the fetch', () => mediaPages.mock.calls.length === 1, { timeout: 15000, interval: 20 });
    store().removeCreationTask(task.id);
    expect(store().creationTasks.some((t) => t.id === task.id)).toBe(false);
    release();
    await running;
    expect(mediaPages).toHaveBeenCalledTimes(1);
    expect(store().downloadTasks).toEqual([]);
  });

  it('asks for the next page while the page before goes to aria2c, and logs that page in its turn', async () => {
    script(
      mediaPages,
      chain([post('n-1', [photo('n-1')], '2024-01-03T00:00:00Z')], [post('n-2', [photo('n-2')], '2024-01-02T00:00:00Z')]),
    );
    const real = aria2Client.batchInvoke.bind(aria2Client);
    const asked: number[] = [];
    vi.spyOn(aria2Client, 'batchInvoke').mockImplementation(((calls: Parameters<typeof real>[0]) => {
      if (calls[0]?.methodName === 'aria2.addUri') asked.push(mediaPages.mock.calls.length);
      return real(calls);
    }) as typeof real);
    const from = logLines.length;
    const done = await run(job());
    expect(asked).toEqual([2, 2]);
    expect(done).toMatchObject({ completeCount: 2, skipCount: 0 });
    const steps = ['CreationTask fetching', 'Now', 'Params'];
    const order = logLines.slice(from).flatMap((l) => (steps.includes(l.message as string) ? [l.message] : []));
    expect(order).toEqual([...steps, ...steps]);
  });

  it.each([
    ['fails in the turn of that page, after the page before is handed off and counted', false],
    ['ends without failing, logging or counting that page when the job is cancelled before its turn', true],
  ])('a page asked ahead whose fetch fails: the job %s', async (_what, cancel) => {
    const first = chain([post('e-1', [photo('e-1')], '2024-01-03T00:00:00Z')], [])[0];
    mediaPages.mockImplementation(async (_id, cursor) => (cursor === undefined ? first : Promise.reject('页面不见了')));
    const task = job();
    const real = aria2Client.batchInvoke.bind(aria2Client);
    vi.spyOn(aria2Client, 'batchInvoke').mockImplementation(((calls: Parameters<typeof real>[0]) => {
      if (cancel) store().removeCreationTask(task.id);
      return real(calls);
    }) as typeof real);
    const seen: number[] = [];
    const unsubscribe = downloadStore.subscribe(({ creationTasks }, previous) => {
      const current = creationTasks.find((t) => t.id === task.id);
      if (current && creationTasks !== previous.creationTasks) seen.push(current.completeCount);
    });
    const from = logLines.length;
    const running = runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal);
    if (cancel) await running;
    else await expect(running).rejects.toBe('页面不见了');
    unsubscribe();
    store().removeCreationTask(task.id);
    expect(mediaPages).toHaveBeenCalledTimes(2);
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['e-1']);
    expect(seen).toEqual(cancel ? [] : [1]);
    const fetching = logLines.slice(from).filter((l) => l.message === 'CreationTask fetching');
    expect(fetching.map((l) => l.args[0])).toEqual(cancel ? [undefined] : [undefined, 'c1']);
  });
});

describe('runCreationTask: the end of a job', () => {
  it('counts its last page as unfinished until that page is stored, though the job was cancelled during its hand-off', async () => {
    script(
      mediaPages,
      chain([post('h-1', [photo('h-1')], '2024-01-03T00:00:00Z')], [post('h-2', [photo('h-2')], '2024-01-02T00:00:00Z')]),
    );
    const task = job();
    const real = aria2Client.batchInvoke.bind(aria2Client);
    let adds = 0;
    let whileHanded: number | undefined;
    vi.spyOn(aria2Client, 'batchInvoke').mockImplementation((async (calls: Parameters<typeof real>[0]) => {
      if (calls[0]?.methodName === 'aria2.addUri' && ++adds === 2) {
        store().removeCreationTask(task.id);
        // The page before is downloaded whole: nothing else is unfinished.
        await eventually('h-1 to complete', () => store().downloadTasks[0]?.status === 'complete', {
          timeout: 15000,
          interval: 20,
        });
        whileHanded = unfinishedTaskCount(store());
      }
      return real(calls);
    }) as typeof real);
    await runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal);
    expect(store().creationTasks).toEqual([]);
    expect(whileHanded).toBe(1);
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['h-1', 'h-2']);
    expect(store().cancelledHandOffs).toBe(0);
  });

  it("stops asking the host about the next page's files once the job is cancelled, though that page came before", async () => {
    settingsStore.setState({ download: { ...settingsStore.getState().download, sameFileSkip: true } });
    script(
      mediaPages,
      chain(
        [post('k1', [photo('k1')], '2024-01-03T00:00:00Z')],
        [post('k2', [photo('k2a'), photo('k2b')], '2024-01-02T00:00:00Z')],
      ),
    );
    // The joins of the next page's files wait until the job is cancelled.
    const held: (() => void)[] = [];
    pipeline.host.override('path_join', ({ segments }) =>
      JSON.stringify(segments).includes('k2')
        ? new Promise((resolve) => held.push(() => resolve(joinPaths(segments as string[]))))
        : joinPaths(segments as string[]),
    );
    try {
      const task = job();
      const real = aria2Client.batchInvoke.bind(aria2Client);
      vi.spyOn(aria2Client, 'batchInvoke').mockImplementation((async (calls: Parameters<typeof real>[0]) => {
        if (calls[0]?.methodName === 'aria2.addUri') {
          await eventually('the next page planned', () => held.length === 2, { timeout: 15000, interval: 20 });
          store().removeCreationTask(task.id);
          held.forEach((answer) => answer());
        }
        return real(calls);
      }) as typeof real);
      await runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal);
      await sleep(300);
      const aboutNext = pipeline.host.calls.filter(
        (call) => call.service === 'fs_exists' && JSON.stringify(call.args).includes('k2'),
      );
      expect(aboutNext).toEqual([]);
      expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['k1']);
    } finally {
      pipeline.host.override('path_join', null);
    }
  });

  // The job asked for its next page (through the real X client, whose answer
  // X holds) before it ended; that page's answer, or its failure, comes after.
  it.each([
    ['cancelled during a hand-off', 'a page', false],
    ['cancelled during a hand-off', 'a failure', false],
    ['failed at a hand-off', 'a page', true],
    ['failed at a hand-off', 'a failure', true],
  ] as const)('%s asks nothing more of X or the host when the page it asked ahead comes late as %s', async (end, late, fails) => {
    const x = heldX();
    try {
      settingsStore.setState({ download: { ...settingsStore.getState().download, sameFileSkip: true } });
      const name = `${fails ? 'refused-' : ''}w-${end.length}${late.length}`;
      const first = { twitterPosts: [post(name, [photo(name)], '2024-01-03T00:00:00Z')], cursor: 'c1' };
      mediaPages.mockImplementation(async (...args) => (args[1] === undefined ? first : realMediaPage(...args)));
      const task = job();
      const real = aria2Client.batchInvoke.bind(aria2Client);
      vi.spyOn(aria2Client, 'batchInvoke').mockImplementation(((calls: Parameters<typeof real>[0]) => {
        if (!fails && calls[0]?.methodName === 'aria2.addUri') store().removeCreationTask(task.id);
        return real(calls);
      }) as typeof real);
      const running = runCreationTask(task, store().creationTaskControllers.get(task.id)!.signal);
      if (fails) await expect(running).rejects.toThrow('Aria2 调用 aria2.addUri 失败');
      else await running;
      store().removeCreationTask(task.id);
      expect(x.held).toHaveLength(1);
      const asked = pipeline.host.calls.length;
      if (late === 'a page') x.held[0].answer(loadFixture('user-media-2025-03.json'));
      else x.held[0].fail('error sending request for url (https://x.com/): connection reset');
      // Past the first wait of a retry.
      await sleep(400);
      expect(x.held).toHaveLength(1);
      expect(pipeline.host.calls.slice(asked)).toEqual([]);
    } finally {
      x.close();
    }
  });
});

describe('runCreationTask: where paging ends', () => {
  const repeatStop = 'Paging stopped: the next cursor was asked for before';
  const emptyStop = 'Paging stopped: 3 pages in a row held no post';
  const page = (cursor: string | null, ...posts: Post[]): TimelinePage => ({ twitterPosts: posts, cursor });
  const dated = (id: string, day: number, medias = [photo(id)]) =>
    post(id, medias, `2024-01-${String(day).padStart(2, '0')}T00:00:00Z`);
  // Posts the reader dropped as reposts, as the captured answer holds them.
  const reposts = (cursor: string) => ({ ...fixturePage('user-tweets-2025-03.json'), cursor });

  // Pages by the cursor that asks for them ('' for the first); each a fresh
  // record, as every answer of X is read anew.
  it.each([
    {
      what: 'a page that comes again under its own cursor',
      source: 'medias',
      pages: { '': () => page('c1', dated('r-1', 9)), c1: () => page('c1', dated('r-1', 9)) },
      asked: [undefined, 'c1'],
      sent: ['r-1'],
      why: repeatStop,
    },
    {
      what: 'a first page that comes again under the cursor of the next',
      source: 'tweets',
      pages: { '': () => page('c1', dated('f-1', 9)), c1: () => page('c1', dated('f-1', 9)) },
      asked: [undefined, 'c1'],
      sent: ['f-1'],
      why: repeatStop,
    },
    {
      what: 'two pages in turn',
      source: 'medias',
      pages: {
        '': () => page('c1', dated('t-1', 9)),
        c1: () => page('c2', dated('t-2', 8)),
        c2: () => page('c1', dated('t-1', 9)),
      },
      asked: [undefined, 'c1', 'c2'],
      sent: ['t-1', 't-2'],
      why: repeatStop,
    },
    {
      what: 'two posts pages in turn',
      source: 'tweets',
      pages: {
        '': () => page('c1', dated('u-1', 9)),
        c1: () => page('c2', dated('u-2', 8)),
        c2: () => page('c1', dated('u-1', 9)),
      },
      asked: [undefined, 'c1', 'c2'],
      sent: ['u-1', 'u-2'],
      why: repeatStop,
    },
    {
      what: 'posts pages past the end that hold only cursor entries',
      source: 'tweets',
      pages: {
        '': () => page('c1', dated('e-1', 9)),
        c1: () => page('c2'),
        c2: () => page('c3'),
        c3: () => page('c4'),
        c4: () => page(null, dated('e-5', 1)),
      },
      asked: [undefined, 'c1', 'c2', 'c3'],
      sent: ['e-1'],
      why: emptyStop,
    },
    {
      what: 'empty posts pages broken by a page of reposts',
      source: 'tweets',
      pages: {
        '': () => page('c1'),
        c1: () => page('c2'),
        c2: () => reposts('c3'),
        c3: () => page('c4'),
        c4: () => page('c5'),
        c5: () => page(null, dated('b-6', 1)),
      },
      asked: [undefined, 'c1', 'c2', 'c3', 'c4', 'c5'],
      sent: ['b-6'],
    },
    {
      what: 'the same posts under a new cursor each time',
      source: 'medias',
      // X went on like this for as long as it was asked; here for 50 pages.
      pages: Object.fromEntries(
        Array.from({ length: 51 }, (_, i) => [
          i ? `c${i}` : '',
          () => page(i < 50 ? `c${i + 1}` : null, ...(i === 2 ? [] : [dated('s-1', 9)]), dated('s-2', 8)),
        ]),
      ),
      asked: [undefined, 'c1', 'c2', 'c3'],
      sent: ['s-1', 's-2'],
      why: emptyStop,
    },
    {
      what: 'the same reposts under a new cursor each time',
      source: 'tweets',
      pages: Object.fromEntries(
        Array.from({ length: 51 }, (_, i) => [i ? `c${i}` : '', () => (i < 50 ? reposts(`c${i + 1}`) : page(null))]),
      ),
      asked: [undefined, 'c1', 'c2', 'c3'],
      sent: [],
      why: emptyStop,
    },
    {
      what: 'posts pages of seen posts and of posts without media under new cursors',
      source: 'tweets',
      pages: {
        '': () => page('c1', dated('v-1', 9), dated('v-2', 8, [])),
        c1: () => page('c2', dated('v-2', 8, [])),
        c2: () => page('c3', dated('v-1', 9)),
        c3: () => page('c4', dated('v-2', 8, []), dated('v-1', 9)),
        c4: () => page(null, dated('v-5', 1)),
      },
      asked: [undefined, 'c1', 'c2', 'c3'],
      sent: ['v-1'],
      why: emptyStop,
    },
    {
      what: 'seen posts broken by a page that brings one post more',
      source: 'medias',
      pages: {
        '': () => page('c1', dated('w-1', 9)),
        c1: () => page('c2', dated('w-1', 9)),
        c2: () => page('c3', dated('w-1', 9)),
        c3: () => page('c4', dated('w-1', 9), dated('w-4', 7)),
        c4: () => page('c5', dated('w-4', 7)),
        c5: () => page('c6', dated('w-1', 9)),
        c6: () => page(null, dated('w-7', 5)),
      },
      asked: [undefined, 'c1', 'c2', 'c3', 'c4', 'c5', 'c6'],
      sent: ['w-1', 'w-4', 'w-7'],
    },
    {
      what: 'pages whose posts are all of a type not chosen or after the range',
      source: 'tweets',
      mediaTypes: [MediaType.Photo],
      pages: {
        '': () => page('c1', dated('n-1', 20, [video('n-1')])),
        c1: () => page('c2', dated('n-2', 19, [gif('n-2')])),
        c2: () => page('c3', dated('n-3', 18)),
        c3: () => page(null, dated('n-4', 2)),
      },
      asked: [undefined, 'c1', 'c2', 'c3'],
      sent: ['n-4'],
    },
  ] as {
    what: string;
    source: 'medias' | 'tweets';
    mediaTypes?: MediaType[];
    pages: Record<string, () => TimelinePage>;
    asked: (string | undefined)[];
    sent: string[];
    why?: string;
  }[])(
    'ends as at the last page on $what, asking for no page twice, not even ahead',
    async ({ source, mediaTypes = allTypes, pages, asked, sent, why }) => {
      const fetch = source === 'medias' ? mediaPages : tweetsPages;
      fetch.mockImplementation(async (_id, cursor) => pages[cursor ?? '']());
      const from = logLines.length;
      const done = await run(
        job({ source, mediaTypes, dateRange: [dayjs('2023-01-01T00:00:00Z'), dayjs('2024-01-10T00:00:00Z')] }),
      );
      expect(fetch.mock.calls.map(([, cursor]) => cursor)).toEqual(asked);
      expect(store().downloadTasks.map((t) => t.media.id)).toEqual(sent);
      expect(done.completeCount).toBe(sent.length);
      const stops = logLines.slice(from).filter((l) => String(l.message).startsWith('Paging stopped'));
      expect(stops.map((l) => l.message)).toEqual(why ? [why] : []);
      expect(logLines.slice(from).filter((l) => l.level === 'ERROR')).toEqual([]);
    },
  );
});

describe('runCreationTask: pages that overlap', () => {
  beforeEach(() => mkdirSync(pipeline.downloads, { recursive: true }));

  it.each([true, false])(
    'hands each media of a job to aria2c once, on the first page that holds it, and counts a repeat nowhere (sameFileSkip %s)',
    async (sameFileSkip) => {
      const tag = `ov${sameFileSkip ? 's' : 'n'}`;
      const at = (id: string, day: number, ...names: string[]) =>
        post(
          `${tag}-${id}`,
          names.map((name) => photo(`${tag}-${name}`)),
          `2024-01-${String(day).padStart(2, '0')}T00:00:00Z`,
        );
      // The last posts of each page come again at the start of the next; a
      // post after the range is skipped once, a video not chosen never counts.
      script(
        mediaPages,
        chain(
          [at('late', 20, 'late'), at('1', 9, '1a', '1b'), at('2', 8, '2a', '2b')],
          [
            at('late', 20, 'late'),
            at('2', 8, '2a', '2b'),
            at('3', 7, '3a'),
            { ...at('4', 6, '4a'), medias: [photo(`${tag}-4a`), video(`${tag}-4v`)] },
          ],
          [at('4', 6, '4a'), at('3', 7, '3a'), at('5', 5, '5a')],
        ),
      );
      settingsStore.setState({ download: { ...settingsStore.getState().download, sameFileSkip } });
      const done = await run(
        job({ mediaTypes: [MediaType.Photo], dateRange: [dayjs('2023-01-01T00:00:00Z'), dayjs('2024-01-10T00:00:00Z')] }),
      );
      const handed = ['1a', '1b', '2a', '2b', '3a', '4a', '5a'].map((name) => `${tag}-${name}`);
      expect(store().downloadTasks.map((t) => t.media.id)).toEqual(handed);
      expect(done).toMatchObject({ completeCount: 7, skipCount: 1 });
      // The files on disk: one each, none renamed by aria2c as a second copy.
      await eventually('every download to complete', () => store().downloadTasks.every((t) => t.status === 'complete'), {
        timeout: 15000,
        interval: 20,
      });
      const files = readdirSync(pipeline.downloads).filter((name) => name.startsWith(`alice ${tag}-`));
      expect(files.sort()).toEqual(
        ['1-1', '1-2', '2-1', '2-2', '3-1', '4-1', '5-1'].map((name) => `alice ${tag}-${name}.jpg`).sort(),
      );
    },
  );
});

describe('runCreationTask: where the files go', () => {
  const settingsBefore = () => settingsStore.getState().download;
  let saved: ReturnType<typeof settingsBefore>;
  beforeEach(() => {
    saved = settingsBefore();
    mkdirSync(pipeline.downloads, { recursive: true });
  });
  afterEach(() => settingsStore.setState({ download: saved }));

  const setDownload = (change: Partial<ReturnType<typeof settingsBefore>>) =>
    settingsStore.setState({ download: { ...settingsStore.getState().download, ...change } });
  /** Every address aria2c has been given in this run. */
  const aria2Uris = async () => {
    const lists = await Promise.all([
      aria2Client.invoke<{ files: { uris: { uri: string }[] }[] }[]>('aria2.tellActive'),
      aria2Client.invoke<{ files: { uris: { uri: string }[] }[] }[]>('aria2.tellWaiting', 0, 1000),
      aria2Client.invoke<{ files: { uris: { uri: string }[] }[] }[]>('aria2.tellStopped', 0, 1000),
    ]);
    return lists.flat().flatMap((s) => s.files.flatMap((f) => f.uris.map((u) => u.uri)));
  };
  const completed = (mediaId: string) =>
    eventually(`${mediaId} to complete`, () => store().downloadTasks.find((t) => t.media.id === mediaId && readComplete(t)), {
      timeout: 15000,
      interval: 20,
    });

  // A display name that becomes ".." only once the renderer has filled in
  // its TAGS.
  it.each([false, true])('keeps a name that renders as ".." inside the download folder (sameFileSkip %s)', async (sameFileSkip) => {
    const climber: UserInfo = { ...user, name: '..%TAGS%' };
    const id = `climb-${sameFileSkip}`;
    script(mediaPages, chain([{ ...post(id, [photo(`${id}a`)], '2024-01-02T00:00:00Z'), user: climber }]));
    setDownload({ dirTemplate: '%USER_NAME%', sameFileSkip });
    const done = await run(job({}, climber));
    expect(done).toMatchObject({ completeCount: 1, skipCount: 0 });
    const folder = path.join(pipeline.downloads, '..!');
    expect(store().downloadTasks.map((t) => t.dir)).toEqual([folder]);
    await completed(`${id}a`);
    expect(readdirSync(folder)).toContain(`alice ${id}-1.jpg`);
    // Nothing beside the download folder.
    expect(readdirSync(pipeline.home).filter((name) => name.endsWith('.jpg'))).toEqual([]);
  });

  it('goes on past items whose address is not an X media address, naming each in the log, and sends them nowhere', async () => {
    const rpc = { ...photo('addr-rpc'), url: 'http://127.0.0.1:6801/jsonrpc' };
    const torrent = { ...video('addr-torrent') };
    torrent.videoInfo = { variants: [{ bitrate: 1000, url: 'https://example.com/addr-torrent.torrent' }] };
    script(mediaPages, chain([post('addr-1', [photo('addr-ok1'), rpc, torrent, photo('addr-ok2')], '2024-01-02T00:00:00Z')]));
    setDownload({ sameFileSkip: true });
    const from = logLines.length;
    const done = await run(job());
    expect(done).toMatchObject({ completeCount: 2, skipCount: 2 });
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['addr-ok1', 'addr-ok2']);
    const skips = logLines.slice(from).filter((line) => line.message === 'Skip because the item cannot be placed');
    expect(skips.map((line) => [line.level, line.args])).toEqual([
      ['WARN', [rpc, '下载地址不是 X 的媒体地址：http://127.0.0.1:6801/jsonrpc?name=orig']],
      ['WARN', [torrent, '下载地址不是 X 的媒体地址：https://example.com/addr-torrent.torrent']],
    ]);
    const uris = await aria2Uris();
    expect(uris.filter((uri) => uri.includes(':6801') || uri.includes('.torrent'))).toEqual([]);
  });

  // 240 bytes: aria2c's control file (".aria2" more) and a copy of the
  // name renamed because it is taken (".1" more) still fit in 255.
  it('downloads a long name with its control file: stopped, it is resumed, not skipped; again, it goes beside itself', async () => {
    const text = '长'.repeat(120);
    const media = photo('slow-long');
    const posts = [
      { ...post('longid-1', [media], '2024-01-02T00:00:00Z'), fullText: text },
      { ...post('longid-2', [photo('long-2a')], '2024-01-01T00:00:00Z'), fullText: text },
    ];
    script(mediaPages, chain(posts));
    setDownload({ fileNameTemplate: '%CONTENT,t=200% %POST_ID%-%MEDIA_INDEX%%EXT%', sameFileSkip: true });
    // The text gives way; the ids tell the two posts apart. 240 bytes each.
    const names = ['longid-1', 'longid-2'].map((id) => `${'长'.repeat(75)} ${id}-1.jpg`);
    expect(names.map((name) => Buffer.byteLength(name))).toEqual([240, 240]);
    const file = path.join(pipeline.downloads, names[0]);
    const first = await run(job());
    expect(first).toMatchObject({ completeCount: 2, skipCount: 0 });
    expect(store().downloadTasks.map((t) => t.fileName)).toEqual(names);

    // Stopped halfway, as when the program was killed mid-crawl.
    const stopped = await eventually(
      'the control file',
      () => {
        const task = store().downloadTasks.find((t) => t.media.id === 'slow-long');
        return task && existsSync(`${file}.aria2`) && task;
      },
      { timeout: 15000, interval: 20 },
    );
    await aria2Client.invoke('aria2.forceRemove', stopped.gid);
    await store().removeDownloadTask(stopped.gid);
    await eventually('the removal', async () => (await aria2Client.tellStatus(stopped.gid)).status === 'removed', {
      timeout: 15000,
      interval: 20,
    });
    await completed('long-2a');

    const again = await run(job());
    expect(again).toMatchObject({ completeCount: 1, skipCount: 1 });
    const resumed = await completed('slow-long');
    expect(existsSync(`${file}.aria2`)).toBe(false);
    expect(readFileSync(file).equals(pipeline.files.slowContent('slow-long.jpg'))).toBe(true);

    // Downloaded again while the file is there: aria2c names the copy "<stem>.1.jpg".
    await store().redownloadTask(resumed.gid);
    const copy = await eventually(
      'the copy',
      () => store().downloadTasks.find((t) => t.media.id === 'slow-long' && ['complete', 'error'].includes(t.status)),
      { timeout: 15000, interval: 20 },
    );
    expect([copy.status, copy.error]).toEqual(['complete', '']);
    expect(copy.fileName).toBe(names[0].replace(/\.jpg$/, '.1.jpg'));
    expect(readdirSync(pipeline.downloads)).toEqual(expect.arrayContaining([...names, copy.fileName]));
  });

  it('puts a post whose folder name renders empty into the base folder itself', async () => {
    script(mediaPages, chain([post('notags-1', [photo('notags-1a')], '2024-01-02T00:00:00Z')]));
    setDownload({ dirTemplate: '%TAGS%' });
    const done = await run(job());
    expect(done).toMatchObject({ completeCount: 1, skipCount: 0 });
    expect(store().downloadTasks.map((t) => t.dir)).toEqual([pipeline.downloads]);
    await completed('notags-1a');
    expect(existsSync(path.join(pipeline.downloads, 'alice notags-1-1.jpg'))).toBe(true);
  });

  it('stands in the XDG download folder for an empty base folder', async () => {
    script(mediaPages, chain([post('nobase-1', [photo('nobase-1a')], '2024-01-02T00:00:00Z')]));
    setDownload({ saveDirBase: '', dirTemplate: '%USER_SCREEN_NAME%', sameFileSkip: true });
    const done = await run(job());
    expect(done).toMatchObject({ completeCount: 1, skipCount: 0 });
    const folder = path.join(pipeline.home, 'Downloads', 'alice');
    expect(store().downloadTasks.map((t) => t.dir)).toEqual([folder]);
    await completed('nobase-1a');
    expect(existsSync(path.join(folder, 'alice nobase-1-1.jpg'))).toBe(true);
  });

  it('hands a partly downloaded file (its aria2 control file beside it) to aria2c, which completes it', async () => {
    const media = photo('slow-part');
    const name = 'alice part-1-1.jpg';
    const file = path.join(pipeline.downloads, name);
    script(mediaPages, chain([post('part-1', [media], '2024-01-02T00:00:00Z')]));
    setDownload({ sameFileSkip: true });
    await run(job());
    // Stopped halfway, as when the program was killed mid-crawl.
    const first = await eventually(
      'the control file',
      () => {
        const task = store().downloadTasks.find((t) => t.media.id === 'slow-part');
        return task && existsSync(`${file}.aria2`) && task;
      },
      { timeout: 15000, interval: 20 },
    );
    await aria2Client.invoke('aria2.forceRemove', first.gid);
    await store().removeDownloadTask(first.gid);
    await eventually('the removal', async () => (await aria2Client.tellStatus(first.gid)).status === 'removed', {
      timeout: 15000,
      interval: 20,
    });
    expect(existsSync(file) && existsSync(`${file}.aria2`)).toBe(true);

    const again = await run(job());
    expect(again).toMatchObject({ completeCount: 1, skipCount: 0 });
    await completed('slow-part');
    expect(existsSync(`${file}.aria2`)).toBe(false);
    // The stand-in's bytes of the slow file: its name over and over.
    const seed = Buffer.from('slow-part.jpg');
    expect(readFileSync(file).equals(Buffer.alloc(slowFileSize, seed))).toBe(true);

    // Complete now: a third run skips it.
    const third = await run(job());
    expect(third).toMatchObject({ completeCount: 0, skipCount: 1 });
  });

  it("asks about each file in the page's one look-ahead, and about a control file only beside a file that is there", async () => {
    const medias = ['ask-1a', 'ask-1b', 'ask-1c'].map((name) => photo(name));
    script(mediaPages, chain([post('ask-1', medias, '2024-01-02T00:00:00Z')]));
    setDownload({ sameFileSkip: true });
    mkdirSync(pipeline.downloads, { recursive: true });
    writeFileSync(path.join(pipeline.downloads, 'alice ask-1-2.jpg'), 'already here');
    const asked: string[] = [];
    let askedBeforeFirstAnswer = -1;
    pipeline.host.override('fs_exists', ({ path: target }) => {
      asked.push(path.basename(target as string));
      return new Promise((resolve) =>
        setTimeout(() => {
          if (askedBeforeFirstAnswer < 0) askedBeforeFirstAnswer = asked.length;
          resolve(existsSync(target as string));
        }, 30),
      );
    });
    let done;
    try {
      done = await run(job());
    } finally {
      pipeline.host.override('fs_exists', null);
    }
    const names = ['alice ask-1-1.jpg', 'alice ask-1-2.jpg', 'alice ask-1-3.jpg'];
    expect(asked.slice().sort()).toEqual([...names, 'alice ask-1-2.jpg.aria2'].sort());
    expect(askedBeforeFirstAnswer).toBe(names.length);
    expect(done).toMatchObject({ completeCount: 2, skipCount: 1 });
  });

  it('reads the names of the files it handed over without the host, and asks it for a name aria2c chose', async () => {
    mkdirSync(pipeline.downloads, { recursive: true });
    writeFileSync(path.join(pipeline.downloads, 'alice kp-1-1.jpg'), 'already here');
    script(mediaPages, chain([post('kp-1', [photo('kp-1a'), photo('kp-1b')], '2024-01-02T00:00:00Z')]));
    setDownload({ sameFileSkip: false });
    const asked: string[] = [];
    pipeline.host.override('path_basename', ({ path: target }) => {
      asked.push(target as string);
      return path.basename(target as string);
    });
    try {
      await run(job());
      await Promise.all([completed('kp-1a'), completed('kp-1b')]);
    } finally {
      pipeline.host.override('path_basename', null);
    }
    // aria2c kept the file there and wrote the new one beside it.
    expect(store().downloadTasks.map((t) => t.fileName)).toEqual(['alice kp-1-1.1.jpg', 'alice kp-1-2.jpg']);
    expect(asked).toEqual([path.join(pipeline.downloads, 'alice kp-1-1.1.jpg')]);
  });

  it("asks about the next page's files as soon as that page is there, before its turn, which keeps its lines", async () => {
    script(
      mediaPages,
      chain([post('nx-1', [photo('nx-1a')], '2024-01-02T00:00:00Z')], [post('nx-2', [photo('nx-2a')], '2024-01-01T00:00:00Z')]),
    );
    setDownload({ sameFileSkip: true });
    const from = logLines.length;
    const fetching = () => logLines.slice(from).filter((line) => line.message === 'CreationTask fetching').length;
    const asked: [string, number][] = [];
    pipeline.host.override('fs_exists', ({ path: target }) => {
      asked.push([path.basename(target as string), fetching()]);
      return existsSync(target as string);
    });
    let done;
    try {
      done = await run(job());
    } finally {
      pipeline.host.override('fs_exists', null);
    }
    expect(done).toMatchObject({ completeCount: 2, skipCount: 0 });
    // Page 2's file was asked about while page 1 was handed over.
    expect(asked).toEqual([
      ['alice nx-1-1.jpg', 1],
      ['alice nx-2-1.jpg', 1],
    ]);
    const crawlLines = logLines
      .slice(from)
      .map((line) => line.message)
      .filter((m) => ['CreationTask fetching', 'FilteredPosts', 'Resolved file path', 'Params'].includes(m as string));
    expect(crawlLines).toEqual([
      'CreationTask fetching',
      'FilteredPosts',
      'Resolved file path',
      'Params',
      'CreationTask fetching',
      'FilteredPosts',
      'Resolved file path',
      'Params',
    ]);
  });
});

describe('pollDownloadTaskStatus', () => {
  function captureSchedule() {
    const realSetTimeout = globalThis.setTimeout;
    const delays: number[] = [];
    // The poller schedules its next pass as a call of itself.
    const isNextPass = (fn: () => void) => String(fn).includes('pollDownloadTaskStatus()');
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: () => void, ms?: number, ...rest: unknown[]) => {
      if (isNextPass(fn)) {
        delays.push(ms ?? 0);
        return 0;
      }
      return realSetTimeout(fn, ms, ...rest);
    }) as typeof setTimeout);
    return delays;
  }

  it('makes no call while nothing is shown, and schedules the next pass in 500 ms', async () => {
    const delays = captureSchedule();
    const tellStatus = vi.spyOn(aria2Client, 'tellStatus');
    await pollDownloadTaskStatus();
    await pollDownloadTaskStatus();
    expect(tellStatus).not.toHaveBeenCalled();
    expect(delays).toEqual([500, 500]);
  });

  it('reads the shown downloads in one batch and keeps what is newer than the pass', async () => {
    const medias = [photo('slow-poll-1'), photo('slow-poll-2')];
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('p-1', medias), media })));
    const [first, second] = store().downloadTasks;
    const newer = { ...second, completeSize: 4242, updatedAt: Date.now() + 60_000 };
    store().updateDownloadTask(newer, newer.updatedAt);
    store().setAutoSyncTaskIds([first.gid, second.gid]);
    await eventually('some progress', async () => Number((await aria2Client.tellStatus(first.gid)).completedLength) > 0, {
      timeout: 15000,
      interval: 20,
    });

    const delays = captureSchedule();
    const tellStatus = vi.spyOn(aria2Client, 'tellStatus');
    const before = Date.now();
    // The download events' batched read-back may fall into the pass; it is
    // held off, so that only the pass's own reads are counted.
    const syncDownloadTaskStatuses = store().syncDownloadTaskStatuses;
    downloadStore.setState({ syncDownloadTaskStatuses: async () => {} });
    try {
      await pollDownloadTaskStatus();
    } finally {
      downloadStore.setState({ syncDownloadTaskStatuses });
    }
    expect(tellStatus.mock.calls.filter(([asked]) => Array.isArray(asked))).toEqual([[[first.gid, second.gid]]]);
    const [polledFirst, polledSecond] = store().downloadTasks;
    expect(polledFirst.completeSize).toBeGreaterThan(0);
    expect(polledFirst.totalSize).toBe(slowFileSize);
    expect(polledFirst.updatedAt).toBeGreaterThanOrEqual(before);
    expect(polledSecond).toBe(newer);
    expect(delays).toEqual([500]);
    await store().batchRemoveDownloadTasks([first.gid, second.gid]);
  });

  it('leaves the task list as it is while the shown downloads are no longer stored', async () => {
    const medias = [photo('gone-1'), photo('kept-poll')];
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('p-2', medias), media })));
    const [gone] = store().downloadTasks;
    // The batch removal keeps the gids shown, as the "全部删除" button does.
    store().setAutoSyncTaskIds([gone.gid]);
    await store().batchRemoveDownloadTasks([gone.gid]);
    // The kept download's own end is read in first, so that only the pass could change the list.
    await eventually('kept-poll to complete', () => store().downloadTasks.every(readComplete), { timeout: 15000, interval: 20 });
    const before = store().downloadTasks;
    const delays = captureSchedule();
    await pollDownloadTaskStatus();
    expect(store().downloadTasks).toBe(before);
    expect(delays).toEqual([500]);
    await store().batchRemoveDownloadTasks(before.map((t) => t.gid));
  });

  it('leaves the list and every record alone on a pass that reads nothing new; a change replaces that record only', async () => {
    const medias = [photo('still-1'), photo('slow-still-2')];
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('p-3', medias), media })));
    const gids = store().downloadTasks.map((t) => t.gid);
    await store().pauseDownloadTask(gids[1]);
    store().setAutoSyncTaskIds(gids);
    captureSchedule();
    // A pass that finds the states and during which nothing asked the host
    // (the notifications' own reads run beside the passes).
    const settled = async (statuses: string[]) => {
      const from = pipeline.host.calls.length;
      await pollDownloadTaskStatus();
      const seen = store().downloadTasks.map((t) => t.status);
      return seen.join() === statuses.join() && pipeline.host.calls.length === from;
    };
    await eventually('complete and paused', () => settled(['complete', 'paused']), { timeout: 15000, interval: 20 });

    const before = store().downloadTasks;
    const records = before.slice();
    const asked = pipeline.host.calls.length;
    await pollDownloadTaskStatus();
    await pollDownloadTaskStatus();
    expect(store().downloadTasks).toBe(before);
    store().downloadTasks.forEach((task, i) => expect(task).toBe(records[i]));
    expect(pipeline.host.calls.slice(asked)).toEqual([]);

    await store().unpauseDownloadTask(gids[1]);
    await eventually('the paused one to go on', () => settled(['complete', 'complete']), { timeout: 15000, interval: 20 });
    const [kept, changed] = store().downloadTasks;
    expect(kept).toBe(records[0]);
    expect(changed).not.toBe(records[1]);
    expect(changed).toMatchObject({ gid: gids[1], completeSize: slowFileSize, fileName: records[1].fileName });
    await store().batchRemoveDownloadTasks(gids);
  });

  it('stops for good when a pass fails', async () => {
    const delays = captureSchedule();
    store().setAutoSyncTaskIds(['0123456789abcdef']);
    vi.spyOn(aria2Client, 'tellStatus').mockRejectedValueOnce(new Error('Aria2 调用 system.multicall 失败：boom'));
    await expect(pollDownloadTaskStatus()).rejects.toThrow('boom');
    expect(delays).toEqual([]);
  });
});

// The queue loop, once started, runs for the rest of this file.
describe('runCreationQueue', () => {
  beforeAll(() => {
    void runCreationQueue();
  });

  it('runs jobs one at a time, oldest first; a cancelled waiting job never runs', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    mediaPages.mockImplementation(async (userId) => {
      if (userId === 'A') await gate;
      return { twitterPosts: [post(`q-${userId}`, [photo(`q-${userId}`)], '2024-01-02T00:00:00Z')], cursor: null };
    });
    store().createCreationTask({ ...user, id: 'A' }, { mediaTypes: allTypes, source: 'medias' });
    store().createCreationTask({ ...user, id: 'B' }, { mediaTypes: allTypes, source: 'medias' });
    store().createCreationTask({ ...user, id: 'C' }, { mediaTypes: allTypes, source: 'medias' });
    await eventually('the first job', () => mediaPages.mock.calls.length === 1, { timeout: 15000, interval: 20 });
    expect(store().creationTasks.map((t) => [t.user.id, t.status])).toEqual([
      ['A', 'active'],
      ['B', 'waiting'],
      ['C', 'waiting'],
    ]);
    store().removeCreationTask(store().creationTasks[1].id);
    release();
    await eventually('the queue to empty', () => store().creationTasks.length === 0, { timeout: 15000, interval: 20 });
    expect(mediaPages.mock.calls.map(([userId]) => userId)).toEqual(['A', 'C']);
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['q-A', 'q-C']);
    expect(messages('DL').filter((m) => m === 'Completed creation task, remove it')).toHaveLength(2);
    expect(pipeline.toasts).toEqual([]);
  });

  it('moves on at once when a job is cancelled while X holds its page; the late answer is dropped', async () => {
    const x = heldX();
    try {
      mediaPages.mockImplementation(async (...args) =>
        args[0] === 'held'
          ? realMediaPage(...args)
          : { twitterPosts: [post('q-after', [photo('q-after')], '2024-01-02T00:00:00Z')], cursor: null },
      );
      store().createCreationTask({ ...user, id: 'held' }, { mediaTypes: allTypes, source: 'medias' });
      store().createCreationTask({ ...user, id: 'after' }, { mediaTypes: allTypes, source: 'medias' });
      await eventually('the held request', () => x.held.length === 1, { timeout: 15000, interval: 20 });
      store().removeCreationTask(store().creationTasks[0].id);
      // Far below any stall limit: nothing waits for the held answer.
      await eventually('the next job', () => store().creationTasks.length === 0 && store().downloadTasks.length === 1, {
        timeout: 2000,
        interval: 20,
      });
      expect(mediaPages.mock.calls.map(([userId]) => userId)).toEqual(['held', 'after']);
      const asked = pipeline.host.calls.length;
      x.held[0].answer(loadFixture('user-media-2025-03.json'));
      await sleep(200);
      expect(x.held).toHaveLength(1);
      expect(pipeline.host.calls.slice(asked)).toEqual([]);
      expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['q-after']);
      expect(pipeline.toasts).toEqual([]);
    } finally {
      x.close();
    }
  });

  it('moves on at once when a job is cancelled while its page waits for room in aria2c; that page is never added', async () => {
    const { limit } = aria2Holding;
    aria2Holding.limit = 1;
    try {
      await store().createDownloadTask({ post: post('q-full', [photo('held-full')]), media: photo('held-full') });
      const lines = logLines.length;
      mediaPages.mockImplementation(async (userId) => ({
        twitterPosts: [post(`q-${userId}`, [photo(`q-${userId}`)], '2024-01-02T00:00:00Z')],
        cursor: null,
      }));
      store().createCreationTask({ ...user, id: 'room-A' }, { mediaTypes: allTypes, source: 'medias' });
      store().createCreationTask({ ...user, id: 'room-B' }, { mediaTypes: allTypes, source: 'medias' });
      const waits = () => logLines.slice(lines).filter((l) => l.message === 'Wait for room in aria2c');
      await eventually('the first page', () => mediaPages.mock.calls.length === 1, { timeout: 15000, interval: 20 });
      await sleep(300);
      expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['held-full']);
      store().removeCreationTask(store().creationTasks[0].id);
      // aria2c is still full: the next job runs and waits in its turn.
      await eventually('the next job', () => mediaPages.mock.calls.length === 2, { timeout: 2000, interval: 20 });
      expect(mediaPages.mock.calls.map(([userId]) => userId)).toEqual(['room-A', 'room-B']);
      await eventually('its wait', () => waits().length === 2, { timeout: 2000, interval: 20 });
      expect(store().creationTasks.map((t) => [t.user.id, t.status])).toEqual([['room-B', 'active']]);
      expect(store().cancelledHandOffs).toBe(0);
      pipeline.files.releaseHeld();
      await eventually('the queue to empty', () => store().creationTasks.length === 0, { timeout: 15000, interval: 20 });
      expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['held-full', 'q-room-B']);
      expect(pipeline.files.requests.filter((request) => request.includes('q-room-A'))).toEqual([]);
      expect(logLines.slice(lines).filter((l) => l.message === 'Wait for room in aria2c ended')).toHaveLength(2);
      expect(pipeline.toasts).toEqual([]);
    } finally {
      aria2Holding.limit = limit;
      pipeline.files.releaseHeld();
    }
  });

  // The job whose download aria2 refuses had asked for its next page already.
  it.each([
    ['a thrown text', () => Promise.reject('页面不见了'), '页面不见了', 1],
    ['an error', () => Promise.reject(new Error('Response error: status=429')), 'Response error: status=429', 1],
    ['a value without a message', () => Promise.reject({}), '未知原因', 1],
    [
      'a download that aria2 refuses',
      async () => ({ twitterPosts: [post('r-1', [photo('refused-r1')], '2024-01-02T00:00:00Z')], cursor: 'more' }),
      'Aria2 调用 aria2.addUri 失败：No URI to download.',
      2,
    ],
  ] as [string, () => Promise<TimelinePage>, string, number][])(
    'reports a job that fails with %s and goes on with the next',
    async (_what, failing, reason, fetches) => {
      mediaPages.mockImplementation(async (userId) => (userId === 'bad' ? failing() : { twitterPosts: [], cursor: null }));
      store().createCreationTask({ ...user, id: 'bad' }, { mediaTypes: allTypes, source: 'medias' });
      store().createCreationTask({ ...user, id: 'next' }, { mediaTypes: allTypes, source: 'medias' });
      await eventually('the queue to empty', () => store().creationTasks.length === 0, { timeout: 15000, interval: 20 });
      expect(mediaPages.mock.calls.map(([userId]) => userId)).toEqual([...Array(fetches).fill('bad'), 'next']);
      expect(pipeline.toasts).toEqual([{ message: `爬虫任务运行失败：${reason}` }]);
      await eventually('the desktop notification', () => pipeline.host.notifications.length === 1, {
        timeout: 15000,
        interval: 20,
      });
      expect(pipeline.host.notifications).toEqual([{ title: '爬虫任务运行失败', body: reason }]);
      expect(logLines.filter((l) => l.message === 'runCreationTaskError').at(-1)!.level).toBe('ERROR');
    },
  );
});
