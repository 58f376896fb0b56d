import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../x-api')>()),
  getDownloadUrl: (await import('../testing/download-urls')).rewrittenDownloadUrl,
}));

import { settingsStore } from '../services';
import { MediaType } from '../x-api';
import { aria2Client } from './aria2-client';
import { aria2Holding, downloadStore, storeStatuses } from './download-store';
import { TaskStatus, type DownloadTask } from './task';
import { slowFileSize } from '../testing/file-server';
import { logLines, messages } from '../testing/log-recorder';
import { gif, photo, post, startPipeline, video, type Pipeline } from '../testing/pipeline';
import { eventually, sleep } from '../../tests/support/wait.mjs';

let pipeline: Pipeline;
const store = () => downloadStore.getState();
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const taskOf = (mediaId: string) => store().downloadTasks.find((task) => task.media.id === mediaId);
const setTemplates = (download: Partial<ReturnType<typeof settingsStore.getState>['download']>) =>
  settingsStore.setState({ download: { ...settingsStore.getState().download, ...download } });

beforeAll(async () => {
  pipeline = await startPipeline();
});

beforeEach(() => {
  downloadStore.setState({ downloadTasks: [], autoSyncTaskIds: [], replacementsInFlight: 0 });
  setTemplates({ dirTemplate: '', fileNameTemplate: '%USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%' });
  pipeline.toasts.length = 0;
  pipeline.host.notifications.length = 0;
});

afterEach(() => vi.restoreAllMocks());

afterAll(() => pipeline.close());

describe('adding downloads', () => {
  it('createDownloadTask prepares, adds, reads the state back and appends; the file lands under its rendered name', async () => {
    const media = photo('single');
    const before = Date.now();
    await store().createDownloadTask({ post: post('100', [photo('other'), media]), media });
    const task = taskOf('single')!;
    expect(Object.keys(task)).toEqual([
      'gid',
      'status',
      'completeSize',
      'totalSize',
      'fileName',
      'media',
      'post',
      'error',
      'dir',
      'updatedAt',
      'downloadUrl',
      'ariaRetryCountRemains',
    ]);
    expect(task).toMatchObject({
      gid: expect.stringMatching(/^[0-9a-f]{16}$/),
      completeSize: 0,
      totalSize: Infinity,
      fileName: 'alice 100-2.jpg',
      dir: pipeline.downloads,
      error: '',
      downloadUrl: `${pipeline.files.origin}/files/single.jpg?name=orig`,
      ariaRetryCountRemains: 5,
    });
    expect([TaskStatus.Waiting, TaskStatus.Active, TaskStatus.Complete]).toContain(task.status);
    expect(task.updatedAt).toBeGreaterThanOrEqual(before);
    expect(messages('DL')).toEqual(
      expect.arrayContaining(['downloadUrl', 'resolved dirName', 'resolved dir', 'resolved fileName']),
    );

    // The completion notification (or, when it ended before it was stored,
    // the read that follows) reads aria2's figures into the task.
    const done = await eventually(
      'the completion',
      () => taskOf('single')?.status === TaskStatus.Complete && Number.isFinite(taskOf('single')!.totalSize) && taskOf('single'),
      { timeout: 15000, interval: 20 },
    );
    const file = path.join(pipeline.downloads, 'alice 100-2.jpg');
    expect(readFileSync(file)).toEqual(pipeline.files.fileContent('single.jpg'));
    expect(done).toMatchObject({ totalSize: statSync(file).size, completeSize: statSync(file).size, fileName: 'alice 100-2.jpg' });
  });

  it('batchCreateDownloadTask sends one batch of adds and one of reads, keeps the order and nests folders', async () => {
    setTemplates({ dirTemplate: '%USER_SCREEN_NAME%\\%POST_ID%' });
    // Held, so that none ends before the batch is stored (which a third batch would read again).
    const medias = [photo('held-b1'), photo('held-b2'), photo('held-b3')];
    const batch = vi.spyOn(aria2Client, 'batchInvoke');
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('200', medias), media })));
    expect(batch).toHaveBeenCalledTimes(2);
    const [adds, reads] = batch.mock.calls.map(([calls]) => calls);
    const dir = path.join(pipeline.downloads, 'alice', '200');
    expect(adds).toEqual(
      medias.map((m, i) => ({
        methodName: 'aria2.addUri',
        params: [[`${pipeline.files.origin}/held/${m.id}.jpg?name=orig`], { dir, out: `alice 200-${i + 1}.jpg` }],
      })),
    );
    const tasks = store().downloadTasks;
    expect(tasks.map((t) => t.media.id)).toEqual(['held-b1', 'held-b2', 'held-b3']);
    expect(reads).toEqual(tasks.map((t) => ({ methodName: 'aria2.tellStatus', params: [t.gid] })));
    expect(new Set(tasks.map((t) => t.gid)).size).toBe(3);
    await eventually('the three requests', () => medias.every((m) => pipeline.files.requests.includes(`/held/${m.id}.jpg`)), {
      timeout: 15000,
      interval: 20,
    });
    pipeline.files.releaseHeld();
    await eventually('the three files', () => tasks.every((_, i) => existsSync(path.join(dir, `alice 200-${i + 1}.jpg`))), {
      timeout: 15000,
      interval: 20,
    });
  });

  it('a batch whose downloads ended before it was stored is read again in one batch, sizes and all', async () => {
    const ids = ['e1', 'e2', 'e3'];
    const medias = ids.map((id) => photo(id));
    const real = aria2Client.tellStatus.bind(aria2Client) as (gids: string[]) => Promise<unknown>;
    const complete = new Set<string>();
    aria2Client.onDownloadComplete.listen((gid) => complete.add(gid));
    // The batch's read-back is answered only once every download has ended.
    const tellStatus = vi.spyOn(aria2Client, 'tellStatus').mockImplementationOnce((async (gids: string[]) => {
      await eventually('the three downloads', () => gids.every((gid) => complete.has(gid)), { timeout: 15000, interval: 20 });
      return real(gids);
    }) as typeof aria2Client.tellStatus);
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('210', medias), media })));
    await eventually(
      'their sizes',
      () => ids.every((id) => taskOf(id)?.status === TaskStatus.Complete && taskOf(id)!.completeSize > 0),
      { timeout: 15000, interval: 20 },
    );
    // Never one read of one gid each.
    expect(tellStatus.mock.calls.every(([gids]) => Array.isArray(gids))).toBe(true);
  });

  it('an empty batch sends nothing; an item without a download link fails the batch before anything is sent', async () => {
    const batch = vi.spyOn(aria2Client, 'batchInvoke');
    await store().batchCreateDownloadTask([]);
    const broken = { ...photo('broken'), url: '' };
    await expect(
      store().batchCreateDownloadTask([photo('fine'), broken].map((media) => ({ post: post('300', [media]), media }))),
    ).rejects.toThrow('媒体没有下载链接');
    expect(batch).not.toHaveBeenCalled();
    expect(store().downloadTasks).toEqual([]);
  });

  it("stores the accepted items of a batch in which aria2 refuses one, then fails with aria2's message", async () => {
    const medias = [photo('kept-1'), photo('refused-1'), photo('kept-2')];
    const adding = store().batchCreateDownloadTask(medias.map((media) => ({ post: post('400', medias), media })));
    await expect(adding).rejects.toThrow(/^Aria2 调用 aria2.addUri 失败：No URI to download\.$/);
    // aria2's fault for the refused entry, in fields.
    await expect(adding).rejects.toMatchObject({ method: 'aria2.addUri', code: 1, aria2Message: 'No URI to download.' });
    expect(store().downloadTasks.map((t) => [t.media.id, t.gid !== ''])).toEqual([
      ['kept-1', true],
      ['kept-2', true],
    ]);
    await eventually('the accepted file', () => existsSync(path.join(pipeline.downloads, 'alice 400-3.jpg')), {
      timeout: 15000,
      interval: 20,
    });
  });

  it('a single add that aria2 refuses fails and stores nothing', async () => {
    const media = photo('refused-2');
    await expect(store().createDownloadTask({ post: post('410', [media]), media })).rejects.toThrow(
      'Aria2 调用 aria2.addUri 失败：No URI to download.',
    );
    expect(store().downloadTasks).toEqual([]);
  });
});

