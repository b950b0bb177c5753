#!/usr/bin/env python3
# Regenerates the stand-in pictures of the small option dialogs: the quantity picture of the export list
# (196, 16 x 16) and the side picture of the keyboard entry and movie time dialogs (359, 48 x 48), both on
# white, which the dialogs treat as transparent. Run by hand after changing it; the build uses the
# committed files.
from picture_formats import bmp

WHITE = (255, 255, 255)  # BGR

def quantity(x, y):
    # A small chart: two axes and a rising line of points.
    if x == 2 and 2 <= y <= 13 or y == 13 and 2 <= x <= 13:
        return (40, 40, 40)
    if 4 <= x <= 13 and 12 - y == x - 4:
        return (200, 60, 0)
    return WHITE

def keypad(x, y):
    # A keypad: a grey case with three rows of three keys, the last key blue.
    if not (4 <= x <= 43 and 4 <= y <= 43):
        return WHITE
    if x in (4, 43) or y in (4, 43):
        return (60, 60, 60)
    kx, ky = (x - 8) % 12, (y - 8) % 12
    if 8 <= x <= 39 and 8 <= y <= 39 and kx < 8 and ky < 8:
        return (220, 120, 40) if (x - 8) // 12 == 2 and (y - 8) // 12 == 2 else (250, 250, 250)
    return (190, 190, 190)

open('picture196.bmp', 'wb').write(bmp(16, 16, quantity))
open('picture359.bmp', 'wb').write(bmp(48, 48, keypad))
