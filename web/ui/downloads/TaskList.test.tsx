// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MediaType } from '../../x-api';
import { downloadStore, type DownloadTask } from '../../download';
import { Kit } from '../../testing/Kit';
import { downloadingOrder, isDownloading } from './task-lists';
import { TaskList } from './TaskList';

const task = (gid: string, status: string): DownloadTask =>
  ({
    gid,
    status,
    completeSize: 0,
    totalSize: Infinity,
    fileName: `${gid}.jpg`,
    media: { id: gid, url: `https://pbs.invalid/${gid}.jpg`, type: MediaType.Photo },
    post: { id: 'p', tags: [], user: { screenName: 'alice', name: 'Alice' } },
    error: '',
    dir: '/tmp',
    updatedAt: 0,
    downloadUrl: '',
    ariaRetryCountRemains: 5,
  }) as DownloadTask;

// The list region is 600 px high, over 40 items of 160 px.
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 });
Object.defineProperty(HTMLElement.prototype, 'scrollHeight', { configurable: true, get: () => 6400 });

describe('TaskList', () => {
  afterEach(cleanup);

  it('renders the rows in view and reports the tasks on screen as the range or its tasks change', () => {
    const many = Array.from({ length: 40 }, (_, i) => task(`g${i}`, 'active'));
    downloadStore.setState({ downloadTasks: many, creationTasks: [] });
    const inScreen = vi.fn();
    const { container } = render(
      <Kit>
        <TaskList filter={isDownloading} sort={downloadingOrder} batchActions={['deleteAll']} onInScreenTasksChanged={inScreen} />
      </Kit>,
    );
    const gids = (call: number) => (inScreen.mock.calls[call][0] as DownloadTask[]).map((t) => t.gid);
    // 600 px over 160 px items: rows 0 to 3 are visible, two more are rendered beyond.
    expect(gids(0)).toEqual(['g0', 'g1', 'g2', 'g3']);
    expect(container.querySelectorAll('li')).toHaveLength(6);
    expect(screen.getByText('共 40 个下载任务。')).toBeTruthy();

    const outer = container.querySelector('ul')!.parentElement!;
    outer.scrollTop = 1600;
    fireEvent.scroll(outer);
    expect(gids(1)).toEqual(['g10', 'g11', 'g12', 'g13']);

    // A task leaving the list moves others into the same range.
    act(() => downloadStore.setState({ downloadTasks: many.filter((t) => t.gid !== 'g0') }));
    expect(gids(2)).toEqual(['g11', 'g12', 'g13', 'g14']);

    // An empty list reports nothing and leaves the last set alone.
    act(() => downloadStore.setState({ downloadTasks: [] }));
    expect(inScreen).toHaveBeenCalledTimes(3);
    expect(screen.getByText('共 0 个下载任务。')).toBeTruthy();
    expect(screen.getByRole('button', { name: '全部删除' })).toHaveProperty('disabled', true);
  });
});
