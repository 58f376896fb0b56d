import { describe, it, expect, afterAll } from 'vitest';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchHost, makeHome } from '../support/host.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, check, timeout = 20000) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

async function service(host, family, name, args) {
  const reply = await host.service(family, name, args);
  if (!reply.ok) throw new Error(`${name} failed: ${reply.error}`);
  return reply.value;
}

const readIfThere = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : '');

const settingsText = (saveDirBase) => `{
  "state": {
    "proxy": {
      "enable": true,
      "url": "http://127.0.0.1:7890",
      "useSystem": true
    },
    "download": {
      "saveDirBase": ${JSON.stringify(saveDirBase)},
      "dirTemplate": "",
      "fileNameTemplate": "%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%",
      "sameFileSkip": true
    },
    "app": {
      "autoCheckUpdate": true,
      "acceptPrerelease": false,
      "writeLogs": false
    }
  },
  "version": 2
}`;

const appStateText = ({ cookieString = '', searchHistory = '[]', latestVersion = '2.2.2' } = {}) => `{
  "state": {
    "cookieString": ${JSON.stringify(cookieString)},
    "searchHistory": ${searchHistory},
    "latestVersion": ${JSON.stringify(latestVersion)},
    "lastCheckUpdateTime": 0,
    "latestUrl": "",
    "systemProxyUrl": ""
  },
  "version": 1
}`;

describe('the store files in the application-data folder', () => {
  const home = makeHome('vorlane-stores-');
  afterAll(() => home.remove());

  it('are created at the first start, and hold an older plain cookie string protected after the next', async () => {
    let appStateFile;
    const first = await launchHost({ home });
    try {
      const appData = await service(first, 'path', 'path_resolve_dir', { kind: 'appData', subPath: '' });
      const downloads = await service(first, 'path', 'path_resolve_dir', { kind: 'download', subPath: '' });
      expect(appData.startsWith(`${home.home}/`)).toBe(true);
      const settingsFile = join(appData, 'settings.json');
      appStateFile = join(appData, 'app-state.json');
      // settings.json is written twice: the defaults, then with the download folder.
      await waitFor('settings.json with the download folder', () => readIfThere(settingsFile) === settingsText(downloads));
      await waitFor('app-state.json', () => readIfThere(appStateFile) === appStateText());
      expect(await first.close()).toBe(0);
    } finally {
      await first.dispose();
    }

    // A file from before cookie strings were protected.
    const cookie = 'auth_token=0123456789abcdef;ct0=fedcba9876543210';
    const history = '[\n      "alice"\n    ]';
    writeFileSync(appStateFile, appStateText({ cookieString: cookie, searchHistory: history, latestVersion: '2.3.0' }));
    const second = await launchHost({ home });
    try {
      const stored = await waitFor('the protected cookie string', () => {
        const text = readIfThere(appStateFile);
        return text && !text.includes('0123456789abcdef') ? text : '';
      });
      const protectedForm = JSON.parse(stored).state.cookieString;
      expect(protectedForm.startsWith('vorlane-protected:v1:')).toBe(true);
      expect(stored).toBe(appStateText({ cookieString: protectedForm, searchHistory: history, latestVersion: '2.3.0' }));
      expect(await service(second, 'data', 'data_unprotect_text', { text: protectedForm })).toBe(cookie);
      expect(await second.close()).toBe(0);
    } finally {
      await second.dispose();
    }
  });
});
