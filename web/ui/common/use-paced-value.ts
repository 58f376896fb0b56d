import { useRef, useSyncExternalStore } from 'react';

/** What the paced hook reads: a store that tells of its changes (a zustand store is one). */
export type ReadableStore<S> = { getState(): S; subscribe(listener: () => void): () => void };

/**
 * Shows the store's selected value: a change after a quiet moment at once,
 * the changes that follow within the interval as one, the latest, when it
 * ends. It never lags by more than the interval.
 */
class Pacer<S, T> {
  shown: T;
  private at = -Infinity;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly store: ReadableStore<S>,
    private readonly select: (state: S) => T,
    private readonly interval: number,
  ) {
    this.shown = select(store.getState());
  }

  readonly subscribe = (notify: () => void): (() => void) => {
    const unsubscribe = this.store.subscribe(() => this.changed(notify));
    // A change between the first reading and the subscription.
    this.changed(notify);
    return () => {
      unsubscribe();
      clearTimeout(this.timer);
      this.timer = undefined;
    };
  };

  private changed(notify: () => void): void {
    if (this.timer !== undefined || this.select(this.store.getState()) === this.shown) return;
    const wait = this.at + this.interval - Date.now();
    if (wait <= 0) {
      this.show(notify);
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.show(notify);
    }, wait);
  }

  private show(notify: () => void): void {
    const value = this.select(this.store.getState());
    if (value === this.shown) return;
    this.shown = value;
    this.at = Date.now();
    notify();
  }
}

/**
 * The selected value of a store, taken in at most once per `interval` ms. A
 * view of a list that changes many times a second (a running crawl) draws a
 * few times a second: the store's changes in between draw nothing at all.
 * The store and the selection are those of the first drawing.
 */
export function usePacedValue<S, T>(store: ReadableStore<S>, select: (state: S) => T, interval: number): T {
  const pacer = useRef<Pacer<S, T> | null>(null);
  pacer.current ??= new Pacer(store, select, interval);
  const current = pacer.current;
  return useSyncExternalStore(current.subscribe, () => current.shown);
}
