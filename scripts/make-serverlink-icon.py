#!/usr/bin/env python3
"""Draws Serverlink's program icon (icon 128) into serverlink/app/common/res
at 32 x 32: a server cabinet with a green arrow coming out of it. Run by
hand; its output is committed."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serverlink", "app", "common", "res")

SIZE = 32
CLEAR = (0, 0, 0, 0)


def shade(x, y):
    # The cabinet: a dark frame with three lighter drive bays and their lamps.
    if 5 <= x < 21 and 3 <= y < 29:
        if x in (5, 20) or y in (3, 28):
            return (40, 48, 60, 255)
        for top in (6, 13, 20):
            if top <= y < top + 5 and 8 <= x < 18:
                if x >= 15 and y == top + 2:
                    return (90, 220, 90, 255)
                return (150, 165, 185, 255)
        return (88, 100, 118, 255)
    # The arrow to the right: a shaft and a head.
    if 21 <= x < 25 and 15 <= y < 19:
        return (40, 160, 60, 255)
    if 25 <= x < 31 and abs(y - 17) <= 30 - x:
        return (40, 160, 60, 255)
    return CLEAR


def png(name, pixels):
    """An 8-bit RGBA PNG of the rows of pixels."""
    rows = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


png("serverlink.png", [[shade(x, y) for x in range(SIZE)] for y in range(SIZE)])
