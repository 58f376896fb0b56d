import { describe, it, expect, vi, afterEach, beforeEach } from 'vitest';
import { PROTECTED_PREFIX } from '../host/protect';
import { FakeHost, folders } from '../../testing/fake-host';
import { deferred, startServices } from '../../testing/start-services';
import { appStateFileText, settingsFileText } from '../../testing/store-files';

const settingsFile = `${folders.appData}/settings.json`;
const appStateFile = `${folders.appData}/app-state.json`;

const envelope = (state: unknown, version?: number) =>
  JSON.stringify(version === undefined ? { state } : { state, version }, null, 2);

const defaults = {
  proxy: { enable: true, url: 'http://127.0.0.1:7890', useSystem: true },
  download: {
    saveDirBase: '',
    dirTemplate: '',
    fileNameTemplate: '%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%',
    sameFileSkip: true,
  },
  app: { autoCheckUpdate: true, acceptPrerelease: false, writeLogs: false },
};

const storedSettings = {
  proxy: { enable: false, url: 'http://10.0.0.1:8080', useSystem: false },
  download: { saveDirBase: '/data/media', dirTemplate: '%USER_NAME%', fileNameTemplate: '%POST_ID%', sameFileSkip: false },
  app: { autoCheckUpdate: false, acceptPrerelease: true, writeLogs: false },
};

const storedAppState = {
  cookieString: '',
  searchHistory: ['bob', 'alice'],
  latestVersion: '2.3.0',
  lastCheckUpdateTime: 1700000000000,
  latestUrl: 'https://example.com/releases/2.3.0',
  systemProxyUrl: 'http://127.0.0.1:3128',
};

let host: FakeHost;

/** Connects the service notices as the interface does; returns what they show. */
function recordNotices(services: { connectNotices: (api: never) => unknown }) {
  const shown: [string, { message: string; description: string }][] = [];
  const record = (level: string) => (config: { message: string; description: string }) => shown.push([level, config]);
  services.connectNotices({ warning: record('warning'), error: record('error') } as never);
  return shown;
}

async function start(files: Record<string, string> = {}, prepare?: (host: FakeHost) => void) {
  const started = await startServices((h) => {
    h.dirs.add(folders.appData);
    for (const [path, text] of Object.entries(files)) h.files.set(path, text);
    prepare?.(h);
  });
  host = started.host;
  return started.services;
}

async function loadedServices(files: Record<string, string> = {}) {
  const services = await start(files);
  await services.settingsLoaded;
  await services.appStateLoaded;
  await host.settle();
  return services;
}

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  host?.stop();
  vi.restoreAllMocks();
});

describe('first start', () => {
  it('creates both files with the defaults, settings a second time with the download folder', async () => {
    const started = await startServices();
    host = started.host;
    const services = started.services;
    expect(await services.settingsLoaded).toBe('loaded');
    expect(await services.appStateLoaded).toBe('loaded');
    await host.settle();

    expect(host.writesTo(settingsFile)).toEqual([settingsFileText(''), settingsFileText(folders.download)]);
    expect(host.writesTo(appStateFile)).toEqual([appStateFileText()]);
    expect(host.files.get(settingsFile)).toBe(settingsFileText(folders.download));
    // The application-data folder did not exist: it was made with its parents. Folder and files are the user's alone.
    expect(host.callsOf('fs_create_dir')).toContainEqual({ path: folders.appData, recursive: true, private: true });
    expect(host.callsOf('fs_write_file').map((args) => args.private)).toEqual([true, true, true]);
    expect(services.settingsStore.getState().download.saveDirBase).toBe(folders.download);
  });
});

