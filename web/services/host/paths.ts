// Folders and path text, answered by the host.
import { callService } from '../host-bridge';

/**
 * The per-user folders; `appRuntime` is the program's own in
 * $XDG_RUNTIME_DIR (none when that is not set), `appTemp` the program's own
 * in the system's temporary folder, named for the user.
 */
export type FolderKind = 'appData' | 'appLog' | 'download' | 'appRuntime' | 'appTemp';

/** A per-user folder, optionally followed by a sub-path; nothing is created. */
export function resolveDir(kind: FolderKind, subPath = ''): Promise<string> {
  return callService('path', 'path_resolve_dir', { kind, subPath });
}

export function joinPath(...segments: string[]): Promise<string> {
  return callService('path', 'path_join', { segments });
}

export function dirname(path: string): Promise<string> {
  return callService('path', 'path_dirname', { path });
}

export function basename(path: string): Promise<string> {
  return callService('path', 'path_basename', { path });
}
