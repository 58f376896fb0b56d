import { setFlagsFromString, getHeapStatistics } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { MediaType } from '../x-api';
import type { Aria2Status } from './aria2-client';
import { knowPath, toDownloadTask } from './aria2-status';
import { noteFailureCause } from './failure-causes';
import { TaskStatus, type DownloadTask } from './task';

const path = '/downloads/a.jpg';
const failed = (gid: string): Aria2Status => ({
  gid,
  status: TaskStatus.Error,
  errorCode: '16',
  errorMessage: 'Download aborted.',
  completedLength: '0',
  totalLength: '0',
  files: [{ path }],
  dir: '/downloads',
});
const running = (gid: string): Aria2Status => ({ ...failed(gid), status: TaskStatus.Active, errorCode: '0', errorMessage: '' });

/** A task as the store appends it; its file's path is known, so a read asks the host nothing. */
function appended(gid: string): DownloadTask {
  const task: DownloadTask = {
    gid,
    status: TaskStatus.Waiting,
    completeSize: 0,
    totalSize: 0,
    fileName: 'a.jpg',
    media: { id: 'm', type: MediaType.Photo },
    post: { id: 'p', tags: [], user: {} },
    dir: '/downloads',
    updatedAt: 0,
    downloadUrl: 'https://pbs.invalid/a.jpg',
    ariaRetryCountRemains: 5,
  };
  knowPath(task, path);
  return task;
}

describe('a failure whose cause was found', () => {
  it('keeps its text in every later read of the download, also of a record read before the cause was noted', async () => {
    const first = appended('g1');
    const other = appended('g2');
    // A read of another pass, made before the cause was found, is what the list holds.
    const earlier = await toDownloadTask(failed('g1'), first);
    expect(earlier.error).toBe('Download aborted.');

    noteFailureCause('g1', 'the cause');
    const noted = await toDownloadTask(failed('g1'), first);
    expect(noted.error).toBe('the cause');
    for (const from of [earlier, noted, await toDownloadTask(failed('g1'), earlier)]) {
      expect((await toDownloadTask(failed('g1'), from)).error).toBe('the cause');
    }
    // Only a failed read shows it; another download's reads never do.
    expect((await toDownloadTask(running('g1'), noted)).error).toBe('');
    expect((await toDownloadTask(failed('g2'), other)).error).toBe('Download aborted.');
  });
});

describe('the causes of tasks that are gone', () => {
  it('are not kept', async () => {
    setFlagsFromString('--expose-gc');
    const gc = runInNewContext('gc') as () => void;
    const heap = () => {
      gc();
      gc();
      return getHeapStatistics().used_heap_size;
    };
    const before = heap();
    // Eighty failures, each with a cause of half a megabyte (a flat text of
    // its own on the heap), whose tasks then leave the list.
    let records: DownloadTask[] = [];
    for (let i = 0; i < 80; i++) {
      const gid = `gone-${i}`;
      noteFailureCause(gid, Buffer.alloc(1 << 19, 65 + (i % 26)).toString('latin1'));
      records.push(await toDownloadTask(failed(gid), appended(gid)));
    }
    expect(heap() - before).toBeGreaterThan(30 << 20);
    records = [];
    expect(heap() - before).toBeLessThan(10 << 20);
  });
});
