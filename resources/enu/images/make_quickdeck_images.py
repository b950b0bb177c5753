#!/usr/bin/env python3
# Regenerates the full-screen programs' pictures (our own simple drawings): the 800 x 600 background 28900
# with the seven button faces along the top, QdTemperature's 28903 with its five more (the buttons' labels are never drawn, so each face carries a
# symbol: start, next run, save, open, print, send to Veltrix, quit), QdTemperature's default picture 28912
# for its picture mode, the start button showing stop (28910,
# drawn at the area's top-left corner while a run is active) and the column gauge's overlay 28911 (its
# top-left pixel is the transparent colour). Run by hand after changing it; the build uses the committed
# files. Also the program's icon 128: a screen with a red line over a grid. The area behind the widgets is light: they draw black text straight onto it.

from picture_formats import bmp4, ico, rounded

W, H = 800, 600
# The buttons as the frame places them: (left, top, width, height), relative to the area.
BUTTONS = [(5, 5, 120, 60), (150, 5, 97, 42), (256, 5, 92, 42), (357, 5, 92, 42), (458, 5, 91, 42),
           (558, 5, 93, 42), (675, 5, 120, 60)]
PALETTE = [(0, 0, 0), (214, 224, 236), (36, 54, 84), (58, 84, 122), (92, 122, 166), (150, 176, 210),
           (235, 240, 246), (255, 255, 255), (40, 150, 70), (200, 40, 40), (230, 180, 40), (255, 0, 255),
           (120, 120, 120), (0, 0, 0), (0, 0, 0), (0, 0, 0)]
BACK, BAND, FACE, RIM, LIGHT, PALE, WHITE, GREEN, RED, AMBER, KEY, GREY = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12


def tri(ax, ay, bx, by, cx, cy, x, y):
    def side(px, py, qx, qy):
        return (qx - px) * (y - py) - (qy - py) * (x - px)
    s1, s2, s3 = side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def symbol(n, u, v, w, h, running):
    # The symbol of button n at (u, v) inside a face of w x h; None where the face shows.
    cx, cy = w // 2, h // 2
    if n == 0:
        if running:
            return RED if abs(u - cx) <= 14 and abs(v - cy) <= 14 else None
        return GREEN if tri(cx - 12, cy - 16, cx - 12, cy + 16, cx + 16, cy, u, v) else None
    if n == 1:  # next run: two small triangles
        if tri(cx - 16, cy - 10, cx - 16, cy + 10, cx - 2, cy, u, v) or tri(cx, cy - 10, cx, cy + 10, cx + 14, cy, u, v):
            return WHITE
        return None
    if n == 2:  # save: a disk
        if abs(u - cx) <= 12 and abs(v - cy) <= 12:
            if cx - 7 <= u <= cx + 7 and cy - 12 <= v <= cy - 4:
                return LIGHT
            if cx - 8 <= u <= cx + 8 and cy + 2 <= v <= cy + 12:
                return WHITE
            return PALE
        return None
    if n == 3:  # open: a folder
        if cx - 14 <= u <= cx + 14 and cy - 6 <= v <= cy + 10:
            return AMBER
        if cx - 14 <= u <= cx - 2 and cy - 10 <= v < cy - 6:
            return AMBER
        return None
    if n == 4:  # print: a printer with paper
        if cx - 8 <= u <= cx + 8 and cy - 13 <= v <= cy - 3:
            return WHITE
        if cx - 15 <= u <= cx + 15 and cy - 3 <= v <= cy + 7:
            return GREY
        if cx - 8 <= u <= cx + 8 and cy + 7 < v <= cy + 12:
            return WHITE
        return None
    if n == 5:  # send: an arrow to the right into a page
        if cx + 4 <= u <= cx + 16 and cy - 12 <= v <= cy + 12:
            return WHITE
        if cx - 16 <= u <= cx - 2 and abs(v - cy) <= 3:
            return AMBER
        if tri(cx - 2, cy - 9, cx - 2, cy + 9, cx + 8, cy, u, v):
            return AMBER
        return None
    if n == 6:  # quit: a cross
        d1, d2 = abs((u - cx) - (v - cy)), abs((u - cx) + (v - cy))
        return RED if (d1 <= 3 or d2 <= 3) and abs(u - cx) <= 14 and abs(v - cy) <= 14 else None
    return None


def background(x, y, running=False):
    for n, (l, t, w, h) in enumerate(BUTTONS):
        if l <= x < l + w and t <= y < t + h:
            u, v = x - l, y - t
            if not rounded(0, 0, w, h, 12, u, v):
                break
            if not rounded(2, 2, w - 2, h - 2, 10, u, v):
                return RIM
            s = symbol(n, u, v, w, h, running and n == 0)
            return s if s is not None else FACE
    if y < 54:  # the band behind the buttons ends above the message line
        return BAND if y < 52 else RIM
    return BACK


# QdTemperature's buttons (left, top, width, height) and their symbols: Celsius (a red column), Fahrenheit
# (an amber column), picture mode (a framed picture), choose a picture (a folder), undo a spot (a cross).
TEMPERATURE_BUTTONS = [(500, 502, 120, 50, 'c'), (500, 550, 120, 50, 'f'), (638, 505, 55, 95, 'p'),
                       (700, 500, 100, 50, 'o'), (700, 550, 100, 50, 'u')]


