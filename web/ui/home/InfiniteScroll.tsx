import { useUnmountedRef } from 'ahooks';
import { useCallback, useEffect, useRef, type HTMLAttributes, type ReactNode } from 'react';

export type InfiniteScrollState = { hasMore: boolean };

export type InfiniteScrollProps = {
  /**
   * Gives the next state. A rejection ends the run, and nothing is asked by
   * itself after it: the next scroll towards the bottom asks again, once.
   */
  requestFn: (state: InfiniteScrollState) => Promise<InfiniteScrollState>;
  /** Pixels from the bottom that count as near it; below 0 means one visible height. */
  threshold?: number;
  children?: ReactNode;
} & Omit<HTMLAttributes<HTMLDivElement>, 'children'>;

// Lets the page lay out what the last request added before it is measured again.
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A scrolling container that asks for more content while its bottom is within reach. */
export function InfiniteScroll({ requestFn, threshold = -1, children, ...rest }: InfiniteScrollProps) {
  const container = useRef<HTMLDivElement>(null);
  const state = useRef<InfiniteScrollState>({ hasMore: true });
  const loading = useRef(false);
  // Since a request failed: the scroll position last seen, else null.
  const failedAt = useRef<number | null>(null);
  const unmounted = useUnmountedRef();

  const check = useCallback(async () => {
    const el = container.current;
    if (!el || !state.current.hasMore || loading.current) return;
    const nearBottom = () => {
      const reach = threshold >= 0 ? threshold : el.clientHeight;
      return el.scrollHeight - el.scrollTop <= el.clientHeight + reach;
    };
    while (nearBottom() && !unmounted.current) {
      loading.current = true;
      try {
        state.current = await requestFn(state.current);
        failedAt.current = null;
      } catch {
        failedAt.current = el.scrollTop;
        return;
      } finally {
        loading.current = false;
      }
      if (!state.current.hasMore) break;
      await nextTask();
    }
  }, [requestFn, threshold, unmounted]);

  // After a failure only the user's move down asks again: content that
  // shrinks under a container scrolled to its end moves it up by itself.
  const onScroll = () => {
    const el = container.current;
    if (el && failedAt.current !== null) {
      const down = el.scrollTop > failedAt.current;
      failedAt.current = el.scrollTop;
      if (!down) return;
    }
    void check();
  };

  useEffect(() => {
    void check();
  }, [check]);

  return (
    <div ref={container} onScroll={onScroll} {...rest}>
      {children}
    </div>
  );
}
