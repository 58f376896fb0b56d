// The user's settings, kept in settings.json.
import { create, type StoreApi } from 'zustand';
import { persist } from 'zustand/middleware';
import { resolveDir } from '../host/paths';
import { nameControlRange } from '../name-characters';
import { createFileStorage } from './file-storage';
import { dataFields, isFlag, isJsonObject, isText, loadHandling, mergeStored, type FieldCheck, type StoreShape } from './persisted';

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
export const settingsStoreName = 'settings';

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
  updateOne: <G extends keyof Settings, K extends keyof Settings[G]>(group: G, key: K, value: Settings[G][K]) => Promise<void>;
};

export type SettingsState = Settings & SettingsActions;

const nameControl = new RegExp(`[${nameControlRange}]`);

// A template holding one (a hand-edited file) would put it into every name:
// it counts as a wrong-typed value.
const isTemplate: FieldCheck = (value) => isText(value) && !nameControl.test(value as string);

const settingsShape: StoreShape = {
  proxy: { enable: isFlag, url: isText, useSystem: isFlag },
  download: { saveDirBase: isText, dirTemplate: isTemplate, fileNameTemplate: isTemplate, sameFileSkip: isFlag },
  app: { autoCheckUpdate: isFlag, acceptPrerelease: isFlag, writeLogs: isFlag },
};

/** Older files: version 1 kept `download.savePath`, which is gone. */
export function migrateSettings(state: unknown, version: number): Settings {
  const download = isJsonObject(state) ? state.download : undefined;
  if (version === 1 && isJsonObject(download)) delete download.savePath;
  return state as Settings;
}

const storage = createFileStorage<Partial<SettingsState>>({ label: '设置' });

// An empty base folder becomes the user's download folder once the file has loaded.
async function fillSaveDirBase(): Promise<void> {
  if (settingsStore.getState().download?.saveDirBase) return;
  const folder = await resolveDir('download');
  const download = settingsStore.getState().download;
  if (download?.saveDirBase) return;
  settingsStore.setState({ download: { ...download, saveDirBase: folder } });
}

const load = loadHandling<SettingsState>({
  name: settingsStoreName,
  version: settingsVersion,
  storage,
  store: (): StoreApi<SettingsState> => settingsStore,
  afterLoad: fillSaveDirBase,
});

/** Resolves when the settings file has been loaded, or its load has failed. */
export const settingsLoaded = load.loaded;

export const settingsStore = create<SettingsState>()(
  persist(
    (set, get) => {
      const update = (partial: Partial<Settings>) => set(partial);
      return {
        ...defaultSettings,
        update,
        updateOne: async (group, key, value) => {
          const state = get();
          update({ ...state, [group]: { ...state[group], [key]: value } });
          log.info('UpdateSettings', `${group}.${String(key)}`, value);
          // Resolves once the change is in the file, or the store is back on what the file holds.
          await storage.idle();
        },
      };
    },
    {
      name: settingsStoreName,
      version: settingsVersion,
      storage,
      partialize: dataFields,
      migrate: migrateSettings,
      merge: mergeStored<SettingsState>(settingsShape),
      onRehydrateStorage: load.onRehydrateStorage,
    },
  ),
);
