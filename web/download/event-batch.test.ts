import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventBatchDelay, gatherEvents } from './event-batch';

describe('gatherEvents', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('hands each gid once, a moment after the first event, and keeps one flush at a time', async () => {
    const batches: string[][] = [];
    let finish = () => {};
    const flush = vi.fn(async (gids: string[]) => {
      batches.push(gids);
      await new Promise<void>((resolve) => (finish = resolve));
    });
    const listen = gatherEvents(flush);
    for (const gid of ['a', 'b', 'a', 'c']) listen(gid);
    await vi.advanceTimersByTimeAsync(eventBatchDelay - 1);
    expect(batches).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches).toEqual([['a', 'b', 'c']]);

    // Events during a flush wait for its end, then make the next batch.
    listen('d');
    listen('a');
    await vi.advanceTimersByTimeAsync(eventBatchDelay * 3);
    expect(batches).toHaveLength(1);
    finish();
    await vi.advanceTimersByTimeAsync(eventBatchDelay);
    expect(batches).toEqual([
      ['a', 'b', 'c'],
      ['d', 'a'],
    ]);
    finish();
    await vi.advanceTimersByTimeAsync(eventBatchDelay * 3);
    expect(flush).toHaveBeenCalledTimes(2);
  });

  it('goes on with the next batch after a flush failed', async () => {
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => void rejections.push(reason);
    process.on('unhandledRejection', onRejection);
    const batches: string[][] = [];
    const listen = gatherEvents(async (gids) => {
      batches.push(gids);
      if (gids.includes('bad')) throw new Error('aria2c refused');
    });
    listen('bad');
    await vi.advanceTimersByTimeAsync(eventBatchDelay);
    listen('good');
    await vi.advanceTimersByTimeAsync(eventBatchDelay);
    await vi.waitFor(() => expect(rejections).toHaveLength(1));
    process.off('unhandledRejection', onRejection);
    expect(batches).toEqual([['bad'], ['good']]);
  });
});
