#!/usr/bin/env python3
# Regenerates the sound generator's control pictures (our own simple drawings; the top-left pixel is the
# key colour of the transparent ones): voice select and on/off buttons, play, range, shape, export and
# frequency step buttons, the drag handles and the frequency readout's backgrounds. Run by hand after
# changing it; the build uses the committed files.
from picture_formats import bmp

KEY = (255, 0, 255)  # stored as B, G, R: magenta either way
INK, WHITE = (0, 0, 0), (255, 255, 255)
UP, DOWN, HOVER, OFF = (225, 225, 225), (150, 150, 150), (245, 235, 200), (200, 200, 200)
VOICE = [(0xE9, 0x00, 0x29), (0x00, 0x9F, 0x62), (0x28, 0x53, 0xF0), (0xFF, 0x00, 0xFF)]  # B, G, R
VOICE = [(c[0], c[1], c[2]) for c in VOICE]

def write(ident, w, h, shapes, face):
    def pixel(x, y):
        for test, colour in shapes:
            if test(x, y):
                return colour
        if x in (0, w - 1) and y in (0, h - 1):
            return KEY
        if x in (0, w - 1) or y in (0, h - 1):
            return INK
        return face
    open(f'tonesmith{ident}.bmp', 'wb').write(bmp(w, h, pixel))

def filled(l, t, r, b):
    return lambda x, y: l <= x <= r and t <= y <= b
def line(x0, y0, x1, y1, w=0.7):
    def test(x, y):
        dx, dy = x1 - x0, y1 - y0
        n = (dx * dx + dy * dy) ** 0.5 or 1
        t = ((x - x0) * dx + (y - y0) * dy) / (n * n)
        return 0 <= t <= 1 and abs((x - x0) * dy - (y - y0) * dx) / n <= w
    return test
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r
def ring(cx, cy, r):
    return lambda x, y: abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - r) <= 0.7
def dots(n, cx, cy, colour):
    return [(disc(cx - 3 * (n - 1) + 6 * i, cy, 1.6), colour) for i in range(n)]
def triangle(l, t, r, b):  # pointing right
    return lambda x, y: l <= x <= r and abs(y - (t + b) / 2) <= (r - x) * (b - t) / 2 / max(1, r - l)
def glyph_plus(cx, cy):
    return [(filled(cx - 3, cy, cx + 3, cy), INK), (filled(cx, cy - 3, cx, cy + 3), INK)]
def glyph_minus(cx, cy):
    return [(filled(cx - 3, cy, cx + 3, cy), INK)]

# Voice select (down, up, hover) and on/off (down, up, hover) buttons, 22 x 18.
select = [(211, 210, 220), (214, 213, 212), (217, 216, 215), (209, 219, 218)]
onoff = [(223, 222, 232), (226, 225, 224), (229, 228, 227), (221, 231, 230)]
for v in range(4):
    for ident, face in zip(select[v], (DOWN, UP, HOVER)):
        write(ident, 22, 18, dots(v + 1, 11, 9, VOICE[v]), face)
    for ident, face, on in zip(onoff[v], (DOWN, UP, HOVER), (True, False, False)):
        write(ident, 18, 18, [(disc(9, 9, 4) if on else ring(9, 9, 4), VOICE[v])], face)
# Play: down (sounding), up, hover; 30 x 30.
for ident, face in zip((315, 316, 317), (DOWN, UP, HOVER)):
    write(ident, 30, 30, [(triangle(10, 8, 22, 21), (0, 140, 0))], face)
# Range buttons 1..4: rising bars, 22 x 18.
ranges = [(320, 319, 329), (323, 322, 321), (326, 325, 324), (318, 328, 327)]
for i, ids in enumerate(ranges):
    for ident, face in zip(ids, (DOWN, UP, HOVER)):
        write(ident, 22, 18, [(filled(4 + 4 * k, 13 - 3 * k, 6 + 4 * k, 14), INK) for k in range(i + 1)], face)
# Shape buttons (down, up, hover, disabled) and export (down, up, hover); 26 x 22.
def wave(kind):
    pts = []
    import math
    for x in range(3, 23):
        t = (x - 3) / 19 * 2 * math.pi
        y = math.sin(t)
        if kind >= 1:
            y += math.sin(3 * t) / 3 + math.sin(5 * t) / 5
        if kind == 2:
            y += math.sin(2 * t) / 2 + math.sin(4 * t) / 4
        pts.append((x, 11 - 6 * y / (1.6 if kind else 1)))
    return [(line(a[0], a[1], b[0], b[1], 0.8), INK) for a, b in zip(pts, pts[1:])]
