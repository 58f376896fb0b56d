// The queue of crawl jobs, oldest first, with the cancellation of each: the
// part of the download store that the crawl loop reads.
import { nanoid } from 'nanoid';
import type { UserInfo } from '../x-api';
import type { CreationFilter, CreationTask } from './task';

export type CreationQueueState = {
  creationTasks: CreationTask[];
  /** Cancellation controllers of the crawl jobs, by job id. */
  creationTaskControllers: ReadonlyMap<string, AbortController>;
  createCreationTask: (user: UserInfo, filter: CreationFilter) => void;
  removeCreationTask: (id: string) => void;
  updateCreationTask: (task: CreationTask) => void;
};

type Set = (change: (state: CreationQueueState) => Partial<CreationQueueState>) => void;

/** The queue's part of the store, on the store's `set` and `get`. */
export const creationQueue = (set: Set, get: () => CreationQueueState): CreationQueueState => ({
  creationTasks: [],
  creationTaskControllers: new Map(),

  createCreationTask: (user, filter) => {
    const id = nanoid();
    const task: CreationTask = { id, user, filter, status: 'waiting', completeCount: 0, skipCount: 0 };
    set((state) => ({
      creationTaskControllers: new Map(state.creationTaskControllers).set(id, new AbortController()),
      creationTasks: [...state.creationTasks, task],
    }));
  },

  removeCreationTask: (id) => {
    const controller = get().creationTaskControllers.get(id);
    if (!controller) return;
    controller.abort();
    set((state) => {
      const controllers = new Map(state.creationTaskControllers);
      controllers.delete(id);
      return {
        creationTaskControllers: controllers,
        creationTasks: state.creationTasks.filter((task) => task.id !== id),
      };
    });
  },

  updateCreationTask: (task) => {
    set((state) => ({ creationTasks: state.creationTasks.map((stored) => (stored.id === task.id ? task : stored)) }));
  },
});
