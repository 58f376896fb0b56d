// Where a media item is downloaded to, and from where: the folder and file
// name under the current settings, the task that says so, and the host's
// path questions of many items asked ahead together.
import { hostFs, hostPaths, settingsStore } from '../services';
import { getDownloadUrl } from '../x-api';
import { AskedAhead, questionKey } from './asked-ahead';
import { checkPlacement, xMediaUrl } from './item-checks';
import { downloadLogger } from './logger';
import { renderFileName, renderFolderNames, type PostMedia } from './naming';
import { ariaRetryCount } from './failure-causes';
import { TaskStatus, type DownloadTask } from './task';

/**
 * Where a media item goes under the current settings: the rendered folder
 * template, its sub-folder names, the segments of the host join that makes
 * the folder (null when the folder is the base folder itself, or when the
 * base folder is still to be resolved), `saveDirBase` and the file name.
 */
export type DownloadTarget = {
  dirName: string;
  subFolders: string[];
  dirSegments: string[] | null;
  saveDirBase: string;
  fileName: string;
};

/** Where a media item goes under the current settings (see `DownloadTarget`). */
export function downloadTarget(postMedia: PostMedia): DownloadTarget {
  const { download } = settingsStore.getState();
  const subFolders = renderFolderNames(download.dirTemplate, postMedia);
  const dirSegments = subFolders.length && download.saveDirBase ? [download.saveDirBase, ...subFolders] : null;
  const fileName = renderFileName(download.fileNameTemplate, postMedia);
  return { dirName: subFolders.join('\\'), subFolders, dirSegments, saveDirBase: download.saveDirBase, fileName };
}

/** Joins path segments through the host, as `hostPaths.joinPath` does. */
export type JoinPath = (...segments: string[]) => Promise<string>;

/**
 * A new task for a media item: download URL, folder and file name from the
 * current settings (or from `target`, rendered before). The folder's host
 * join goes through `joinPath`. An item that cannot be placed inside the
 * download folder, or whose address is not an X media address, fails with
 * `UnplaceableItemError`.
 */
export async function prepareDownloadTask(
  { post, media }: PostMedia,
  { target, joinPath = hostPaths.joinPath }: { target?: DownloadTarget; joinPath?: JoinPath } = {},
): Promise<DownloadTask> {
  const logger = downloadLogger();
  const downloadUrl = xMediaUrl(getDownloadUrl(media));
  logger.info('downloadUrl', downloadUrl);
  const { dirName, subFolders, saveDirBase, fileName } = target ?? downloadTarget({ post, media });
  logger.info('resolved dirName', dirName);
  // An empty base folder (a damaged settings file) is never the working folder.
  const base = saveDirBase || (await hostPaths.resolveDir('download'));
  const dir = subFolders.length ? await joinPath(base, ...subFolders) : base;
  logger.info('resolved dir', dir);
  logger.info('resolved fileName', fileName);
  checkPlacement(base, dir, fileName);
  return {
    gid: '',
    status: TaskStatus.Waiting,
    completeSize: 0,
    totalSize: Infinity,
    fileName,
    media,
    post,
    error: '',
    dir,
    updatedAt: Date.now(),
    downloadUrl,
    ariaRetryCountRemains: ariaRetryCount,
  };
}

const joinKey = (segments: string[]) => questionKey('path_join', ...segments);
const existsKey = (dir: string, fileName: string) => questionKey('fs_exists', dir, fileName);

/**
 * The host questions that placing many items asks, asked at once so that
 * their round trips overlap; each item then takes its answers in its turn,
 * through `joinPath` and `isComplete`, with the results and order of
 * questions asked one by one. Asked ahead: the join of each item's folder
 * and, with `files`, the join of its file path and, with `files.existence`,
 * whether that file and its aria2 control file exist (keyed by folder and
 * file name). An item whose base folder is still to be resolved is asked in
 * its turn. Once `signal` is aborted, nothing more is asked ahead.
 */
export class PlacementsAhead {
  readonly #ahead = new AskedAhead();

  constructor(targets: DownloadTarget[], files?: { existence: boolean }, signal?: AbortSignal) {
    const ended = () => signal?.aborted ?? false;
    // A question that waits for another is not sent once the signal is aborted.
    const unlessEnded = <T>(call: () => Promise<T>): Promise<T> => (ended() ? Promise.reject(signal!.reason) : call());
    for (const { dirSegments, saveDirBase, fileName } of targets) {
      if (!saveDirBase || ended()) continue;
      const dir = dirSegments
        ? this.#ahead.ask(joinKey(dirSegments), () => hostPaths.joinPath(...dirSegments))
        : Promise.resolve(saveDirBase);
      if (!files) continue;
      dir.then(
        (folder) => {
          if (ended()) return;
          const path = this.#ahead.ask(joinKey([folder, fileName]), () => hostPaths.joinPath(folder, fileName));
          if (!files.existence) return;
          // Answers asked ahead are taken in their turn, failures included.
          // The control file matters only beside a file that is there.
          const exists = this.#ahead.ask(existsKey(folder, fileName), () =>
            path.then((file) => unlessEnded(() => hostFs.exists(file))),
          );
          exists.then(
            (there) => {
              if (there && !ended())
                void this.#ahead.ask(existsKey(folder, `${fileName}.aria2`), () =>
                  path.then((file) => unlessEnded(() => hostFs.exists(`${file}.aria2`))),
                );
            },
            () => {},
          );
        },
        () => {},
      );
    }
  }

  readonly #taken = new Map<string, Promise<string>>();

  /** A host join that takes the joins asked ahead. */
  readonly joinPath: JoinPath = (...segments) => {
    const key = joinKey(segments);
    const answer = this.#ahead.take(key, () => hostPaths.joinPath(...segments));
    this.#taken.set(key, answer);
    return answer;
  };

  /**
   * A host join that gives again the answers taken through `joinPath` (a
   * join is text work, so its answer holds) and asks the others.
   */
  readonly joinAgain: JoinPath = (...segments) => this.#taken.get(joinKey(segments)) ?? hostPaths.joinPath(...segments);

  /**
   * Whether the file is there and complete: a file with aria2's control file
   * beside it is partly downloaded, and aria2c resumes it.
   */
  async isComplete(dir: string, fileName: string, path: string): Promise<boolean> {
    if (!(await this.#ahead.take(existsKey(dir, fileName), () => hostFs.exists(path)))) return false;
    return !(await this.#ahead.take(existsKey(dir, `${fileName}.aria2`), () => hostFs.exists(`${path}.aria2`)));
  }
}
