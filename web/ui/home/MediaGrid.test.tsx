// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MediaType, type Post, type TimelinePage } from '../../x-api';

const pageCalls: { cursor?: string; answer: (page: TimelinePage) => void; fail: (e: Error) => void }[] = [];
// While set, every page is answered 429 a round trip after it was asked for.
const x = vi.hoisted(() => ({ limited: false }));
vi.mock('../../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../x-api')>()),
  getUserMediaPage: (_userId: string, cursor?: string) =>
    new Promise<TimelinePage>((resolve, reject) => {
      pageCalls.push({ cursor, answer: resolve, fail: reject });
      if (x.limited) setTimeout(() => reject(new Error('Response error: status=429')), 40);
    }),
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
const { connectToasts } = await import('../../services');

/** The toasts the grid shows, recorded until the test ends. */
let disconnectToasts = () => {};
function spyOnToasts() {
  const toasts = { error: vi.fn(), success: vi.fn(), warning: vi.fn(), info: vi.fn() };
  disconnectToasts = connectToasts(toasts);
  return toasts;
}

// The grid's scroller is 500 px high over 600 px of content: always near its bottom.
const metrics = { clientHeight: 500, scrollHeight: 600, scrollTop: 0 };
for (const name of Object.keys(metrics) as (keyof typeof metrics)[]) {
  Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => metrics[name] });
}

const post = (id: string): Post => ({ id, tags: [], user: {}, medias: [] });
const ticks = () => act(() => new Promise((resolve) => setTimeout(resolve, 30)));

describe('MediaGrid', () => {
  afterEach(() => {
    cleanup();
    disconnectToasts();
    vi.useRealTimers();
    vi.restoreAllMocks();
    pageCalls.length = 0;
    x.limited = false;
    metrics.scrollTop = 0;
    searchStore.getState().clearPostList();
  });

  it('after a failed next page asks nothing by itself for 20 s; each scroll down asks once, also after a page change', async () => {
    vi.useFakeTimers();
    const toasts = spyOnToasts();
    searchStore.setState({
      userInfo: { loading: false, data: { id: '42', screenName: 'alice' } },
      postList: { list: [post('p1')], loading: false, cursor: 'c1' },
    });
    x.limited = true;
    const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    const view = render(<MediaGrid />);
    const scroller = view.container.firstElementChild!;
    const scrollTo = async (top: number) => {
      metrics.scrollTop = top;
      fireEvent.scroll(scroller);
      await wait(10);
    };

    await wait(20_000);
    expect(pageCalls.map((call) => call.cursor)).toEqual(['c1']);
    expect(toasts.error.mock.calls).toEqual([['Response error: status=429']]);
    expect(searchStore.getState().postList).toMatchObject({ loading: false, cursor: 'c1' });

    // The list shrinking back under the scroller moves it up: not the user's scroll.
    await scrollTo(0);
    await wait(1000);
    expect(pageCalls).toHaveLength(1);
    // A scroll down asks once; scrolls while it is on its way ask nothing more.
    await scrollTo(20);
    await scrollTo(30);
    await scrollTo(40);
    await wait(20_000);
    expect(pageCalls.map((call) => call.cursor)).toEqual(['c1', 'c1']);
    expect(toasts.error).toHaveBeenCalledTimes(2);

    // Shown again after a page change: one attempt as it is drawn, then none.
    view.unmount();
    await wait(20_000);
    expect(pageCalls).toHaveLength(2);
    render(<MediaGrid />);
    await wait(20_000);
    expect(pageCalls).toHaveLength(3);
    expect(toasts.error).toHaveBeenCalledTimes(3);
  });

  it('ends the list when the next page points back at a cursor it asked for', async () => {
    const toasts = spyOnToasts();
    searchStore.setState({
      userInfo: { loading: false, data: { id: '42', screenName: 'alice' } },
      postList: { list: [post('p1')], loading: false, cursor: 'c1' },
    });
    const view = render(<MediaGrid />);
    await ticks();
    await act(async () => pageCalls[0].answer({ twitterPosts: [post('p2')], cursor: 'c2' }));
    await ticks();
    await act(async () => pageCalls[1].answer({ twitterPosts: [post('p3')], cursor: 'c1' }));
    await ticks();
    expect(pageCalls.map((call) => call.cursor)).toEqual(['c1', 'c2']);
    expect(view.getByRole('alert').textContent).toBe('列表没有更多数据了');
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it('shows a post that X sends again once, and ends the list after three pages that bring nothing new', async () => {
    const toasts = spyOnToasts();
    const duplicateKeys = vi.spyOn(console, 'error').mockImplementation(() => {});
    const photo = (id: string) => ({ id, type: MediaType.Photo, url: `https://pbs.invalid/${id}.jpg` });
    const p1 = () => ({ ...post('p1'), medias: [photo('m1')] });
    const p2 = () => ({ ...post('p2'), medias: [photo('m2'), photo('m3')] });
    searchStore.setState({
      userInfo: { loading: false, data: { id: '42', screenName: 'alice' } },
      postList: { list: [p1()], loading: false, cursor: 'c1' },
    });
    const view = render(<MediaGrid />);
    // Each answer is a fresh record under a new cursor, as X sent them.
    const answers = [[p1(), p2()], [p2()], [p1(), p2()], [p1()]];
    for (const [i, twitterPosts] of answers.entries()) {
      await ticks();
      await act(async () => pageCalls[i].answer({ twitterPosts, cursor: `c${i + 2}` }));
    }
    await ticks();
    expect(pageCalls.map((call) => call.cursor)).toEqual(['c1', 'c2', 'c3', 'c4']);
    expect(view.getAllByAltText('推文图片').map((img) => img.getAttribute('src'))).toEqual(
      ['m1', 'm2', 'm3'].map((id) => `https://pbs.invalid/${id}.jpg?format=jpg&name=small`),
    );
    expect(view.getByRole('alert').textContent).toBe('列表没有更多数据了');
    expect(duplicateKeys.mock.calls.filter(([text]) => String(text).includes('same key'))).toEqual([]);
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it('shown again with a list loaded to its end, shows the list and asks for nothing', async () => {
    const toasts = spyOnToasts();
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
    const toasts = spyOnToasts();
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

  it('shown again while the page it asked for is loading, asks nothing more when that page fails', async () => {
    const toasts = spyOnToasts();
    searchStore.setState({
      userInfo: { loading: false, data: { id: '42', screenName: 'alice' } },
      postList: { list: [post('p1')], loading: false, cursor: 'c1' },
    });
    const first = render(<MediaGrid />);
    await ticks();
    first.unmount();
    render(<MediaGrid />);
    await ticks();
    await act(async () => pageCalls[0].fail(new Error('Response error: status=401')));
    await ticks();
    await ticks();
    expect(pageCalls).toHaveLength(1);
    expect(toasts.error.mock.calls).toEqual([['Response error: status=401']]);
  });

  it('draws only the new tiles when the next page comes', async () => {
    spyOnToasts();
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