shapes = [((301, 300, 310, 313), wave(0)), ((305, 304, 303, 302), wave(2)), ((309, 308, 307, 306), wave(1))]
for ids, drawing in shapes:
    for ident, face in zip(ids, (DOWN, UP, HOVER, OFF)):
        write(ident, 26, 22, drawing, face)
for ident, face in zip((250, 249, 248), (DOWN, UP, HOVER)):
    write(ident, 26, 22, [(filled(6, 12, 19, 17), INK), (line(12, 3, 12, 11), INK), (line(9, 8, 12, 11), INK),
                          (line(15, 8, 12, 11), INK)], face)
# Frequency steps -100 .. +100 (down, up, hover), 18 x 16: minus or plus with 1..4 bars for the size.
steps = [(263, 262, 261), (266, 265, 264), (284, 268, 267), (272, 271, 270),
         (257, 286, 285), (283, 280, 279), (278, 277, 276), (275, 274, 273)]
for i, ids in enumerate(steps):
    size = 4 - i if i < 4 else i - 3
    sign = glyph_minus(6, 8) if i < 4 else glyph_plus(6, 8)
    bars = [(filled(11 + 2 * k, 11 - 2 * k, 11 + 2 * k, 12), INK) for k in range(size)]
    for ident, face in zip(ids, (DOWN, UP, HOVER)):
        write(ident, 18, 16, sign + bars, face)
# Halve and double (down, up, hover), 22 x 20.
for ids, text in (((293, 297, 296), 'half'), ((295, 294, 298), 'double')):
    drawing = [(line(5, 10, 16, 10), INK)] + ([(line(5, 10, 9, 6), INK), (line(5, 10, 9, 14), INK)] if text == 'half'
                                             else [(line(16, 10, 12, 6), INK), (line(16, 10, 12, 14), INK)])
    for ident, face in zip(ids, (DOWN, UP, HOVER)):
        write(ident, 22, 20, drawing, face)
# Frequency readout backgrounds: voice 1..4 (282, 258, 259, 260) and disabled (292), 80 x 26.
for v, ident in enumerate((282, 258, 259, 260)):
    write(ident, 80, 26, [(filled(2, 2, 5, 23), VOICE[v])], WHITE)
write(292, 80, 26, [], OFF)
# Drag handles (drag, normal, hover), 12 x 12 squares with a mark.
handles = [(256, 252, 251), (245, 254, 253), (247, 246, 255), (299, 314, 312)]
for n, ids in enumerate(handles):
    for ident, face in zip(ids, ((255, 220, 120), (230, 200, 160), (250, 240, 200))):
        mark = [(line(3, 6, 8, 6), INK)] if n != 2 else [(line(6, 3, 6, 8), INK)]
        write(ident, 12, 12, mark, face)
# Piano keys (down, up, hover). White keys 22 x 76: C and F leave room at the top right for the black key,
# D, G and A on both sides, E and B at the top left; black keys 12 x 46, placed 16 pixels into the white
# key before them.
KEY_W, KEY_H, BLACK_W, BLACK_H = 22, 76, 12, 46
def white_key(ident, notch_left, notch_right, face):
    def pixel(x, y):
        if y < BLACK_H + 1 and ((notch_left and x < BLACK_W - 6) or (notch_right and x >= 16)):
            return KEY
        if (x, y) in ((0, 0), (KEY_W - 1, 0)) or (y == KEY_H - 1 and x in (0, KEY_W - 1)):
            return KEY
        if x in (0, KEY_W - 1) or y in (0, KEY_H - 1):
            return INK
        if y < BLACK_H + 1 and ((notch_left and x == BLACK_W - 6) or (notch_right and x == 15)):
            return INK
        if y == BLACK_H + 1 and ((notch_left and x < BLACK_W - 6) or (notch_right and x > 15)):
            return INK
        return face
    open(f'tonesmith{ident}.bmp', 'wb').write(bmp(KEY_W, KEY_H, pixel))
KEYS_DOWN, KEYS_UP, KEYS_HOVER = (120, 215, 250), WHITE, (235, 245, 250)
for ids, left, right in (((342, 341, 348), False, True), ((345, 344, 343), True, True), ((340, 347, 346), True, False)):
    for ident, face in zip(ids, (KEYS_DOWN, KEYS_UP, KEYS_HOVER)):
        white_key(ident, left, right, face)
for ident, face in zip((337, 338, 339), ((60, 120, 170), (20, 20, 20), (70, 70, 70))):
    open(f'tonesmith{ident}.bmp', 'wb').write(bmp(BLACK_W, BLACK_H, lambda x, y, f=face: INK if y == BLACK_H - 1 else f))
