#!/usr/bin/env python3
# Regenerates the stand-in pointer shapes of the XY graph (plain black-and-white figures on a
# transparent ground). Run by hand after changing it; the build uses the committed files.
from picture_formats import cur

S = 32

def cross(x, y):  # a thin cross through the centre
    return 0 if (x == 15 or y == 15) and 4 <= x <= 26 and 4 <= y <= 26 else None

def arrows(horizontal, vertical):
    def ink(x, y):
        if horizontal and y == 15 and 3 <= x <= 27: return 0
        if vertical and x == 15 and 3 <= y <= 27: return 0
        if horizontal and abs(y - 15) <= min(x - 3, 27 - x) <= 3: return 0
        if vertical and abs(x - 15) <= min(y - 3, 27 - y) <= 3: return 0
        return None
    return ink

def diagonal(rising):
    def ink(x, y):
        d = (x + y - 30) if rising else (x - y)
        return 0 if abs(d) <= 0 and 4 <= x <= 26 else None
    return ink

def box(x, y):  # a small frame: a note or a box tool
    return 0 if (x in (8, 22) and 8 <= y <= 22) or (y in (8, 22) and 8 <= x <= 22) else None

def hand(x, y):  # a filled square with a white centre: something to drag
    if 10 <= x <= 20 and 10 <= y <= 20:
        return 1 if 13 <= x <= 17 and 13 <= y <= 17 else 0
    return None

shapes = {
    30018: cross, 30019: box, 30020: cross, 30021: cross, 30022: hand, 30023: arrows(True, False),
    30024: arrows(False, True), 30026: arrows(True, True), 30027: arrows(True, False),
    30028: arrows(False, True), 30029: diagonal(False), 30030: diagonal(True), 30032: cross, 30033: hand,
    30037: box, 30038: hand,
}
for number, ink in shapes.items():
    cur('cursor%d.cur' % number, (15, 15), ink)
