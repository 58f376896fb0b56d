import { useEffect, useReducer, useRef } from 'react';

/**
 * The value, taken in at most once per `interval` ms: a change after a quiet
 * moment shows at once; the changes that follow within the interval are
 * gathered, and the latest of them shows when it ends. A view of a list that
 * changes many times a second (a running crawl) is drawn a few times a
 * second, never behind by more than the interval.
 */
export function usePacedValue<T>(value: T, interval: number): T {
  const shown = useRef({ value, at: -Infinity });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const now = Date.now();
  if (value !== shown.current.value && now - shown.current.at >= interval) shown.current = { value, at: now };
  const behind = value !== shown.current.value;
  // Armed again after every drawing that is still behind, a timer that
  // came a moment early among them.
  useEffect(() => {
    if (!behind) return;
    const timer = setTimeout(redraw, Math.max(0, shown.current.at + interval - Date.now()));
    return () => clearTimeout(timer);
  });
  return shown.current.value;
}
