#!/usr/bin/env python3
# Regenerates the XY graph's tool-bar pictures (16 x 16, our own simple drawings): 257 options, 258
# autoscale, 259 sketch, 30000-30012 the tools. Run by hand after changing it; the build uses the
# committed files.
from picture_formats import bmp

S = 16
GREY, INK, BLUE, RED, GREEN = (192, 192, 192), (0, 0, 0), (200, 80, 0), (0, 0, 200), (0, 140, 0)

def picture(shapes):
    def pixel(x, y):
        for test, colour in shapes:
            if test(x, y):
                return colour
        return GREY
    return bmp(S, S, pixel)

def box(l, t, r, b):
    return lambda x, y: l <= x <= r and t <= y <= b and (x in (l, r) or y in (t, b))
def filled(l, t, r, b):
    return lambda x, y: l <= x <= r and t <= y <= b
def line(x0, y0, x1, y1, w=0.7):
    def test(x, y):
        dx, dy = x1 - x0, y1 - y0
        n = (dx * dx + dy * dy) ** 0.5 or 1
        t = ((x - x0) * dx + (y - y0) * dy) / (n * n)
        if t < 0 or t > 1:
            return False
        return abs((x - x0) * dy - (y - y0) * dx) / n <= w
    return test
def ring(cx, cy, r):
    return lambda x, y: abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - r) <= 0.7
def axes():
    return [(line(2, 13, 14, 13), INK), (line(2, 1, 2, 13), INK)]
def curve(colour):
    return [(line(3, 11, 7, 6), colour), (line(7, 6, 10, 8), colour), (line(10, 8, 13, 3), colour)]

pictures = {
    257: [(filled(3, 3, 12, 5), INK), (filled(3, 7, 12, 9), INK), (filled(3, 11, 12, 13), INK)],
    258: axes() + [(line(4, 3, 13, 3), BLUE), (line(13, 3, 13, 11), BLUE), (line(4, 3, 4, 5), BLUE)] + curve(RED),
    259: [(line(3, 12, 12, 3, 1.2), INK), (line(2, 13, 4, 11, 1.5), RED)],
    30000: axes() + curve(RED) + [(line(7, 1, 7, 13), BLUE), (line(2, 6, 14, 6), BLUE)],
    30001: [(box(2, 2, 13, 9), INK), (line(5, 9, 3, 14), INK), (filled(4, 4, 11, 4), BLUE), (filled(4, 6, 9, 6), BLUE)],
    30002: axes() + curve(GREEN),
    30003: [(line(3, 4, 12, 4), INK), (line(3, 8, 12, 8), INK), (line(7, 1, 7, 7, 0.7), INK), (line(3, 12, 12, 12), INK)],
    30004: axes() + [(box(5, 4, 12, 10), BLUE)],
    30005: axes() + [(line(4, 10, 13, 4), GREEN)],
    30006: [(line(3, 3, 12, 12, 1.0), RED), (line(12, 3, 3, 12, 1.0), RED)],
    30007: [(ring(5, 8, 3), INK), (ring(10, 8, 3), INK)],
    30008: [(filled(2, 9, 4, 13), BLUE), (filled(6, 5, 8, 13), BLUE), (filled(10, 2, 12, 13), BLUE)],
    30009: axes() + curve(RED) + [(line(3, 12, 13, 2), BLUE)],
    30010: [(ring(6, 6, 4), INK), (line(9, 9, 13, 13, 1.0), INK), (line(4, 6, 8, 6), INK), (line(6, 4, 6, 8), INK)],
    30011: [(ring(6, 6, 4), INK), (line(9, 9, 13, 13, 1.0), INK), (line(4, 6, 8, 6), INK)],
    30012: [(box(3, 3, 12, 12), INK), (line(1, 1, 4, 4), BLUE)],
}
for number, shapes in pictures.items():
    open(f'button{number}.bmp', 'wb').write(picture(shapes))
