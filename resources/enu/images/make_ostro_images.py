#!/usr/bin/env python3
# Regenerates the simulator's pictures (our own simple drawings): the program icon 128 and the face 129,
# the handheld's body with the LCD's bezel and the key wells. The key caps are not in the picture: the
# window draws them at its buttons' places, which follow the dialog font. Run by hand after changing it;
# the build uses the committed files.
from picture_formats import bmp4, ico, rounded

W, H = 417, 660           # the face picture: 278 x 440 dialog units at 6 x 12 pixels a character
LCD = (50, 2, 370, 242)   # the LCD's place in the picture (the window paints the screen there)
PALETTE = [(0, 0, 0), (60, 66, 74), (92, 100, 112), (128, 136, 148), (170, 176, 186), (205, 210, 216),
           (230, 232, 236), (255, 255, 255), (176, 196, 176), (40, 44, 50), (210, 225, 210), (0, 0, 0),
           (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0)]
BACK, BODY, EDGE, SHADE, WELL, LIGHT, RIM, BEZEL, GLASS = 6, 2, 9, 1, 3, 4, 5, 9, 10

def face(x, y):
    if not rounded(8, 0, W - 8, H + 40, 40, x, y):
        return BACK
    if not rounded(12, 3, W - 12, H + 37, 37, x, y):
        return EDGE
    l, t, r, b = LCD
    if l - 14 <= x < r + 14 and 0 <= y < b + 16:
        if l - 2 <= x < r + 2 and t - 2 <= y < b + 2:
            return GLASS if (l <= x < r and t <= y < b) else 0
        return BEZEL
    # the key area: a lighter panel with a darker well around the arrow pad
    if rounded(96, 322, 330, 514, 28, x, y):
        return WELL if not rounded(100, 326, 326, 510, 25, x, y) else LIGHT
    if rounded(104, 522, 314, 656, 18, x, y):
        return WELL if not rounded(108, 526, 310, 652, 15, x, y) else LIGHT
    return BODY

def icon(x, y, s):
    u = s / 32.0
    if not (4 * u <= x < 28 * u and 1 * u <= y < 31 * u):
        return (0, 0, 0, 0)
    if 7 * u <= x < 25 * u and 4 * u <= y < 15 * u:
        return (170, 196, 176, 255)  # B, G, R, A: the screen
    if 9 * u <= x < 23 * u and 19 * u <= y < 28 * u and int((x / u - 9) // 5 + (y / u - 19) // 3) % 2 == 0:
        return (230, 232, 236, 255)  # keys
    return (112, 100, 92, 255)

open('ostro129.bmp', 'wb').write(bmp4(W, H, face, PALETTE))
open('ostro128.ico', 'wb').write(ico([16, 32], icon))
