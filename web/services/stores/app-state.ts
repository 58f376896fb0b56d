// What the front end remembers between runs, kept in app-state.json with the
// cookie string protected for the current user.
import { create, type StoreApi } from 'zustand';
import { persist } from 'zustand/middleware';
import { isProtectedText, protectText, unprotectText } from '../host/protect';
import { createFileStorage, type PersistEnvelope } from './file-storage';
import {
  dataFields,
  isFlag,
  isJsonObject,
  isNumber,
  isText,
  isTextList,
  loadHandling,
  mergeStored,
  type FieldCheck,
  type StoreShape,
} from './persisted';

export type AppState = {
  cookieString: string;
  searchHistory: string[];
  latestVersion: string;
  lastCheckUpdateTime: number;
  latestUrl: string;
  systemProxyUrl: string;
  /** The X operations last read from X's web client, by operation name; absent until one is read. */
  xOperations?: KeptXOperations;
};

/** An X operation as read from X's web client: what is sent for it, and when it was read (epoch milliseconds). */
export type KeptXOperation = {
  queryId: string;
  features: Record<string, boolean>;
  fieldToggles: Record<string, boolean>;
  readAt: number;
};

export type KeptXOperations = Record<string, KeptXOperation>;

export const appStateVersion = 1;
export const appStateStoreName = 'app-state';

export const defaultAppState: AppState = {
  cookieString: '',
  searchHistory: [],
  latestVersion: '2.2.2',
  lastCheckUpdateTime: 0,
  latestUrl: '',
  systemProxyUrl: '',
};

const isSwitchTable = (value: unknown) =>
  isJsonObject(value) && Object.entries(value).every(([name, on]) => /^\w+$/.test(name) && isFlag(on));

const isKeptXOperation = (value: unknown) =>
  isJsonObject(value) &&
  isText(value.queryId) &&
  /^[\w-]{1,64}$/.test(value.queryId as string) &&
  isSwitchTable(value.features) &&
  isSwitchTable(value.fieldToggles) &&
  isNumber(value.readAt);

// One entry of the wrong form makes the whole record count as missing.
const isKeptXOperations: FieldCheck = (value) =>
  isJsonObject(value) && Object.entries(value).every(([name, operation]) => /^\w+$/.test(name) && isKeptXOperation(operation));

const appStateShape: StoreShape = {
  cookieString: isText,
  searchHistory: isTextList,
  latestVersion: isText,
  lastCheckUpdateTime: isNumber,
  latestUrl: isText,
  systemProxyUrl: isText,
  xOperations: isKeptXOperations,
};

export type AppStateActions = {
  setCookieString: (cookieString: string) => void;
  addSearchHistory: (name: string) => void;
  clearSearchHistory: () => void;
  setLastCheckUpdateTime: (time: number) => void;
  setLatestVersion: (version: string) => void;
  setLatestUrl: (url: string) => void;
  setSystemProxyUrl: (url: string) => void;
  /** Replaces the kept X operations; an empty record removes them. */
  setXOperations: (operations: KeptXOperations) => void;
};

export type AppStateStore = AppState & AppStateActions;

type Stored = PersistEnvelope<Partial<AppStateStore>>;

function storedCookie(envelope: Stored): string | undefined {
  const state = (envelope as { state?: unknown }).state;
  if (typeof state !== 'object' || state === null) return undefined;
  const cookie = (state as { cookieString?: unknown }).cookieString;
  return typeof cookie === 'string' ? cookie : undefined;
}

/** The file's cookie string in plain text; one that cannot be restored is signed out. */
async function restoreCookie(envelope: Stored): Promise<Stored> {
  const cookie = storedCookie(envelope);
  // A plain cookie string comes from a file written before cookies were protected.
  if (cookie === undefined || !isProtectedText(cookie)) return envelope;
  let cookieString = '';
  try {
    cookieString = await unprotectText(cookie);
  } catch {
    // Made under another account, or damaged.
  }
  return { ...envelope, state: { ...envelope.state, cookieString } };
}

async function protectCookie(envelope: Stored): Promise<Stored> {
  const cookie = storedCookie(envelope);
  if (!cookie) return envelope;
  return { ...envelope, state: { ...envelope.state, cookieString: await protectText(cookie) } };
}

const storage = createFileStorage<Partial<AppStateStore>>({
  label: '应用状态',
  afterRead: restoreCookie,
  beforeWrite: protectCookie,
});

const load = loadHandling<AppStateStore>({
  name: appStateStoreName,
  version: appStateVersion,
  storage,
  store: (): StoreApi<AppStateStore> => appStateStore,
});

/** Resolves when app-state.json has been loaded, or its load has failed. */
export const appStateLoaded = load.loaded;

export const appStateStore = create<AppStateStore>()(
  persist(
    (set, get) => ({
      ...defaultAppState,
      setCookieString: (cookieString) => set({ cookieString }),
      addSearchHistory: (name) => {
        const lower = name.toLowerCase();
        set({ searchHistory: [lower, ...get().searchHistory.filter((entry) => entry !== lower)] });
      },
      clearSearchHistory: () => set({ searchHistory: [] }),
      setLastCheckUpdateTime: (lastCheckUpdateTime) => set({ lastCheckUpdateTime }),
      setLatestVersion: (latestVersion) => set({ latestVersion }),
      setLatestUrl: (latestUrl) => set({ latestUrl }),
      setSystemProxyUrl: (systemProxyUrl) => set({ systemProxyUrl }),
      setXOperations: (xOperations) => set({ xOperations: Object.keys(xOperations).length > 0 ? xOperations : undefined }),
    }),
    {
      name: appStateStoreName,
      version: appStateVersion,
      storage,
      partialize: dataFields,
      merge: mergeStored<AppStateStore>(appStateShape),
      onRehydrateStorage: load.onRehydrateStorage,
    },
  ),
);
