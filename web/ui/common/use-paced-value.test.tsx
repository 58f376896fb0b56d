// @vitest-environment happy-dom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePacedValue } from './use-paced-value';

describe('usePacedValue', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('catches up even when its timer comes before the interval has passed on the clock', () => {
    const { result, rerender } = renderHook(({ value }) => usePacedValue(value, 200), { initialProps: { value: 'a' } });
    act(() => {
      vi.advanceTimersByTime(200);
    });
    rerender({ value: 'b' });
    expect(result.current).toBe('b');
    rerender({ value: 'c' });
    expect(result.current).toBe('b');
    // The clock falls back a little while the timer runs out.
    act(() => {
      vi.advanceTimersByTime(150);
      vi.setSystemTime(Date.now() - 5);
      vi.advanceTimersByTime(50);
    });
    expect(result.current).toBe('b');
    act(() => {
      vi.advanceTimersByTime(5);
    });
    expect(result.current).toBe('c');
  });
});
