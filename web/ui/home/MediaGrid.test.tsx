// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, render } from '@testing-library/react';
import { App } from 'antd';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MediaType, type Post, type TimelinePage } from '../../x-api';

const pageCalls: { cursor?: string; answer: (page: TimelinePage) => void }[] = [];
vi.mock('../../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../x-api')>()),
  getUserMediaPage: (_userId: string, cursor?: string) =>
    new Promise<TimelinePage>((resolve) => pageCalls.push({ cursor, answer: resolve })),
}));

// Each drawing of a tile draws its actions once: count them.
const tilesDrawn = vi.hoisted(() => ({ count: 0 }));
vi.mock('./MediaActions', async (importOriginal) => {
  const real = await importOriginal<typeof import('./MediaActions')>();
  return {
    ...real,
    MediaActions: (props: Parameters<typeof real.MediaActions>[0]) => {
      tilesDrawn.count++;
      return real.MediaActions(props);
    },
  };
});

const { searchStore } = await import('./search-store');
const { MediaGrid } = await import('./MediaGrid');

// The grid's scroller is 500 px high over 600 px of content: always near its bottom.
for (const [name, value] of Object.entries({ clientHeight: 500, scrollHeight: 600, scrollTop: 0 })) {
  Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => value });
}

const post = (id: string): Post => ({ id, tags: [], user: {}, medias: [] });
const ticks = () => act(() => new Promise((resolve) => setTimeout(resolve, 30)));

describe('MediaGrid', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    pageCalls.length = 0;
  });

  it('shown again with a list loaded to its end, shows the list and asks for nothing', async () => {
    const toasts = { error: vi.fn(), success: vi.fn() };
    vi.spyOn(App, 'useApp').mockReturnValue({ message: toasts } as unknown as ReturnType<typeof App.useApp>);
    searchStore.setState({
      userInfo: { loading: false, data: { id: '42', screenName: 'alice' } },
      postList: {
        list: [{ ...post('p1'), medias: [{ id: 'm1', type: MediaType.Photo, url: 'https://pbs.invalid/m1.jpg' }] }],
        loading: false,
        cursor: null,
      },
    });
    const view = render(<MediaGrid />);
    await ticks();
    expect(toasts.error).not.toHaveBeenCalled();
    expect(pageCalls).toHaveLength(0);
    expect(view.getAllByAltText('推文图片')).toHaveLength(1);
    expect(view.getByRole('alert').textContent).toBe('列表没有更多数据了');
  });

  it('shown again while the page it asked for is still loading, waits for that page instead of failing at once', async () => {
    const toasts = { error: vi.fn(), success: vi.fn() };
    vi.spyOn(App, 'useApp').mockReturnValue({ message: toasts } as unknown as ReturnType<typeof App.useApp>);
    searchStore.setState({
      userInfo: { loading: false, data: { id: '42', screenName: 'alice' } },
      postList: { list: [post('p1')], loading: false, cursor: 'c1' },
    });

    // The grid asks for the next page, and the page is left before it comes.
    const first = render(<MediaGrid />);
    await ticks();
    expect(pageCalls.map((call) => call.cursor)).toEqual(['c1']);
    first.unmount();

    render(<MediaGrid />);
    await ticks();
    expect(toasts.error).not.toHaveBeenCalled();
    expect(pageCalls).toHaveLength(1);

    // The page comes; the grid shown now goes on from there.
    await act(async () => pageCalls[0].answer({ twitterPosts: [post('p2')], cursor: 'c2' }));
    await ticks();
    expect(searchStore.getState().postList.list!.map((p) => p.id)).toEqual(['p1', 'p2']);
    expect(pageCalls.map((call) => call.cursor)).toEqual(['c1', 'c2']);
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it('draws only the new tiles when the next page comes', async () => {
    const toasts = { error: vi.fn(), success: vi.fn() };
    vi.spyOn(App, 'useApp').mockReturnValue({ message: toasts } as unknown as ReturnType<typeof App.useApp>);
    const photo = (id: string) => ({ id, type: MediaType.Photo, url: `https://pbs.invalid/${id}.jpg` });
    searchStore.setState({
      userInfo: { loading: false, data: { id: '42', screenName: 'alice' } },
      postList: { list: [{ ...post('p1'), medias: [photo('m1'), photo('m2')] }], loading: false, cursor: 'c1' },
    });
    const view = render(<MediaGrid />);
    await ticks();
    expect(pageCalls.map((call) => call.cursor)).toEqual(['c1']);

    tilesDrawn.count = 0;
    await act(async () => pageCalls[0].answer({ twitterPosts: [{ ...post('p2'), medias: [photo('m3')] }], cursor: null }));
    await ticks();
    expect(view.getAllByAltText('推文图片').map((img) => img.getAttribute('src'))).toEqual(
      ['m1', 'm2', 'm3'].map((id) => `https://pbs.invalid/${id}.jpg?format=jpg&name=small`),
    );
    expect(tilesDrawn.count).toBe(1);
  });
});