def temperature_symbol(kind, u, v, w, h):
    cx, cy = w // 2, h // 2
    if kind in 'cf':
        if abs(u - cx) <= 4 and cy - 14 <= v <= cy + 8:
            return RED if kind == 'c' else AMBER
        return WHITE if (u - cx) ** 2 + (v - cy - 10) ** 2 <= 49 else None
    if kind == 'p':
        if abs(u - cx) <= 16 and abs(v - cy) <= 12:
            return GREEN if v > cy + 2 else PALE
        return None
    if kind == 'o':
        return symbol(3, u, v, w, h, False)
    if kind == 'u':
        return symbol(6, u, v, w, h, False)
    return None


def temperature_background(x, y):
    for (l, t, w, h, kind) in TEMPERATURE_BUTTONS:
        if l <= x < l + w and t <= y < t + h:
            u, v = x - l, y - t
            if not rounded(0, 0, w, h, 10, u, v):
                break
            if not rounded(2, 2, w - 2, h - 2, 8, u, v):
                return RIM
            s = temperature_symbol(kind, u, v, w, h)
            return s if s is not None else FACE
    return background(x, y)


def overlay(x, y):
    # The gauge's glass: a light stripe down the left of the column and a rounded bulb at its foot, on
    # the key colour.
    if 4 <= x < 8 and 2 <= y < 40:
        return PALE
    if 10 <= x < 12 and 4 <= y < 36:
        return LIGHT
    return KEY


# QdTemperature's default picture 28912 for the picture mode: a house in cross-section (two storeys,
# windows, a radiator, a door), a tree, the sun and the ground: places whose temperatures differ.
SCENE_W, SCENE_H = 640, 360
SCENE_PALETTE = [(0, 0, 0), (200, 225, 245), (250, 200, 60), (120, 180, 90), (140, 110, 80), (240, 230, 210),
                 (60, 60, 60), (180, 70, 50), (170, 210, 240), (230, 230, 230), (150, 100, 60), (200, 160, 110),
                 (255, 255, 255), (220, 80, 60), (60, 130, 60), (110, 80, 50)]
SKY, SUN, GRASS, SOIL, WALL, LINE, ROOF, GLASS, RADIATOR, DOOR, FLOOR, SNOW, HEAT, LEAVES, TRUNK = range(1, 16)


def box(l, t, r, b, x, y):
    return l <= x < r and t <= y < b


def scene(x, y):
    if (x - 70) ** 2 + (y - 60) ** 2 <= 32 * 32:
        return SUN
    if box(450, 70, 476, 125, x, y):  # the chimney, behind the roof
        return LINE if x < 453 or x >= 473 or y < 73 else ROOF
    roof = tri(176, 152, 544, 152, 360, 52, x, y)
    if roof:
        inner = tri(186, 148, 534, 148, 360, 58, x, y)
        return ROOF if inner else LINE
    if box(197, 150, 523, 293, x, y):  # the house
        if x < 200 or x >= 520 or y < 153 or box(200, 219, 520, 222, x, y):
            return LINE
        for (l, t, r, b) in [(232, 166, 292, 206), (428, 166, 488, 206), (232, 234, 292, 272)]:
            if box(l, t, r, b, x, y):
                frame = x < l + 3 or x >= r - 3 or y < t + 3 or y >= b - 3 or abs(x - (l + r) // 2) <= 1
                return LINE if frame else GLASS
        if box(438, 236, 478, 290, x, y):
            return LINE if x < 441 or x >= 475 or y < 239 else DOOR
        if box(236, 276, 288, 288, x, y):  # the radiator under the lower window
            return LINE if y == 276 or y == 287 or (x - 236) % 6 == 0 else RADIATOR
        if box(380, 262, 400, 290, x, y):  # a small stove
            return HEAT if box(384, 270, 396, 282, x, y) else LINE
        if y >= 285 or box(200, 212, 520, 219, x, y):
            return FLOOR
        return WALL
    if (x - 110) ** 2 + (y - 205) ** 2 <= 36 * 36:
        return LEAVES
    if box(104, 230, 117, 292, x, y):
        return TRUNK
    if y >= 290:
        return GRASS if y < 300 else SOIL
    return SKY


def icon(x, y, s):
    u = s / 32.0
    if not (1 * u <= x < 31 * u and 4 * u <= y < 28 * u):
        return (0, 0, 0, 0)
    if not (3 * u <= x < 29 * u and 6 * u <= y < 26 * u):
        return (84, 54, 36, 255)  # B, G, R, A: the frame
    if abs((y - 16 * u) + (x - 16 * u) * 0.5) < 1.5 * u:
        return (40, 40, 200, 255)  # the line
    if int(x / u) % 6 == 0 or int(y / u) % 6 == 0:
        return (200, 200, 100, 255)  # the grid
    return (246, 240, 235, 255)


if __name__ == '__main__':
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'quickdeck28900.bmp'), 'wb') as f:
        f.write(bmp4(W, H, background, PALETTE))
    with open(os.path.join(here, 'qdtemperature28903.bmp'), 'wb') as f:
        f.write(bmp4(W, H, temperature_background, PALETTE))
    l, t, w, h = BUTTONS[0]
    with open(os.path.join(here, 'qdtemperature28912.bmp'), 'wb') as f:
        f.write(bmp4(SCENE_W, SCENE_H, scene, SCENE_PALETTE))
    with open(os.path.join(here, 'quickdeck28910.bmp'), 'wb') as f:
        f.write(bmp4(l + w, t + h, lambda x, y: background(x, y, True), PALETTE))
    with open(os.path.join(here, 'quickdeck28911.bmp'), 'wb') as f:
        f.write(bmp4(16, 42, overlay, PALETTE))
    with open(os.path.join(here, 'quickdeck128.ico'), 'wb') as f:
        f.write(ico([16, 32, 48], icon))
