// aria2c driven over its RPC interface with the calls that the program's
// download store makes during a crawl, and nothing else: the URLs added in
// batches of one page's media, each with a folder and a file name; each batch
// read back with one status call per gid; and every gid that aria2c reports
// on read back once per gathering of its notifications. What aria2c gives
// this way bounds what the program can reach.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:net';
import WebSocket from 'ws';
import { sleep } from '../../tests/support/wait.mjs';
import { cpuSeconds, sampleMemory } from '../../tests/e2e/bench/processes.mjs';

/** A loopback port that was free a moment ago. */
async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/**
 * Fetches the URLs into `dir` as `names[i]`. Times aria2c's start to the last
 * download's end; gives the seconds, aria2c's CPU seconds, its peak memory
 * and the downloads it reported as failed.
 * @param {string[]} urls @param {string[]} names @param {string} dir
 * @param {{ batch: number, gather: number }} options the URLs added at a time,
 *   and the milliseconds over which notifications are gathered
 */
export async function driveAria2c(urls, names, dir, { batch, gather }) {
  const secret = randomBytes(16).toString('hex');
  const port = await freePort();
  const started = Date.now();
  // The program's own command line (web/download/aria2-client.ts).
  const child = spawn(
    'aria2c',
    [
      '--enable-rpc',
      '--rpc-secret',
      secret,
      '--rpc-listen-port',
      String(port),
      '--follow-torrent=false',
      '--follow-metalink=false',
    ],
    { cwd: dir, stdio: 'ignore' },
  );
  const pid = /** @type {number} */ (child.pid);
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const memory = sampleMemory(() => ({ aria2c: [pid] }), { aria2c: ['aria2c'] });
  let peak;
  try {
    /** @type {WebSocket | undefined} */
    let socket;
    for (let tries = 0; !socket; tries++) {
      const attempt = new WebSocket(`ws://127.0.0.1:${port}/jsonrpc`);
      try {
        await new Promise((resolve, reject) => {
          attempt.once('open', resolve);
          attempt.once('error', reject);
        });
        socket = attempt;
      } catch (error) {
        if (tries > 250) throw error;
        await sleep(20);
      }
    }
    const ws = socket;

    let id = 0;
    /** @type {Map<number, { resolve: (v: any) => void, reject: (e: Error) => void }>} */
    const waiting = new Map();
    /** @param {[string, unknown[]][]} calls */
    const multicall = (calls) =>
      new Promise((resolve, reject) => {
        const n = ++id;
        waiting.set(n, { resolve, reject });
        const params = [calls.map(([methodName, p]) => ({ methodName, params: [`token:${secret}`, ...p] }))];
        ws.send(JSON.stringify({ jsonrpc: '2.0', id: n, method: 'system.multicall', params }));
      });
    const readBack = (/** @type {string[]} */ gids) => multicall(gids.map((gid) => ['aria2.tellStatus', [gid]]));

    let ended = 0;
    let failed = 0;
    /** @type {(at: number) => void} */
    let allEnded = () => {};
    const lastEnd = new Promise((resolve) => (allEnded = resolve));
    /** @type {Set<string>} */
    let gathered = new Set();
    /** @type {ReturnType<typeof setTimeout> | undefined} */
    let timer;
    /** @type {Promise<unknown>[]} */
    const reads = [];
    ws.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.id !== undefined) {
        const call = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) call?.reject(new Error(message.error.message));
        else call?.resolve(message.result);
        return;
      }
      const gid = message.params?.[0]?.gid;
      if (!gid) return;
      gathered.add(gid);
      timer ??= setTimeout(() => {
        const gids = [...gathered];
        gathered = new Set();
        timer = undefined;
        reads.push(readBack(gids));
      }, gather);
      if (message.method === 'aria2.onDownloadComplete' || message.method === 'aria2.onDownloadError') {
        if (message.method === 'aria2.onDownloadError') failed += 1;
        if (++ended === urls.length) allEnded(Date.now());
      }
    });

    for (let first = 0; first < urls.length; first += batch) {
      const added = /** @type {[string][]} */ (
        await multicall(urls.slice(first, first + batch).map((url, i) => ['aria2.addUri', [[url], { dir, out: names[first + i] }]]))
      );
      await readBack(added.map(([gid]) => gid));
    }
    const end = /** @type {number} */ (await lastEnd);
    await Promise.all(reads);
    const cpu = cpuSeconds(pid);
    peak = (await memory.stop()).aria2c;
    ws.close();
    return { seconds: (end - started) / 1000, cpu, peak, failed };
  } finally {
    child.kill();
    await exited;
    if (!peak) await memory.stop();
  }
}
