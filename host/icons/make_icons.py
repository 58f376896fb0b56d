#!/usr/bin/env python3
"""Draws the Vorlane icons: a blue rounded square with a white download arrow.

Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns beside
this script. Only the standard library is used.
"""
import os
import struct
import zlib

BLUE = (0x1D, 0x9B, 0xF0)


def coverage(size, x, y):
    """Fraction of the pixel (x, y) covered by the shape, 4x4 supersampled."""
    inside_bg = inside_fg = 0
    n = 4
    for sy in range(n):
        for sx in range(n):
            u = (x + (sx + 0.5) / n) / size
            v = (y + (sy + 0.5) / n) / size
            if in_rounded_square(u, v):
                inside_bg += 1
                if in_arrow(u, v):
                    inside_fg += 1
    return inside_bg / (n * n), inside_fg / (n * n)


def in_rounded_square(u, v, r=0.22):
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def in_arrow(u, v):
    shaft = 0.43 <= u <= 0.57 and 0.18 <= v <= 0.52
    head = v >= 0.45 and v <= 0.70 and abs(u - 0.5) <= (0.70 - v) * 1.05
    tray = 0.22 <= u <= 0.78 and 0.76 <= v <= 0.84
    return shaft or head or tray


def rgba(size):
    out = bytearray()
    for y in range(size):
        for x in range(size):
            bg, fg = coverage(size, x, y)
            if bg == 0:
                out += b"\0\0\0\0"
                continue
            t = fg / bg
            r, g, b = (round(c * (1 - t) + 255 * t) for c in BLUE)
            out += bytes((r, g, b, round(255 * bg)))
    return bytes(out)


def png(size):
    raw = rgba(size)
    rows = b"".join(b"\0" + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p32, p128, p256 = png(32), png(128), png(256)
    files = {
        "32x32.png": p32,
        "128x128.png": p128,
        "128x128@2x.png": p256,
        "icon.ico": ico([(32, p32), (128, p128), (256, p256)]),
        "icon.icns": icns([(b"ic07", p128), (b"ic08", p256)]),
    }
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
