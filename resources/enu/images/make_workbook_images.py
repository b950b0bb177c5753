#!/usr/bin/env python3
# Regenerates the stand-in pictures of the workbook windows: the workbook tool bar's strip (eight
# glyphs), the two selection patterns, the page navigator's arrows, the text-link mark and the page's
# pointers. Run by hand after changing it; the build uses the committed files.
from picture_formats import bmp, cur, ico

GREY = (192, 192, 192)

def strip():
    shapes = [
        lambda x, y: 3 <= x <= 12 and y in (4, 7, 10),                      # text
        lambda x, y: (x in (3, 12) and 2 <= y <= 12) or y in (2, 12) and 3 <= x <= 12 or y == 7,  # text file
        lambda x, y: 3 <= x <= 12 and 3 <= y <= 11 and (x + y) % 3 == 0,   # picture
        lambda x, y: (x in (2, 13) and 2 <= y <= 12) or (y in (2, 12) and 2 <= x <= 13) or (x == y + 1 and 3 <= x <= 11),  # display
        lambda x, y: 2 <= x <= 13 and 3 <= y <= 11 and (x in (2, 13) or y in (3, 11) or x in (5, 10)),  # movie
        lambda x, y: abs(x - y) <= 1 and 3 <= x <= 12 or abs(x + y - 15) <= 1 and 3 <= x <= 12,  # delete
        lambda x, y: (6 <= x <= 9 and 3 <= y <= 12) or (6 <= y <= 9 and 3 <= x <= 12),  # new page
        lambda x, y: 6 <= y <= 9 and 3 <= x <= 12,                          # delete page
    ]
    def p(x, y):
        return (40, 40, 40) if shapes[x // 16](x % 16, y) else GREY
    return bmp(128, 15, p)

open('toolbar205.bmp', 'wb').write(strip())
# Selection bands: the others' (349) a light checker, the active item's (351) a dark one.
open('pattern349.bmp', 'wb').write(bmp(8, 8, lambda x, y: (128, 128, 128) if (x + y) % 2 else (255, 255, 255)))
open('pattern351.bmp', 'wb').write(bmp(8, 8, lambda x, y: (0, 0, 0) if (x + y) % 2 else (128, 0, 0)))

def arrow(left):
    # A filled triangle pointing left (previous page) or right (next page), drawn where the page turns when
    # clicked: the page moves the previous arrow's click area 19 pixels right of the icon's corner and the
    # next arrow's 2 pixels, both 11 wide from 3 pixels down; the number beside them is about 16 high.
    def px(x, y, s):
        x, y = x * 32 / s, y * 32 / s  # the 32-pixel picture's coordinates
        if left:
            inside = 19 <= x <= 29 and abs(y - 9) <= (x - 19) * 0.6
        else:
            inside = 2 <= x <= 12 and abs(y - 9) <= (12 - x) * 0.6
        return (128, 0, 0, 255) if inside else (0, 0, 0, 0)
    return px

open('icon210.ico', 'wb').write(ico([16, 32], arrow(True)))
open('icon211.ico', 'wb').write(ico([16, 32], arrow(False)))
open('icon354.ico', 'wb').write(ico([16, 32], lambda x, y, s: (0, 0, 160, 255) if (abs(x - y) <= s // 16 or
                                   (x in (s // 4, 3 * s // 4) and s // 4 <= y <= 3 * s // 4)) else (0, 0, 0, 0)))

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
        return 0 if abs(d) <= 1 and 4 <= x <= 26 else None
    return ink

def chain(ok):
    def ink(x, y):
        if (x - 11) ** 2 + (y - 15) ** 2 in range(16, 30) or (x - 19) ** 2 + (y - 15) ** 2 in range(16, 30):
            return 0
        if not ok and abs(x - y) <= 1 and 4 <= x <= 26: return 0
        return None
    return ink

def film(ok):
    def ink(x, y):
        if (x in (6, 24) and 8 <= y <= 22) or (y in (8, 22) and 6 <= x <= 24): return 0
        if 8 <= y <= 22 and x in (9, 21) and y % 3 == 0: return 0
        if not ok and abs(x + y - 30) <= 1 and 4 <= x <= 26: return 0
        return None
    return ink

for number, ink in {200: arrows(False, True), 201: arrows(True, False), 202: arrows(True, True),
                    246: diagonal(True), 247: diagonal(False), 350: chain(True), 352: chain(False),
                    365: film(True), 366: film(False)}.items():
    cur('cursor%d.cur' % number, (15, 15), ink)
