#!/usr/bin/env python3
"""Draws the main dialog's icons into discwright/common/res at 32 x 32:
the program's icon (a disc), the new-menu button's (a page with a star)
and the save-project button's (a disc with an arrow into it). Run by hand;
its output is committed."""
import math
import os
import runpy

# The PNG writer and the output folder are the item icons' script's.
png = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-item-icons.py"))["png"]

SIZE = 32
CLEAR = (0, 0, 0, 0)


def draw(shade):
    """One pixel per call of shade(x, y) at the pixel's middle."""
    return [[shade(x + 0.5, y + 0.5) for x in range(SIZE)] for y in range(SIZE)]


def disc(x, y, cx=16.0, cy=16.0, outer=14.5):
    r = math.hypot(x - cx, y - cy)
    if r > outer:
        return None
    if r < 2.5:
        return CLEAR
    if r < 5.5:
        return (200, 200, 210, 255)
    # A silver face with a bluish sheen that turns with the angle.
    a = math.atan2(y - cy, x - cx)
    light = int(170 + 60 * math.cos(2 * a))
    return (light - 30, light - 10, light, 255)


def program_icon(x, y):
    return disc(x, y) or CLEAR


def in_star(x, y, cx, cy, outer, inner):
    a = math.atan2(y - cy, x - cx)
    r = math.hypot(x - cx, y - cy)
    # The star's edge: the radius swings between outer and inner five times.
    t = (a + math.pi / 2) % (2 * math.pi / 5) / (2 * math.pi / 5)
    edge = inner + (outer - inner) * abs(1 - 2 * t)
    return r <= edge


def new_menu_icon(x, y):
    if in_star(x, y, 23.5, 8.5, 7.5, 3.2):
        return (240, 190, 40, 255)
    if 5 <= x <= 23 and 5 <= y <= 29:
        if x < 6 or x > 22 or y < 6 or y > 28:
            return (70, 70, 80, 255)
        if 9 <= x <= 19 and int(y) in (12, 16, 20, 24):
            return (90, 120, 190, 255)
        return (250, 250, 250, 255)
    return CLEAR


def save_project_icon(x, y):
    # The arrow down into the disc.
    if 13.5 <= x <= 18.5 and 1 <= y <= 10:
        return (40, 150, 60, 255)
    if y > 9 and y < 16 and abs(x - 16) <= (16 - y):
        return (40, 150, 60, 255)
    return disc(x, y, 16.0, 19.0, 12.5) or CLEAR


if __name__ == "__main__":
    png("discwright.png", draw(program_icon))
    png("new-menu.png", draw(new_menu_icon))
    png("save-project.png", draw(save_project_icon))