/**
 * Follows the store for the tasks of the given media: counts the states,
 * after the first task was stored, in which none of them is stored and no
 * replacement is under way (the moments the all-done notice could fire).
 */
function watchGaps(mediaIds: string[]) {
  let seen = store().downloadTasks.some((t) => mediaIds.includes(t.media.id!));
  let gaps = 0;
  const unsubscribe = downloadStore.subscribe(({ downloadTasks, replacementsInFlight }) => {
    const stored = downloadTasks.some((t) => mediaIds.includes(t.media.id!));
    seen ||= stored;
    if (seen && !stored && !replacementsInFlight) gaps++;
  });
  return { gaps: () => (unsubscribe(), gaps) };
}

describe('failed downloads', () => {
  it('re-adds a failing download five times with new gids, then stores the error and reports it once', async () => {
    const media = photo('missing-six');
    const gids = new Set<string>();
    const unsubscribe = downloadStore.subscribe(({ downloadTasks }) =>
      downloadTasks.filter((t) => t.media.id === 'missing-six').forEach((t) => gids.add(t.gid)),
    );
    const watch = watchGaps(['missing-six']);
    await store().createDownloadTask({ post: post('500', [media]), media });
    const final = await eventually(
      'the final failure',
      () => {
        const task = taskOf('missing-six');
        return task?.status === TaskStatus.Error && pipeline.toasts.length > 0 && task;
      },
      { timeout: 15000, interval: 20 },
    );
    unsubscribe();
    // Every re-add counts as under way from the old task's removal on.
    expect(watch.gaps()).toBe(0);
    expect(store().replacementsInFlight).toBe(0);
    // Further notifications of the same failure change nothing.
    await Promise.all([store().syncDownloadTaskStatus(final.gid), store().syncDownloadTaskStatus(final.gid)]);

    const retries = logLines.filter(
      (l) => l.category === 'DL' && l.level === 'WARN' && String(l.message).startsWith('Task download failed'),
    );
    expect(retries.map((l) => l.message)).toEqual(
      [5, 4, 3, 2, 1].map((n) => `Task download failed, retry it. RetryCountRemains: ${n}`),
    );
    expect(gids.size).toBe(6);
    expect(store().downloadTasks.filter((t) => t.media.id === 'missing-six')).toHaveLength(1);
    expect(final).toMatchObject({ ariaRetryCountRemains: 0, fileName: 'alice 500-1.jpg', error: 'Resource not found' });
    const text = `alice 500-1.jpg\n${final.error}`;
    expect(pipeline.toasts).toEqual([{ message: '任务下载失败', description: text }]);
    expect(pipeline.host.notifications).toEqual([{ title: '任务下载失败', body: text }]);
    expect(messages('DL', 'ERROR')).toContain('Task download failed');
  });

  it('handles a failure whose notification came before its task was stored', async () => {
    const media = photo('missing-early');
    const real = aria2Client.tellStatus.bind(aria2Client) as (gid: string) => Promise<unknown>;
    const failed = new Set<string>();
    aria2Client.onDownloadError.listen((gid) => failed.add(gid));
    // The first read-back is answered only once the error notification has passed.
    vi.spyOn(aria2Client, 'tellStatus').mockImplementationOnce((async (gid: string) => {
      await eventually('the error notification', () => failed.has(gid), { timeout: 15000, interval: 20 });
      return real(gid);
    }) as typeof aria2Client.tellStatus);
    await store().createDownloadTask({ post: post('510', [media]), media });
    await eventually('the final failure', () => pipeline.toasts.length > 0, { timeout: 15000, interval: 20 });
    expect(pipeline.toasts).toEqual([{ message: '任务下载失败', description: 'alice 510-1.jpg\nResource not found' }]);
    expect(taskOf('missing-early')).toMatchObject({ status: TaskStatus.Error, ariaRetryCountRemains: 0 });
  });

  it('a notification for a gid that is not stored changes nothing', async () => {
    const tellStatus = vi.spyOn(aria2Client, 'tellStatus');
    const tasks = store().downloadTasks;
    await store().syncDownloadTaskStatus('0123456789abcdef');
    expect(tellStatus).not.toHaveBeenCalled();
    expect(store().downloadTasks).toBe(tasks);
  });
});

