#!/usr/bin/env python3
# Regenerates the calculator's stand-in tool-button pictures on the light grey that buttons treat as
# transparent: 237 the disabled look of the accept button's 236, 239 and 316 the two states of the
# alignment toggle (inputs paired by time: two rows of points at different times; paired by number: the
# points of both rows stacked and joined). Run by hand after changing it; the build uses the files.
from picture_formats import bmp

GREY = (192, 192, 192)  # BGR: the transparent colour of tool-bar bitmaps

def square(x, y): return 4 <= x <= 11 and 4 <= y <= 11

def disabled(x, y):  # the accept glyph in grey with a white shadow, as disabled tool buttons look
    if square(x, y):
        return (128, 128, 128)
    if square(x - 1, y - 1) or square(x + 1, y) or square(x, y + 1):
        return (255, 255, 255)
    return GREY

def rows(joined):
    top = (2, 6, 10, 14) if joined else (1, 5, 9, 13)
    bottom = (2, 6, 10, 14) if joined else (3, 8, 12)
    def p(x, y):
        if abs(y - 4) <= 1 and any(abs(x - c) <= 1 for c in top):
            return (200, 0, 0)
        if abs(y - 11) <= 1 and any(abs(x - c) <= 1 for c in bottom):
            return (0, 130, 0)
        if joined and 6 <= y <= 9 and x in top:
            return (40, 40, 40)
        return GREY
    return bmp(16, 16, p)

open('button237.bmp', 'wb').write(bmp(16, 16, disabled))
open('button239.bmp', 'wb').write(rows(False))
open('button316.bmp', 'wb').write(rows(True))