describe('loading a stored file', () => {
  it('drops savePath from a version-1 settings file and writes it back as version 2 at once', async () => {
    const v1 = { ...storedSettings, download: { ...storedSettings.download, savePath: 'D:\\old' } };
    const { settingsStore } = await loadedServices({ [settingsFile]: envelope(v1, 1) });
    expect(settingsStore.getState().download).toEqual(storedSettings.download);
    expect(host.writesTo(settingsFile)).toEqual([envelope(storedSettings, 2)]);
  });

  it('keeps the state of a newer version unchanged and rewrites it as version 2', async () => {
    const { settingsStore } = await loadedServices({ [settingsFile]: envelope(storedSettings, 3) });
    expect(settingsStore.getState().proxy).toEqual(storedSettings.proxy);
    expect(host.files.get(settingsFile)).toBe(envelope(storedSettings, 2));
  });

  it('gives the keys a stored group lacks their defaults, in the order of the group, while stored keys win', async () => {
    const stored = { download: { saveDirBase: '/data/media' }, extra: { kept: 1 } };
    const { settingsStore, defaultSettings } = await loadedServices({ [settingsFile]: envelope(stored, 2) });
    expect(settingsStore.getState().download).toEqual({ ...defaultSettings.download, saveDirBase: '/data/media' });
    // Groups the file lacks keep their defaults; fields the store does not know follow.
    const written = JSON.parse(host.files.get(settingsFile)!);
    expect(Object.keys(written.state)).toEqual(['proxy', 'download', 'app', 'extra']);
    expect(written.state.download).toEqual({ ...defaultSettings.download, saveDirBase: '/data/media' });
    expect(written.state.extra).toEqual({ kept: 1 });
  });

  it('writes a base folder filled in at load first in its group, as the defaults order it', async () => {
    const { saveDirBase: _missing, ...download } = storedSettings.download;
    const { settingsStore } = await loadedServices({ [settingsFile]: envelope({ ...storedSettings, download }, 2) });
    expect(settingsStore.getState().download).toEqual({ ...download, saveDirBase: folders.download });
    const written = host.files.get(settingsFile)!;
    expect(Object.keys(JSON.parse(written).state.download)).toEqual([
      'saveDirBase',
      'dirTemplate',
      'fileNameTemplate',
      'sameFileSkip',
    ]);
    expect(written).toBe(
      envelope({ ...storedSettings, download: { ...storedSettings.download, saveDirBase: folders.download } }, 2),
    );
  });

  it('fills an empty base folder at every start', async () => {
    const stored = { ...storedSettings, download: { ...storedSettings.download, saveDirBase: '' } };
    const { settingsStore } = await loadedServices({ [settingsFile]: envelope(stored, 2) });
    expect(settingsStore.getState().download).toEqual({ ...stored.download, saveDirBase: folders.download });
    expect(host.writesTo(settingsFile)).toHaveLength(2);
  });

  it('loads a file without a version as it stands', async () => {
    const { appStateStore } = await loadedServices({ [appStateFile]: envelope(storedAppState) });
    expect(appStateStore.getState()).toMatchObject(storedAppState);
    expect(host.files.get(appStateFile)).toBe(envelope(storedAppState, 1));
  });

  it('drops an app-state file of another version and writes the defaults over it', async () => {
    const { appStateStore } = await loadedServices({
      [appStateFile]: envelope({ ...storedAppState, cookieString: FakeHost.protect('auth_token=a;ct0=b') }, 2),
    });
    expect(appStateStore.getState()).toMatchObject({ cookieString: '', searchHistory: [] });
    expect(host.files.get(appStateFile)).toBe(appStateFileText());
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining("couldn't be migrated"));
  });

  it('leaves the store on its defaults and the file untouched when the file cannot be moved aside', async () => {
    const damaged = '{"state": {';
    const services = await start({ [settingsFile]: damaged }, (h) => h.on('fs_rename', () => Promise.reject('Permission denied')));
    const shown = recordNotices(services);
    expect(await services.settingsLoaded).toBe('failed');
    await host.settle();
    expect(services.settingsStore.getState().download).toEqual(services.defaultSettings.download);
    expect(host.writesTo(settingsFile)).toEqual([]);
    expect(host.files.get(settingsFile)).toBe(damaged);
    expect(host.callsOf('path_resolve_dir')).not.toContainEqual({ kind: 'download', subPath: '' });
    expect(shown).toEqual([
      ['error', expect.objectContaining({ message: '设置文件已损坏', description: expect.stringContaining('Permission denied') })],
    ]);

    // The next change writes the whole state over the bad file.
    services.settingsStore.getState().update({ proxy: { enable: false, url: 'http://p:1', useSystem: false } });
    await host.settle();
    expect(JSON.parse(host.files.get(settingsFile)!)).toEqual({
      state: { ...services.defaultSettings, proxy: { enable: false, url: 'http://p:1', useSystem: false } },
      version: 2,
    });
  });
});

