// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MediaType } from '../../x-api';
import { downloadStore, type DownloadTask } from '../../download';
import { Kit } from '../../testing/Kit';
import { downloadingOrder, isDownloading } from './task-lists';
import { TaskList, taskViewInterval, thumbnailDelay } from './TaskList';

// Each drawing of a row draws its status label once: count them by task.
// The row's buttons are drawn again only for a new array of actions.
const drawn = vi.hoisted(() => new Map<string, number>());
vi.mock('./TaskActions', async (importOriginal) => {
  const real = await importOriginal<typeof import('./TaskActions')>();
  const { createElement, memo } = await import('react');
  return {
    ...real,
    TaskActions: memo((props: Parameters<typeof real.TaskActions>[0]) => {
      drawn.set('actions', (drawn.get('actions') ?? 0) + 1);
      return createElement(real.TaskActions, props);
    }),
  };
});
vi.mock('./TaskStatusLabel', async (importOriginal) => {
  const real = await importOriginal<typeof import('./TaskStatusLabel')>();
  return {
    ...real,
    TaskStatusLabel: (props: Parameters<typeof real.TaskStatusLabel>[0]) => {
      drawn.set(props.task.gid, (drawn.get(props.task.gid) ?? 0) + 1);
      return real.TaskStatusLabel(props);
    },
  };
});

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

const renderList = (tasks: DownloadTask[]) => {
  downloadStore.setState({ downloadTasks: tasks, creationTasks: [] });
  return render(
    <Kit>
      <TaskList filter={isDownloading} sort={downloadingOrder} batchActions={['deleteAll']} />
    </Kit>,
  );
};

/** The gids of the rows drawn, and of those whose thumbnail is asked for. */
const rows = (container: HTMLElement) => {
  const items = [...container.querySelectorAll('li')];
  const gid = (li: Element) => li.querySelector('[title$=".jpg"]')!.textContent!;
  return {
    drawn: items.map(gid),
    withThumbnail: items.filter((li) => li.querySelector('img')!.getAttribute('src')).map(gid),
  };
};

/** Lets `ms` pass on the fake clock. */
const wait = (ms: number) => {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
};

/** Stores the tasks, and lets the list's interval pass so that it takes them in. */
const storeTasks = (tasks: DownloadTask[]) => {
  act(() => downloadStore.setState({ downloadTasks: tasks }));
  wait(taskViewInterval);
};

describe('TaskList', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('draws again only the rows whose task shows something new', () => {
    const many = Array.from({ length: 40 }, (_, i) => task(`d${i}`, 'active'));
    renderList(many);
    // The rows in view have stayed long enough to show their thumbnails.
    wait(thumbnailDelay);
    const drawnNow = () => {
      const counts = Object.fromEntries(drawn);
      drawn.clear();
      return counts;
    };
    expect(Object.keys(drawnNow()).sort()).toEqual(['actions', 'd0', 'd1', 'd2', 'd3', 'd4', 'd5']);

    const cases: [string, DownloadTask[], Record<string, number>][] = [
      ['the same tasks in a new list', [...many], {}],
      ['tasks read anew with only their time changed', many.map((t) => ({ ...t, updatedAt: 1 })), {}],
      ['one task with more bytes', many.map((t) => (t.gid === 'd2' ? { ...t, completeSize: 10, totalSize: 100 } : t)), { d2: 1 }],
      // Paused goes after active: the rows below it move up, and only move;
      // d2 has its bytes of before again, and d6 comes into view.
      [
        'one task paused',
        many.map((t) => (t.gid === 'd1' ? { ...t, status: 'paused' as DownloadTask['status'] } : t)),
        { d2: 1, d6: 1, actions: 1 },
      ],
    ];
    for (const [name, tasks, expected] of cases) {
      storeTasks(tasks);
      expect(drawnNow(), name).toEqual(expected);
    }
  });

  it('takes in the tasks at most once per interval, a change after a quiet moment at once and the latest last', () => {
    const many = Array.from({ length: 40 }, (_, i) => task(`d${i}`, 'active'));
    renderList(many);
    wait(taskViewInterval);
    const count = () => screen.getByText(/^共 \d+ 个下载任务。$/).textContent;
    act(() => downloadStore.setState({ downloadTasks: many.slice(1) }));
    expect(count()).toBe('共 39 个下载任务。');
    act(() => downloadStore.setState({ downloadTasks: many.slice(2) }));
    act(() => downloadStore.setState({ downloadTasks: many.slice(3) }));
    wait(taskViewInterval - 1);
    expect(count()).toBe('共 39 个下载任务。');
    wait(1);
    expect(count()).toBe('共 37 个下载任务。');
  });

  it('asks for the thumbnails of the rows that stay in view, and keeps those asked for', () => {
    const many = Array.from({ length: 40 }, (_, i) => task(`t${i}`, 'active'));
    const { container } = renderList(many);
    const thumbnails = () => rows(container).withThumbnail;
    const scrollTo = (top: number) => {
      const outer = container.querySelector('ul')!.parentElement!;
      outer.scrollTop = top;
      fireEvent.scroll(outer);
    };

    expect(thumbnails()).toEqual([]);
    wait(thumbnailDelay);
    // Rows 4 and 5 are drawn below the view: no thumbnail.
    expect(rows(container)).toEqual({
      drawn: ['t0.jpg', 't1.jpg', 't2.jpg', 't3.jpg', 't4.jpg', 't5.jpg'],
      withThumbnail: ['t0.jpg', 't1.jpg', 't2.jpg', 't3.jpg'],
    });
    expect(container.querySelector('img')!.getAttribute('src')).toBe('https://pbs.invalid/t0.jpg?format=jpg&name=thumb');

    // Rows scrolled past ask for nothing; those where the list stops do.
    scrollTo(1600);
    wait(thumbnailDelay / 2);
    scrollTo(3200);
    expect(thumbnails()).toEqual([]);
    wait(thumbnailDelay / 2);
    expect(thumbnails()).toEqual([]);
    wait(thumbnailDelay / 2);
    expect(thumbnails()).toEqual(['t20.jpg', 't21.jpg', 't22.jpg', 't23.jpg']);

    // Tasks moved into the view by the list itself wait the same.
    act(() => downloadStore.setState({ downloadTasks: many.filter((t) => t.gid !== 't20') }));
    expect(thumbnails()).toEqual(['t21.jpg', 't22.jpg', 't23.jpg']);
    wait(thumbnailDelay);
    expect(thumbnails()).toEqual(['t21.jpg', 't22.jpg', 't23.jpg', 't24.jpg']);

    // Back at the top, the rows asked for before show theirs at once; the rows passed on the way never did.
    scrollTo(0);
    expect(thumbnails()).toEqual(['t0.jpg', 't1.jpg', 't2.jpg', 't3.jpg']);
    scrollTo(1600);
    wait(thumbnailDelay / 2);
    expect(thumbnails()).toEqual([]);
  });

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
    storeTasks(many.filter((t) => t.gid !== 'g0'));
    expect(gids(2)).toEqual(['g11', 'g12', 'g13', 'g14']);

    // An empty list reports nothing and leaves the last set alone.
    storeTasks([]);
    expect(inScreen).toHaveBeenCalledTimes(3);
    expect(screen.getByText('共 0 个下载任务。')).toBeTruthy();
    expect(screen.getByRole('button', { name: '全部删除' })).toHaveProperty('disabled', true);
  });
});
