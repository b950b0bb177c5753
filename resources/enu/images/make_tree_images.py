#!/usr/bin/env python3
# Regenerates the stand-in pictures of the experiment window's data tree: one small (16 x 16) and one
# large (32 x 32) picture per kind of data source, drawn on white. Run by hand after changing it; the
# build uses the committed files.
from picture_formats import bmp

WHITE = (255, 255, 255)

def picture(size, shape, colour):
    def p(x, y):
        u, v = x * 16.0 / size, y * 16.0 / size
        if shape(u, v):
            return colour
        return WHITE
    return bmp(size, size, p)

def box(u, v): return 2 <= u < 14 and 3 <= v < 13 and not (4 <= u < 12 and 5 <= v < 11 and (int(v) % 2))
def sigma(u, v): return (3 <= v < 5 or 11 <= v < 13) and 3 <= u < 13 or abs(u - (3 + abs(v - 8) * 1.2)) < 1.2 and 4 <= v < 12
def grid(u, v): return 2 <= u < 14 and 2 <= v < 14 and (int(u) % 4 == 2 or int(v) % 4 == 2)
def clock(u, v):
    d = (u - 8) ** 2 + (v - 8) ** 2
    return 30 <= d <= 42 or (7.5 <= u < 9 and 4 <= v < 9) or (8 <= u < 12 and 7.5 <= v < 9)
def fit(u, v): return abs(v - (13 - (u - 2) ** 2 / 12)) < 1.1 and 2 <= u < 14 or (int(u) in (4, 8, 12) and abs(v - (13 - (u - 2) ** 2 / 12)) < 2.5)
def wave(u, v):
    import math
    return abs(v - (8 - 4 * math.sin((u - 2) * math.pi / 6))) < 1.2 and 2 <= u < 14
def align(u, v): return 2 <= u < 14 and (3 <= v < 5 or 7 <= v < 9 or 11 <= v < 13) and u < 6 + (v // 4) * 3
def keep(u, v): return box(u, v) or (6 <= u < 10 and 1 <= v < 3)
def run(u, v): return 3 <= u < 13 and 3 <= v < 13 and (u < 5 or v < 5 or u >= 11 or v >= 11 or abs(u - v) < 1)

pictures = {(196, 197): (run, (0, 90, 160)), (223, 224): (box, (40, 110, 0)), (225, 226): (sigma, (160, 0, 120)),
            (321, 320): (clock, (0, 80, 200)), (298, 299): (fit, (200, 60, 0)), (310, 311): (wave, (0, 140, 140)),
            (319, 318): (align, (120, 80, 0)), (356, 357): (keep, (0, 0, 200))}
for (small, large), (shape, colour) in pictures.items():
    open(f'tree{small}.bmp', 'wb').write(picture(16, shape, colour))
    open(f'tree{large}.bmp', 'wb').write(picture(32, shape, colour))
