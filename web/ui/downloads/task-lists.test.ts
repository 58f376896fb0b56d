import { describe, expect, it, vi } from 'vitest';
import type { DownloadTask } from '../../download';

let answerConfirm!: (yes: boolean) => void;
const confirm = vi.fn(() => new Promise<boolean>((resolve) => (answerConfirm = resolve)));
vi.mock('../../services', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../services')>();
  return { ...actual, nativeDialog: { ...actual.nativeDialog, confirm: (...args: unknown[]) => confirm(...(args as [])) } };
});

const { downloadStore } = await import('../../download');
const { selectTasks, downloadingOrder, isComplete, isDownloading, isFailed } = await import('./task-lists');
const { batchActions } = await import('./batch-actions');
const { progressPercent } = await import('./TaskRow');
const { taskStatusText } = await import('./TaskStatusLabel');

const task = (gid: string, status: string, extra: Partial<DownloadTask> = {}) =>
  ({ gid, status, completeSize: 0, totalSize: Infinity, error: '', ...extra }) as DownloadTask;

const tasks = [
  task('w1', 'waiting'),
  task('e1', 'error'),
  task('p1', 'paused'),
  task('a1', 'active'),
  task('c1', 'complete'),
  task('w2', 'waiting'),
  task('a2', 'active'),
  task('r1', 'removed'),
  task('e2', 'error'),
];
const gids = (list: DownloadTask[]) => list.map((t) => t.gid);

describe('task lists', () => {
  it('filter each tab and put active, then paused, then waiting first in the downloading tab', () => {
    expect(gids(selectTasks(tasks, isDownloading, downloadingOrder))).toEqual(['a1', 'a2', 'p1', 'w1', 'w2']);
    expect(gids(selectTasks(tasks, isFailed))).toEqual(['e1', 'e2']);
    expect(gids(selectTasks(tasks, isComplete))).toEqual(['c1']);
    expect(gids(tasks)).toEqual(['w1', 'e1', 'p1', 'a1', 'c1', 'w2', 'a2', 'r1', 'e2']);
  });

  it.each([
    [{ completeSize: 0, totalSize: Infinity }, 0],
    [{ completeSize: 0, totalSize: 0 }, 0],
    [{ completeSize: 5, totalSize: 0 }, 0],
    [{ completeSize: 1, totalSize: 3 }, 33],
    [{ completeSize: 2, totalSize: 3 }, 67],
    [{ completeSize: 10, totalSize: 10 }, 100],
  ])('progress of %j is %i %%', (sizes, percent) => {
    expect(progressPercent(sizes)).toBe(percent);
  });

  it.each([
    ['waiting', '', '\u{1F7E1}等待中'],
    ['active', '', '\u25B6\uFE0E下载中'],
    ['error', 'connection reset', '\u274C\uFE0F下载错误：connection reset'],
    ['error', '', '\u274C\uFE0F下载错误：未知原因'],
    ['paused', '', '\u23F8\uFE0E已暂停'],
    ['complete', '', '\u2705\uFE0E已完成'],
    ['removed', '', '未知状态'],
  ])('status %s (%j) reads %s', (status, error, text) => {
    expect(taskStatusText(task('g', status, { error })).text).toBe(text);
  });
});

describe('batch actions', () => {
  it("take the tab's tasks from the store again once the confirmation is answered", async () => {
    const batchRemoveDownloadTasks = vi.fn(async () => {});
    const batchRedownloadTask = vi.fn(async () => {});
    downloadStore.setState({ downloadTasks: tasks, batchRemoveDownloadTasks, batchRedownloadTask });
    const actions = batchActions(isFailed);

    const deleting = actions.deleteAll.run();
    expect(confirm).toHaveBeenLastCalledWith('确认要删除所有任务？\n已下载的文件不会被删除。', {
      title: '警告',
      okLabel: '确认',
      cancelLabel: '取消',
    });
    downloadStore.setState({ downloadTasks: [...tasks, task('e3', 'error')].filter((t) => t.gid !== 'e1') });
    answerConfirm(true);
    await deleting;
    expect(batchRemoveDownloadTasks).toHaveBeenCalledWith(['e2', 'e3']);

    const redownloading = actions.redownloadAll.run();
    expect(confirm).toHaveBeenLastCalledWith('确认要重新下载全部任务？', expect.objectContaining({ title: '警告' }));
    answerConfirm(false);
    await redownloading;
    expect(batchRedownloadTask).not.toHaveBeenCalled();

    const again = batchActions(isDownloading, downloadingOrder).deleteAll.run();
    answerConfirm(true);
    await again;
    expect(batchRemoveDownloadTasks).toHaveBeenLastCalledWith(['a1', 'a2', 'p1', 'w1', 'w2']);
  });
});
