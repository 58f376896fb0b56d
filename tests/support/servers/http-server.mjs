// A loopback HTTP or HTTPS server for tests: routes by path, and a log of
// every request it received (method, target, headers in arrival order, body).
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';

/**
 * Starts a server on 127.0.0.1 at a free port.
 * @param {{ tls?: { key: string, cert: string }, host?: string }} options
 */
export async function startHttpServer({ tls, host = '127.0.0.1' } = {}) {
  const routes = new Map();
  const requests = [];
  const sockets = new Set();
  let connections = 0;

  const handle = (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const entry = {
        method: req.method,
        url: req.url,
        headers: req.headers,
        rawHeaders: req.rawHeaders,
        body,
        bodyText: body.toString('utf8'),
        hasBodyHeader: 'content-length' in req.headers || 'transfer-encoding' in req.headers,
      };
      requests.push(entry);
      const path = req.url.split('?')[0];
      const route = routes.get(path) ?? routes.get('*');
      if (!route) {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('not found');
        return;
      }
      Promise.resolve(route(req, res, entry)).catch((e) => {
        res.destroy(e);
      });
    });
  };

  const server = tls ? createHttpsServer({ key: tls.key, cert: tls.cert }, handle) : createHttpServer(handle);
  server.on('connection', (socket) => {
    connections += 1;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, () => resolve(undefined));
  });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  const scheme = tls ? 'https' : 'http';
  const hostText = host.includes(':') ? `[${host}]` : host;
  const origin = `${scheme}://${hostText}:${port}`;

  return {
    port,
    origin,
    /** The absolute URL of a path on this server. */
    url: (path = '/') => origin + path,
    /** Handles a path ('*' for every other one): (req, res, entry) => void. */
    route(path, handler) {
      routes.set(path, handler);
      return this;
    },
    requests,
    /** TCP connections accepted so far. */
    connections: () => connections,
    clear() {
      requests.length = 0;
      connections = 0;
    },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/** Writes a raw HTTP/1.1 response on the request's socket, bypassing Node's checks. */
export function writeRaw(res, text) {
  const socket = res.socket;
  res.detachSocket?.(socket);
  socket.end(Buffer.isBuffer(text) ? text : Buffer.from(text, 'latin1'));
}
