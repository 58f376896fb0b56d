// WebKitGTK has no idle callbacks; the crawl queue waits for idle moments, so
// give it a timer-based stand-in: the callback runs after a short pause, with
// a 50 ms budget as its idle time.
const idleBudget = 50;

if (typeof globalThis.requestIdleCallback !== 'function') {
  globalThis.requestIdleCallback = (callback: IdleRequestCallback, options?: IdleRequestOptions) =>
    setTimeout(
      () => {
        const begin = performance.now();
        callback({ didTimeout: false, timeRemaining: () => Math.max(0, idleBudget - (performance.now() - begin)) });
      },
      Math.min(idleBudget, options?.timeout ?? idleBudget),
    ) as unknown as number;
  globalThis.cancelIdleCallback = (handle: number) => clearTimeout(handle);
}

export {};