describe('how many downloads aria2c holds', () => {
  const { limit } = aria2Holding;
  afterEach(async () => {
    aria2Holding.limit = limit;
    pipeline.files.releaseHeld();
    await store().batchRemoveDownloadTasks(store().downloadTasks.map((task) => task.gid));
    await eventually('aria2c to hold nothing', async () => (await heldByAria2()) === 0, { timeout: 15000, interval: 20 });
  });

  // aria2c's own count of what it holds, running or waiting but not paused,
  // asked over HTTP beside the client so that its log stays as it is.
  async function aria2Lists() {
    const token = aria2Client.rpcToken;
    const body = {
      jsonrpc: '2.0',
      id: 'held',
      method: 'system.multicall',
      params: [
        [
          { methodName: 'aria2.tellActive', params: [token, ['status']] },
          { methodName: 'aria2.tellWaiting', params: [token, 0, 100000, ['status']] },
        ],
      ],
    };
    const reply = await fetch(`http://127.0.0.1:${aria2Client.rpcPort}/jsonrpc`, { method: 'POST', body: JSON.stringify(body) });
    const [[active], [waiting]] = ((await reply.json()) as { result: [{ status: string }[]][] }).result;
    return { active, waiting };
  }
  async function heldByAria2() {
    const { active, waiting } = await aria2Lists();
    return active.length + waiting.filter(({ status }) => status !== TaskStatus.Paused).length;
  }
  // The most aria2c held while it ran.
  function watchHeld() {
    let most = 0;
    let on = true;
    const watching = (async () => {
      while (on) {
        most = Math.max(most, await heldByAria2());
        await sleep(5);
      }
    })();
    return async () => {
      on = false;
      await watching;
      return most;
    };
  }
  // The lines of the waits for room logged from the given line on.
  const waitLines = (from: number) => logLines.slice(from).filter((l) => String(l.message).startsWith('Wait for room in aria2c'));
  const pageOf = (postId: string, names: string[]) => {
    const medias = names.map((name) => photo(name));
    return medias.map((media) => ({ post: post(postId, medias), media }));
  };
  const listedIds = () => store().downloadTasks.map((task) => task.media.id);

  it('a batch waits while aria2c holds the limit, running or waiting, and goes once there is room', async () => {
    aria2Holding.limit = 4;
    const held: number[] = [];
    const stat = async () => {
      const { numActive, numWaiting } = await aria2Client.invoke<Record<string, string>>('aria2.getGlobalStat');
      return Number(numActive) + Number(numWaiting);
    };
    // Four pages of three, handed over one after the other as a crawl does.
    for (const page of [0, 1, 2, 3]) {
      const medias = [1, 2, 3].map((i) => photo(`slow-l${page}${i}`));
      await store().batchCreateDownloadTask(medias.map((media) => ({ post: post(`74${page}`, medias), media })));
      held.push(await stat());
    }
    // A batch goes in parts of the room left.
    expect(Math.max(...held)).toBeLessThanOrEqual(4);
    expect(store().downloadTasks).toHaveLength(12);
    await eventually('every download', () => store().downloadTasks.every((t) => t.status === TaskStatus.Complete), {
      timeout: 30_000,
      interval: 20,
    });
  });

  it('downloads the user paused hold nothing up, though aria2c told of none of the waiting ones', async () => {
    await store().batchCreateDownloadTask(
      pageOf(
        '750',
        [1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => `held-p${i}`),
      ),
    );
    await eventually('five running', async () => (await aria2Lists()).active.length === 5, { timeout: 15000, interval: 20 });
    await store().pauseAllDownloadTask();
    await eventually('all paused', async () => (await heldByAria2()) === 0, { timeout: 15000, interval: 20 });
    await eventually(
      'the notices of the five',
      () => store().downloadTasks.filter((t) => t.status === TaskStatus.Paused).length === 5,
      {
        timeout: 15000,
        interval: 20,
      },
    );
    // The list still takes the four that waited for held: aria2c sent no notice of their pause.
    expect(store().downloadTasks.filter((task) => task.status === TaskStatus.Waiting)).toHaveLength(4);
    aria2Holding.limit = 4;
    const adding = store().batchCreateDownloadTask(pageOf('751', ['after-pause']));
    await eventually('the next batch', () => listedIds().includes('after-pause'), { timeout: 3000, interval: 20 });
    await adding;
  });

  it('a batch re-download goes in parts of the room left, each once there is room', async () => {
    const names = ['slow-r1', 'slow-r2', 'slow-r3', 'slow-r4', 'slow-r5', 'slow-r6'];
    await store().batchCreateDownloadTask(pageOf('760', names));
    await eventually('every download', () => store().downloadTasks.every((t) => t.status === TaskStatus.Complete), {
      timeout: 30_000,
      interval: 20,
    });
    const old = store().downloadTasks.map((task) => task.gid);
    aria2Holding.limit = 3;
    const lines = logLines.length;
    const most = watchHeld();
    await store().batchRedownloadTask(old);
    expect(await most()).toBeLessThanOrEqual(3);
    expect(listedIds()).toEqual(names);
    expect(store().downloadTasks.some((task) => old.includes(task.gid))).toBe(false);
    await eventually('every download', () => store().downloadTasks.every((t) => t.status === TaskStatus.Complete), {
      timeout: 30_000,
      interval: 20,
    });
    // Each wait logs one line as it starts and one as it ends.
    const waits = waitLines(lines);
    expect(waits.length).toBeGreaterThan(0);
    expect(waits.map((l) => l.message)).toEqual(
      waits.map((_, i) => (i % 2 ? 'Wait for room in aria2c ended' : 'Wait for room in aria2c')),
    );
    expect(waits[0].args).toEqual([{ held: 3, limit: 3 }]);
  });

  it('the rows of a batch re-download stay listed while it waits for room', async () => {
    await store().batchCreateDownloadTask(pageOf('765', ['again-1', 'again-2']));
    await eventually('both downloads', () => store().downloadTasks.every((t) => t.status === TaskStatus.Complete), {
      timeout: 15000,
      interval: 20,
    });
    const old = store().downloadTasks.map((task) => task.gid);
    aria2Holding.limit = 1;
    await store().createDownloadTask({ post: post('766', [photo('held-a1')]), media: photo('held-a1') });
    const redone = store().batchRedownloadTask(old);
    await sleep(500);
    expect(store().downloadTasks.map((task) => task.gid)).toEqual([...old, taskOf('held-a1')!.gid]);
    pipeline.files.releaseHeld();
    await redone;
    expect(listedIds()).toEqual(['held-a1', 'again-1', 'again-2']);
    expect(store().downloadTasks.some((task) => old.includes(task.gid))).toBe(false);
  });

  it('a wait asks aria2c nothing while nothing changes in it, and logs one line as it starts and one as it ends', async () => {
    aria2Holding.limit = 1;
    await store().createDownloadTask({ post: post('770', [photo('held-q1')]), media: photo('held-q1') });
    const lines = logLines.length;
    const adding = store().batchCreateDownloadTask(pageOf('771', ['quiet']));
    await sleep(1500);
    // One count as the wait began (the download's own notice is read back besides).
    const counts = logLines
      .slice(lines)
      .filter((l) => l.category === 'ARIA' && /^(Call|Return) aria2\.(getGlobalStat|tellWaiting) /.test(String(l.message)));
    expect(counts.map((l) => String(l.message).split(' ')[0])).toEqual(['Call', 'Return']);
    expect(listedIds()).toEqual(['held-q1']);
    pipeline.files.releaseHeld();
    await adding;
    expect(listedIds()).toEqual(['held-q1', 'quiet']);
    const waited = waitLines(lines);
    expect(waited.map((l) => [l.level, l.message])).toEqual([
      ['INFO', 'Wait for room in aria2c'],
      ['INFO', 'Wait for room in aria2c ended'],
    ]);
    expect(waited[1].args).toEqual([{ waitedMs: expect.any(Number), count: 1 }]);
  });

  it('a crawl page and a batch re-download made together never pass on the same room', async () => {
    await store().batchCreateDownloadTask(pageOf('780', ['slow-c1', 'slow-c2']));
    await eventually('both downloads', () => store().downloadTasks.every((t) => t.status === TaskStatus.Complete), {
      timeout: 30_000,
      interval: 20,
    });
    aria2Holding.limit = 3;
    const most = watchHeld();
    await Promise.all([
      store().batchRedownloadTask(store().downloadTasks.map((task) => task.gid)),
      store().batchCreateDownloadTask(pageOf('781', ['slow-c3', 'slow-c4'])),
    ]);
    expect(await most()).toBeLessThanOrEqual(3);
    expect([...listedIds()].sort()).toEqual(['slow-c1', 'slow-c2', 'slow-c3', 'slow-c4']);
  });

  it('the re-add after a failure waits for room, its row listed meanwhile', async () => {
    aria2Holding.limit = 1;
    await store().createDownloadTask({ post: post('790', [photo('held-f1')]), media: photo('held-f1') });
    // A single add of the user's own goes in at once, full or not.
    const lines = logLines.length;
    await store().createDownloadTask({ post: post('791', [photo('missing-f2')]), media: photo('missing-f2') });
    const failed = taskOf('missing-f2')!;
    await eventually('the failure', () => store().handledFailures.has(failed.gid), { timeout: 15000, interval: 5 });
    await sleep(500);
    expect(taskOf('missing-f2')!.gid).toBe(failed.gid);
    expect(store().replacementsInFlight).toBe(1);
    expect(waitLines(lines).map((l) => l.message)).toEqual(['Wait for room in aria2c']);
    pipeline.files.releaseHeld();
    // Then it and the further re-adds find room at once, until the last failure is reported.
    await eventually('the final failure', () => pipeline.toasts.length === 1, { timeout: 15000, interval: 20 });
    expect(taskOf('missing-f2')!.status).toBe(TaskStatus.Error);
  });
});

