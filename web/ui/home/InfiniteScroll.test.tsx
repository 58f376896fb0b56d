// @vitest-environment happy-dom
import '../../testing/dom';
import { cleanup, render, waitFor, fireEvent } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InfiniteScroll, type InfiniteScrollState } from './InfiniteScroll';

// A container 500 px high whose content grows by 300 px per loaded page.
let pages = 0;
let scrollTop = 0;
const metrics = {
  clientHeight: () => 500,
  scrollHeight: () => Math.max(500, pages * 300),
  scrollTop: () => scrollTop,
};
for (const [name, value] of Object.entries(metrics)) {
  Object.defineProperty(HTMLElement.prototype, name, {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset.testScroller ? value() : 0;
    },
  });
}

function pager(total: number) {
  return vi.fn(async (state: InfiniteScrollState) => {
    expect(state.hasMore).toBe(true);
    pages++;
    return { hasMore: pages < total };
  });
}

describe('InfiniteScroll', () => {
  afterEach(() => {
    cleanup();
    pages = 0;
    scrollTop = 0;
  });

  it('loads page after page until the content reaches a visible height beyond the bottom', async () => {
    const requestFn = pager(100);
    render(<InfiniteScroll requestFn={requestFn} data-test-scroller="1" />);
    // near bottom while scrollHeight - scrollTop <= 500 + 500
    await waitFor(() => expect(pages).toBe(4));
    await new Promise((r) => setTimeout(r, 20));
    expect(requestFn).toHaveBeenCalledTimes(4);
  });

  it('stops when no page is left and asks again on scroll only while more remain', async () => {
    const requestFn = pager(2);
    const { container } = render(<InfiniteScroll requestFn={requestFn} data-test-scroller="1" />);
    await waitFor(() => expect(pages).toBe(2));
    fireEvent.scroll(container.firstElementChild!);
    await new Promise((r) => setTimeout(r, 20));
    expect(requestFn).toHaveBeenCalledTimes(2);
  });

  it('never runs two requests at once and resumes from the scroll position', async () => {
    let release!: () => void;
    const requestFn = vi.fn(async () => {
      await new Promise<void>((r) => (release = r));
      pages++;
      return { hasMore: true };
    });
    const { container } = render(<InfiniteScroll requestFn={requestFn} threshold={0} data-test-scroller="1" />);
    const scroller = container.firstElementChild!;
    await waitFor(() => expect(requestFn).toHaveBeenCalledTimes(1));
    fireEvent.scroll(scroller);
    fireEvent.scroll(scroller);
    expect(requestFn).toHaveBeenCalledTimes(1);
    release();
    // 300 px of content in a 500 px box: still at the bottom, so one more.
    await waitFor(() => expect(requestFn).toHaveBeenCalledTimes(2));
    release();
    await waitFor(() => expect(pages).toBe(2));
    // 600 px of content, not scrolled: 100 px below the bottom, beyond a reach of 0.
    await new Promise((r) => setTimeout(r, 20));
    expect(requestFn).toHaveBeenCalledTimes(2);
    scrollTop = 100;
    fireEvent.scroll(scroller);
    await waitFor(() => expect(requestFn).toHaveBeenCalledTimes(3));
  });

  it('after a failed request asks nothing by itself: once for each scroll down, never two at once', async () => {
    pages = 4; // 1200 px of content: the bottom is within reach until scrolled past 700 px
    let fail = true;
    let release!: () => void;
    const requestFn = vi.fn(async () => {
      await new Promise<void>((r) => (release = r));
      if (fail) throw new Error('Response error: status=429');
      pages++;
      return { hasMore: true };
    });
    const { container } = render(<InfiniteScroll requestFn={requestFn} threshold={0} data-test-scroller="1" />);
    const scroller = container.firstElementChild!;
    const scrollTo = async (top: number) => {
      scrollTop = top;
      fireEvent.scroll(scroller);
      await new Promise((r) => setTimeout(r, 20));
    };
    await scrollTo(710);
    await waitFor(() => expect(requestFn).toHaveBeenCalledTimes(1));
    release();
    await new Promise((r) => setTimeout(r, 50));
    expect(requestFn).toHaveBeenCalledTimes(1);

    // Content that shrinks moves the scroller up, and so does the user: no request.
    await scrollTo(705);
    await scrollTo(700);
    expect(requestFn).toHaveBeenCalledTimes(1);
    // A move down towards the bottom asks once; further scrolls wait for it.
    await scrollTo(708);
    expect(requestFn).toHaveBeenCalledTimes(2);
    await scrollTo(708);
    await scrollTo(712);
    expect(requestFn).toHaveBeenCalledTimes(2);
    release();
    await new Promise((r) => setTimeout(r, 50));
    expect(requestFn).toHaveBeenCalledTimes(2);

    // Once a request succeeds, scrolling loads pages as before.
    fail = false;
    await scrollTo(720);
    expect(requestFn).toHaveBeenCalledTimes(3);
    release();
    await waitFor(() => expect(pages).toBe(5));
    await scrollTo(1000);
    expect(requestFn).toHaveBeenCalledTimes(4);
    release();
    await waitFor(() => expect(pages).toBe(6));
    await new Promise((r) => setTimeout(r, 50));
    expect(requestFn).toHaveBeenCalledTimes(4);
  });
});
