// Storage of the persisted stores: one JSON file per store in the
// application-data folder, read and written through the host.
import type { PersistStorage, StorageValue } from 'zustand/middleware';
import { createDir, exists, readTextFile, removeFile, rename, writeFile } from '../host/fs';
import { errorText } from '../error-text';
import { notice } from '../notice';
import { isJsonObject } from './persisted';
import { dirname, joinPath, resolveDir } from '../host/paths';

/** The content of a store file. */
export type PersistEnvelope<S> = StorageValue<S>;

export async function storageFilePath(name: string): Promise<string> {
  return joinPath(await resolveDir('appData'), `${name}.json`);
}

/** The parsed file, or null when there is none; unreadable or invalid JSON rejects. */
export async function readJsonFile(path: string): Promise<unknown> {
  if (!(await exists(path))) return null;
  return JSON.parse(await readTextFile(path));
}

/**
 * Replaces the file with the value as 2-space indented JSON. Only the user
 * can read it: the file is 0600 in a 0700 folder, made when missing; a file
 * or folder of an earlier version takes these modes here.
 */
export async function writeJsonFile(path: string, value: unknown): Promise<void> {
  await createDir(await dirname(path), { recursive: true, private: true });
  await writeFile(path, JSON.stringify(value, null, 2), { private: true });
}

/** Whether a file's value can be a store's envelope (an object whose `state`, when there is one, is an object). */
function isEnvelope(value: unknown): boolean {
  return isJsonObject(value) && (value.state === undefined || isJsonObject(value.state));
}

const two = (n: number) => String(n).padStart(2, '0');

/** A name beside the file, made of its own name and the local time, that no file has yet. */
async function asideName(path: string): Promise<string> {
  const now = new Date();
  const stamp =
    `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
    `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  const base = `${path}.damaged-${stamp}`;
  for (let n = 1; ; n++) {
    const name = n === 1 ? base : `${base}-${n}`;
    if (!(await exists(name))) return name;
  }
}

/**
 * Keeps a store file that cannot be read under a name of its own and tells
 * the user; the store then starts from its defaults. When the file cannot be
 * moved, the read's failure stands (the load fails and the file stays).
 */
async function setAside(path: string, label: string, failure: unknown): Promise<void> {
  const message = `${label}文件已损坏`;
  let aside: string;
  try {
    aside = await asideName(path);
    await rename(path, aside);
  } catch (error) {
    globalThis.log?.error('Store file damaged, not renamed aside', path, failure, error);
    notice.error({
      message,
      description: `无法读取 ${path}（${errorText(failure, '')}），也无法将它改名保留（${errorText(error, '')}）。`,
      duration: 0,
    });
    throw failure;
  }
  globalThis.log?.warn('Store file damaged, renamed aside', path, aside, failure);
  notice.warning({
    message,
    description: `无法读取 ${path}（${errorText(failure, '')}），已将它改名为 ${aside} 保留，${label}已恢复为默认值。`,
    duration: 0,
  });
}

export type FileStorageHooks<S> = {
  /** What the user calls the store's content, in notices ("设置"). */
  label?: string;
  /** Turns a stored envelope into the one the store reads (before any version check). */
  afterRead?: (envelope: PersistEnvelope<S>) => Promise<PersistEnvelope<S>>;
  /** Turns the store's envelope into the one the file holds. */
  beforeWrite?: (envelope: PersistEnvelope<S>) => Promise<PersistEnvelope<S>>;
};

export type FileStorage<S> = PersistStorage<S> & {
  /**
   * Lets the store's changes reach the file. Until then every `setItem` is
   * dropped: the file is always read before it is first written.
   */
  openForWrites(): void;
  /** Writes at once, whether or not writes are open (the write-back of a load). */
  write(name: string, envelope: PersistEnvelope<S>): Promise<void>;
  /** Takes note of the state the file holds, as the store holds it (the state a load ends with). */
  remember(state: S): void;
  /**
   * Sets how the store goes back to the state the file holds, when the
   * write of its latest change has failed. Going back writes nothing.
   */
  onRollback(restore: (state: S) => void): void;
  /** Resolves when every write asked for so far has ended. */
  idle(): Promise<void>;
};

// Outcome of a queued write, kept apart from its promise so the queue itself
// never holds a rejection.
type Outcome = { failed: false } | { failed: true; error: unknown };

export function createFileStorage<S>(hooks: FileStorageHooks<S> = {}): FileStorage<S> {
  let open = false;
  let lastWrite: Promise<Outcome> = Promise.resolve({ failed: false });
  // Writes asked for so far; the file's state as the store holds it.
  let asked = 0;
  let stored: { state: S } | undefined;
  let restore: ((state: S) => void) | undefined;
  let restoring = false;

  // Back to what the file holds; false when that is not known.
  const rollBack = (): boolean => {
    if (!stored || !restore) return false;
    restoring = true;
    try {
      restore(structuredClone(stored.state));
    } finally {
      restoring = false;
    }
    return true;
  };

  const enqueue = (name: string, envelope: PersistEnvelope<S>, change: boolean): Promise<Outcome> => {
    // The state as it is right now, whatever happens to it while earlier writes run.
    let snapshot: PersistEnvelope<S>;
    try {
      snapshot = JSON.parse(JSON.stringify(envelope)) as PersistEnvelope<S>;
    } catch (error) {
      return Promise.resolve({ failed: true, error });
    }
    const ticket = ++asked;
    const outcome = lastWrite.then(async (): Promise<Outcome> => {
      try {
        const written = hooks.beforeWrite ? await hooks.beforeWrite(snapshot) : snapshot;
        await writeJsonFile(await storageFilePath(name), written);
        stored = { state: snapshot.state };
        return { failed: false };
      } catch (error) {
        // Only the latest change decides what the store shows: a later write
        // that succeeds stores this change too.
        const back = change && ticket === asked && rollBack();
        const label = hooks.label ?? name;
        // The logger exists once the bootstrap has run; a write-back may come first.
        globalThis.log?.error('Store write failed', `${name}.json`, error);
        notice.error({
          message: `${label}保存失败`,
          description: `无法写入 ${name}.json（${errorText(error, '')}）。${back ? `已恢复为上次保存的${label}。` : ''}`,
        });
        return { failed: true, error };
      }
    });
    lastWrite = outcome;
    return outcome;
  };

  const write = (name: string, envelope: PersistEnvelope<S>): Promise<void> =>
    enqueue(name, envelope, false).then((result) => {
      if (result.failed) throw result.error;
    });

  return {
    async getItem(name) {
      const path = await storageFilePath(name);
      let envelope: PersistEnvelope<S> | null;
      try {
        envelope = (await readJsonFile(path)) as PersistEnvelope<S> | null;
        // A JSON null, false, zero or empty text holds nothing: no stored data.
        if (envelope && !isEnvelope(envelope)) throw new Error('not a store file');
      } catch (failure) {
        await setAside(path, hooks.label ?? name, failure);
        return null;
      }
      if (!envelope || !hooks.afterRead) return envelope;
      return hooks.afterRead(envelope);
    },
    async setItem(name, envelope) {
      if (!open || restoring) return;
      // A failure is shown to the user and the store goes back; nothing rejects.
      await enqueue(name, envelope, true);
    },
    async removeItem(name) {
      const path = await storageFilePath(name);
      if (await exists(path)) await removeFile(path);
    },
    openForWrites() {
      open = true;
    },
    write,
    remember(state) {
      stored = { state: structuredClone(state) };
    },
    onRollback(next) {
      restore = next;
    },
    async idle() {
      await lastWrite;
    },
  };
}