describe('a download folder that takes no files', () => {
  const asRoot = process.getuid?.() === 0;
  // Root writes into any folder whatever its mode: an immutable one refuses even root.
  const makeReadOnly = (dir: string) => {
    mkdirSync(dir, { recursive: true });
    if (asRoot) execFileSync('chattr', ['+i', dir]);
    else chmodSync(dir, 0o555);
  };
  const undo = (dir: string) => {
    if (asRoot && existsSync(dir) && statSync(dir).isDirectory()) execFileSync('chattr', ['-i', dir]);
  };
  const saveDirBase = () => settingsStore.getState().download.saveDirBase;
  let base: string;
  beforeEach(() => (base = saveDirBase()));
  afterEach(() => setTemplates({ saveDirBase: base }));

  it.each([
    [
      'a file stands in its place',
      (dir: string) => writeFileSync(dir, 'not a folder'),
      (dir: string) => `下载目录被同名文件占用：${dir}`,
    ],
    [
      'it is read-only',
      makeReadOnly,
      (dir: string) => `下载目录无法写入：${dir}（${asRoot ? 'Operation not permitted' : 'Permission denied'}）`,
    ],
    [
      'its parent is read-only',
      (dir: string) => makeReadOnly(path.dirname(dir)),
      (dir: string) => `无法创建下载目录：${dir}（${asRoot ? 'Operation not permitted' : 'Permission denied'}）`,
    ],
  ])('when %s: no re-add, the rows and one notice for the burst name the folder and the cause', async (_what, spoil, cause) => {
    const dir = path.join(pipeline.home, `spoilt-${store().downloadTasks.length}-${Date.now()}`, 'photos');
    mkdirSync(path.dirname(dir));
    spoil(dir);
    try {
      setTemplates({ saveDirBase: dir });
      const from = logLines.length;
      const medias = ['f1', 'f2', 'f3', 'f4', 'f5'].map((name) => photo(name));
      await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('730', medias), media })));
      const gids = store().downloadTasks.map((task) => task.gid);
      // Failed, and handled: its error read back.
      await eventually(
        'every download to fail',
        () => store().downloadTasks.every((t) => t.status === TaskStatus.Error && t.error),
        {
          timeout: 15000,
          interval: 20,
        },
      );
      // The same gids: nothing re-added.
      expect(store().downloadTasks.map((task) => task.gid)).toEqual(gids);
      expect(logLines.slice(from).filter((l) => String(l.message).startsWith('Task download failed, retry it'))).toEqual([]);
      const error = `${cause(dir)}，请检查该目录后重新下载（Download aborted.）`;
      expect(store().downloadTasks.map((task) => task.error)).toEqual(medias.map(() => error));
      await eventually('the notice', () => pipeline.host.notifications.length > 0, { timeout: 15000, interval: 20 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      expect(pipeline.toasts).toEqual([{ message: '任务下载失败', description: expect.stringMatching(/^alice 730-\d\.jpg\n/) }]);
      expect(pipeline.toasts[0].description).toMatch(new RegExp(`\\n${escape(error)}\\n其他同样失败的任务见“错误”标签页$`));
      expect(pipeline.host.notifications).toEqual([{ title: '任务下载失败', body: pipeline.toasts[0].description }]);
      // A later read of a failed one keeps the cause.
      await store().syncDownloadTaskStatuses(gids);
      expect(store().downloadTasks.map((task) => task.error)).toEqual(medias.map(() => error));
    } finally {
      undo(dir);
      undo(path.dirname(dir));
    }
  });

  it('a read of the failure made while its folder is checked leaves the cause on the row', async () => {
    const dir = path.join(pipeline.home, `raced-${Date.now()}`, 'photos');
    mkdirSync(path.dirname(dir));
    writeFileSync(dir, 'not a folder');
    // The folder check waits, after aria2c failed the download, until the
    // poller's read of the failure is stored.
    let checking = false;
    let endCheck!: () => void;
    const checkMayEnd = new Promise<void>((resolve) => (endCheck = resolve));
    pipeline.host.override('fs_exists', async (args, normal) => {
      if (args.path !== dir) return normal(args);
      checking = true;
      await checkMayEnd;
      return normal(args);
    });
    try {
      setTemplates({ saveDirBase: dir });
      const media = photo('raced-1');
      await store().createDownloadTask({ post: post('741', [media]), media });
      await eventually('the folder check', () => checking, { timeout: 15000, interval: 5 });
      const { gid } = taskOf('raced-1')!;
      await storeStatuses(new Map([[gid, await aria2Client.tellStatus(gid)]]), Date.now());
      endCheck();
      await eventually('the failure', () => pipeline.toasts.length === 1, { timeout: 15000, interval: 20 });
      expect(taskOf('raced-1')!.error).toBe(`下载目录被同名文件占用：${dir}，请检查该目录后重新下载（Download aborted.）`);
    } finally {
      pipeline.host.override('fs_exists', null);
    }
  });

  it('a folder that has gone missing is made again', async () => {
    const dir = path.join(pipeline.home, `gone-${Date.now()}`);
    setTemplates({ saveDirBase: dir });
    const media = photo('gone-1');
    await store().createDownloadTask({ post: post('731', [media]), media });
    await eventually('the file', () => taskOf('gone-1')?.status === TaskStatus.Complete, { timeout: 15000, interval: 20 });
    expect(existsSync(path.join(dir, 'alice 731-1.jpg'))).toBe(true);
    expect(pipeline.toasts).toEqual([]);
  });
});

