// Download events gathered into batches: a burst of aria2 notifications is
// read back in one call and stored in one update, instead of one each.

/** How long the first event of a batch waits for the others, in milliseconds. */
export const eventBatchDelay = 100;

/**
 * A listener of download events that hands the gids gathered to `flush`,
 * each once, `delay` ms after the first of them. One flush runs at a time;
 * the events that arrive meanwhile make the next batch. A failed flush
 * rejects unhandled (it reaches the log); the batches go on.
 */
export function gatherEvents(flush: (gids: string[]) => Promise<void>, delay = eventBatchDelay): (gid: string) => void {
  let gathered = new Set<string>();
  let scheduled = false;
  let running = false;
  const schedule = () => {
    if (scheduled || running || !gathered.size) return;
    scheduled = true;
    setTimeout(() => void run(), delay);
  };
  const run = async () => {
    scheduled = false;
    running = true;
    const gids = [...gathered];
    gathered = new Set();
    try {
      await flush(gids);
    } finally {
      running = false;
      schedule();
    }
  };
  return (gid) => {
    gathered.add(gid);
    schedule();
  };
}
