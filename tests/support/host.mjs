// Starts the test build of the host under WebDriver, in a fresh HOME.
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';
import { sleep } from './wait.mjs';
import { Driver } from './webdriver.mjs';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const testBinary = join(repoRoot, 'build/test/vorlane');
export const releaseBinary = join(repoRoot, 'build/release/vorlane');

/** A fresh HOME with the XDG folders inside it. */
export function makeHome(prefix = 'vorlane-home-') {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
  };
  return { home, env, remove: () => rmSync(home, { recursive: true, force: true }) };
}

/**
 * Makes a small recorder the HOME's default handler of the given types and
 * schemes; returns what it was asked to open so far, one entry per call.
 */
export function recordDefaultHandler(home, types) {
  const record = join(home.home, '.opened.txt');
  const script = join(home.home, '.record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'vorlane-test-open.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Recorder',
      `Exec=${script} %u`,
      'NoDisplay=true',
      `MimeType=${types.join(';')};`,
      '',
    ].join('\n'),
  );
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    ['[Default Applications]', ...types.map((t) => `${t}=vorlane-test-open.desktop`), ''].join('\n'),
  );
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

/** Processes whose environment holds the marker. */
export function processesWithMarker(marker) {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'latin1');
      if (environ.includes(`VORLANE_TEST_MARK=${marker}`)) found.push(Number(pid));
    } catch {
      /* gone or not ours */
    }
  }
  return found;
}

/**
 * Launches the host through WebKitWebDriver. The driver starts a wrapper that
 * runs the binary and records its exit code, and every process the host
 * starts carries a marker in its environment.
 * @param {{ binary?: string, args?: string[], env?: Record<string, string>, home?: any }} [options]
 */
export async function launchHost({ binary = testBinary, args = [], env = {}, home } = {}) {
  const ownHome = home ?? makeHome();
  const marker = randomUUID();
  const work = mkdtempSync(join(tmpdir(), 'vorlane-run-'));
  const exitFile = join(work, 'exit-code');
  const wrapper = join(work, 'run-host.sh');
  writeFileSync(
    wrapper,
    [
      '#!/bin/sh',
      'export VORLANE_TEST_MARK="$VORLANE_RUN_MARK"',
      '"$VORLANE_BINARY" "$@" 2>>"$VORLANE_STDERR_FILE"',
      'echo $? > "$VORLANE_EXIT_FILE"',
      '',
    ].join('\n'),
  );
  chmodSync(wrapper, 0o755);
  const stderrFile = join(work, 'stderr');
  mkdirSync(ownHome.env.XDG_CONFIG_HOME, { recursive: true });
  const driver = await Driver.start({
    env: {
      ...process.env,
      ...ownHome.env,
      ...env,
      VORLANE_BINARY: binary,
      VORLANE_EXIT_FILE: exitFile,
      VORLANE_STDERR_FILE: stderrFile,
      VORLANE_RUN_MARK: marker,
    },
  });
  let session;
  try {
    session = await driver.newSession(wrapper, args);
  } catch (e) {
    await driver.stop();
    throw e;
  }
  await session.waitFor('return document.readyState === "complete"');

  const host = {
    session,
    driver,
    home: ownHome,
    marker,
    stderr: () => (existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : ''),
    call: (message) => callHost(session, message),
    command: (command, args = {}) => callHost(session, { kind: 'command', command, args }),
    service: (family, service, args = {}) => callHost(session, { kind: 'service', family, service, args }),
    /** Waits for the host process to end; resolves with its exit code. */
    async exitCode(timeout = 15000) {
      const until = Date.now() + timeout;
      while (!existsSync(exitFile) || readFileSync(exitFile, 'utf8').trim() === '') {
        if (Date.now() > until) throw new Error('the host did not exit');
        await sleep(50);
      }
      return Number(readFileSync(exitFile, 'utf8').trim());
    },
    /** Closes the window the way a user would and waits for the process to end. */
    async close() {
      await session.closeWindow().catch(() => {});
      return host.exitCode();
    },
    async dispose() {
      if (!existsSync(exitFile)) await session.closeWindow().catch(() => {});
      await session.delete().catch(() => {});
      await driver.stop();
      for (const pid of processesWithMarker(marker)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }
      rmSync(work, { recursive: true, force: true });
      if (!home) ownHome.remove();
    },
  };
  return host;
}

// Speaks the page side of the bridge protocol from a WebDriver script.
const CALL_SCRIPT = `
  const [message, done] = arguments;
  const id = 'webdriver-' + Math.random().toString(36).slice(2);
  const onMessage = (event) => {
    const reply = JSON.parse(event.detail);
    if (reply.type !== 'reply' || reply.id !== id) return;
    document.removeEventListener('vorlane:from-host', onMessage);
    done(reply);
  };
  document.addEventListener('vorlane:from-host', onMessage);
  document.dispatchEvent(new CustomEvent('vorlane:to-host', { detail: JSON.stringify({ ...message, id }) }));
`;

/** Sends one bridge message from the page; resolves with the host's reply record. */
export function callHost(session, message) {
  return session.executeAsync(CALL_SCRIPT, [message]);
}
