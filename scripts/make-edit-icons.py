#!/usr/bin/env python3
"""Draws the Edit view page's icons into discwright/common/res (16 x 16):
keep proportions, TV view, the item list's kinds (text, picture, button), the
screen-grid steps (none, coarse, fine, finest), undo and redo, and the
lighter Lumen forms of the kinds and of undo and redo. Run by hand; its
output is committed."""
import os
import runpy
import types

# The PNG writer, the drawing helpers and the output folder are the item
# icons' script's.
HERE = os.path.dirname(os.path.abspath(__file__))
icons = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "make-item-icons.py")))

SIZE = 16
CLEAR = icons.CLEAR
DARK = (32, 32, 32, 255)
LIGHT = (224, 224, 224, 255)
BLUE = (40, 90, 190, 255)
GREEN = (40, 150, 70, 255)
ORANGE = (220, 130, 30, 255)


def canvas():
    return [[CLEAR for _ in range(SIZE)] for _ in range(SIZE)]


def box(pixels, left, top, right, bottom, colour, filled=False):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if filled or y in (top, bottom) or x in (left, right):
                pixels[y][x] = colour


def stroke(pixels, segments, width, colour):
    for y in range(SIZE):
        for x in range(SIZE):
            if min(icons.segment_distance(x + 0.5, y + 0.5, *s) for s in segments) <= width:
                pixels[y][x] = colour


def text_item(ink, lined):
    p = canvas()
    stroke(p, [(3, 13, 8, 2), (8, 2, 13, 13), (5, 9, 11, 9)], 0.9, ink)
    if lined:
        box(p, 1, 14, 14, 14, BLUE, True)
    return p


def picture_item(ink):
    p = canvas()
    box(p, 1, 2, 14, 13, ink)
    stroke(p, [(3, 11, 6, 7), (6, 7, 9, 10), (9, 10, 11, 8), (11, 8, 13, 11)], 0.7, GREEN)
    box(p, 10, 4, 11, 5, ORANGE, True)
    return p


def button_item(ink):
    p = canvas()
    box(p, 1, 4, 14, 11, ink)
    stroke(p, [(6, 6, 6, 10), (6, 6, 10, 8), (6, 10, 10, 8)], 0.7, BLUE)
    return p


def grid(step, ink):
    p = canvas()
    box(p, 0, 0, 15, 15, ink)
    if step:
        for v in range(step, 15, step):
            for i in range(1, 15):
                p[v][i] = ink
                p[i][v] = ink
    return p


def turn(ink, forward):
    """A curved arrow: back (undo) or forward (redo)."""
    p = canvas()
    arc = [(4, 8, 6, 5), (6, 5, 10, 5), (10, 5, 12, 8), (12, 8, 10, 11), (10, 11, 7, 12)]
    head = [(4, 8, 2, 5), (4, 8, 7, 7)]
    stroke(p, arc + head, 0.8, ink)
    if forward:
        p = [list(reversed(row)) for row in p]
    return p


def keep_proportions():
    p = canvas()
    box(p, 1, 4, 14, 11, DARK)
    stroke(p, [(4, 8, 11, 8), (4, 8, 6, 6), (4, 8, 6, 10), (11, 8, 9, 6), (11, 8, 9, 10)], 0.6, BLUE)
    return p


def tv_view():
    p = canvas()
    box(p, 1, 2, 14, 12, DARK)
    box(p, 3, 4, 12, 10, BLUE)
    stroke(p, [(5, 15, 10, 15)], 0.6, DARK)
    return p


if __name__ == "__main__":
    icons.png("edit-keep-proportions.png", keep_proportions())
    icons.png("edit-tv-view.png", tv_view())
    icons.png("edit-text-item-plain.png", text_item(DARK, False))
    icons.png("edit-text-item.png", text_item(DARK, True))
    icons.png("edit-picture-item.png", picture_item(DARK))
    icons.png("edit-button-item.png", button_item(DARK))
    icons.png("edit-text-item-lumen.png", text_item(LIGHT, True))
    icons.png("edit-picture-item-lumen.png", picture_item(LIGHT))
    icons.png("edit-button-item-lumen.png", button_item(LIGHT))
    for name, step in (("0", 0), ("160", 8), ("80", 5), ("20", 3)):
        icons.png("edit-grid-%s.png" % name, grid(step, DARK))
    icons.png("edit-undo.png", turn(DARK, False))
    icons.png("edit-redo.png", turn(DARK, True))
    icons.png("edit-undo-lumen.png", turn(LIGHT, False))
    icons.png("edit-redo-lumen.png", turn(LIGHT, True))
