#!/usr/bin/env python3
# Regenerates the Digits display's own tool-bar pictures (16 x 16, our own simple drawings): 30016 the
# independent value (a clock face) and 202 the display's options. Run by hand after changing it; the
# build uses the committed files. Its other buttons share the XY graph's pictures.
from picture_formats import bmp

S = 16
GREY, INK, BLUE = (192, 192, 192), (0, 0, 0), (200, 80, 0)

def picture(shapes):
    def pixel(x, y):
        for test, colour in shapes:
            if test(x, y):
                return colour
        return GREY
    return bmp(S, S, pixel)

def filled(l, t, r, b):
    return lambda x, y: l <= x <= r and t <= y <= b
def ring(cx, cy, r):
    return lambda x, y: abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - r) <= 0.7

pictures = {
    30016: [(ring(7.5, 7.5, 6), INK), (filled(7, 3, 8, 8), BLUE), (filled(8, 7, 11, 8), BLUE)],
    202: [(filled(2, 3, 4, 5), BLUE), (filled(6, 3, 13, 5), INK), (filled(2, 7, 4, 9), BLUE), (filled(6, 7, 13, 9), INK),
          (filled(2, 11, 4, 13), BLUE), (filled(6, 11, 13, 13), INK)],
}
for number, shapes in pictures.items():
    open(f'digits{number}.bmp', 'wb').write(picture(shapes))
