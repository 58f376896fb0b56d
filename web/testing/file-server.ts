/// <reference types="node" />
// A loopback HTTP file server for aria2c to download from:
//   /files/<name>       a small file whose content names it
//   /missing/<name>     404
//   /slow/<name>        a larger file sent slowly, with ranges, for pause and resume
//   /large/<name>       a file of largeFileSize bytes, sent at once
//   /held/<name>        a small file, answered only once the test releases it
//   /torrent/<name>     a valid one-file .torrent (application/x-bittorrent)
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export type FileServer = {
  origin: string;
  /** Paths asked for, in arrival order (without the query). */
  requests: string[];
  /** The bytes that /slow/<name> serves. */
  slowContent(name: string): Buffer;
  /** The bytes that /files/<name> serves. */
  fileContent(name: string): Buffer;
  /** The bytes that /torrent/<name> serves. */
  torrentContent(name: string): Buffer;
  /** Answers the requests to /held/ made so far. */
  releaseHeld(): void;
  close(): Promise<void>;
};

export const slowFileSize = 256 * 1024;
export const largeFileSize = 512 * 1024;
const slowChunk = 8 * 1024;
const slowPauseMs = 40;

const fileContent = (name: string) => Buffer.from(`file ${name}\n`.repeat(64));
const slowContent = (name: string, size = slowFileSize) => {
  const content = Buffer.alloc(size);
  const seed = Buffer.from(name);
  for (let i = 0; i < content.length; i++) content[i] = seed[i % seed.length];
  return content;
};

// Bencoded metadata of a one-file torrent whose tracker is a closed loopback port.
const torrentContent = (name: string) => {
  const text = (value: string) => `${Buffer.byteLength(value)}:${value}`;
  return Buffer.concat([
    Buffer.from(`d8:announce${text('http://127.0.0.1:9/announce')}4:infod6:lengthi1024e4:name${text(`${name}.bin`)}`),
    Buffer.from('12:piece lengthi16384e6:pieces20:'),
    Buffer.alloc(20, 7),
    Buffer.from('ee'),
  ]);
};

function sendRange(request: IncomingMessage, response: ServerResponse, body: Buffer, slow: boolean) {
  const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
  let start = 0;
  let end = body.length - 1;
  if (range) {
    start = Number(range[1]);
    if (range[2]) end = Math.min(end, Number(range[2]));
    response.statusCode = 206;
    response.setHeader('Content-Range', `bytes ${start}-${end}/${body.length}`);
  }
  response.setHeader('Accept-Ranges', 'bytes');
  response.setHeader('Content-Length', end - start + 1);
  response.setHeader('Content-Type', 'application/octet-stream');
  const part = body.subarray(start, end + 1);
  if (!slow) {
    response.end(part);
    return;
  }
  let offset = 0;
  const timer = setInterval(() => {
    if (response.destroyed) return clearInterval(timer);
    const chunk = part.subarray(offset, offset + slowChunk);
    offset += chunk.length;
    if (offset >= part.length) {
      clearInterval(timer);
      response.end(chunk);
    } else response.write(chunk);
  }, slowPauseMs);
  response.on('close', () => clearInterval(timer));
}

export async function startFileServer(): Promise<FileServer> {
  const requests: string[] = [];
  let held: (() => void)[] = [];
  const server = createServer((request, response) => {
    const pathname = new URL(request.url ?? '/', 'http://localhost').pathname;
    requests.push(pathname);
    const [, kind, name] = /^\/([^/]+)\/(.+)$/.exec(pathname) ?? [];
    if (kind === 'files') return sendRange(request, response, fileContent(decodeURIComponent(name)), false);
    if (kind === 'torrent') {
      response.setHeader('Content-Type', 'application/x-bittorrent');
      return response.end(torrentContent(decodeURIComponent(name)));
    }
    if (kind === 'large') return sendRange(request, response, slowContent(decodeURIComponent(name), largeFileSize), false);
    if (kind === 'slow') return sendRange(request, response, slowContent(decodeURIComponent(name)), true);
    if (kind === 'held') {
      held.push(() => sendRange(request, response, fileContent(decodeURIComponent(name)), false));
      return;
    }
    response.statusCode = 404;
    response.end('not found');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    slowContent,
    fileContent,
    torrentContent,
    releaseHeld: () => {
      const answers = held;
      held = [];
      for (const answer of answers) answer();
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
