import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { spawnSync } from 'node:child_process';
import { totalmem } from 'node:os';
import { closeSync, existsSync, openSync, readFileSync, readSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { launchHost, makeHome, processesWithMarker, testBinary, releaseBinary } from '../support/host.mjs';
import { sleep } from '../support/wait.mjs';

/**
 * The pids of the host's processes whose executable's path matches `pattern`.
 * @param {{ marker: string }} host @param {RegExp} pattern
 */
const processesOf = (host, pattern) =>
  processesWithMarker(host.marker).filter((pid) => pattern.test(readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0]));

describe('the window and its page', () => {
  let host;
  beforeAll(async () => {
    host = await launchHost();
  });
  afterAll(async () => {
    await host?.dispose();
  });

  it('loads the embedded front end in a secure context', async () => {
    const page = await host.session.execute(`return {
      href: location.href,
      secure: isSecureContext,
      uuid: typeof crypto.randomUUID === 'function' && /^[0-9a-f-]{36}$/.test(crypto.randomUUID()),
      title: document.title,
      lang: document.documentElement.lang,
      root: !!document.getElementById('root'),
      script: document.querySelector('script[type=module]')?.getAttribute('src'),
      style: document.querySelector('link[rel=stylesheet]')?.getAttribute('href'),
      styled: getComputedStyle(document.body).margin,
    }`);
    expect(page).toMatchObject({
      href: 'vorlane://app/index.html',
      secure: true,
      uuid: true,
      title: 'Vorlane',
      lang: 'zh-CN',
      root: true,
      styled: '0px',
    });
    expect(page.script).toMatch(/^\/assets\/index-[\w-]{8}\.js$/);
    expect(page.style).toMatch(/^\/assets\/index-[\w-]{8}\.css$/);
    // The module ran: the root has content.
    await host.session.waitFor(`return document.getElementById('root').childElementCount > 0`);
  });

  it('opens at 1280 x 920 and cannot shrink below 800 x 600', async () => {
    const inner = () => host.session.execute('return [innerWidth, innerHeight]');
    expect(await inner()).toEqual([1280, 920]);
    await host.session.setWindowRect({ width: 500, height: 400 });
    await sleep(300);
    expect(await inner()).toEqual([800, 600]);
    await host.session.setWindowRect({ width: 1700, height: 1000 });
    await sleep(300);
    expect(await inner()).toEqual([1700, 1000]);
    await host.session.setWindowRect({ width: 1280, height: 920 });
  });

  it('rejects an unknown command with the exact text', async () => {
    const cases = [
      ['network_Fetch', 'command network_Fetch not found'],
      ['network_fetch ', 'command network_fetch  not found'],
      ['', 'command  not found'],
    ];
    for (const [name, text] of cases) {
      expect(await host.command(name)).toMatchObject({ ok: false, error: text });
    }
  });

  it('answers two overlapping calls each with its own reply', async () => {
    const replies = await host.session.executeAsync(`
      const done = arguments[0];
      const ids = ['first-' + Math.random(), 'second-' + Math.random()];
      const got = {};
      document.addEventListener('vorlane:from-host', (event) => {
        const reply = JSON.parse(event.detail);
        if (ids.includes(reply.id)) got[reply.id === ids[0] ? 'first' : 'second'] = reply;
        if (got.first && got.second) done(got);
      });
      const send = (id, message) => document.dispatchEvent(
        new CustomEvent('vorlane:to-host', { detail: JSON.stringify({ ...message, id }) }));
      send(ids[0], { kind: 'command', command: 'network_get_system_proxy_url', args: { ignored: true } });
      send(ids[1], { kind: 'command', command: 'no_such_command', args: {} });
    `);
    expect(replies.first).toMatchObject({ ok: true, value: {} });
    expect(replies.second).toMatchObject({ ok: false, error: 'command no_such_command not found' });
  });

  it('refuses host-service families it does not offer with an English text', async () => {
    const reply = await host.service('no_such_family', 'anything');
    expect(reply.ok).toBe(false);
    expect(reply.error).toMatch(/not available/);
  });

  it('keeps frames of other origins away from the host', async () => {
    let requests = 0;
    const server = createServer((req, res) => {
      requests++;
      res.end('<script>parent.postMessage("loaded", "*")</script>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', () => r(undefined)));
    const port = /** @type {import('node:net').AddressInfo} */ (server.address()).port;
    try {
      const result = await host.session.executeAsync(
        `
        const [port, done] = arguments;
        const outcome = {};
        const other = document.createElement('iframe');
        other.src = 'http://127.0.0.1:' + port + '/frame';
        document.body.appendChild(other);
        // A sandboxed frame has an opaque origin of its own.
        const sandboxed = document.createElement('iframe');
        sandboxed.setAttribute('sandbox', 'allow-scripts');
        sandboxed.srcdoc = \`<script>
          const report = {};
          report.webkit = typeof window.webkit;
          try { parent.document.title; report.parentDocument = 'reachable'; } catch { report.parentDocument = 'blocked'; }
          let replied = false;
          document.addEventListener('vorlane:from-host', () => { replied = true; });
          document.dispatchEvent(new CustomEvent('vorlane:to-host', { detail: JSON.stringify(
            { id: 'frame', kind: 'command', command: 'frame_probe', args: {} }) }));
          setTimeout(() => { report.replied = replied; parent.postMessage(JSON.stringify(report), '*'); }, 1000);
        </script>\`;
        window.addEventListener('message', (event) => {
          if (event.data === 'loaded') outcome.otherLoaded = true;
          else { outcome.sandboxed = JSON.parse(event.data); setTimeout(() => done(outcome), 500); }
        });
        // Anything the host relays back for the frame's id would show up here.
        document.addEventListener('vorlane:from-host', (event) => {
          if (JSON.parse(event.detail).id === 'frame') outcome.hostReplied = true;
        });
        document.body.appendChild(sandboxed);
      `,
        [port],
      );
      expect(result.sandboxed).toEqual({ webkit: 'undefined', parentDocument: 'blocked', replied: false });
      expect(result.otherLoaded).toBeUndefined();
      expect(result.hostReplied).toBeUndefined();
      expect(requests).toBe(0);
    } finally {
      server.close();
    }
  });

  it('loads its extension into the web process, which keeps freed memory a second, sizes the script collector for a small page and leaves out the top compiler tier', () => {
    const [web] = processesOf(host, /\/WebKitWebProcess$/);
    expect(web).toBeDefined();
    const maps = readFileSync(`/proc/${web}/maps`, 'latin1').split('\n');
    // The path of the first mapped file that passes the test.
    const mappedFile = (/** @type {(line: string) => boolean} */ test) => maps.find(test)?.split(/\s+/).at(-1);
    const extension = mappedFile((line) => line.endsWith('/web-process/libvorlane_web_process.so'));
    expect(extension).toBeDefined();
    // A variable's address in the process: where the file is mapped from its start, plus the symbol's value;
    // undefined when the file does not export it.
    const addressIn = (/** @type {string} */ file) => {
      const base = maps
        .filter((line) => line.endsWith(file))
        .map((line) => line.split(/\s+/))
        .find((fields) => /^0+$/.test(fields[2]))?.[0]
        .split('-')[0];
      expect(base, file).toBeDefined();
      const symbols = spawnSync('nm', ['-D', '--defined-only', file], { encoding: 'utf8' }).stdout;
      return (/** @type {string} */ name) => {
        const value = new RegExp(`^([0-9a-f]+) \\S ${name}(@\\S*)?$`, 'm').exec(symbols)?.[1];
        return value === undefined ? undefined : BigInt(`0x${base}`) + BigInt(`0x${value}`);
      };
    };
    const engine = mappedFile((line) => /libjavascriptcoregtk-4\.1\.so/.test(line));
    expect(engine).toBeDefined();
    const inEngine = addressIn(/** @type {string} */ (engine));
    const inExtension = addressIn(/** @type {string} */ (extension));
    const mem = openSync(`/proc/${web}/mem`, 'r');
    try {
      const read = (/** @type {bigint | undefined} */ at) => {
        expect(at).toBeDefined();
        const bytes = Buffer.alloc(8);
        readSync(mem, bytes, 0, 8, /** @type {bigint} */ (at));
        return bytes;
      };
      // The allocator's settings as the extension left them, read from the process's memory, where the
      // engine exports them (WebKitGTK 2.50 does, 2.54 no longer; the extension then leaves them alone).
      const period = inEngine('pas_scavenger_period_in_milliseconds');
      const age = inEngine('pas_scavenger_max_epoch_delta');
      expect(period === undefined).toBe(age === undefined);
      if (period !== undefined) {
        expect(read(period).readDoubleLE()).toBe(250);
        expect(read(age).readBigUInt64LE()).toBe(1_000_000_000n);
      }
      // The collector's settings in the engine, as the extension read them back.
      const told = read(inExtension('vorlane_collector_memory')).readBigUInt64LE();
      expect(told).toBe(totalmem() > 8 * 2 ** 30 ? 8n * 2n ** 30n : 0n);
      expect(read(inExtension('vorlane_collector_growth')).readDoubleLE()).toBe(1.5);
      // The top compiler tier, off.
      expect(read(inExtension('vorlane_top_tier')).readInt32LE()).toBe(0);
    } finally {
      closeSync(mem);
    }
  });

  it('leaves the software GL rasteriser to the web process when there is no GPU', async (ctx) => {
    const renderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
    if (renderNode) ctx.skip();
    const maps = (pid) => readFileSync(`/proc/${pid}/maps`, 'utf8');
    const [hostPid] = processesOf(host, /\/vorlane$/);
    const [webPid] = processesOf(host, /\/WebKitWebProcess$/);
    // Mesa's drivers: in dri/ up to Mesa 24, in one libgallium-*.so from Mesa 25 on.
    const rasteriser = /\/dri\/|\/libgallium-[^/]*\.so/;
    expect(maps(hostPid)).not.toMatch(rasteriser);
    expect(maps(hostPid)).not.toMatch(/libLLVM/);
    // Up to WebKitGTK 2.50 the web process draws through its own EGL display
    // even with acceleration off; from 2.54 on it draws without GL then. Either
    // way, none of the host's start-up variables reached it.
    const webkit = spawnSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' }).stdout.trim();
    const [major, minor] = webkit.split('.').map(Number);
    expect(major, webkit).toBe(2);
    if (minor < 54) expect(maps(webPid)).toMatch(rasteriser);
    else expect(maps(webPid)).not.toMatch(rasteriser);
    const environ = readFileSync(`/proc/${webPid}/environ`, 'latin1').split('\0');
    expect(environ.filter((v) => /^(GDK_GL|__EGL_VENDOR_LIBRARY_FILENAMES)=/.test(v))).toEqual([]);
  });

  it('ends with code 0 and leaves no child process when the window closes', async () => {
    expect(processesWithMarker(host.marker).length).toBeGreaterThan(0);
    expect(await host.close()).toBe(0);
    await sleep(500);
    expect(processesWithMarker(host.marker)).toEqual([]);
  });
});

describe('start-up', () => {
  it('ignores command-line arguments', async () => {
    const host = await launchHost({ args: ['--help', 'index.html', '--remote-debugging-port=1'] });
    try {
      expect(await host.session.execute('return location.href')).toBe('vorlane://app/index.html');
      expect(await host.close()).toBe(0);
    } finally {
      await host.dispose();
    }
  });

  it.each([
    ['test', testBinary],
    ['release', releaseBinary],
  ])('exits with code 101 and a message when there is no display (%s build)', (_name, binary) => {
    const home = makeHome();
    try {
      /** @type {NodeJS.ProcessEnv} */
      const env = { ...process.env, ...home.env };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const run = spawnSync(binary, [], { env, encoding: 'utf8', timeout: 20000 });
      expect(run.status).toBe(101);
      expect(run.stderr).toMatch(/^error while running application: .+/);
    } finally {
      home.remove();
    }
  });
});
