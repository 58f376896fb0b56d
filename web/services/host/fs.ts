// Files, through the host. A path with a ".." component is refused.
import { callService } from '../host-bridge';

export function exists(path: string): Promise<boolean> {
  return callService('fs', 'fs_exists', { path });
}

/** The whole file as UTF-8 text; a file that is not UTF-8 rejects. */
export function readTextFile(path: string): Promise<string> {
  return callService('fs', 'fs_read_text_file', { path });
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export type WriteOptions = {
  /** Adds to the file's end instead of replacing it. */
  append?: boolean;
  /** Makes a new file; anything already at the path, a link included, rejects. */
  createNew?: boolean;
  /** Only the user may read or write the file: 0600 from the start, and an existing file takes that mode. */
  private?: boolean;
};

/**
 * Replaces the file's content (never leaving it half-written), or with
 * `append` adds to its end; a missing file is created either way.
 */
export function writeFile(path: string, data: Uint8Array | string, options: WriteOptions = {}): Promise<void> {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
  return callService('fs', 'fs_write_file', {
    path,
    data: toBase64(bytes),
    append: options.append ?? false,
    ...(options.createNew ? { createNew: true } : {}),
    ...(options.private ? { private: true } : {}),
  });
}

/**
 * Creates the folder. A private one is 0700 and the user's own; one that
 * exists already is no failure then, it takes that mode.
 */
export function createDir(path: string, options: { recursive?: boolean; private?: boolean } = {}): Promise<void> {
  return callService('fs', 'fs_create_dir', {
    path,
    recursive: options.recursive ?? false,
    ...(options.private ? { private: true } : {}),
  });
}

export function removeFile(path: string): Promise<void> {
  return callService('fs', 'fs_remove_file', { path });
}

/** The names in the folder, sorted ("." and ".." left out). */
export function readDir(path: string): Promise<string[]> {
  return callService('fs', 'fs_read_dir', { path });
}

/** Gives the file a new name; an existing file of that name is never replaced. */
export function rename(path: string, newPath: string): Promise<void> {
  return callService('fs', 'fs_rename', { path, newPath });
}
