// Everything outside the program that a journey needs, inside the suite's
// namespace: HTTPS on 127.0.0.1:443 for every served name (its certificate
// chosen by SNI; HTTP/2 for a client that asks for it, as X's hosts answer,
// else HTTP/1.1), the stand-in X service with its web client's scripts, the
// media hosts, the release list, a loopback proxy and a session bus with a
// notification daemon. Answers can be made late, as over a real network (see
// answerDelays).
import { createSecureServer } from 'node:http2';
import { createSecureContext } from 'node:tls';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { photoHost, releaseListUrl, scriptHost, videoHost, xHost, xLegacyHost } from './names.mjs';
import { createXService } from './x-service.mjs';
import { createMediaHost } from './media-host.mjs';
import { createReleaseList } from './releases.mjs';
import { startProxy } from '../../support/servers/proxy-server.mjs';
import { startSessionBus } from '../../support/session-bus.mjs';

/** Refuses to run outside the namespace of tests/e2e/run.sh. */
export function assertInsideNamespace() {
  const dir = process.env.VORLANE_E2E_DIR;
  const hosts = existsSync('/etc/hosts') ? readFileSync('/etc/hosts', 'utf8') : '';
  const ca = dir && existsSync(join(dir, 'ca/ca.pem')) ? readFileSync(join(dir, 'ca/ca.pem'), 'utf8').trim() : null;
  const bundle = readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8');
  if (!process.env.VORLANE_E2E_NAMESPACE || !ca || !bundle.includes(ca) || !/^127\.0\.0\.1 x\.com$/m.test(hosts)) {
    throw new Error('the end-to-end suite runs only inside its namespace: start it with tests/e2e/run.sh');
  }
  return dir;
}

// The hosts of X's API and its media hosts, as each delay applies to them.
const apiHosts = new Set([xHost, xLegacyHost, 'api.twitter.com']);
const mediaHosts = new Set([photoHost, videoHost]);

/**
 * How late the stand-in answers, in milliseconds: `api` for every request to
 * X's API hosts (VORLANE_E2E_API_DELAY), `media` for every request to its
 * media hosts (VORLANE_E2E_MEDIA_DELAY); 0 (off) when unset. Each request
 * waits on its own, concurrent ones alongside each other.
 * @param {Record<string, string | undefined>} [env]
 */
export function answerDelays(env = process.env) {
  /** @param {string} name */
  const read = (name) => {
    const text = env[name] ?? '';
    if (!/^\d*$/.test(text)) throw new Error(`${name} is a whole number of milliseconds, not ${JSON.stringify(text)}`);
    return Number(text);
  };
  return { api: read('VORLANE_E2E_API_DELAY'), media: read('VORLANE_E2E_MEDIA_DELAY') };
}

