// Load handling shared by the persisted stores.
import type { StoreApi } from 'zustand';
import type { FileStorage } from './file-storage';

/** How a store's load ended: with its write-back done, or failed (the file left as it was). */
export type LoadOutcome = 'loaded' | 'failed';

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

  const onRehydrateStorage = () => (merged: T | undefined) => {
    const { storage } = options;
    if (merged === undefined) {
      // A failed load: the next change writes the whole state over the file.
      storage.openForWrites();
      settle('failed');
      return;
    }
    const writeBack = storage.write(options.name, {
      state: dataFields(options.store().getState()),
      version: options.version,
    });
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