describe('a damaged store file', () => {
  // [case, store, file text (undefined: not UTF-8)]
  const cases: [string, 'settings' | 'app-state', string | undefined][] = [
    ['truncated JSON', 'settings', envelope(storedSettings, 2).slice(0, 80)],
    ['empty', 'settings', ''],
    ['not UTF-8 text', 'settings', undefined],
    ['a list', 'settings', '[1, 2]'],
    ['a text', 'settings', '"settings"'],
    ['an envelope whose state is a text', 'settings', '{"state": "x", "version": 2}'],
    ['truncated JSON', 'app-state', envelope(storedAppState, 1).slice(0, 60)],
    ['a number', 'app-state', '42'],
    ['an envelope whose state is a list', 'app-state', '{"state": [], "version": 1}'],
  ];

  it.each(cases)(
    '%s (%s) is renamed aside, the user is told once, and the store starts from its defaults',
    async (_case, name, text) => {
      const file = `${folders.appData}/${name}.json`;
      const label = name === 'settings' ? '设置' : '应用状态';
      const services = await start({ [file]: text ?? 'caf\u00e9' }, (h) => {
        if (text === undefined) h.on('fs_read_text_file', () => Promise.reject('stream did not contain valid UTF-8'));
      });
      expect(await (name === 'settings' ? services.settingsLoaded : services.appStateLoaded)).toBe('loaded');
      await host.settle();

      // The damaged copy keeps every byte, beside the file.
      const asides = [...host.files.keys()].filter((path) => path.startsWith(`${file}.damaged-`));
      expect(asides).toHaveLength(1);
      expect(host.files.get(asides[0])).toBe(text ?? 'caf\u00e9');
      // The file holds the defaults again.
      expect(host.files.get(file)).toBe(name === 'settings' ? settingsFileText(folders.download) : appStateFileText());

      // Told when the interface connects, naming both files; only once.
      const shown = recordNotices(services);
      expect(shown).toEqual([['warning', expect.objectContaining({ message: `${label}文件已损坏` })]]);
      expect(shown[0][1].description).toContain(file);
      expect(shown[0][1].description).toContain(asides[0]);
      expect(recordNotices(services)).toEqual([]);
    },
  );

  it('never renames over an earlier damaged copy', async () => {
    vi.useFakeTimers({ now: new Date(2024, 0, 2, 3, 4, 5), toFake: ['Date'] });
    try {
      const earlier = `${settingsFile}.damaged-20240102-030405`;
      await loadedServices({ [settingsFile]: '{', [earlier]: 'older' });
      expect(host.files.get(earlier)).toBe('older');
      expect(host.files.get(`${earlier}-2`)).toBe('{');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('stored values of the wrong type', () => {
  const withDownload = (saveDirBase: string) => ({ ...defaults.download, saveDirBase });
  // [case, file, stored envelope, the state expected after the load]
  const cases: [string, 'settings' | 'app-state', unknown, Record<string, unknown>][] = [
    [
      'a download group stored as a text',
      'settings',
      { state: { ...storedSettings, download: 'D:\\media' }, version: 2 },
      { proxy: storedSettings.proxy, download: withDownload(folders.download), app: storedSettings.app },
    ],
    [
      'a download group stored as a list',
      'settings',
      { state: { ...storedSettings, download: ['a', 'b'] }, version: 2 },
      { proxy: storedSettings.proxy, download: withDownload(folders.download), app: storedSettings.app },
    ],
    [
      'a template stored as a number',
      'settings',
      { state: { ...storedSettings, download: { ...storedSettings.download, fileNameTemplate: 42 } }, version: 2 },
      { download: { ...storedSettings.download, fileNameTemplate: defaults.download.fileNameTemplate } },
    ],
    [
      'a file-name template holding a NUL',
      'settings',
      { state: { ...storedSettings, download: { ...storedSettings.download, fileNameTemplate: '%POST_ID%\u0000' } }, version: 2 },
      { download: { ...storedSettings.download, fileNameTemplate: defaults.download.fileNameTemplate } },
    ],
    [
      'templates holding a tab and an escape',
      'settings',
      {
        state: {
          ...storedSettings,
          download: { ...storedSettings.download, dirTemplate: 'a\tb', fileNameTemplate: '\u001b[31m%POST_ID%' },
        },
        version: 2,
      },
      { download: { ...storedSettings.download, dirTemplate: '', fileNameTemplate: defaults.download.fileNameTemplate } },
    ],
    [
      'a folder template holding DEL',
      'settings',
      { state: { ...storedSettings, download: { ...storedSettings.download, dirTemplate: '%USER_NAME%\u007f' } }, version: 2 },
      { download: { ...storedSettings.download, dirTemplate: '' } },
    ],
    [
      'a file-name template holding a right-to-left override',
      'settings',
      {
        state: { ...storedSettings, download: { ...storedSettings.download, fileNameTemplate: '%POST_ID%\u202egpj' } },
        version: 2,
      },
      { download: { ...storedSettings.download, fileNameTemplate: defaults.download.fileNameTemplate } },
    ],
    [
      'templates holding C1 controls: a next line and an escape opener',
      'settings',
      {
        state: {
          ...storedSettings,
          download: { ...storedSettings.download, dirTemplate: '%USER_NAME%\u0085x', fileNameTemplate: '\u009b2J%POST_ID%' },
        },
        version: 2,
      },
      { download: { ...storedSettings.download, dirTemplate: '', fileNameTemplate: defaults.download.fileNameTemplate } },
    ],
    [
      'templates holding the first and the last C1 control',
      'settings',
      {
        state: {
          ...storedSettings,
          download: { ...storedSettings.download, dirTemplate: '\u0080%USER_NAME%', fileNameTemplate: '%POST_ID%\u009f%EXT%' },
        },
        version: 2,
      },
      { download: { ...storedSettings.download, dirTemplate: '', fileNameTemplate: defaults.download.fileNameTemplate } },
    ],
    [
      'templates holding the marks, which stay',
      'settings',
      {
        state: {
          ...storedSettings,
          download: {
            ...storedSettings.download,
            dirTemplate: '\u061c%USER_NAME%\u200e',
            fileNameTemplate: '%POST_ID%\u200f\u00a0%EXT%',
          },
        },
        version: 2,
      },
      {
        download: {
          ...storedSettings.download,
          dirTemplate: '\u061c%USER_NAME%\u200e',
          fileNameTemplate: '%POST_ID%\u200f\u00a0%EXT%',
        },
      },
    ],
    [
      'a folder template holding an isolate',
      'settings',
      {
        state: { ...storedSettings, download: { ...storedSettings.download, dirTemplate: '\u2067%USER_NAME%\u2069' } },
        version: 2,
      },
      { download: { ...storedSettings.download, dirTemplate: '' } },
    ],
    [
      'switches stored as texts and an address as null',
      'settings',
      { state: { ...storedSettings, proxy: { enable: 'false', url: null, useSystem: 0 } }, version: 2 },
      { proxy: defaults.proxy, download: storedSettings.download },
    ],
    [
      'an app group stored as true',
      'settings',
      { state: { ...storedSettings, app: true }, version: 2 },
      { proxy: storedSettings.proxy, app: defaults.app },
    ],
    [
      'a version-1 file without its download group',
      'settings',
      { state: { proxy: storedSettings.proxy }, version: 1 },
      { proxy: storedSettings.proxy, download: withDownload(folders.download) },
    ],
    [
      'a search history stored as a text',
      'app-state',
      { state: { ...storedAppState, searchHistory: 'alice' }, version: 1 },
      { ...storedAppState, searchHistory: [] },
    ],
    [
      'a search history holding a number',
      'app-state',
      { state: { ...storedAppState, searchHistory: ['bob', 7] }, version: 1 },
      { ...storedAppState, searchHistory: [] },
    ],
    [
      'update-check fields of the wrong types',
      'app-state',
      { state: { ...storedAppState, latestVersion: 3, lastCheckUpdateTime: '1700000000000', latestUrl: {} }, version: 1 },
      { ...storedAppState, latestVersion: '2.2.2', lastCheckUpdateTime: 0, latestUrl: '' },
    ],
    [
      'a cookie string stored as a number',
      'app-state',
      { state: { ...storedAppState, cookieString: 5 }, version: 1 },
      { ...storedAppState, cookieString: '' },
    ],
  ];

  it.each(cases)('%s: that field takes its default, the other stored values stay', async (_case, name, stored, expected) => {
    const file = `${folders.appData}/${name}.json`;
    const services = await loadedServices({ [file]: JSON.stringify(stored, null, 2) });
    const store = name === 'settings' ? services.settingsStore : services.appStateStore;
    expect(await (name === 'settings' ? services.settingsLoaded : services.appStateLoaded)).toBe('loaded');
    expect(store.getState()).toMatchObject(expected);
    // The file holds the repaired state, each group with its own keys only.
    const written = JSON.parse(host.files.get(file)!).state;
    expect(written).toMatchObject(expected);
    if (name === 'settings') {
      for (const group of ['proxy', 'download', 'app'] as const) {
        expect(Object.keys(written[group])).toEqual(Object.keys(defaults[group]));
      }
    }
  });

  it('drops a stored "__proto__" key instead of taking it as the prototype', async () => {
    const text = '{"state": {"__proto__": {"polluted": true}, "download": {"__proto__": {"sameFileSkip": false}}}, "version": 2}';
    const { settingsStore, defaultSettings } = await loadedServices({ [settingsFile]: text });
    const state = settingsStore.getState() as unknown as Record<string, unknown>;
    expect(state.polluted).toBeUndefined();
    expect(settingsStore.getState().download).toMatchObject({ ...defaultSettings.download, saveDirBase: folders.download });
    expect(Object.getPrototypeOf(settingsStore.getState().download)).toBe(Object.prototype);
  });

  it('downloads keep working: every group holds its keys with their types', async () => {
    const services = await loadedServices({
      [settingsFile]: envelope({ download: { saveDirBase: '/data/media', dirTemplate: 1, fileNameTemplate: [] } }, 2),
    });
    const { download } = services.settingsStore.getState();
    expect(download).toEqual({ ...defaults.download, saveDirBase: '/data/media' });
    expect(download.fileNameTemplate.indexOf('%')).toBe(0);
  });
});

describe('writing', () => {
  it('keeps a change made during the load in memory until the write-back, where stored fields win', async () => {
    const read = deferred<string>();
    const { latestUrl: _notStored, ...stored } = storedAppState;
    const services = await start({}, (h) => {
      h.files.set(appStateFile, 'unused');
      h.on('fs_read_text_file', () => read.promise);
    });
    await host.settle();
    const { appStateStore } = services;
    appStateStore.getState().setLatestVersion('9.9.9');
    appStateStore.getState().setLatestUrl('https://example.com/9.9.9');
    expect(appStateStore.getState().latestVersion).toBe('9.9.9');
    await host.settle();
    expect(host.writesTo(appStateFile)).toEqual([]);

    read.resolve(envelope(stored, 1));
    await services.appStateLoaded;
    await host.settle();
    expect(appStateStore.getState()).toMatchObject({ latestVersion: '2.3.0', latestUrl: 'https://example.com/9.9.9' });
    expect(host.writesTo(appStateFile)).toEqual([envelope({ ...storedAppState, latestUrl: 'https://example.com/9.9.9' }, 1)]);
  });

  it('writes every change in order, each after the previous write has ended', async () => {
    const { appStateStore } = await loadedServices();
    const writes: Array<ReturnType<typeof deferred>> = [];
    let running = 0;
    let overlapped = false;
    host.on('fs_write_file', (args) => {
      if (running++ > 0) overlapped = true;
      const write = deferred();
      writes.push(write);
      return write.promise.then(() => {
        running--;
        host.files.set(String(args.path), String(args.text));
      });
    });
    appStateStore.getState().addSearchHistory('Alice');
    appStateStore.getState().addSearchHistory('Carol');
    await host.settle();
    expect(writes).toHaveLength(1);
    writes[0].resolve(undefined);
    await host.settle();
    expect(writes).toHaveLength(2);
    writes[1].resolve(undefined);
    await host.settle();
    expect(overlapped).toBe(false);
    expect(
      host
        .writesTo(appStateFile)
        .slice(-2)
        .map((text) => JSON.parse(text).state.searchHistory),
    ).toEqual([['alice'], ['carol', 'alice']]);
    expect(JSON.parse(host.files.get(appStateFile)!).state.searchHistory).toEqual(['carol', 'alice']);
  });

  describe('a write that fails', () => {
    const full = () => Promise.reject('cannot write the file /home/me/.config/vorlane/settings.json: No space left on device');

    it('is shown with its reason, and the store goes back to what the file holds', async () => {
      const services = await loadedServices({ [settingsFile]: envelope(storedSettings, 2) });
      services.installLogger();
      const shown = recordNotices(services);
      const before = host.files.get(settingsFile);
      host.on('fs_write_file', full);
      await services.settingsStore.getState().updateOne('app', 'writeLogs', true);
      expect(services.settingsStore.getState().app).toEqual(storedSettings.app);
      expect(host.files.get(settingsFile)).toBe(before);
      expect(shown).toEqual([
        [
          'error',
          expect.objectContaining({ message: '设置保存失败', description: expect.stringContaining('No space left on device') }),
        ],
      ]);
      // Going back is no change of its own: nothing more is written.
      await host.settle();
      expect(host.writesTo(settingsFile).filter((text) => text.includes('"writeLogs": true'))).toHaveLength(1);

      host.reset('fs_write_file');
      await services.settingsStore.getState().updateOne('app', 'acceptPrerelease', false);
      expect(JSON.parse(host.files.get(settingsFile)!).state.app).toEqual({ ...storedSettings.app, acceptPrerelease: false });
      expect(shown).toHaveLength(1);
    });

    it.each([
      ['the first of two fails: the second writes both', [true, false], { autoCheckUpdate: true, writeLogs: true }, 1],
      ['the second of two fails: the store keeps the first', [false, true], { autoCheckUpdate: true, writeLogs: false }, 1],
      ['both fail: the store keeps neither', [true, true], { autoCheckUpdate: false, writeLogs: false }, 2],
    ])('%s', async (_case, failing, expected, toasts) => {
      const services = await loadedServices({ [settingsFile]: envelope(storedSettings, 2) });
      services.installLogger();
      const shown = recordNotices(services);
      const outcomes = [...failing];
      host.on('fs_write_file', (args) => {
        if (outcomes.shift()) return full();
        host.files.set(String(args.path), String(args.text));
      });
      const { updateOne } = services.settingsStore.getState();
      await Promise.all([updateOne('app', 'autoCheckUpdate', true), updateOne('app', 'writeLogs', true)]);
      expect(services.settingsStore.getState().app).toEqual({ ...storedSettings.app, ...expected });
      expect(JSON.parse(host.files.get(settingsFile)!).state.app).toEqual({ ...storedSettings.app, ...expected });
      expect(shown).toHaveLength(toasts);
    });

    it('of the protected cookie string signs nobody in that the file does not hold', async () => {
      const { appStateStore, ...services } = await loadedServices();
      const shown = recordNotices(services as never);
      host.on('data_protect_text', () => {
        throw 'protection refused';
      });
      appStateStore.getState().setCookieString('auth_token=a;ct0=b');
      await host.settle();
      expect(appStateStore.getState().cookieString).toBe('');
      expect(JSON.parse(host.files.get(appStateFile)!).state.cookieString).toBe('');
      expect(shown).toEqual([
        [
          'error',
          expect.objectContaining({ message: '应用状态保存失败', description: expect.stringContaining('protection refused') }),
        ],
      ]);
      host.reset('data_protect_text');
      appStateStore.getState().setCookieString('auth_token=a;ct0=b');
      await host.settle();
      expect(JSON.parse(host.files.get(appStateFile)!).state.cookieString).toBe(FakeHost.protect('auth_token=a;ct0=b'));
    });
  });

  it('counts a failed write-back as a failed load: the base folder is not filled in', async () => {
    const stored = { ...storedSettings, download: { ...storedSettings.download, saveDirBase: '' } };
    const services = await start({ [settingsFile]: envelope(stored, 2) }, (h) =>
      h.on('fs_write_file', () => {
        throw 'Permission denied';
      }),
    );
    expect(await services.settingsLoaded).toBe('failed');
    await host.settle();
    expect(services.settingsStore.getState().proxy).toEqual(stored.proxy);
    expect(services.settingsStore.getState().download.saveDirBase).toBe('');
    expect(host.callsOf('path_resolve_dir')).not.toContainEqual({ kind: 'download', subPath: '' });
  });

  it('updateOne sets one key, writes once and logs the change with the password hidden', async () => {
    const services = await loadedServices({ [settingsFile]: envelope(storedSettings, 2) });
    services.installLogger();
    const before = host.writesTo(settingsFile).length;
    await services.settingsStore.getState().updateOne('proxy', 'url', 'http://me:secret@10.0.0.2:8080');
    await host.settle();
    expect(services.settingsStore.getState().proxy).toEqual({ ...storedSettings.proxy, url: 'http://me:secret@10.0.0.2:8080' });
    expect(host.writesTo(settingsFile)).toHaveLength(before + 1);
    expect(JSON.parse(host.files.get(settingsFile)!).state.proxy.url).toBe('http://me:secret@10.0.0.2:8080');
    const line = vi.mocked(console.info).mock.calls.at(-1)!;
    expect(line.slice(-3)).toEqual(['UpdateSettings', 'proxy.url', 'http://me:******@10.0.0.2:8080']);
  });

  it('keeps the search history lower-cased, most recent first, without duplicates', async () => {
    const { appStateStore } = await loadedServices({
      [appStateFile]: envelope({ ...storedAppState, searchHistory: ['bob', 'alice'] }, 1),
    });
    const history = () => appStateStore.getState().searchHistory;
    appStateStore.getState().addSearchHistory('Alice');
    expect(history()).toEqual(['alice', 'bob']);
    appStateStore.getState().addSearchHistory('Carol');
    appStateStore.getState().addSearchHistory('CAROL');
    expect(history()).toEqual(['carol', 'alice', 'bob']);
    appStateStore.getState().clearSearchHistory();
    expect(history()).toEqual([]);
  });
});

describe('the protected cookie string', () => {
  const cookie = 'auth_token=0123abcd;ct0=feedbeef';

  it('reads a plain cookie string from an older file and writes it back protected', async () => {
    const { appStateStore } = await loadedServices({
      [appStateFile]: envelope({ ...storedAppState, cookieString: cookie }, 1),
    });
    expect(appStateStore.getState().cookieString).toBe(cookie);
    const written = JSON.parse(host.files.get(appStateFile)!);
    expect(written.state.cookieString).toBe(FakeHost.protect(cookie));
    expect(host.files.get(appStateFile)).not.toContain('0123abcd');
    expect(written.state).toEqual({ ...storedAppState, cookieString: FakeHost.protect(cookie) });
  });

  it('restores a protected cookie string and protects every later one', async () => {
    const { appStateStore } = await loadedServices({
      [appStateFile]: envelope({ ...storedAppState, cookieString: FakeHost.protect(cookie) }, 1),
    });
    expect(appStateStore.getState().cookieString).toBe(cookie);
    appStateStore.getState().setCookieString('auth_token=new;ct0=new');
    await host.settle();
    expect(JSON.parse(host.files.get(appStateFile)!).state.cookieString).toBe(FakeHost.protect('auth_token=new;ct0=new'));
    // Signing out stores the empty text as it is.
    appStateStore.getState().setCookieString('');
    await host.settle();
    expect(JSON.parse(host.files.get(appStateFile)!).state.cookieString).toBe('');
    expect(host.callsOf('data_protect_text')).toHaveLength(2);
  });

  it('loads a protected form the host refuses as signed out, with the other fields intact', async () => {
    const foreign = `${PROTECTED_PREFIX}bWFkZSBlbHNld2hlcmU=`;
    const { appStateStore } = await loadedServices({
      [appStateFile]: envelope({ ...storedAppState, cookieString: foreign }, 1),
    });
    expect(appStateStore.getState()).toMatchObject({ ...storedAppState, cookieString: '' });
    expect(host.files.get(appStateFile)).toBe(envelope({ ...storedAppState, cookieString: '' }, 1));
  });
});
