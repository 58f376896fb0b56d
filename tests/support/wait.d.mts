// The types of wait.mjs, for the TypeScript files that import it.

export declare function sleep(ms: number): Promise<void>;

/**
 * Resolves with the first truthy value of `check`, asking every `interval` ms
 * (default 100); a check that throws counts as not yet. Rejects after
 * `timeout` ms (default 20000), naming `what` and the last value or error.
 */
export declare function eventually<T>(
  what: string,
  check: () => T | Promise<T>,
  options?: { timeout?: number; interval?: number },
): Promise<Exclude<T, false | 0 | '' | null | undefined>>;