describe('when aria2c ends', () => {
  it('adds the unfinished downloads to the new aria2c, which resumes them to the right bytes', async () => {
    const medias = ['slow-r1', 'slow-r2', 'slow-r3', 'slow-rp'].map((name) => photo(name));
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('700', medias), media })));
    const done = photo('quick-done');
    await store().createDownloadTask({ post: post('701', [done]), media: done });
    await eventually('the quick one', () => taskOf('quick-done')?.status === TaskStatus.Complete, { timeout: 15000, interval: 20 });
    await store().pauseDownloadTask(taskOf('slow-rp')!.gid);
    const old = new Map(store().downloadTasks.map((t) => [t.media.id, t.gid]));
    store().setAutoSyncTaskIds([old.get('slow-r1')!, old.get('slow-r2')!]);
    // Each running one has some bytes and its control file.
    await eventually(
      'bytes of every download',
      async () => {
        const statuses = await aria2Client.tellStatus(['slow-r1', 'slow-r2', 'slow-r3'].map((id) => old.get(id)!));
        return [...statuses.values()].every((s) => Number(s.completedLength) > 0);
      },
      { timeout: 15000, interval: 20 },
    );
    await eventually('the pause', () => taskOf('slow-rp')?.status === TaskStatus.Paused, { timeout: 15000, interval: 20 });
    const [pid] = pipeline.host.childPids();
    process.kill(pid, 'SIGKILL');

    await eventually(
      'the new gids',
      () => store().downloadTasks.every((t) => t.gid !== old.get(t.media.id!) || t.media.id === 'quick-done'),
      { timeout: 15000, interval: 20 },
    );
    expect(store().downloadTasks.map((t) => t.media.id)).toEqual(['slow-r1', 'slow-r2', 'slow-r3', 'slow-rp', 'quick-done']);
    expect(taskOf('quick-done')!.gid).toBe(old.get('quick-done'));
    expect(store().autoSyncTaskIds).toEqual([taskOf('slow-r1')!.gid, taskOf('slow-r2')!.gid]);
    expect((await aria2Client.tellStatus(taskOf('slow-rp')!.gid)).status).toBe(TaskStatus.Paused);
    await store().unpauseDownloadTask(taskOf('slow-rp')!.gid);
    await eventually('every download', () => store().downloadTasks.every((t) => t.status === TaskStatus.Complete), {
      timeout: 30_000,
      interval: 20,
    });
    for (const name of ['slow-r1', 'slow-r2', 'slow-r3', 'slow-rp']) {
      expect(readFileSync(path.join(pipeline.downloads, taskOf(name)!.fileName))).toEqual(
        pipeline.files.slowContent(`${name}.jpg`),
      );
      expect(existsSync(path.join(pipeline.downloads, `${taskOf(name)!.fileName}.aria2`))).toBe(false);
    }
    expect(messages('DL', 'WARN')).toContain('Re-add unfinished tasks after restart');
  });
});

