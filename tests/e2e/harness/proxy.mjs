// An HTTP proxy on loopback for the journeys: CONNECT tunnels and
// absolute-URL requests to names that resolve to a loopback address (inside
// the suite's namespace that is every served host), with Basic credentials.
import { createServer, request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { lookup } from 'node:dns/promises';

async function loopbackAddress(host) {
  const { address } = await lookup(host.replace(/^\[|\]$/g, ''));
  return /^127\./.test(address) || address === '::1' ? address : null;
}

export async function startJourneyProxy({ username, password } = {}) {
  const log = [];
  const sockets = new Set();
  const expected = username === undefined ? null : 'Basic ' + Buffer.from(`${username}:${password}`).toString('base64');
  const authorized = (headers) => expected === null || headers['proxy-authorization'] === expected;

  const server = createServer(async (req, res) => {
    const entry = { method: req.method, target: req.url, kind: 'forward', authorized: authorized(req.headers), at: Date.now() };
    log.push(entry);
    if (!entry.authorized) {
      res.writeHead(407, { 'proxy-authenticate': 'Basic realm="journeys"' });
      res.end();
      return;
    }
    let target;
    try {
      target = new URL(req.url);
    } catch {
      res.writeHead(400);
      res.end();
      return;
    }
    const address = await loopbackAddress(target.hostname).catch(() => null);
    if (!address || target.protocol !== 'http:') {
      res.writeHead(403);
      res.end();
      return;
    }
    const headers = { ...req.headers };
    delete headers['proxy-authorization'];
    delete headers['proxy-connection'];
    const upstream = httpRequest({ host: address, port: target.port || 80, method: req.method, path: target.pathname + target.search, headers }, (up) => {
      res.writeHead(up.statusCode, up.rawHeaders);
      up.pipe(res);
    });
    upstream.on('error', () => {
      res.writeHead(502);
      res.end();
    });
    req.pipe(upstream);
  });

  server.on('connect', async (req, client, head) => {
    const entry = { method: 'CONNECT', target: req.url, kind: 'tunnel', authorized: authorized(req.headers), at: Date.now() };
    log.push(entry);
    client.on('error', () => client.destroy());
    if (!entry.authorized) {
      client.end('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="journeys"\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const at = req.url.lastIndexOf(':');
    const address = await loopbackAddress(req.url.slice(0, at)).catch(() => null);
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
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    port,
    log,
    tunnelsTo: (host) => log.filter((e) => e.kind === 'tunnel' && e.target.startsWith(`${host}:`)),
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
