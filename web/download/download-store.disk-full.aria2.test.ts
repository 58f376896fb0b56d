import { afterAll, beforeAll, expect, it, vi } from 'vitest';

vi.mock('../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../x-api')>()),
  getDownloadUrl: (await import('../testing/download-urls')).rewrittenDownloadUrl,
}));

import { aria2Client } from './aria2-client';
import { downloadStore } from './download-store';
import { TaskStatus } from './task';
import { logLines } from '../testing/log-recorder';
import { photo, post, startPipeline, type Pipeline } from '../testing/pipeline';
import { eventually } from '../../tests/support/wait.mjs';

// aria2c writes into a download folder of 3 MB: in a mount namespace of its
// own, a small tmpfs is mounted over the folder before aria2c starts.
let pipeline: Pipeline;
const store = () => downloadStore.getState();
const unfinished = () =>
  store().downloadTasks.filter((t) => [TaskStatus.Active, TaskStatus.Waiting, TaskStatus.Paused].includes(t.status)).length +
  store().replacementsInFlight;

beforeAll(async () => {
  pipeline = await startPipeline({
    sideProgram: (downloads) => [
      'unshare',
      '--mount',
      '--propagation',
      'private',
      'sh',
      '-c',
      'mkdir -p "$0" && mount -t tmpfs -o size=3m vorlane-full "$0" && exec /usr/bin/aria2c "$@"',
      downloads,
    ],
  });
});

afterAll(() => pipeline.close());

it('a full disk: aria2 gives error code 9; no re-add, one notice naming the cause for the burst', async () => {
  // 5 MB for a 3 MB folder.
  const medias = Array.from({ length: 10 }, (_, i) => photo(`large-${i}`));
  await store().batchCreateDownloadTask(medias.map((media) => ({ post: post('800', medias), media })));
  const gids = store().downloadTasks.map((t) => t.gid);
  await eventually('every download to end', () => store().downloadTasks.length === 10 && unfinished() === 0, {
    timeout: 30_000,
    interval: 20,
  });

  // What aria2 says of such a failure.
  const statuses = [...(await aria2Client.tellStatus(gids)).values()];
  const failed = statuses.filter((s) => s.status === 'error');
  expect(failed.length).toBeGreaterThanOrEqual(3);
  for (const status of failed) {
    expect(status.errorCode).toBe('9');
    expect(status.errorMessage).toMatch(/^Write disk cache flush failure index=\d+$/);
  }
  expect(statuses.filter((s) => s.status === 'complete').length).toBeGreaterThanOrEqual(2);

  // Nothing re-added: the same gids, no retry warning.
  expect(store().downloadTasks.map((t) => t.gid)).toEqual(gids);
  expect(logLines.filter((l) => String(l.message).startsWith('Task download failed, retry it'))).toEqual([]);
  const errors = store().downloadTasks.filter((t) => t.status === TaskStatus.Error);
  expect(errors).toHaveLength(failed.length);
  for (const task of errors)
    expect(task.error).toMatch(/^磁盘空间不足，请清理下载目录所在的磁盘后重新下载（Write disk cache flush failure index=\d+）$/);

  // One toast and one desktop notice for the whole burst.
  await eventually('the notice', () => pipeline.host.notifications.length > 0, { timeout: 15000, interval: 20 });
  expect(pipeline.toasts).toHaveLength(1);
  expect(pipeline.toasts[0].message).toBe('任务下载失败');
  expect(pipeline.toasts[0].description).toMatch(
    /^alice 800-\d+\.jpg\n磁盘空间不足，请清理下载目录所在的磁盘后重新下载（.+）\n其他同样失败的任务见“错误”标签页$/,
  );
  expect(pipeline.host.notifications).toEqual([{ title: '任务下载失败', body: pipeline.toasts[0].description }]);

  // The burst ended with the last download: a later failure is told of again.
  const again = photo('large-again');
  await store().createDownloadTask({ post: post('801', [again]), media: again });
  await eventually('the second notice', () => pipeline.toasts.length === 2, { timeout: 15000, interval: 20 });
  expect(pipeline.toasts[1].description).toMatch(/^alice 801-1\.jpg\n磁盘空间不足/);
  expect(pipeline.host.notifications).toHaveLength(2);
});
