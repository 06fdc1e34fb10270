#!/usr/bin/env python3
"""Draws the main dialog's pictures into discwright/common/res: the five
page buttons' frame sheets (780 x 35, six 130 x 35 cells in one row: normal,
pressed, focused, disabled, hover, focused with hover), the banner band, the
picture area behind the help text and the media picture of the Write page,
each in its normal form and its Lumen form.

The normal forms are drawn around the dark face 0x494949 and the Lumen forms
around 0xE3E5E4, the colours the program's tint is referenced to: under a
skin of exactly that face colour the tint leaves them as drawn, and under
any other it shifts them with the skin. Pure black and pure white are never
used, since the tint keeps those as they are. Run by hand; its output is
committed."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "discwright", "app", "common", "res")

CELL_W, CELL_H = 130, 35
STATES = 6  # normal, pressed, focused, disabled, hover, focused with hover


def png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b); written as 8-bit RGB without alpha."""
    rows = []
    for y in range(height):
        row = bytearray(b"\0")
        for x in range(width):
            row.extend(clamp(pixel(x, y)))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def clamp(c):
    # 1..254: the tint keeps exact black and white, so neither appears.
    return tuple(max(1, min(254, int(round(v)))) for v in c)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage(inside, x, y, n=4):
    """How much of the pixel at (x, y) the shape covers, by n x n samples."""
    hits = 0
    for j in range(n):
        for i in range(n):
            if inside(x + (i + 0.5) / n, y + (j + 0.5) / n):
                hits += 1
    return hits / (n * n)


# The two forms: faces, edges, the accent of the current page, glyph colours.
DARK = {
    "face": (0x49, 0x49, 0x49),
    "top": (0x5E, 0x5E, 0x5E), "bottom": (0x3C, 0x3C, 0x3C),
    "edge": (0x2A, 0x2A, 0x2A), "shine": (0x74, 0x74, 0x74),
    "accent": (0xEB, 0x9D, 0x10), "glyph": (0xC8, 0xC8, 0xC8), "dim": (0x62, 0x62, 0x62),
    "focus": (0x9A, 0x9A, 0x9A),
}
LUMEN = {
    "face": (0xE3, 0xE5, 0xE4),
    "top": (0xF6, 0xF7, 0xF6), "bottom": (0xD4, 0xD6, 0xD5),
    "edge": (0x9C, 0x9E, 0x9D), "shine": (0xFC, 0xFC, 0xFC),
    "accent": (0x2E, 0x7C, 0xD6), "glyph": (0x4A, 0x4C, 0x4B), "dim": (0xB8, 0xBA, 0xB9),
    "focus": (0x6A, 0x8C, 0xB0),
}


# Each page's glyph in a 20 x 20 box, as a test of a point (u, v) in 0..20.
def glyph_start(u, v):
    return 5 <= u and abs(v - 10) <= (u - 5) * 0.6 and u <= 16


def glyph_movie(u, v):
    if not (2 <= u <= 18 and 4 <= v <= 16):
        return False
    # A film frame: the sprocket holes along the top and bottom left open.
    if (v < 6.5 or v > 13.5) and int(u) % 4 == 1:
        return False
    return not (5 <= u <= 15 and 7.5 <= v <= 12.5)


def glyph_style(u, v):
    return 3 <= u <= 17 and 3 <= v <= 17 and not (9 <= u <= 11 or 9 <= v <= 11)


def glyph_edit(u, v):
    # A pencil from the bottom left to the top right.
    d = abs((u - 3) - (17 - v)) / math.sqrt(2)
    along = ((u - 3) + (17 - v)) / math.sqrt(2)
    return d <= 2.2 and 0 <= along <= 19


def glyph_write(u, v):
    r = math.hypot(u - 10, v - 10)
    return 2.5 <= r <= 8.5


GLYPHS = [glyph_start, glyph_movie, glyph_style, glyph_edit, glyph_write]


