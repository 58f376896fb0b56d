// Folders and path text, answered by the host.
import { callService } from '../host-bridge';

export type FolderKind = 'appData' | 'appLog' | 'download';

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
