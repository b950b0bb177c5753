#!/usr/bin/env python3
# Regenerates the stand-in pictures of the English language modules (plain shapes in flat colours).
# Run by hand after changing it; the build uses the committed files.
from picture_formats import bmp, ico

def disc(colour):  # BGRA
    def p(x, y, s):
        c = (s - 1) / 2
        return colour if (x - c) ** 2 + (y - c) ** 2 <= (s / 2 - 1) ** 2 else (0, 0, 0, 0)
    return p

def frame(w, h, colour):
    return bmp(w, h, lambda x, y: (0, 0, 0) if x in (0, w - 1) or y in (0, h - 1) else colour)

# The message pictures 213-218 are drawn by make_message_images.py.
# Sensor kinds 300-305: small (16) and large (32) pairs.
for n in range(300, 306):
    s = 16 if n % 2 == 0 else 32
    open(f'sensor{n}.bmp', 'wb').write(frame(s, s, [(60, 60, 200), (60, 160, 60), (200, 120, 40)][(n - 300) // 2]))
# Icons: displays 195/204, program 1000, connection pictures 374/375/3002.
for n, c in [(195, (200, 80, 0, 255)), (204, (0, 140, 0, 255)), (1000, (160, 40, 40, 255)),
             (374, (0, 160, 220, 255)), (375, (40, 40, 200, 255)), (3002, (120, 0, 160, 255))]:
    open(f'icon{n}.ico', 'wb').write(ico([32, 16], disc(c)))
# The sound card: microphone icon 405, not-ready mark 371 (a red cross on clear), setup picture 29012.
def microphone(x, y, s):
    c = (s - 1) / 2
    head = (x - c) ** 2 + (y - s * 0.35) ** 2 <= (s * 0.22) ** 2
    stem = abs(x - c) <= s / 16 and s * 0.55 <= y <= s * 0.9
    return (60, 60, 60, 255) if head or stem else (0, 0, 0, 0)
def cross(x, y, s):
    return (0, 0, 220, 255) if abs(x - y) <= s // 16 or abs(x + y - (s - 1)) <= s // 16 else (0, 0, 0, 0)
open('icon405.ico', 'wb').write(ico([32, 16], microphone))
open('icon371.ico', 'wb').write(ico([32, 16], cross))
open('picture29012.bmp', 'wb').write(frame(64, 48, (200, 200, 200)))
# Timer kinds 1001-1013 (1000 above serves the first): a clock face whose hand turns with the kind.
import math
def clock(kind):
    a = 2 * math.pi * kind / 14
    def p(x, y, s):
        c = (s - 1) / 2
        r2 = (x - c) ** 2 + (y - c) ** 2
        if r2 > (s / 2 - 1) ** 2:
            return (0, 0, 0, 0)
        if r2 >= (s / 2 - 1 - max(1, s // 16)) ** 2:
            return (40, 40, 40, 255)
        t = (x - c) * math.sin(a) - (y - c) * math.cos(a)  # along the hand
        d = abs((x - c) * math.cos(a) + (y - c) * math.sin(a))  # across it
        return (0, 0, 200, 255) if 0 <= t <= s * 0.4 and d <= max(1, s / 20) else (255, 255, 255, 255)
    return p
for k in range(1001, 1014):
    open(f'icon{k}.ico', 'wb').write(ico([32, 16], clock(k - 1000)))
# Instruments: the balance 3000, the spectrophotometer 3001.
for n, c in [(3000, (0, 120, 200, 255)), (3001, (200, 0, 120, 255))]:
    open(f'icon{n}.ico', 'wb').write(ico([32, 16], disc(c)))
