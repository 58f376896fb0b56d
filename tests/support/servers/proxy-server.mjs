// A loopback HTTP proxy for tests: logs every request, forwards absolute-URL
// requests, answers CONNECT with a tunnel, and can demand Basic credentials.
// It reaches only loopback targets.
import { createServer, request as httpRequest } from 'node:http';
import { connect } from 'node:net';

const isLoopback = (host) => /^127\.\d+\.\d+\.\d+$/.test(host) || host === 'localhost' || host === '::1' || host === '[::1]';

/**
 * @param {{ username?: string, password?: string }} options credentials to demand
 */
export async function startProxy({ username, password } = {}) {
  const log = [];
  const sockets = new Set();
  const expected =
    username !== undefined ? 'Basic ' + Buffer.from(`${username}:${password ?? ''}`).toString('base64') : null;

  const authorized = (headers) => expected === null || headers['proxy-authorization'] === expected;

  const server = createServer((req, res) => {
    const entry = { method: req.method, target: req.url, headers: req.headers, kind: 'forward' };
    log.push(entry);
    if (!authorized(req.headers)) {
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
    if (target.protocol !== 'http:' || !isLoopback(target.hostname)) {
      res.writeHead(403);
      res.end('only loopback http targets');
      return;
    }
    const headers = { ...req.headers };
    delete headers['proxy-authorization'];
    delete headers['proxy-connection'];
    const upstream = httpRequest(
      { host: target.hostname.replace(/^\[|\]$/g, ''), port: target.port || 80, method: req.method, path: target.pathname + target.search, headers },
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

  server.on('connect', (req, client, head) => {
    const entry = { method: 'CONNECT', target: req.url, headers: req.headers, kind: 'tunnel' };
    log.push(entry);
    if (!authorized(req.headers)) {
      client.end('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="test"\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const at = req.url.lastIndexOf(':');
    const host = req.url.slice(0, at).replace(/^\[|\]$/g, '');
    const port = Number(req.url.slice(at + 1));
    if (!isLoopback(host)) {
      client.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const upstream = connect(port, host, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    const stop = () => {
      upstream.destroy();
      client.destroy();
    };
    upstream.on('error', stop);
    client.on('error', stop);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    port,
    address: `127.0.0.1:${port}`,
    log,
    clear() {
      log.length = 0;
    },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
