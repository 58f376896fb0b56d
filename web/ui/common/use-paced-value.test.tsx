// @vitest-environment happy-dom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { usePacedValue } from './use-paced-value';

describe('usePacedValue', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const setup = () => {
    const store = createStore(() => ({ value: 'a' }));
    let drawings = 0;
    const view = renderHook(() => {
      drawings += 1;
      return usePacedValue(store, (s) => s.value, 200);
    });
    return { store, view, drawings: () => drawings };
  };

  it('shows a change after a quiet moment at once, and the changes within the interval as one, the latest, when it ends', () => {
    const { store, view, drawings } = setup();
    act(() => {
      vi.advanceTimersByTime(200);
      store.setState({ value: 'b' });
    });
    expect(view.result.current).toBe('b');
    const drawn = drawings();
    act(() => {
      store.setState({ value: 'c' });
      store.setState({ value: 'd' });
      vi.advanceTimersByTime(199);
    });
    expect(view.result.current).toBe('b');
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(view.result.current).toBe('d');
    expect(drawings()).toBe(drawn + 1);
  });

  it('catches up even when its timer comes before the interval has passed on the clock', () => {
    const { store, view } = setup();
    act(() => {
      vi.advanceTimersByTime(200);
      store.setState({ value: 'b' });
      store.setState({ value: 'c' });
    });
    expect(view.result.current).toBe('b');
    // The clock falls back a little while the timer runs out.
    act(() => {
      vi.advanceTimersByTime(150);
      vi.setSystemTime(Date.now() - 5);
      vi.advanceTimersByTime(50);
    });
    expect(view.result.current).toBe('c');
  });

  it('leaves no timer behind once its view is gone', () => {
    const { store, view } = setup();
    act(() => {
      vi.advanceTimersByTime(200);
      store.setState({ value: 'b' });
      store.setState({ value: 'c' });
    });
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
