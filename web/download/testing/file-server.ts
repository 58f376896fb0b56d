/// <reference types="node" />
// A loopback HTTP file server for aria2c to download from:
//   /files/<name>       a small file whose content names it
//   /missing/<name>     404
//   /slow/<name>        a larger file sent slowly, with ranges, for pause and resume
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export type FileServer = {
  origin: string;
  /** Paths asked for, in arrival order (without the query). */
  requests: string[];
  /** The bytes that /files/<name> serves. */
  fileContent(name: string): Buffer;
  close(): Promise<void>;
};

export const slowFileSize = 256 * 1024;
const slowChunk = 8 * 1024;
const slowPauseMs = 40;

const fileContent = (name: string) => Buffer.from(`file ${name}\n`.repeat(64));
const slowContent = (name: string) => {
  const content = Buffer.alloc(slowFileSize);
  const seed = Buffer.from(name);
  for (let i = 0; i < content.length; i++) content[i] = seed[i % seed.length];
  return content;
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
  const server = createServer((request, response) => {
    const pathname = new URL(request.url ?? '/', 'http://localhost').pathname;
    requests.push(pathname);
    const [, kind, name] = /^\/([^/]+)\/(.+)$/.exec(pathname) ?? [];
    if (kind === 'files') return sendRange(request, response, fileContent(decodeURIComponent(name)), false);
    if (kind === 'slow') return sendRange(request, response, slowContent(decodeURIComponent(name)), true);
    response.statusCode = 404;
    response.end('not found');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    fileContent,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
