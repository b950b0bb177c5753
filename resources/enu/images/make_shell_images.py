#!/usr/bin/env python3
# Regenerates the stand-in pictures of the shell's own controls and windows: tool-bar glyphs on the
# light grey that buttons treat as transparent, the splash and second picture, the drop-down arrows,
# the header grip, the program icon and the header-drag pointer. Run by hand after changing it; the
# build uses the committed files.
import math

from picture_formats import bmp, cur, ico

GREY = (192, 192, 192)  # BGR: the transparent colour of tool-bar bitmaps

def glyph(shape, colour):
    # 16 x 16 on the transparent grey, with a dark outline around the shape.
    def p(x, y):
        if shape(x, y):
            return colour
        if any(shape(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
            return (40, 40, 40)
        return GREY
    return bmp(16, 16, p)

def square(x, y): return 4 <= x <= 11 and 4 <= y <= 11
def triangle(x, y): return 4 <= x <= 11 and abs(y - 7.5) <= (x - 3) / 2
def disc(x, y): return (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 16
def bars(x, y): return 3 <= y <= 12 and (x in (4, 5, 10, 11))
def plus(x, y): return (6 <= x <= 9 and 3 <= y <= 12) or (6 <= y <= 9 and 3 <= x <= 12)
def ring(x, y): return 9 <= (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 30
def question(x, y):
    return ((5 <= x <= 10 and y == 3) or (x == 11 and 4 <= y <= 6) or (x == 4 and y == 4) or
            (8 <= x <= 10 and y == 7) or (x == 8 and 8 <= y <= 9) or (x == 8 and y == 12))

# Main tool-bar glyphs 169-174, 236, 325, 326; 315 is the disabled look of 171; the experiment window's
# header glyphs 165 (displays) and 168 (data).
glyphs = {169: (triangle, (0, 160, 0)), 170: (square, (0, 0, 200)), 171: (disc, (200, 80, 0)),
          172: (bars, (0, 120, 200)), 173: (plus, (160, 0, 160)), 174: (ring, (0, 140, 140)),
          236: (square, (0, 160, 220)), 325: (triangle, (200, 0, 0)), 326: (disc, (0, 100, 0)),
          315: (disc, (128, 128, 128)), 165: (bars, (120, 60, 0)), 166: (question, (200, 0, 0)),
          168: (plus, (0, 120, 60))}
for n, (shape, colour) in glyphs.items():
    open(f'toolbar{n}.bmp', 'wb').write(glyph(shape, colour))

# Splash and about picture 240 (a blue field with a rising curve) and the picture behind Ctrl+D.
def splash(x, y):
    w, h = 360, 200
    fy = h - 40 - int((h - 80) * (1 - math.exp(-x / 90)))
    if abs(y - fy) <= 1 and 20 <= x <= w - 20:
        return (0, 220, 255)
    if y == h - 40 and 20 <= x <= w - 20 or x == 20 and 30 <= y <= h - 40:
        return (255, 255, 255)
    v = 90 + y * 80 // h
    return (v + 60, v // 2, 20)
open('picture240.bmp', 'wb').write(bmp(360, 200, splash))
def second(x, y):
    d = ((x - 120) ** 2 + (y - 90) ** 2) ** 0.5
    return (40, 160, 40) if int(d) // 12 % 2 == 0 else (220, 240, 220)
open('picture30036.bmp', 'wb').write(bmp(240, 180, second))

# Drop-down arrows: 164 enabled (black), 235 disabled (grey); the arrow sits in the top-left corner.
def arrow(colour):
    def p(x, y, s):
        return colour if y <= 2 and y <= x <= 4 - y else (0, 0, 0, 0)
    return p
open('icon164.ico', 'wb').write(ico([16], arrow((0, 0, 0, 255))))
open('icon235.ico', 'wb').write(ico([16], arrow((128, 128, 128, 255))))
# Header grip 338: two columns of raised dots.
def grip(x, y, s):
    if x in (4, 9) and y % 3 == 1 and 1 <= y <= 14: return (255, 255, 255, 255)
    if x in (5, 10) and y % 3 == 2 and 2 <= y <= 15: return (128, 128, 128, 255)
    return (0, 0, 0, 0)
open('icon338.ico', 'wb').write(ico([16], grip))
# Program icon 128: a curve on a blue disc.
def program(x, y, s):
    c = (s - 1) / 2
    if (x - c) ** 2 + (y - c) ** 2 > (s / 2 - 1) ** 2: return (0, 0, 0, 0)
    fy = s * 0.75 - s * 0.5 * (1 - math.exp(-x / (s / 4)))
    return (0, 220, 255, 255) if abs(y - fy) <= s / 16 else (160, 60, 20, 255)
open('icon128.ico', 'wb').write(ico([32, 16], program))
# Header-drag pointer 163: an up-down arrow with a bar.
def updown(x, y):
    if x == 15 and 3 <= y <= 27: return 0
    if abs(x - 15) <= min(y - 3, 27 - y) <= 3: return 0
    if y == 15 and 9 <= x <= 21: return 0
    return None
cur('cursor163.cur', (15, 15), updown)

# Start-up choices 329-336 (normal, highlighted): 96 x 72 pictures of the four ways to begin on a white
# card, a folder, a plug, a table and a formula sign; the highlighted one has a blue field and frame.
def choice(motif, lit):
    W, H = 96, 72
    def p(x, y):
        if lit and (x < 3 or y < 3 or x >= W - 3 or y >= H - 3): return (200, 120, 0)
        if motif(x - W // 2, y - H // 2): return (40, 40, 40) if not lit else (120, 40, 0)
        return (255, 240, 220) if lit else (255, 255, 255)
    return bmp(W, H, p)
def folder(x, y): return -24 <= x <= 24 and -12 <= y <= 16 and (abs(x) >= 22 or y in (-12, -11, 15, 16) or (y < -10 and x < -6))
def plug(x, y): return (-6 <= x <= 6 and -4 <= y <= 14) or (x in (-4, -3, 3, 4) and -14 <= y <= -4) or (-1 <= x <= 1 and 14 <= y <= 22)
def table(x, y): return -24 <= x <= 24 and -16 <= y <= 16 and (x % 12 == 0 or y % 8 == 0)
def formula(x, y): return (abs(x + 10) <= 8 and abs(y) <= 1) or (abs(x + 10) <= 1 and abs(y) <= 8) or (abs(x - 12) <= 8 and abs(y + 4) <= 1) or (abs(x - 12) <= 8 and abs(y - 4) <= 1)
for n, motif in zip((329, 331, 333, 335), (folder, plug, table, formula)):
    open(f'picture{n}.bmp', 'wb').write(choice(motif, False))
    open(f'picture{n + 1}.bmp', 'wb').write(choice(motif, True))
