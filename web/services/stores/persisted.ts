// Load handling shared by the persisted stores.
import type { StoreApi } from 'zustand';
import type { FileStorage } from './file-storage';

/** How a store's load ended: with its write-back done, or failed (the file left as it was). */
export type LoadOutcome = 'loaded' | 'failed';

/** Tells whether a stored value has the type its field needs. */
export type FieldCheck = (value: unknown) => boolean;
/** The fields of a store, each with its check, or with the checks of its group's keys. */
export type StoreShape = Record<string, FieldCheck | Record<string, FieldCheck>>;

export const isText: FieldCheck = (value) => typeof value === 'string';
export const isFlag: FieldCheck = (value) => typeof value === 'boolean';
export const isNumber: FieldCheck = (value) => typeof value === 'number' && Number.isFinite(value);
export const isTextList: FieldCheck = (value) => Array.isArray(value) && value.every(isText);

/** Whether a JSON value is an object (not a list): any object with fields counts, whatever its prototype. */
export function isJsonObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A stored "__proto__" would become the state's prototype when the store
// copies its state: it is no field of ours, and is dropped.
function put(target: Record<string, unknown>, key: string, value: unknown): void {
  if (key !== '__proto__') target[key] = value;
}

function mergeGroup(stored: Record<string, unknown>, current: unknown, checks: Record<string, FieldCheck>) {
  const base = isJsonObject(current) ? current : {};
  const group: Record<string, unknown> = {};
  for (const [key, check] of Object.entries(checks)) {
    put(group, key, check(stored[key]) ? stored[key] : base[key]);
  }
  // Keys this version does not know stay, after the known ones.
  for (const [key, value] of Object.entries(stored)) {
    if (!Object.hasOwn(checks, key)) put(group, key, value);
  }
  return group;
}

/**
 * The `merge` of a persisted store: the stored data laid over the current
 * state. A stored value replaces the current one only when it has the type
 * its field needs; a group is merged key by key, keys it lacks keeping their
 * current values, in the group's own order. Fields the store does not know
 * are added as they are.
 */
export function mergeStored<T extends object>(shape: StoreShape) {
  return (stored: unknown, current: T): T => {
    if (!isJsonObject(stored)) return current;
    const merged: Record<string, unknown> = { ...(current as Record<string, unknown>) };
    for (const [key, value] of Object.entries(stored)) {
      const check = Object.hasOwn(shape, key) ? shape[key] : undefined;
      if (check === undefined) {
        if (!Object.hasOwn(merged, key) || typeof merged[key] !== 'function') put(merged, key, value);
      } else if (typeof check === 'function') {
        if (check(value)) put(merged, key, value);
      } else if (isJsonObject(value)) {
        put(merged, key, mergeGroup(value, merged[key], check));
      }
    }
    return merged as T;
  };
}

/** The fields a store file holds: everything but the actions. */
export function dataFields<T extends object>(state: T): Partial<T> {
  const fields: Partial<T> = {};
  for (const [key, value] of Object.entries(state)) {
    if (typeof value !== 'function') (fields as Record<string, unknown>)[key] = value;
  }
  return fields;
}

/**
 * The `onRehydrateStorage` option of a persisted store, and the outcome of its
 * one load. After the merge the whole state is written back at once; only from
 * then on do the store's changes reach the file. `afterLoad` runs when the
 * write-back has succeeded.
 */
export function loadHandling<T extends object>(options: {
  name: string;
  version: number;
  storage: FileStorage<Partial<T>>;
  store: () => StoreApi<T>;
  afterLoad?: () => Promise<void>;
}) {
  let settle!: (outcome: LoadOutcome) => void;
  const loaded = new Promise<LoadOutcome>((resolve) => {
    settle = resolve;
  });

  options.storage.onRollback((state) => options.store().setState(state as Partial<T>));

  const onRehydrateStorage = () => (merged: T | undefined) => {
    const { storage } = options;
    if (merged === undefined) {
      // A failed load: the next change writes the whole state over the file.
      storage.openForWrites();
      settle('failed');
      return;
    }
    const state = dataFields(options.store().getState());
    storage.remember(state);
    const writeBack = storage.write(options.name, { state, version: options.version });
    // Changes from here on queue behind the write-back.
    storage.openForWrites();
    writeBack.then(
      async () => {
        try {
          await options.afterLoad?.();
        } finally {
          settle('loaded');
        }
      },
      () => settle('failed'),
    );
  };

  return { onRehydrateStorage, loaded };
}
