#!/usr/bin/env python3
# Regenerates the sound analyzer's pictures (our own simple drawings; the top-left pixel is the key colour
# of the transparent ones): the start/stop button, the two groups of range buttons, the model and export
# buttons of the panel and the model's three markers. Run by hand after changing it; the build uses the
# committed files.
import math
from picture_formats import bmp

KEY = (255, 0, 255)  # stored as B, G, R: magenta either way
INK = (0, 0, 0)
UP, DOWN, HOVER, OFF = (225, 225, 225), (150, 150, 150), (245, 235, 200), (200, 200, 200)
GO, HALT = (0, 160, 0), (0, 0, 200)  # B, G, R

def write(ident, w, h, shapes, face, framed=True):
    def pixel(x, y):
        for test, colour in shapes:
            if test(x, y):
                return colour
        if x in (0, w - 1) and y in (0, h - 1):
            return KEY
        if framed and (x in (0, w - 1) or y in (0, h - 1)):
            return INK
        return face
    open(f'tonelens{ident}.bmp', 'wb').write(bmp(w, h, pixel))

def filled(l, t, r, b):
    return lambda x, y: l <= x <= r and t <= y <= b
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r
def triangle(l, t, r, b):  # pointing right
    return lambda x, y: l <= x <= r and abs(y - (t + b) / 2) <= (r - x) * (b - t) / 2 / max(1, r - l)
def sine(l, r, cy, a, periods):
    return lambda x, y: l <= x <= r and abs(y - (cy - a * math.sin(2 * math.pi * periods * (x - l) / (r - l)))) <= 0.8

# Start/stop: down (running: a stop square), up and hover (a start triangle), disabled; 30 x 30.
write(235, 30, 30, [(filled(10, 10, 19, 19), HALT)], DOWN)
write(233, 30, 30, [(triangle(10, 8, 22, 21), GO)], UP)
write(234, 30, 30, [(triangle(10, 8, 22, 21), GO)], HOVER)
write(236, 30, 30, [(triangle(10, 8, 22, 21), (120, 120, 120))], OFF)
# Range buttons 1..3 of both groups (down, up, hover): one, two or three rising bars, 20 x 10 (the three
# stacked fit beside an axis band).
ranges = [(218, 217, 224), (221, 220, 219), (216, 223, 222)]
for n, idents in enumerate(ranges, 1):
    bars = [(filled(5 + 4 * i, 6 - 2 * i, 6 + 4 * i, 7), INK) for i in range(n)]
    for ident, face in zip(idents, (DOWN, UP, HOVER)):
        write(ident, 20, 10, bars, face)
# Model toggle (down, up, hover): a sine wave; export push button (down, up, hover): an arrow into a box.
for ident, face in zip((229, 230, 231), (DOWN, UP, HOVER)):
    write(ident, 34, 22, [(sine(5, 28, 11, 6, 1.5), (200, 0, 0))], face)
arrow = [(filled(8, 10, 20, 12), INK), (triangle(20, 6, 26, 16), INK), (filled(6, 16, 27, 17), INK)]
for ident, face in zip((226, 227, 228), (DOWN, UP, HOVER)):
    write(ident, 34, 22, arrow, face)
# Markers (drag, normal, hover): period a diamond, amplitude a triangle, phase a disc; 13 x 13, no frame.
def diamond(cx, cy, r):
    return lambda x, y: abs(x - cx) + abs(y - cy) <= r
def up_triangle(cx, t, b):
    return lambda x, y: t <= y <= b and abs(x - cx) <= (y - t) * 0.6
markers = [((202, 209, 208), diamond(6, 6, 5)), ((204, 203, 210), up_triangle(6, 1, 11)), ((207, 206, 205), disc(6, 6, 5))]
for idents, shape in markers:
    for ident, colour in zip(idents, ((0, 0, 220), (160, 60, 0), (0, 160, 220))):
        write(ident, 13, 13, [(shape, colour)], KEY, framed=False)
