#!/usr/bin/env python3
"""Draws the menu canvas's cursors and the gradation direction picker's
(32 x 32 PNG, black with a white edge) into discwright/common/res. Run
by hand; its output is committed."""
import math
import os
import struct
import zlib

SIZE = 32
OUT = os.path.join(os.path.dirname(__file__), "..", "discwright", "app", "common", "res")


def png(path, pixels):
    rows = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def draw(segments, width=1.0):
    """Lines (with arrow heads drawn as more lines) in black, edged white."""
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = min(segment_distance(x, y, *s) for s in segments)
            if d <= width:
                row.append((0, 0, 0, 255))
            elif d <= width + 1.0:
                row.append((255, 255, 255, 255))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def arrow(ax, ay, bx, by):
    """A line from a to b with heads at both ends."""
    segs = [(ax, ay, bx, by)]
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length
    for (tx, ty, sx, sy) in ((bx, by, -ux, -uy), (ax, ay, ux, uy)):
        for turn in (0.6, -0.6):
            c, s = math.cos(turn), math.sin(turn)
            hx, hy = sx * c - sy * s, sx * s + sy * c
            segs.append((tx, ty, tx + 5 * hx, ty + 5 * hy))
    return segs


def turn():
    """Most of a circle round the centre with a head at its end: turning."""
    steps = 24
    points = [(16 + 10 * math.cos(math.radians(a)), 16 - 10 * math.sin(math.radians(a)))
              for a in (40 + 280 * i / steps for i in range(steps + 1))]
    segs = [(ax, ay, bx, by) for (ax, ay), (bx, by) in zip(points, points[1:])]
    tx, ty = points[-1]
    # The head points along the circle at its end (counter-clockwise).
    end = math.radians(320)
    ux, uy = -math.sin(end), -math.cos(end)
    for turn_by in (0.6, -0.6):
        c, s = math.cos(turn_by), math.sin(turn_by)
        hx, hy = -ux * c + uy * s, -ux * s - uy * c
        segs.append((tx, ty, tx + 5 * hx, ty + 5 * hy))
    segs.append((15, 16, 17, 16))
    return segs


CURSORS = {
    "size-we.png": arrow(5, 16, 27, 16),
    "size-ns.png": arrow(16, 5, 16, 27),
    "size-nwse.png": arrow(8, 8, 24, 24),
    "size-nesw.png": arrow(24, 8, 8, 24),
    "move.png": arrow(5, 16, 27, 16) + arrow(16, 5, 16, 27),
    # A pen whose tip is the bottom-left pixel.
    "text.png": [(1, 30, 12, 19), (12, 19, 22, 9), (3, 25, 8, 30)],
    "turn.png": turn(),
}

for name, segments in CURSORS.items():
    png(os.path.join(OUT, name), draw(segments))
