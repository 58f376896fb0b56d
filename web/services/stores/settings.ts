// The user's settings. (Contract: the persisted store replaces this body.)
import { create } from 'zustand';

export type ProxySettings = { enable: boolean; url: string; useSystem: boolean };
export type DownloadSettings = {
  saveDirBase: string;
  dirTemplate: string;
  fileNameTemplate: string;
  sameFileSkip: boolean;
};
export type AppSettings = { autoCheckUpdate: boolean; acceptPrerelease: boolean; writeLogs: boolean };
export type Settings = { proxy: ProxySettings; download: DownloadSettings; app: AppSettings };

export const settingsVersion = 2;

export const defaultSettings: Settings = {
  proxy: { enable: true, url: 'http://127.0.0.1:7890', useSystem: true },
  download: {
    saveDirBase: '',
    dirTemplate: '',
    fileNameTemplate: '%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%',
    sameFileSkip: true,
  },
  app: { autoCheckUpdate: true, acceptPrerelease: false, writeLogs: false },
};

export type SettingsActions = {
  update: (partial: Partial<Settings>) => void;
  updateOne: <G extends keyof Settings, K extends keyof Settings[G]>(
    group: G,
    key: K,
    value: Settings[G][K],
  ) => Promise<void>;
};

export type SettingsState = Settings & SettingsActions;

export const settingsStore = create<SettingsState>()((set, get) => ({
  ...defaultSettings,
  update: (partial) => set(partial),
  updateOne: async (group, key, value) => {
    set({ [group]: { ...get()[group], [key]: value } } as Partial<Settings>);
  },
}));