describe('adds while aria2c restarts', () => {
  // Every gid the running aria2c has, stopped ones included, less those removed.
  const aria2Gids = async () => {
    type Entry = { gid: string; status: string };
    const keys = ['gid', 'status'];
    const lists = await Promise.all([
      aria2Client.invoke<Entry[]>('aria2.tellActive', keys),
      aria2Client.invoke<Entry[]>('aria2.tellWaiting', 0, 1000, keys),
      aria2Client.invoke<Entry[]>('aria2.tellStopped', 0, 1000, keys),
    ]);
    const gids = lists.flat().filter(({ status }) => status !== TaskStatus.Removed);
    return gids.map(({ gid }) => gid).sort();
  };
  const listedGids = () =>
    store()
      .downloadTasks.map((task) => task.gid)
      .sort();
  const listedNames = () =>
    store()
      .downloadTasks.map((task) => task.media.id)
      .sort();
  // The files aria2c wrote, its control files and second copies included.
  const filesOf = (...postIds: string[]) =>
    readdirSync(pipeline.downloads)
      .filter((name) => postIds.some((id) => name.startsWith(`alice ${id}-`)))
      .sort();
  // Each listed download ends, aria2c holds those alone, and each file is whole and there once.
  async function expectListedOnly(...postIds: string[]) {
    await eventually('every download', () => store().downloadTasks.every((t) => t.status === TaskStatus.Complete), {
      timeout: 30_000,
      interval: 20,
    });
    await eventually('aria2c to hold the listed downloads', async () => (await aria2Gids()).join() === listedGids().join(), {
      timeout: 15000,
      interval: 20,
    });
    expect(filesOf(...postIds)).toEqual(
      store()
        .downloadTasks.map((task) => task.fileName)
        .sort(),
    );
    for (const task of store().downloadTasks)
      expect(readFileSync(path.join(pipeline.downloads, task.fileName))).toEqual(
        pipeline.files.slowContent(`${task.media.id}.jpg`),
      );
  }
  const addSlow = async (postId: string, names: string[]) => {
    const medias = names.map((name) => photo(name));
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post(postId, medias), media })));
    return names.map((name) => taskOf(name)!.gid);
  };

  afterEach(() => pipeline.host.setSideProgram(null));

  it('each add held for the new aria2c is made once and listed, re-downloads included', async () => {
    const [kept, redoneOne, ...redone] = await addSlow('710', ['slow-h1', 'slow-h2', 'slow-h3', 'slow-h7']);
    // The new aria2c takes a moment to start: every add below waits for it.
    pipeline.host.setSideProgram(['sh', '-c', 'sleep 0.3; exec /usr/bin/aria2c "$@"', 'sh']);
    const single = photo('slow-h4');
    const batch = ['slow-h5', 'slow-h6'].map((name) => photo(name));
    const adds: Promise<void>[] = [];
    const readyWhenAdded: boolean[] = [];
    const stop = aria2Client.onExit.listen(() => {
      stop();
      readyWhenAdded.push(aria2Client.ready);
      adds.push(
        store().createDownloadTask({ post: post('711', [single]), media: single }),
        store().batchCreateDownloadTask(batch.map((media) => ({ post: post('712', batch), media }))),
        store().batchRedownloadTask(redone),
        store().redownloadTask(redoneOne),
      );
    });
    process.kill(pipeline.host.childPids()[0], 'SIGKILL');
    await eventually('the adds', () => adds.length === 4, { timeout: 15000, interval: 20 });
    await Promise.all(adds);
    expect(readyWhenAdded).toEqual([false]);
    expect(listedNames()).toEqual(['slow-h1', 'slow-h2', 'slow-h3', 'slow-h4', 'slow-h5', 'slow-h6', 'slow-h7']);
    expect(listedGids()).not.toContain(kept);
    await expectListedOnly('710', '711', '712');
  });

  it('a task re-downloaded while the restart re-adds it leaves no download of its old task running', async () => {
    const gids = await addSlow('720', ['slow-w1', 'slow-w2']);
    let redone: Promise<void> | undefined;
    // The store's own listener has sent the re-add batch by now; its answer is not in yet.
    const stop = aria2Client.onRestart.listen(() => {
      stop();
      redone = store().batchRedownloadTask(gids);
    });
    process.kill(pipeline.host.childPids()[0], 'SIGKILL');
    await eventually('the re-download', () => redone !== undefined, { timeout: 15000, interval: 20 });
    await redone;
    expect(listedNames()).toEqual(['slow-w1', 'slow-w2']);
    await expectListedOnly('720');
  });
});