def page_sheet(form, glyph):
    def pixel(x, y):
        state = x // CELL_W
        cx = x % CELL_W
        pressed = state == 1
        focused = state in (2, 5)
        disabled = state == 3
        hover = state in (4, 5)
        t = y / (CELL_H - 1)
        top, bottom = form["top"], form["bottom"]
        if disabled:
            top = bottom = form["face"]
        elif hover:
            top = mix(top, form["shine"], 0.45)
            bottom = mix(bottom, form["top"], 0.35)
        elif pressed:
            top, bottom = mix(form["top"], form["shine"], 0.3), form["face"]
        c = mix(top, bottom, t)
        # The outer edge, a highlight just inside it, and the page's accent
        # bar along the bottom of the pressed (current) button.
        if cx == 0 or cx == CELL_W - 1 or y == 0 or y == CELL_H - 1:
            return form["edge"]
        if y == 1 and not disabled:
            c = mix(c, form["shine"], 0.6)
        if pressed and y >= CELL_H - 5:
            return form["accent"]
        if focused and (cx == 2 or cx == CELL_W - 3 or y == 2 or y == CELL_H - 3):
            return form["focus"]
        # The glyph at the left, in the middle of the height.
        gx, gy = cx - 8, y - 7.5
        if -1 <= gx <= 21 and -1 <= gy <= 21:
            cover = coverage(glyph, gx, gy)
            if cover:
                colour = form["dim"] if disabled else (form["accent"] if pressed else form["glyph"])
                c = mix(c, colour, cover)
        return c

    return pixel


def banner(form, lumen, width=780, height=53):
    def pixel(x, y):
        t = y / (height - 1)
        if lumen:
            # A cream band under the title, as the title's own background.
            c = mix((0xFF, 0xF9, 0xE1), (0xF0, 0xEA, 0xD2), t * t)
        else:
            c = mix(form["bottom"], form["face"], min(1.0, t * 1.6))
        # Soft arcs at the right end.
        for k, r in enumerate((160, 220, 280)):
            d = abs(math.hypot(x - (width + 40), y - height * 1.8) - r)
            if d < 2.5:
                c = mix(c, form["shine"] if not lumen else form["edge"], (2.5 - d) / 2.5 * (0.35 - k * 0.08))
        if y == height - 1:
            c = form["edge"]
        return c

    return pixel


def picture_area(form, lumen, width=780, height=63):
    base = (0xDA, 0xD9, 0xDB) if lumen else form["face"]

    def pixel(x, y):
        t = y / (height - 1)
        c = mix(mix(base, form["shine"], 0.25), base, min(1.0, t * 3))
        # A row of faint dots at the right, like the light of a disc.
        if x > width - 160 and (x + y) % 6 == 0 and y % 6 == 0:
            c = mix(c, form["shine"] if not lumen else form["edge"], 0.3)
        if y == height - 1:
            c = form["edge"]
        return c

    return pixel


def media(form, width=240, height=180):
    cx, cy, outer = width / 2, height / 2 - 6, 70

    def inside_disc(x, y):
        r = math.hypot(x - cx, y - cy)
        return 9 <= r <= outer

    def pixel(x, y):
        c = form["face"]
        # The tray under the disc.
        if height - 30 <= y <= height - 20 and 20 <= x <= width - 20:
            c = form["bottom"] if y > height - 30 else form["edge"]
        cover = coverage(inside_disc, x, y, 3)
        if cover:
            a = math.atan2(y - cy, x - cx)
            r = math.hypot(x - cx, y - cy)
            light = 170 + 50 * math.cos(2 * a) + (20 if r < 24 else 0)
            face = (light - 25, light - 8, light + 10)
            c = mix(c, face, cover)
        return c

    return pixel


if __name__ == "__main__":
    for page in range(5):
        png("page-sheet-%d.png" % page, CELL_W * STATES, CELL_H, page_sheet(DARK, GLYPHS[page]))
        png("page-sheet-%d-lumen.png" % page, CELL_W * STATES, CELL_H, page_sheet(LUMEN, GLYPHS[page]))
    png("banner.png", 780, 53, banner(DARK, False))
    png("banner-lumen.png", 780, 53, banner(LUMEN, True))
    png("picture-area.png", 780, 63, picture_area(DARK, False))
    png("picture-area-lumen.png", 780, 63, picture_area(LUMEN, True))
    png("media.png", 240, 180, media(DARK))
    png("media-lumen.png", 240, 180, media(LUMEN))
