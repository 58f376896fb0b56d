// The add protocol: tasks handed to aria2c, their states read back, and
// what aria2c took stored, judged by the run of aria2c that took it.
import { Aria2LostError, aria2Client } from './aria2-client';
import { givenOnRun } from './aria2-runs';
import type { DownloadTask, TaskStatus } from './task';

/** A task that aria2c took, under its gid, with the state read back (when aria2c gave one). */
export type Accepted = { task: DownloadTask; gid: string; status?: TaskStatus };

/** The add of a task that aria2c refused in a batch, with aria2's entry for it. */
export type Refused = { task: DownloadTask; entry: unknown };

export type AddOptions = {
  /** One task in one call each, whose refusal fails; else one batch each, in which aria2c may refuse some. */
  singleCall?: boolean;
  params?: (task: DownloadTask) => unknown[];
  /** Told of each refusal of the batch as it is found. */
  onRefused?: (refused: Refused) => void;
  /** Reads the states back (in an empty batch) even when aria2c took none. */
  readBackEvenIfNoneTaken?: boolean;
  /** Ends without storing, instead of failing, when aria2c was started again meanwhile. */
  dropIfRestartedMeanwhile?: boolean;
  /** Stores what aria2c took; gives the tasks stored. */
  store: (accepted: Accepted[]) => DownloadTask[];
};

/** The parameters of "aria2.addUri" for the task, from `url`. */
export const addUriParams = (task: DownloadTask, url = task.downloadUrl) => [[url], { dir: task.dir, out: task.fileName }];

/**
 * Runs `run`, and again once aria2c is back when it failed because aria2c
 * ended under it (what that aria2c had accepted went with it). Fails when
 * aria2c cannot be started again.
 */
export async function acrossRestarts<T>(run: () => Promise<T>): Promise<T> {
  for (;;) {
    try {
      return await run();
    } catch (error) {
      if (!(error instanceof Aria2LostError)) throw error;
      await aria2Client.whenReady();
    }
  }
}

/** Adds tasks to aria2c (see `addToAria2`). */
export type AddToAria2 = (tasks: DownloadTask[], options: AddOptions) => Promise<Refused[]>;

/**
 * The add, which tells `stored` of the tasks each add stored, once their
 * gids are filed under the run that took them.
 */
export function aria2Adder(stored: (tasks: DownloadTask[]) => void): AddToAria2 {
  return (tasks, options) => addToAria2(tasks, options, stored);
}

/**
 * Hands the tasks to aria2c, reads back the states of those it took and
 * stores them. The add is judged by the run of aria2c that took it (one
 * made while aria2c restarts goes to the new one): when that aria2c has
 * ended meanwhile, the gids went with it and the add fails with
 * `Aria2LostError`, storing nothing. Gives the refusals of a batch.
 */
async function addToAria2(tasks: DownloadTask[], options: AddOptions, stored: (tasks: DownloadTask[]) => void): Promise<Refused[]> {
  const { singleCall = false, params = (task) => addUriParams(task), onRefused = () => {}, store } = options;
  const accepted: Accepted[] = [];
  const refused: Refused[] = [];
  // Read as soon as the add is answered: the run that took it.
  let run: number;
  if (singleCall) {
    const [task] = tasks;
    const gid = await aria2Client.invoke<string>('aria2.addUri', ...params(task));
    run = aria2Client.run;
    const { status } = await readBack(run, () => aria2Client.tellStatus(gid));
    accepted.push({ task, gid, status: status as TaskStatus });
  } else {
    const results = await aria2Client.batchInvoke<unknown[]>(
      tasks.map((task) => ({ methodName: 'aria2.addUri', params: params(task) })),
    );
    run = aria2Client.run;
    // A refused entry is a fault object instead of a one-element list. The
    // accepted ones are running in aria2c and must be listed all the same.
    tasks.forEach((task, i) => {
      const entry = results[i];
      if (Array.isArray(entry) && typeof entry[0] === 'string') accepted.push({ task, gid: entry[0] });
      else {
        refused.push({ task, entry });
        onRefused({ task, entry });
      }
    });
    if (!accepted.length && !options.readBackEvenIfNoneTaken) return refused;
    const statuses = await readBack(run, () => aria2Client.tellStatus(accepted.map(({ gid }) => gid)));
    for (const item of accepted) item.status = statuses.get(item.gid)?.status as TaskStatus | undefined;
  }
  if (aria2Client.run !== run) {
    if (options.dropIfRestartedMeanwhile) return refused;
    throw addLost();
  }
  const storedTasks = store(accepted);
  for (const task of storedTasks) givenOnRun(task.gid, run);
  stored(storedTasks);
  return refused;
}

// The add was answered by an aria2c that has ended since: its gids went with it.
const addLost = () => new Aria2LostError('aria2.addUri', { afterAnswer: true });

// The read-back of an add that went out on `run`: when it reached a later
// aria2c, which knows none of the gids, the add went with the old one.
async function readBack<T>(run: number, read: () => Promise<T>): Promise<T> {
  try {
    return await read();
  } catch (error) {
    if (!(error instanceof Aria2LostError) && aria2Client.run !== run) throw addLost();
    throw error;
  }
}
