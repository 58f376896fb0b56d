// Starting the real program (the test build, the release front end inside
// it) for a journey: a fresh HOME, the world's session bus, no proxy in the
// environment, and an instrumented page.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchHost, makeHome, processesWithMarker } from '../../support/host.mjs';
import { Page } from './page.mjs';

// No proxy in the environment: the variables are left out (an empty one is
// not the same as none to every library), and settings are kept in memory.
const noProxy = {
  HTTP_PROXY: undefined,
  http_proxy: undefined,
  HTTPS_PROXY: undefined,
  https_proxy: undefined,
  ALL_PROXY: undefined,
  all_proxy: undefined,
  NO_PROXY: undefined,
  no_proxy: undefined,
  GSETTINGS_BACKEND: 'memory',
  NO_AT_BRIDGE: '1',
};

/**
 * A fresh HOME, with a desktop handler that records what the program opens
 * with the system's default handler (links, files, folders).
 */
export function makeJourneyHome(prefix = 'vorlane-e2e-home-') {
  const home = makeHome(prefix);
  const record = join(home.home, '.opened.txt');
  const script = join(home.home, '.record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'inode/directory', 'image/png', 'video/mp4', 'application/octet-stream'];
  writeFileSync(
    join(apps, 'vorlane-e2e-open.desktop'),
    ['[Desktop Entry]', 'Type=Application', 'Name=Recorder', `Exec=${script} %u`, 'NoDisplay=true', `MimeType=${types.join(';')};`, ''].join('\n'),
  );
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    ['[Default Applications]', ...types.map((t) => `${t}=vorlane-e2e-open.desktop`), ''].join('\n'),
  );
  home.opened = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  home.appData = join(home.env.XDG_CONFIG_HOME, 'vorlane');
  home.logs = join(home.appData, 'logs');
  home.file = (name) => join(home.appData, name);
  home.read = (name) => (existsSync(home.file(name)) ? readFileSync(home.file(name), 'utf8') : null);
  return home;
}

/** Writes store files before a start, as an earlier run would have left them. */
export function seedStores(home, { cookieString, settings, appState } = {}) {
  mkdirSync(home.appData, { recursive: true });
  if (cookieString !== undefined || appState) {
    const state = {
      cookieString: cookieString ?? '',
      searchHistory: [],
      latestVersion: '2.2.2',
      lastCheckUpdateTime: 0,
      latestUrl: '',
      systemProxyUrl: '',
      ...appState,
    };
    writeFileSync(home.file('app-state.json'), JSON.stringify({ state, version: 1 }, null, 2));
  }
  if (settings) {
    const state = {
      proxy: { enable: true, url: 'http://127.0.0.1:7890', useSystem: true, ...settings.proxy },
      download: {
        saveDirBase: '',
        dirTemplate: '',
        fileNameTemplate: '%POST_TIME% %USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%',
        sameFileSkip: true,
        ...settings.download,
      },
      app: { autoCheckUpdate: true, acceptPrerelease: false, writeLogs: false, ...settings.app },
    };
    writeFileSync(home.file('settings.json'), JSON.stringify({ state, version: 2 }, null, 2));
  }
}

/** Starts the program; resolves once the page has loaded (the boot may still run). */
export async function startProgram(world, { home, env = {}, shots } = {}) {
  const host = await launchHost({
    home,
    env: { ...noProxy, DBUS_SESSION_BUS_ADDRESS: world.notifications.address, ...env },
  });
  const page = new Page(host, { shots });
  await page.instrument();
  const program = {
    host,
    page,
    home,
    /** The aria2c the program started: pid and the secret of its RPC interface. */
    aria2() {
      for (const pid of processesWithMarker(host.marker)) {
        let args;
        try {
          args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
        } catch {
          continue;
        }
        if (!/aria2c$/.test(args[0] ?? '')) continue;
        const at = args.indexOf('--rpc-secret');
        return { pid, args, secret: at >= 0 ? args[at + 1] : null };
      }
      return null;
    },
    async close() {
      const code = await host.close().catch(() => null);
      await host.dispose();
      return code;
    },
  };
  return program;
}

/** The log files of a HOME, newest name last. */
export function logFiles(home) {
  return existsSync(home.logs) ? readdirSync(home.logs).sort().map((n) => join(home.logs, n)) : [];
}

/**
 * Makes aria2c start slowly (it prints its listening line only after the
 * pause), so the boot screen stays long enough to be seen. Only inside the
 * suite's mount namespace; the returned function undoes it.
 */
export function slowAria2c(ms) {
  if (!process.env.VORLANE_E2E_NAMESPACE) throw new Error('only inside the suite namespace');
  const dir = mkdtempSync(join(tmpdir(), 'vorlane-e2e-aria2c-'));
  copyFileSync('/usr/bin/aria2c', join(dir, 'aria2c'));
  chmodSync(join(dir, 'aria2c'), 0o755);
  writeFileSync(join(dir, 'slow.sh'), `#!/bin/sh\nsleep ${ms / 1000}\nexec '${join(dir, 'aria2c')}' "$@"\n`);
  chmodSync(join(dir, 'slow.sh'), 0o755);
  execFileSync('mount', ['--bind', join(dir, 'slow.sh'), '/usr/bin/aria2c']);
  return () => {
    execFileSync('umount', ['-l', '/usr/bin/aria2c']);
    rmSync(dir, { recursive: true, force: true });
  };
}