describe('newer data wins', () => {
  const stored = (gid: string, updatedAt: number, completeSize = 0): DownloadTask => ({
    gid,
    status: TaskStatus.Active,
    completeSize,
    totalSize: 100,
    fileName: `${gid}.jpg`,
    media: photo(gid),
    post: post(gid, [photo(gid)]),
    error: '',
    dir: '/tmp',
    updatedAt,
    downloadUrl: '',
    ariaRetryCountRemains: 5,
  });

  it('updateDownloadTask keeps a stored task that is newer than the given time', () => {
    downloadStore.setState({ downloadTasks: [stored('a', 1000), stored('b', 1000)] });
    store().updateDownloadTask(stored('a', 900, 1), 999);
    expect(taskOf('a')!.completeSize).toBe(0);
    store().updateDownloadTask(stored('a', 900, 2), 1000);
    expect(store().downloadTasks.map((t) => [t.gid, t.completeSize])).toEqual([
      ['a', 2],
      ['b', 0],
    ]);
    store().updateDownloadTask(stored('zz', 5000, 3));
    expect(store().downloadTasks).toHaveLength(2);
  });

  it('batchUpdateDownloadTasks takes equal or newer data, keeps order and length and ignores unknown gids', () => {
    downloadStore.setState({ downloadTasks: [stored('a', 1000), stored('b', 1000), stored('c', 1000)] });
    const before = store().downloadTasks;
    // Of two given tasks with one gid the later wins, here the one whose time
    // equals the stored one's; b's time is equal too.
    store().batchUpdateDownloadTasks([
      stored('c', 1001, 4),
      stored('a', 999, 1),
      stored('x', 2000, 9),
      stored('b', 1000, 5),
      stored('c', 1000, 3),
    ]);
    expect(store().downloadTasks).not.toBe(before);
    expect(store().downloadTasks.map((t) => [t.gid, t.completeSize])).toEqual([
      ['a', 0],
      ['b', 5],
      ['c', 3],
    ]);
  });

  it('batchUpdateDownloadTasks leaves the list object alone when nothing in it is newer', () => {
    downloadStore.setState({ downloadTasks: [stored('a', 1000), stored('b', 1000)] });
    const before = store().downloadTasks;
    store().batchUpdateDownloadTasks([]);
    store().batchUpdateDownloadTasks([stored('x', 2000, 9), stored('a', 999, 1), ...before]);
    expect(store().downloadTasks).toBe(before);
  });

  it('newer data that changes nothing but the time keeps the stored record, whose time moves on', () => {
    downloadStore.setState({ downloadTasks: [stored('a', 1000), stored('b', 1000)] });
    const before = store().downloadTasks;
    const [a, b] = before;
    store().batchUpdateDownloadTasks([{ ...a, updatedAt: 2000 }]);
    store().updateDownloadTask({ ...b, updatedAt: 3000 }, 3000);
    expect(store().downloadTasks).toBe(before);
    expect([taskOf('a'), taskOf('b')]).toEqual([a, b]);
    expect([a.updatedAt, b.updatedAt]).toEqual([2000, 3000]);
    // Data older than the moved time loses.
    store().updateDownloadTask({ ...a, completeSize: 7, updatedAt: 1500 }, 1500);
    store().batchUpdateDownloadTasks([{ ...b, completeSize: 7, updatedAt: 2500 }]);
    expect(store().downloadTasks).toBe(before);
  });

  it('a read-back taken before newer data was stored is discarded', async () => {
    const media = photo('slow-newer');
    await store().createDownloadTask({ post: post('600', [media]), media });
    const gid = taskOf('slow-newer')!.gid;
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const real = aria2Client.tellStatus.bind(aria2Client) as (gid: string) => Promise<unknown>;
    vi.spyOn(aria2Client, 'tellStatus').mockImplementation((async (asked: string) => {
      const status = await real(asked);
      await gate;
      return status;
    }) as typeof aria2Client.tellStatus);
    const sync = store().syncDownloadTaskStatus(gid);
    const newer = { ...taskOf('slow-newer')!, completeSize: 12345, updatedAt: Date.now() + 60_000 };
    store().updateDownloadTask(newer, newer.updatedAt);
    release();
    await sync;
    expect(taskOf('slow-newer')).toBe(newer);
    await store().removeDownloadTask(gid);
  });
});

