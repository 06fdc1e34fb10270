#!/usr/bin/env python3
"""Draws the connection tree's 16 x 16 icons (147-152, 155, 156, 164, 165)
into serverlink/app/common/res: servers reached by FTP, the shared storage,
local folders and bins, each plain and in its connected or failing state.
Run by hand; its output is committed."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serverlink", "app", "common", "res")

SIZE = 16
CLEAR = (0, 0, 0, 0)
FRAME = (40, 48, 60, 255)
BODY = (120, 132, 150, 255)
BAY = (170, 182, 200, 255)
GREEN = (60, 200, 80, 255)
GREY_LAMP = (70, 76, 86, 255)
FOLDER = (230, 190, 70, 255)
FOLDER_EDGE = (150, 110, 30, 255)
RED = (210, 40, 40, 255)
BLUE = (60, 110, 210, 255)
FILM = (50, 50, 56, 255)
HOLE = (220, 220, 220, 255)


def server(lamp):
    """A cabinet with two bays; `lamp` colours their lamps."""
    def shade(x, y):
        if 3 <= x < 13 and 1 <= y < 15:
            if x in (3, 12) or y in (1, 14):
                return FRAME
            for top in (3, 8):
                if top <= y < top + 3 and 5 <= x < 11:
                    return lamp if (x >= 9 and y == top + 1) else BAY
            return BODY
        return CLEAR
    return shade


def storage(lamp):
    """A stack of discs (a cylinder) with a lamp on its front."""
    def shade(x, y):
        dx = (x - 7.5) / 6.0
        if 2 <= y < 14 and abs(dx) <= 1.0:
            edge = abs(dx) > 0.8 or y in (2, 13) or y in (6, 10)
            if 11 <= x < 13 and 11 <= y < 13:
                return lamp
            return FRAME if edge else BAY
        return CLEAR
    return shade


def folder(mark=None):
    """A folder; `mark` draws over it (a cross, a star) or leaves it plain."""
    def shade(x, y):
        if mark is not None:
            m = mark(x, y)
            if m is not None:
                return m
        if 1 <= x < 7 and 3 <= y < 5:
            return FOLDER_EDGE if y == 3 or x in (1, 6) else FOLDER
        if 1 <= x < 15 and 5 <= y < 14:
            return FOLDER_EDGE if x in (1, 14) or y in (5, 13) else FOLDER
        return CLEAR
    return shade


def cross(x, y):
    if 8 <= x < 16 and 8 <= y < 16 and (x - 8 == y - 8 or x - 8 == 15 - y):
        return RED
    return None


def star(x, y):
    cx, cy = 11, 11
    if abs(x - cx) + abs(y - cy) <= 3 and (x == cx or y == cy or abs(x - cx) == abs(y - cy)):
        return BLUE
    return None


def clip(x, y):
    """A strip of film."""
    if 2 <= x < 14 and 3 <= y < 13:
        if y in (4, 11) and x % 3 == 0:
            return HOLE
        return FILM if y in (3, 4, 11, 12) else (100, 140, 190, 255)
    return CLEAR


def sheet(x, y):
    """A page with lines."""
    if 3 <= x < 13 and 1 <= y < 15:
        if x in (3, 12) or y in (1, 14):
            return FRAME
        if y % 3 == 0 and 5 <= x < 11:
            return BODY
        return (250, 250, 250, 255)
    return CLEAR


def png(name, shade):
    """An 8-bit RGBA PNG of the picture."""
    pixels = [[shade(x, y) for x in range(SIZE)] for y in range(SIZE)]
    rows = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


png("tree-ftp.png", server(GREY_LAMP))
png("tree-ftp-connected.png", server(GREEN))
png("tree-folder.png", folder())
png("tree-file.png", sheet)
png("tree-san.png", storage(GREY_LAMP))
png("tree-san-connected.png", storage(GREEN))
png("tree-smart-bin.png", folder(star))
png("tree-clip.png", clip)
png("tree-folder-missing.png", folder(cross))
png("tree-folder-open.png", folder(lambda x, y: (250, 230, 150, 255) if 3 <= x < 13 and 7 <= y < 12 else None))