async function startHttps(dir, handlers, log) {
  const delays = answerDelays();
  /** @param {string} name */
  const delayOf = (name) => (apiHosts.has(name) ? delays.api : mediaHosts.has(name) ? delays.media : 0);
  const contexts = new Map();
  for (const name of JSON.parse(readFileSync(join(dir, 'served-hosts.json'), 'utf8'))) {
    contexts.set(
      name,
      createSecureContext({
        key: readFileSync(join(dir, `ca/hosts/${name}.key`)),
        cert: readFileSync(join(dir, `ca/hosts/${name}.pem`)),
      }),
    );
  }
  const fallback = contexts.get(xHost);
  const sockets = new Set();
  const server = createSecureServer(
    {
      SNICallback: (name, done) => done(null, contexts.get(name) ?? fallback),
      key: readFileSync(join(dir, `ca/hosts/${xHost}.key`)),
      cert: readFileSync(join(dir, `ca/hosts/${xHost}.pem`)),
      allowHTTP1: true,
    },
    (req, res) => {
      // An HTTP/2 request names its host in ":authority".
      const name = String(req.headers[':authority'] ?? req.headers.host ?? '').replace(/:\d+$/, '');
      log.push({
        host: name,
        sni: /** @type {import('node:tls').TLSSocket} */ (req.socket).servername,
        method: req.method,
        url: req.url,
        at: Date.now(),
      });
      const handler = handlers[name];
      if (!handler) {
        res.writeHead(421, { 'content-type': 'text/plain' });
        res.end('misdirected');
        return;
      }
      const delay = delayOf(name);
      if (!delay) {
        Promise.resolve(handler(req, res, name)).catch(() => res.destroy());
        return;
      }
      // The request is seen late, so its answer starts late; a client that
      // gave up meanwhile gets nothing.
      setTimeout(() => {
        if (res.destroyed || res.stream?.destroyed || res.writableEnded) return;
        Promise.resolve()
          .then(() => handler(req, res, name))
          .catch(() => res.destroy());
      }, delay);
    },
  );
  // Read by the HTTP/1.1 side of the server.
  /** @type {any} */ (server).keepAliveTimeout = 30_000;
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.on('tlsClientError', (error, socket) => log.push({ tlsError: error.message, sni: socket.servername, at: Date.now() }));
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(443, '127.0.0.1', () => resolve(undefined));
  });
  return {
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/**
 * Puts a wrapper over /usr/bin/aria2c (inside the suite's mount namespace
 * only; the program's aria2c beside it links there): it notes the
 * arguments each aria2c gets and keeps a copy of its options file, which
 * holds the RPC secret and is gone once aria2c listens, and can hold
 * aria2c's start for a while, so the boot screen stays.
 */
const secretIn = (options) => /^rpc-secret=(.*)$/m.exec(options)?.[1] ?? null;

function wrapAria2c() {
  const path = '/usr/bin/aria2c';
  // A wrapper left by an earlier file that ended badly goes first.
  while (readFileSync(path).subarray(0, 2).toString() === '#!') execFileSync('umount', ['-l', path]);
  const dir = mkdtempSync(join(tmpdir(), 'vorlane-e2e-aria2c-'));
  const real = join(dir, 'aria2c');
  copyFileSync(path, real);
  chmodSync(real, 0o755);
  const wrapper = join(dir, 'wrapper.sh');
  writeFileSync(
    wrapper,
    [
      '#!/bin/sh',
      `printf '%s\\0' "$@" > '${dir}/args.'$$`,
      'prev=',
      `for arg in "$@"; do if [ "$prev" = --conf-path ]; then cp "$arg" '${dir}/options.'$$; fi; prev=$arg; done`,
      `if [ -f '${dir}/delay' ]; then sleep "$(cat '${dir}/delay')"; fi`,
      `exec '${real}' "$@"`,
      '',
    ].join('\n'),
  );
  chmodSync(wrapper, 0o755);
  execFileSync('mount', ['--bind', wrapper, path]);
  return {
    /** The arguments aria2c process `pid` was started with, or null when it is not one. */
    argsOf(pid) {
      const file = join(dir, `args.${pid}`);
      return existsSync(file) ? readFileSync(file, 'utf8').split('\0').slice(0, -1) : null;
    },
    /** The RPC secret aria2c process `pid` was given in its options file, or null. */
    secretOf(pid) {
      const file = join(dir, `options.${pid}`);
      return existsSync(file) ? secretIn(readFileSync(file, 'utf8')) : null;
    },
    /** Every RPC secret handed to an aria2c so far. */
    secrets() {
      return readdirSync(dir)
        .filter((n) => n.startsWith('options.'))
        .map((n) => secretIn(readFileSync(join(dir, n), 'utf8')));
    },
    /** Makes the next aria2c starts wait this long before they start (0: no wait). */
    delay(ms) {
      if (ms) writeFileSync(join(dir, 'delay'), String(ms / 1000));
      else rmSync(join(dir, 'delay'), { force: true });
    },
    close() {
      execFileSync('umount', ['-l', path]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * Starts the whole outside world of the program. `handlers` answer served
 * names in place of the world's own: name -> (req, res, name, own) where
 * `own` is the world's handler of that name.
 * @param {{ proxyCredentials?: { username: string, password: string }, handlers?: Record<string, Function> }} [options]
 */
export async function startWorld({
  proxyCredentials = { username: 'journey', password: 'pr0xy-Secret-42' },
  handlers: over = {},
} = {}) {
  const dir = assertInsideNamespace();
  const x = createXService();
  const media = createMediaHost();
  const releaseUrl = releaseListUrl();
  const releases = releaseUrl ? createReleaseList(releaseUrl) : null;
  const log = [];
  const handlers = {
    [xHost]: (req, res) => x.handle(req, res),
    [xLegacyHost]: (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<html><body>twitter</body></html>');
    },
    [scriptHost]: (req, res) => x.handleScript(req, res),
    [photoHost]: (req, res, name) => media.handle(req, res, name),
    [videoHost]: (req, res, name) => media.handle(req, res, name),
  };
  if (releases) handlers[new URL(releaseUrl).hostname] = (req, res) => releases.handle(req, res);
  for (const [name, handler] of Object.entries(over)) {
    const own = handlers[name];
    handlers[name] = (req, res, served) => handler(req, res, served, own);
  }
  const https = await startHttps(dir, handlers, log);
  const proxy = await startProxy({ ...proxyCredentials, resolveNames: true });
  const notifications = await startSessionBus();
  const aria2c = wrapAria2c();
  return {
    aria2c,
    x,
    media,
    releases,
    proxy,
    proxyCredentials,
    notifications,
    /** Every HTTPS request on 443: { host, sni, method, url }. */
    log,
    async close() {
      aria2c.close();
      await Promise.allSettled([https.close(), proxy.close(), notifications.close()]);
    },
  };
}