describe('pause, resume, remove and re-download', () => {
  it('pauses and resumes through aria2; the new states arrive by notification', async () => {
    const media = photo('slow-pause');
    await store().createDownloadTask({ post: post('700', [media]), media });
    const { gid } = taskOf('slow-pause')!;
    await eventually('the start', () => taskOf('slow-pause')?.status === TaskStatus.Active, { timeout: 15000, interval: 20 });
    const before = store().downloadTasks;
    await expect(store().pauseDownloadTask(gid)).resolves.toBe(gid);
    expect(store().downloadTasks).toBe(before);
    await eventually('the pause', () => taskOf('slow-pause')?.status === TaskStatus.Paused, { timeout: 15000, interval: 20 });
    await expect(store().unpauseDownloadTask(gid)).resolves.toBe(gid);
    await eventually('the resumption', () => taskOf('slow-pause')?.status === TaskStatus.Active, { timeout: 15000, interval: 20 });
    await expect(store().pauseAllDownloadTask()).resolves.toBe('OK');
    await eventually('the pause of all', () => taskOf('slow-pause')?.status === TaskStatus.Paused, {
      timeout: 15000,
      interval: 20,
    });
    await expect(store().unpauseAllDownloadTask()).resolves.toBe('OK');
    const done = await eventually(
      'the completion',
      () => taskOf('slow-pause')?.status === TaskStatus.Complete && taskOf('slow-pause'),
      { timeout: 30_000, interval: 20 },
    );
    expect(done.totalSize).toBe(slowFileSize);
    expect(statSync(path.join(pipeline.downloads, 'alice 700-1.jpg')).size).toBe(slowFileSize);
  });

  it('removeDownloadTask drops the task and its gid at once, even when aria2 refuses the removal', async () => {
    const media = photo('slow-remove');
    await store().createDownloadTask({ post: post('800', [media]), media });
    const { gid } = taskOf('slow-remove')!;
    const ghost = { ...taskOf('slow-remove')!, gid: 'ffffffffffffffff' };
    downloadStore.setState({ downloadTasks: [...store().downloadTasks, ghost], autoSyncTaskIds: [gid, ghost.gid] });
    void store().removeDownloadTask(ghost.gid);
    void store().removeDownloadTask(gid);
    expect(store().downloadTasks).toEqual([]);
    expect(store().autoSyncTaskIds).toEqual([]);
    const warning = await eventually(
      'the warning',
      () => logLines.find((l) => l.message === 'Remove aria2 task failed' && (l.args[0] as { gid: string }).gid === ghost.gid),
      { timeout: 15000, interval: 20 },
    );
    expect(warning.args[0]).toEqual({
      gid: ghost.gid,
      err: expect.objectContaining({ message: expect.stringContaining('Aria2 调用 aria2.remove 失败：') }),
    });
    await eventually('the removal', async () => (await aria2Client.tellStatus(gid)).status === 'removed', {
      timeout: 15000,
      interval: 20,
    });
  });

  it('batchRemoveDownloadTasks drops every task of the list at once and removes them in aria2', async () => {
    const medias = [photo('slow-r1'), photo('slow-r2'), photo('slow-r3')];
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('810', medias), media })));
    const gids = store().downloadTasks.map((t) => t.gid);
    void store().batchRemoveDownloadTasks(gids.slice(0, 2));
    expect(store().downloadTasks.map((t) => t.gid)).toEqual([gids[2]]);
    const statuses = await eventually(
      'the removals',
      async () => {
        const map = await aria2Client.tellStatus(gids.slice(0, 2));
        return [...map.values()].every((s) => s.status === 'removed');
      },
      { timeout: 15000, interval: 20 },
    );
    expect(statuses).toBe(true);
  });

  it('redownloadTask renders with the current templates and allows five re-adds again', async () => {
    const media = photo('again');
    await store().createDownloadTask({ post: post('900', [media]), media });
    const old = taskOf('again')!;
    downloadStore.setState({ downloadTasks: [{ ...old, ariaRetryCountRemains: 2 }] });
    setTemplates({ fileNameTemplate: 'again %MEDIA_ID%%EXT%', dirTemplate: 'second' });
    const watch = watchGaps(['again']);
    await store().redownloadTask(old.gid);
    expect(watch.gaps()).toBe(0);
    const fresh = taskOf('again')!;
    expect(store().downloadTasks).toHaveLength(1);
    expect(fresh).toMatchObject({
      fileName: 'again again.jpg',
      dir: path.join(pipeline.downloads, 'second'),
      ariaRetryCountRemains: 5,
    });
    expect(fresh.gid).not.toBe(old.gid);
    await eventually('the new file', () => existsSync(path.join(pipeline.downloads, 'second', 'again again.jpg')), {
      timeout: 15000,
      interval: 20,
    });
    await expect(store().redownloadTask('0000000000000000')).rejects.toThrow('找不到旧的下载任务');
  });

  it('batchRedownloadTask re-creates the stored tasks of the list and fails when none is stored', async () => {
    const medias = [photo('re1'), photo('re2')];
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('910', medias), media })));
    const old = store().downloadTasks.map((t) => t.gid);
    const watch = watchGaps(['re1', 're2']);
    await store().batchRedownloadTask([old[1], '0000000000000000', old[0]]);
    expect(watch.gaps()).toBe(0);
    const fresh = store().downloadTasks;
    expect(fresh.map((t) => t.media.id)).toEqual(['re2', 're1']);
    expect(fresh.some((t) => old.includes(t.gid))).toBe(false);
    await expect(store().batchRedownloadTask(['0000000000000000'])).rejects.toThrow('找不到旧的下载任务');
    expect(store().replacementsInFlight).toBe(0);
  });

  it('prepares a video and a GIF from their variants', async () => {
    const medias = [video('clip'), gif('loop')];
    await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('920', medias), media })));
    expect(store().downloadTasks.map((t) => [t.media.type, t.fileName])).toEqual([
      [MediaType.Video, 'alice 920-1.mp4'],
      [MediaType.Gif, 'alice 920-2.mp4'],
    ]);
  });
});
