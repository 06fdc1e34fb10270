#!/usr/bin/env python3
"""Draws the pictures of the shipped skins: one 32x16 picture per skin with
part 3200 (a folder, 0,0) and part 3201 (a clip, 16,0), in the skin's own
colours, and one 4x16 caption band per skin (part 100): a vertical
gradient from the skin's caption colour (colour 102, the top row) to a
darker one. Run from this folder; the PNGs it writes are the ones shipped."""

import struct
import zlib

SKINS = {
    # picture: (background = colour 5, outline, folder fill, clip fill, hole)
    "graphite.png": ((0x3C, 0x3C, 0x3C), (0x10, 0x10, 0x10), (0xC8, 0xA0, 0x50), (0x80, 0x80, 0x80), (0x3C, 0x3C, 0x3C)),
    "slate.png": ((0x34, 0x3C, 0x48), (0x0C, 0x10, 0x18), (0xB4, 0xA4, 0x78), (0x6C, 0x84, 0xA0), (0x34, 0x3C, 0x48)),
    "harbor.png": ((0x24, 0x30, 0x38), (0x08, 0x10, 0x14), (0xD0, 0xB4, 0x60), (0x48, 0x9C, 0xB0), (0x24, 0x30, 0x38)),
}


def folder(x, y, c):
    bg, line, fill, _, _ = c
    if 1 <= x <= 6 and y == 2 or x in (1, 6) and 2 <= y <= 3:
        return line
    if 1 <= x <= 14 and 3 <= y <= 13:
        return line if x in (1, 14) or y in (3, 13) else fill
    if 2 <= x <= 5 and y == 3:
        return fill
    return bg


def clip(x, y, c):
    bg, line, _, fill, hole = c
    if 1 <= x <= 14 and 2 <= y <= 13:
        if x in (1, 14) or y in (2, 13):
            return line
        if (y in (4, 11)) and x % 3 == 0:
            return hole
        return fill
    return bg


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


for name, colours in SKINS.items():
    png(name, 32, 16, lambda x, y: folder(x, y, colours) if x < 16 else clip(x - 16, y, colours))


CAPTIONS = {
    # picture: (top row = colour 102, bottom row)
    "graphite-caption.png": ((0x1E, 0x5A, 0x8C), (0x0E, 0x2A, 0x46)),
    "slate-caption.png": ((0x3A, 0x6E, 0xA5), (0x1C, 0x36, 0x52)),
    "harbor-caption.png": ((0x1C, 0x6E, 0x78), (0x0C, 0x34, 0x3A)),
}


def band(top, bottom, y):
    return tuple(round(t + (b - t) * y / 15) for t, b in zip(top, bottom))


for name, (top, bottom) in CAPTIONS.items():
    png(name, 4, 16, lambda x, y: band(top, bottom, y))
