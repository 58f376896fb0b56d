// Loopback servers that leave a client waiting: one whose connections are
// never accepted, and one that accepts and reads but never answers.
import { spawn } from 'node:child_process';
import { connect, createServer } from 'node:net';

// Listens with a backlog of one (Node reads 0 as its default) and then
// blocks its own event loop, so it never accepts: once the queue is full,
// the kernel drops every further SYN and a client's connect waits.
const UNACCEPTING_SCRIPT = `
  const server = require('node:net').createServer();
  server.listen({ port: 0, host: process.argv[1], backlog: 1 }, () => {
    process.stdout.write(server.address().port + '\\n');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);
  });
`;

/** A loopback port where a connection attempt gets no answer. */
export async function startUnacceptingListener({ host = '127.0.0.1' } = {}) {
  const child = spawn(process.execPath, ['-e', UNACCEPTING_SCRIPT, host], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(Number(out.trim()));
    });
    child.once('exit', (code) => reject(new Error(`the listener ended with ${code}`)));
  });
  // Fills the queue: the kernel takes these in, and they wait there.
  const fillers = [];
  for (let i = 0; i < 3; i++) {
    const socket = connect({ port, host });
    socket.on('error', () => {});
    fillers.push(socket);
  }
  await new Promise((resolve) => fillers[0].once('connect', resolve));
  return {
    port,
    url: (path = '/', scheme = 'http') => `${scheme}://${host}:${port}${path}`,
    close() {
      for (const socket of fillers) socket.destroy();
      child.kill('SIGKILL');
    },
  };
}

/** A loopback TCP server that accepts, reads what comes and never writes a byte. */
export async function startSilentServer({ host = '127.0.0.1' } = {}) {
  const sockets = new Set();
  let received = 0;
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('data', (chunk) => (received += chunk.length));
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, () => resolve(undefined));
  });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    port,
    url: (path = '/', scheme = 'http') => `${scheme}://${host}:${port}${path}`,
    /** Bytes read so far, of every connection. */
    received: () => received,
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve(undefined)));
    },
  };
}
