// Which run of aria2c each stored gid belongs to, and the re-add after a
// restart: the gids it gave, and the wait for it.

// The run of aria2c that each stored gid belongs to.
const gidRuns = new Map<string, number>();

/** The gid was given by aria2c's run `run`. */
export function givenOnRun(gid: string, run: number): void {
  gidRuns.set(gid, run);
}

/** The gid's task has left the list. */
export function forgetRun(gid: string): void {
  gidRuns.delete(gid);
}

/**
 * Whether the gid is of an earlier run than `run`: the new aria2c knows
 * nothing of it, and the re-add after the restart takes its task over.
 */
export const staleOn = (gid: string, run: number) => gidRuns.has(gid) && gidRuns.get(gid) !== run;

// The re-add after a restart under way, and the gids that the last one gave
// (the old gid to the new): a re-download waits for it, so that the two do
// not add the same file together.
let readding: Promise<unknown> = Promise.resolve();
let readdedGids = new Map<string, string>();

/** The re-add after a restart is under way until `readd` settles. */
export function readdUnderWay(readd: Promise<unknown>): void {
  readding = readd.catch(() => {});
}

/** Settles once no re-add after a restart is under way; never fails. */
export const readdSettled = (): Promise<unknown> => readding;

/** The re-add gave these gids (the old one to the new); the old ones belong to no run now. */
export function readdGave(newGids: Map<string, string>): void {
  for (const old of newGids.keys()) gidRuns.delete(old);
  readdedGids = newGids;
}

/** The gid that the download of `gid` has now: the last re-add may have given it a new one. */
export const currentGid = (gid: string) => readdedGids.get(gid) ?? gid;
