#!/usr/bin/env python3
# Regenerates the message pictures 213-218 (32 x 32 on white, which is drawn transparent): the picture of each
# kind of message, shown by the message box, the help window and the small choosers.
#   218 a plain message (an "i" on blue)     216 a tip or notice (a light bulb)
#   217 a warning (a "!" in a triangle)      215 an error (a white cross on red)
#   214 a question (a "?" on green)          213 the status of an interface (a plug)
# Run by hand after changing it; the build uses the committed files.
import math
from picture_formats import bmp

WHITE = (255, 255, 255)
GLYPH = (250, 250, 250)  # light marks inside a shape: not the transparent white
INK = (40, 40, 40)
C = 15.5

def disc(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

def box(x, y, l, t, r, b):
    return l <= x <= r and t <= y <= b

def near_segment(x, y, ax, ay, bx, by, w):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= w * w

def round_badge(fill, mark):
    # A filled circle with a dark rim and a light mark inside.
    def p(x, y):
        if not disc(x, y, C, C, 15):
            return WHITE
        if not disc(x, y, C, C, 14):
            return INK
        return GLYPH if mark(x, y) else fill
    return p

def info(x, y):
    return disc(x, y, C, 8.5, 2.4) or box(x, y, 13.5, 13, 17.5, 24) or box(x, y, 11.5, 22, 19.5, 24.5)

def cross(x, y):
    return near_segment(x, y, 9.5, 9.5, 21.5, 21.5, 2.2) or near_segment(x, y, 21.5, 9.5, 9.5, 21.5, 2.2)

def question(x, y):
    r2 = (x - C) ** 2 + (y - 11) ** 2
    ring = 3.3 ** 2 <= r2 <= 6.8 ** 2 and (y <= 11 or x >= C)
    return (ring and not (x < C and y > 9)) or near_segment(x, y, 19.5, 15, C, 18, 2) or \
        box(x, y, 13.5, 17, 17.5, 20) or disc(x, y, C, 24.5, 2.4)

def warning(x, y):
    # A triangle standing on its base, amber with a dark rim, and a dark "!".
    def inside(x, y, m):
        return y <= 29 - m and abs(x - C) <= (y - 2 - m) * 14.5 / 27 and y >= 2 + m
    if not inside(x, y, 0):
        return WHITE
    if not inside(x, y, 1.6):
        return INK
    if box(x, y, 14, 10, 17, 20) or disc(x, y, C, 24, 1.9):
        return INK
    return (0, 200, 255)

def bulb(x, y):
    if box(x, y, 11.5, 21, 19.5, 27.5):
        return INK if y in (21, 24, 27) or x in (11, 12, 19, 20) else (170, 170, 170)
    if box(x, y, 14, 28, 17, 29):
        return INK
    glass = disc(x, y, C, 11.5, 10) or box(x, y, 11, 17, 20, 21)
    if not glass:
        return WHITE
    rim = not (disc(x, y, C, 11.5, 8.8) or box(x, y, 12.5, 17, 18.5, 21))
    if rim:
        return INK
    return GLYPH if near_segment(x, y, 10.5, 10, 12.5, 6.5, 1.1) else (60, 220, 255)

def plug(x, y):
    if box(x, y, 11, 2, 13, 10) or box(x, y, 18, 2, 20, 10):
        return (150, 150, 150) if x in (12, 19) else INK
    if box(x, y, 7, 10, 24, 22):
        return INK if x in (7, 24) or y in (10, 22) else (160, 110, 60)
    if box(x, y, 14, 23, 17, 30):
        return INK
    return WHITE

pictures = {
    218: round_badge((200, 110, 30), info),
    216: bulb,
    217: warning,
    215: round_badge((40, 40, 210), cross),
    214: round_badge((60, 150, 30), question),
    213: plug,
}
for n, draw in pictures.items():
    open(f'picture{n}.bmp', 'wb').write(bmp(32, 32, lambda x, y: bytes(draw(x, y))))
