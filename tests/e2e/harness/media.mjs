// The bytes of the media files the stand-in serves. Every file is a pure
// function of its URL path, so a journey can compute what must land on disk.
import { createHash } from 'node:crypto';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

const digest = (text) => createHash('sha256').update(text).digest();

/** A valid PNG of the given size whose colours follow from the seed text. */
export function pngImage(seed, width = 96, height = 72) {
  const [r0, g0, b0, r1, g1, b1] = digest(seed);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const t = (x + y) / (width + height);
      row[1 + x * 3] = Math.round(r0 + (r1 - r0) * t);
      row[2 + x * 3] = Math.round(g0 + (g1 - g0) * t);
      row[3 + x * 3] = Math.round(b0 + (b1 - b0) * t);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Deterministic bytes: a SHA-256 counter stream seeded by the text. */
export function streamBytes(seed, size) {
  const out = Buffer.alloc(size);
  let offset = 0;
  for (let block = 0; offset < size; block++) {
    const d = digest(`${seed}#${block}`);
    d.copy(out, offset, 0, Math.min(d.length, size - offset));
    offset += d.length;
  }
  return out;
}

const cache = new Map();

/**
 * The file served for a path of a media host: pbs.twimg.com serves images
 * (every size name gives the same picture), video.twimg.com serves video
 * bytes whose size (20 to 60 KB, or `size` when given) follows from the path.
 */
export function mediaFile(host, path, size) {
  const key = `${host}${path}#${size ?? ''}`;
  let file = cache.get(key);
  if (!file) {
    if (host === 'video.twimg.com') {
      const length = size ?? 20_000 + (digest(path).readUInt32BE(0) % 40_000);
      file = { type: 'video/mp4', bytes: streamBytes(path, length) };
    } else {
      file = { type: 'image/png', bytes: pngImage(path) };
    }
    cache.set(key, file);
  }
  return file;
}

/** The bytes a download URL must leave on disk. */
export function expectedBytes(url, size) {
  const u = new URL(url);
  return mediaFile(u.hostname, u.pathname, size).bytes;
}
