// Starting the real program (the test build, the release front end inside
// it) for a journey: a fresh HOME, the world's session bus, no proxy in the
// environment, and an instrumented page.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchHost, makeHome, processesWithMarker, recordDefaultHandler } from '../../support/host.mjs';
import { Page } from './page.mjs';
import { waitForHome } from './journey.mjs';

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
  home.opened = recordDefaultHandler(home, [
    'x-scheme-handler/http',
    'x-scheme-handler/https',
    'inode/directory',
    'image/png',
    'video/mp4',
    'application/octet-stream',
  ]);
  home.appData = join(home.env.XDG_CONFIG_HOME, 'vorlane');
  home.logs = join(home.appData, 'logs');
  home.file = (name) => join(home.appData, name);
  home.read = (name) => (existsSync(home.file(name)) ? readFileSync(home.file(name), 'utf8') : null);
  return home;
}

/**
 * Writes store files before a start, as an earlier run would have left them.
 * @param {any} home
 * @param {{ cookieString?: string, settings?: any, appState?: any }} [stores]
 */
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

/**
 * Starts the program; resolves once the page has loaded (the boot may still run).
 * @param {any} world
 * @param {{ home?: any, env?: Record<string, string>, shots?: string }} [options]
 */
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
    /** The aria2c the program started: its pid, the arguments it was given and the secret of its options file. */
    aria2() {
      for (const pid of processesWithMarker(host.marker)) {
        const args = world.aria2c.argsOf(pid);
        if (!args) continue;
        return { pid, args, secret: world.aria2c.secretOf(pid) };
      }
      return null;
    },
    /** Calls the program's aria2c over its JSON-RPC interface (HTTP), with the run's secret. */
    async aria2Rpc(method, ...params) {
      const { secret } = program.aria2();
      const res = await fetch('http://127.0.0.1:6801/jsonrpc', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 'e2e', method, params: [`token:${secret}`, ...params] }),
      });
      const reply = await res.json();
      if (reply.error) throw new Error(`aria2 ${method}: ${reply.error.message}`);
      return reply.result;
    },
    async close() {
      const code = await host.close().catch(() => null);
      await host.dispose();
      return code;
    },
  };
  return program;
}

/** A fresh HOME signed in to the stand-in X, with today's update check done (the start makes none). */
export function signedInHome(world, prefix) {
  const home = makeJourneyHome(prefix);
  seedStores(home, { cookieString: world.x.session.cookieString, appState: { lastCheckUpdateTime: Date.now() } });
  return home;
}

/** Starts the program on a signed-in HOME and waits for its home page with the account shown. */
export async function startSignedIn(world, home) {
  const program = await startProgram(world, { home });
  await waitForHome(program.page, { signedIn: world.x.session.screenName });
  return program;
}

/**
 * Starts the program on a signed-in HOME (a fresh one unless given) and waits
 * for its home page with the account shown.
 * @param {any} world
 * @param {any} [home]
 */
export async function startJourney(world, home = signedInHome(world)) {
  const program = await startSignedIn(world, home);
  return { home, program, page: program.page };
}

/**
 * Ends what a journey started, whichever parts of it exist.
 * @param {{ program?: any, home?: any, world?: any }} parts
 */
export async function endJourney({ program, home, world }) {
  await program?.close();
  home?.remove();
  await world?.close();
}

/** The log files of a HOME, newest name last. */
export function logFiles(home) {
  return existsSync(home.logs)
    ? readdirSync(home.logs)
        .sort()
        .map((n) => join(home.logs, n))
    : [];
}
