// Waiting in tests of real processes.

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Resolves with the first truthy value of `check` (which may be async),
 * asking every 50 ms; rejects after `timeout` ms, naming `what` when given.
 */
export async function eventually(check, timeout = 10000, what = '') {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(what ? `timed out waiting for ${what}` : 'timed out');
    await sleep(50);
  }
}
