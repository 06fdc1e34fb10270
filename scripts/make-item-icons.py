#!/usr/bin/env python3
"""Draws the item setting dialog's text page icons into
discwright/common/res: bold, italic and underline (16 x 16, a dark
letter) and the six placements (32 x 32, text lines in a frame); and the
picture page's frame steps (32 x 32, a bar and a triangle). Run by hand;
its output is committed."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "discwright", "app", "common", "res")
INK = (32, 32, 32, 255)
FRAME = (96, 96, 96, 255)
LINE = (24, 64, 160, 255)
CLEAR = (0, 0, 0, 0)


def png(name, pixels):
    height, width = len(pixels), len(pixels[0])
    rows = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = float(dx * dx + dy * dy)
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def strokes(size, segments, width):
    """The segments drawn in ink, `width` pixels from their middle line."""
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            d = min(segment_distance(x + 0.5, y + 0.5, *s) for s in segments)
            row.append(INK if d <= width else CLEAR)
        pixels.append(row)
    return pixels


def letters():
    # B: a stem and two bowls, heavy.
    bold = [(4, 2, 4, 14), (4, 2, 9, 2), (9, 2, 11, 4), (11, 4, 11, 6), (11, 6, 9, 8), (4, 8, 10, 8),
            (10, 8, 12, 10), (12, 10, 12, 12), (12, 12, 10, 14), (10, 14, 4, 14)]
    png("item-bold.png", strokes(16, bold, 1.3))
    # I: a slanted stem with its serifs.
    italic = [(9, 2, 6, 14), (7, 2, 12, 2), (4, 14, 9, 14)]
    png("item-italic.png", strokes(16, italic, 0.8))
    # U with the line under it.
    underline = [(4, 2, 4, 9), (4, 9, 6, 11), (6, 11, 10, 11), (10, 11, 12, 9), (12, 9, 12, 2), (3, 14, 13, 14)]
    png("item-underline.png", strokes(16, underline, 0.8))


def placement(name, horizontal, vertical):
    """A frame with three text lines placed in it: horizontal 'l', 'c' or
    'r' and vertical 't', 'm' or 'b' (None leaves the lines full)."""
    size = 32
    pixels = [[CLEAR for _ in range(size)] for _ in range(size)]
    for i in range(3, 29):
        for (x, y) in ((i, 3), (i, 28), (3, i), (28, i)):
            pixels[y][x] = FRAME
    lengths = (18, 12, 16) if horizontal else (20, 20, 20)
    top = {"t": 6, "m": 12, "b": 18, None: 7}[vertical]
    gap = 4 if vertical else 6
    for n, length in enumerate(lengths):
        if horizontal == "l" or horizontal is None:
            left = 6
        elif horizontal == "c":
            left = (32 - length) // 2
        else:
            left = 26 - length
        y = top + n * gap
        for x in range(left, left + length):
            for dy in (0, 1):
                pixels[y + dy][x] = LINE
    png(name, pixels)


def frame_step(name, forward):
    """A triangle pointing to the next (or previous) frame against a bar."""
    size = 32
    pixels = [[CLEAR for _ in range(size)] for _ in range(size)]
    for y in range(size):
        for x in range(size):
            u = x + 0.5 if forward else size - (x + 0.5)
            v = y + 0.5
            # The triangle from (8, 7) and (8, 25) to its point at (21, 16).
            inside = 8 <= u <= 21 and abs(v - 16) <= (21 - u) * 9 / 13
            bar = 22 <= u <= 25 and 7 <= v <= 25
            if inside or bar:
                pixels[y][x] = INK
    png(name, pixels)


if __name__ == "__main__":
    letters()
    placement("item-align-left.png", "l", None)
    placement("item-align-center.png", "c", None)
    placement("item-align-right.png", "r", None)
    placement("item-align-top.png", None, "t")
    placement("item-align-middle.png", None, "m")
    placement("item-align-bottom.png", None, "b")
    frame_step("picture-previous.png", False)
    frame_step("picture-next.png", True)
