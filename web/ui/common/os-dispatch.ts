import { hostOs, hostPaths, hostShell } from '../../services';

export class UnsupportedOsError extends Error {
  constructor(message = '该操作不支持当前操作系统。') {
    super(message);
    this.name = 'UnsupportedOsError';
  }
}

let osTypeQuery: Promise<string> | undefined;

/**
 * The operating system's type, asked of the host once: the script starts the
 * query, and every dispatch awaits its answer.
 */
export function queryOsType(): Promise<string> {
  if (!osTypeQuery) {
    osTypeQuery = hostOs.osType();
    // A failed query surfaces where a dispatch awaits it.
    osTypeQuery.catch(() => {});
  }
  return osTypeQuery;
}

type Handler<A extends unknown[], R> = (...args: A) => R | Promise<R>;

export type OsHandlers<A extends unknown[], R> = {
  windows?: Handler<A, R>;
  macos?: Handler<A, R>;
  linux?: Handler<A, R>;
};

/**
 * A function that runs the handler of the current operating system; a known
 * system without a handler fails with `UnsupportedOsError`, others do nothing.
 */
export function osDispatch<A extends unknown[], R>(handlers: OsHandlers<A, R>, osType: () => Promise<string> = queryOsType) {
  return async (...args: A): Promise<R | undefined> => {
    const type = await osType();
    const key = type === 'Windows_NT' ? 'windows' : type === 'Darwin' ? 'macos' : type === 'Linux' ? 'linux' : null;
    if (!key) return undefined;
    const handler = handlers[key];
    if (!handler) throw new UnsupportedOsError();
    return handler(...args);
  };
}

/** Runs "explorer" with the path's blank-separated pieces and waits for it to end. */
export function runExplorer(path: string, select = false): Promise<void> {
  const args = select ? ['/select,', ...path.split(' ')] : path.split(' ');
  return new Promise<void>((resolve, reject) => {
    hostShell.execute('explorer', args, { onTerminated: () => resolve() }).catch(reject);
  });
}

/** Opens the folder with the desktop's default handler: the file's folder when `select` is on. */
export async function openFolderOnLinux(path: string, select = false): Promise<void> {
  await hostShell.open(select ? await hostPaths.dirname(path) : path);
}

/** Opens a path in the file manager, with the file selected on request where the system can. */
export const openInExplorer: (path: string, select?: boolean) => Promise<void | undefined> = osDispatch<[string, boolean?], void>({
  windows: runExplorer,
  linux: openFolderOnLinux,
});
