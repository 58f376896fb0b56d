// What the front end remembers between runs. (Contract: the persisted store replaces this body.)
import { create } from 'zustand';

export type AppState = {
  cookieString: string;
  searchHistory: string[];
  latestVersion: string;
  lastCheckUpdateTime: number;
  latestUrl: string;
  systemProxyUrl: string;
};

export const appStateVersion = 1;

export const defaultAppState: AppState = {
  cookieString: '',
  searchHistory: [],
  latestVersion: '2.2.2',
  lastCheckUpdateTime: 0,
  latestUrl: '',
  systemProxyUrl: '',
};

export type AppStateActions = {
  setCookieString: (cookieString: string) => void;
  addSearchHistory: (name: string) => void;
  clearSearchHistory: () => void;
  setLastCheckUpdateTime: (time: number) => void;
  setLatestVersion: (version: string) => void;
  setLatestUrl: (url: string) => void;
  setSystemProxyUrl: (url: string) => void;
};

export type AppStateStore = AppState & AppStateActions;

export const appStateStore = create<AppStateStore>()((set, get) => ({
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
}));
