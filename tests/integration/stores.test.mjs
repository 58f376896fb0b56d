import { describe, it, expect, afterAll, beforeAll } from 'vitest';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchHost, makeHome } from '../support/host.mjs';
import { eventually as waitFor } from '../support/wait.mjs';
import { appStateFileText, settingsFileText } from '../../web/testing/store-files.ts';

async function service(host, family, name, args) {
  const reply = await host.service(family, name, args);
  if (!reply.ok) throw new Error(`${name} failed: ${reply.error}`);
  return reply.value;
}

const readIfThere = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : '');
const modeOf = (path) => statSync(path).mode & 0o7777;

// The usual umask, under which a file is made 0644 and a folder 0755 unless the program says otherwise.
let umaskBefore;
beforeAll(() => {
  umaskBefore = process.umask(0o022);
});
afterAll(() => {
  process.umask(umaskBefore);
});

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
      await waitFor('settings.json with the download folder', () => readIfThere(settingsFile) === settingsFileText(downloads));
      await waitFor('app-state.json', () => readIfThere(appStateFile) === appStateFileText());
      // Only the user can read them.
      expect([modeOf(appData), modeOf(settingsFile), modeOf(appStateFile)]).toEqual([0o700, 0o600, 0o600]);
      expect(await first.close()).toBe(0);
    } finally {
      await first.dispose();
    }

    // A file from before cookie strings were protected.
    const cookie = 'auth_token=0123456789abcdef;ct0=fedcba9876543210';
    const history = '[\n      "alice"\n    ]';
    writeFileSync(appStateFile, appStateFileText({ cookieString: cookie, searchHistory: history, latestVersion: '2.3.0' }));
    const second = await launchHost({ home });
    try {
      const stored = await waitFor('the protected cookie string', () => {
        const text = readIfThere(appStateFile);
        return text && !text.includes('0123456789abcdef') ? text : '';
      });
      const protectedForm = JSON.parse(stored).state.cookieString;
      expect(protectedForm.startsWith('vorlane-protected:v1:')).toBe(true);
      expect(stored).toBe(appStateFileText({ cookieString: protectedForm, searchHistory: history, latestVersion: '2.3.0' }));
      expect(await service(second, 'data', 'data_unprotect_text', { text: protectedForm })).toBe(cookie);
      expect(await second.close()).toBe(0);
    } finally {
      await second.dispose();
    }
  });
});

describe('a damaged store file', () => {
  const home = makeHome('vorlane-stores-damaged-');
  afterAll(() => home.remove());

  it('is renamed aside with every byte, and the store writes its defaults in its place', async () => {
    const appData = join(home.env.XDG_CONFIG_HOME, 'vorlane');
    mkdirSync(appData, { recursive: true });
    const settingsFile = join(appData, 'settings.json');
    const damaged = Buffer.from([0x7b, 0x22, 0x73, 0x74, 0x61, 0xe9, 0x0a]); // not UTF-8, cut short
    writeFileSync(settingsFile, damaged);
    const host = await launchHost({ home });
    try {
      const downloads = await service(host, 'path', 'path_resolve_dir', { kind: 'download', subPath: '' });
      await waitFor('settings.json with the defaults', () => readIfThere(settingsFile) === settingsFileText(downloads));
      const asides = readdirSync(appData).filter((name) => name.startsWith('settings.json.damaged-'));
      expect(asides).toHaveLength(1);
      expect(readFileSync(join(appData, asides[0])).equals(damaged)).toBe(true);

      // The host's rename never replaces a file, and keeps to the file scope.
      const other = join(appData, 'other.json');
      writeFileSync(other, 'other');
      const over = await host.service('fs', 'fs_rename', { path: other, newPath: settingsFile });
      expect(over.ok).toBe(false);
      expect(over.error).toMatch(/File exists/);
      const dotted = await host.service('fs', 'fs_rename', { path: other, newPath: `${appData}/../escaped.json` });
      expect(dotted.ok).toBe(false);
      expect(dotted.error).toMatch(/"\.\."/);
      expect(readFileSync(other, 'utf8')).toBe('other');
      expect(await host.close()).toBe(0);
    } finally {
      await host.dispose();
    }
  });
});

describe('the files only the user may read: settings, state and logs', () => {
  /** settings.json as an earlier start left it, but with log files on. */
  const settingsWithLogs = settingsFileText('/nowhere').replace('"writeLogs": false', '"writeLogs": true');

  it.each([
    {
      name: 'made by the program',
      seed: (/** @type {string} */ appData) => {
        mkdirSync(appData, { recursive: true, mode: 0o700 });
        writeFileSync(join(appData, 'settings.json'), settingsWithLogs, { mode: 0o600 });
      },
    },
    {
      name: 'left open by an earlier version',
      seed: (/** @type {string} */ appData) => {
        mkdirSync(join(appData, 'logs'), { recursive: true });
        writeFileSync(join(appData, 'settings.json'), settingsWithLogs);
        writeFileSync(join(appData, 'app-state.json'), appStateFileText({ searchHistory: '[\n      "alice"\n    ]' }));
        writeFileSync(join(appData, 'logs', '2020-01-02 030405.log'), 'an earlier run\n');
        chmodSync(appData, 0o755);
        for (const path of [join(appData, 'settings.json'), join(appData, 'app-state.json')]) {
          expect(modeOf(path)).toBe(0o644);
        }
        expect(modeOf(join(appData, 'logs'))).toBe(0o755);
      },
    },
  ])('are 0600 in 0700 folders once the program has written them, $name', async ({ seed }) => {
    const home = makeHome('vorlane-stores-modes-');
    try {
      const appData = join(home.env.XDG_CONFIG_HOME, 'vorlane');
      const logs = join(appData, 'logs');
      seed(appData);
      const host = await launchHost({ home });
      try {
        const settingsFile = join(appData, 'settings.json');
        const appStateFile = join(appData, 'app-state.json');
        // Both are written back at load.
        await waitFor(
          'the stores written back',
          () => existsSync(appStateFile) && modeOf(appStateFile) === 0o600 && modeOf(settingsFile) === 0o600,
        );
        expect(modeOf(appData)).toBe(0o700);

        // A line for this run's log file.
        await host.session.execute("window.dispatchEvent(new ErrorEvent('error', { message: 'a line for the log file' }));");
        const logFile = await waitFor('the log line', () =>
          existsSync(logs)
            ? readdirSync(logs)
                .map((name) => join(logs, name))
                .find((path) => readFileSync(path, 'utf8').includes('a line for the log file'))
            : undefined,
        );
        expect([modeOf(logs), modeOf(logFile)]).toEqual([0o700, 0o600]);
        expect(await host.close()).toBe(0);
      } finally {
        await host.dispose();
      }
    } finally {
      home.remove();
    }
  });
});
