#!/usr/bin/env python3
# Regenerates the pictures of the heart-rate and motion screens (our own simple drawings): QdHeartRate's
# background 28901 (the seven button faces of the shell) and its eight heart frames 28920-28927 (a heart
# that swells and shrinks again); QdMotion's background 28902 with the match button (a target) and the
# four target buttons (each its curve), the sensor 28931 and the object 28930 (its top-left pixel is the
# transparent colour). Run by hand after changing it; the build uses the committed files.

import math
import os

from make_quickdeck_images import BACK, FACE, GREEN, GREY, KEY, LIGHT, PALE, PALETTE, RED, RIM, W, H, WHITE
from make_quickdeck_images import background
from picture_formats import bmp4, rounded

HEART_W, HEART_H = 115, 161
# How large the heart is in each frame: a quick swell and a slower fall.
HEART_SCALES = [1.0, 1.15, 1.3, 1.25, 1.15, 1.08, 1.03, 1.0]


def heart(k):
    s = HEART_SCALES[k] * 30.0

    def pixel(x, y):
        # The classic heart curve, (x^2 + y^2 - 1)^3 - x^2 y^3 <= 0, centred and scaled.
        u = (x - HEART_W / 2) / s
        v = -(y - HEART_H / 2 + 8) / s
        f = (u * u + v * v - 1) ** 3 - u * u * v ** 3
        if f <= 0:
            return WHITE if (u + 0.45) ** 2 + (v - 0.55) ** 2 < 0.04 else RED
        return BACK
    return pixel


# QdMotion's buttons (left, top, width, height, kind) relative to the area: the match mode and the four
# targets, whose faces show their curves.
MOTION_BUTTONS = [(485, 525, 50, 70, 'm'), (545, 507, 42, 40, 1), (597, 507, 42, 40, 2), (545, 557, 42, 40, 3),
                  (597, 557, 42, 40, 4)]
TARGETS = {
    1: [(0, 0.5), (2, 0.5), (8, 1.8), (10, 1.8)],
    2: [(0, 0.5), (2, 0.5), (4, 1.1), (6, 1.1), (8, 1.8), (10, 1.8)],
    3: [(0, 0.5), (2, 0.5), (5, 1.8), (7, 1.8), (9, 1.0), (10, 1.0)],
    4: [(0, 0.5), (2, 0.5), (4, 1.4), (6, 0.8), (8, 1.8), (10, 1.8)],
}


def target_at(points, t):
    for (t0, d0), (t1, d1) in zip(points, points[1:]):
        if t0 <= t <= t1:
            return d0 + (d1 - d0) * (t - t0) / (t1 - t0)
    return points[-1][1]


def motion_symbol(kind, u, v, w, h):
    cx, cy = w // 2, h // 2
    if kind == 'm':
        r2 = (u - cx) ** 2 + (v - cy) ** 2
        for r, c in ((6, RED), (11, WHITE), (16, RED)):
            if r2 <= r * r:
                return c
        return None
    # The curve over 10 s across the face, 0 to 2 m up it.
    if not (6 <= u < w - 6 and 6 <= v < h - 6):
        return None
    t = (u - 6) * 10.0 / (w - 13)
    y = (h - 7) - target_at(TARGETS[kind], t) * (h - 13) / 2.0
    return WHITE if abs(v - y) <= 1.5 else None


def motion_background(x, y):
    for (l, t, w, h, kind) in MOTION_BUTTONS:
        if l <= x < l + w and t <= y < t + h:
            u, v = x - l, y - t
            if not rounded(0, 0, w, h, 8, u, v):
                break
            if not rounded(2, 2, w - 2, h - 2, 6, u, v):
                return RIM
            s = motion_symbol(kind, u, v, w, h)
            return s if s is not None else FACE
    return background(x, y)


SENSOR_W, SENSOR_H = 30, 40


def sensor(x, y):
    # A box on its foot with a round transducer facing up.
    if (x - 15) ** 2 + (y - 8) ** 2 <= 49:
        return PALE if (x - 13) ** 2 + (y - 6) ** 2 <= 4 else LIGHT
    if 2 <= x < 28 and 2 <= y < 30:
        return GREY if x in (2, 27) or y in (2, 29) else FACE
    if 10 <= x < 20 and 30 <= y < 40:
        return GREY
    return BACK


OBJECT_W, OBJECT_H = 28, 16


def moving_object(x, y):
    # A flat plate seen edge-on, the way a hand or a card faces the sensor.
    if rounded(0, 2, OBJECT_W, OBJECT_H - 2, 4, x, y):
        return GREEN if y < OBJECT_H - 5 else RIM
    return KEY


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))

    def write(name, w, h, pixel):
        with open(os.path.join(here, name), 'wb') as f:
            f.write(bmp4(w, h, pixel, PALETTE))
    write('qdheartrate28901.bmp', W, H, background)
    for k in range(8):
        write('qdheartrate%d.bmp' % (28920 + k), HEART_W, HEART_H, heart(k))
    write('qdmotion28902.bmp', W, H, motion_background)
    write('qdmotion28931.bmp', SENSOR_W, SENSOR_H, sensor)
    write('qdmotion28930.bmp', OBJECT_W, OBJECT_H, moving_object)
