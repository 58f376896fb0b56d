// Host questions asked before their turn, so that the round trips of many
// independent items overlap instead of following one another. Each answer is
// handed out once, to the same question when it is asked in its turn; a
// question that was not asked ahead goes to the host at that moment.

/** The key of a question: its kind and its arguments. */
export const questionKey = (kind: string, ...args: unknown[]): string => JSON.stringify([kind, ...args]);

export class AskedAhead {
  readonly #answers = new Map<string, Promise<unknown>[]>();

  /** Starts a question now; its answer waits for `take` with the same key. */
  ask<T>(key: string, call: () => Promise<T>): Promise<T> {
    const answer = call();
    // An answer that nobody takes (the items' loop ended early) is dropped
    // without reaching the unhandled-rejection handler; a taker still sees
    // the failure.
    answer.catch(() => {});
    const queue = this.#answers.get(key);
    if (queue) queue.push(answer);
    else this.#answers.set(key, [answer]);
    return answer;
  }

  /** The oldest answer asked ahead under the key, else the question asked now. */
  take<T>(key: string, call: () => Promise<T>): Promise<T> {
    const queue = this.#answers.get(key);
    if (!queue) return call();
    const answer = queue.shift() as Promise<T>;
    if (!queue.length) this.#answers.delete(key);
    return answer;
  }
}
