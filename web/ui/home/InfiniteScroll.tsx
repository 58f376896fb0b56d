import { useUnmountedRef } from 'ahooks';
import { useCallback, useEffect, useRef, type HTMLAttributes, type ReactNode } from 'react';

export type InfiniteScrollState = { hasMore: boolean };

export type InfiniteScrollProps = {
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
      } finally {
        loading.current = false;
      }
      if (!state.current.hasMore) break;
      await nextTask();
    }
  }, [requestFn, threshold, unmounted]);

  useEffect(() => {
    void check();
  }, [check]);

  return (
    <div ref={container} onScroll={() => void check()} {...rest}>
      {children}
    </div>
  );
}
