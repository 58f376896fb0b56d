// A set of listeners called in the order they were added.
export class EventEmitter<T> {
  readonly listeners = new Set<(value: T) => void>();

  /**
   * Calls every listener with the value, at once. One removed before its turn
   * is skipped, one added meanwhile is called last; a listener's exception
   * ends the emit and reaches the caller.
   */
  emit(value: T): void {
    for (const listener of this.listeners) listener(value);
  }

  /** Adds the listener (once); returns the function that removes it. */
  listen(listener: (value: T) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}
