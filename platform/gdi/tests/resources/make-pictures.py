#!/usr/bin/env python3
"""Writes the small PNG pictures the icon tests build in (run from here)."""
import struct
import zlib


def png(name, width, height, pixel, alpha):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(name, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


png("logo.png", 6, 4, lambda x, y: (255, 0, 0), False)
png("logo-ja.png", 6, 4, lambda x, y: (0, 0, 255), False)
# Opaque green on the right half, clear on the left.
png("mark.png", 8, 8, lambda x, y: (0, 160, 0, 255 if x >= 4 else 0), True)
