// A loopback HTTP proxy for tests: logs every request, forwards absolute-URL
// requests, answers CONNECT with a tunnel, and can demand Basic credentials.
// It reaches only loopback targets: loopback addresses, or with
// `resolveNames` any name that resolves to one (inside the end-to-end
// namespace that is every served host).
import { createServer, request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { lookup } from 'node:dns/promises';

const isLoopbackAddress = (host) => /^127\.\d+\.\d+\.\d+$/.test(host) || host === '::1';

/** The loopback address to reach for a target host, or null when it is not one. */
async function loopbackTarget(host, resolveNames) {
  const bare = host.replace(/^\[|\]$/g, '');
  if (isLoopbackAddress(bare)) return bare;
  if (bare === 'localhost') return '127.0.0.1';
  if (!resolveNames) return null;
  const { address } = await lookup(bare).catch(() => ({ address: '' }));
  return isLoopbackAddress(address) ? address : null;
}

/**
 * @param {{ username?: string, password?: string, resolveNames?: boolean, host?: string, port?: number }} options
 *   credentials to demand; whether target names are resolved; where it listens (127.0.0.1, a free port)
 */
export async function startProxy({ username, password, resolveNames = false, host = '127.0.0.1', port: listenPort = 0 } = {}) {
  const log = [];
  const sockets = new Set();
  const expected = username !== undefined ? 'Basic ' + Buffer.from(`${username}:${password ?? ''}`).toString('base64') : null;

  const authorized = (headers) => expected === null || headers['proxy-authorization'] === expected;
  const record = (req, kind) => {
    const entry = {
      method: req.method,
      target: req.url,
      headers: req.headers,
      kind,
      authorized: authorized(req.headers),
      at: Date.now(),
    };
    log.push(entry);
    return entry;
  };

  const server = createServer(async (req, res) => {
    const entry = record(req, 'forward');
    if (!entry.authorized) {
      res.writeHead(407, { 'proxy-authenticate': 'Basic realm="test"', 'content-type': 'text/plain' });
      res.end('proxy credentials required');
      return;
    }
    let target;
    try {
      target = new URL(req.url);
    } catch {
      res.writeHead(400);
      res.end('not an absolute URL');
      return;
    }
    const address = target.protocol === 'http:' ? await loopbackTarget(target.hostname, resolveNames) : null;
    if (!address) {
      res.writeHead(403);
      res.end('only loopback http targets');
      return;
    }
    const headers = { ...req.headers };
    delete headers['proxy-authorization'];
    delete headers['proxy-connection'];
    const upstream = httpRequest(
      { host: address, port: target.port || 80, method: req.method, path: target.pathname + target.search, headers },
      (up) => {
        res.writeHead(up.statusCode, up.rawHeaders);
        up.pipe(res);
      },
    );
    upstream.on('error', () => {
      res.writeHead(502);
      res.end('upstream failed');
    });
    req.pipe(upstream);
  });

  server.on('connect', async (req, client, head) => {
    const entry = record(req, 'tunnel');
    client.on('error', () => client.destroy());
    if (!entry.authorized) {
      client.end(
        'HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="test"\r\nContent-Length: 0\r\n\r\n',
      );
      return;
    }
    const at = req.url.lastIndexOf(':');
    const address = await loopbackTarget(req.url.slice(0, at), resolveNames);
    if (!address) {
      client.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const upstream = connect(Number(req.url.slice(at + 1)), address, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('close', () => upstream.destroy());
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(listenPort, host, () => resolve(undefined));
  });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    port,
    address: `${host}:${port}`,
    log,
    /** The tunnels opened to a host. */
    tunnelsTo: (host) => log.filter((e) => e.kind === 'tunnel' && e.target.startsWith(`${host}:`)),
    clear() {
      log.length = 0;
    },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
