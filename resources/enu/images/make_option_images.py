#!/usr/bin/env python3
# Regenerates the stand-in side picture of the keyboard entry and movie time dialogs (359, 48 x 48) on
# white, which the dialogs treat as transparent. Run by hand after changing it; the build uses the
# committed files.
from picture_formats import bmp

WHITE = (255, 255, 255)  # BGR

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

open('picture359.bmp', 'wb').write(bmp(48, 48, keypad))
