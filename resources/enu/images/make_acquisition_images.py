#!/usr/bin/env python3
# Regenerates the stand-in pictures of the acquisition dialogs (timer editor, timer sequence): the menu
# arrow 227, the gate states 403/404, the busy animation 2000-2010 and the new/delete timer buttons
# 228-231. Run by hand after changing it; the build uses the committed files.
import math
from picture_formats import bmp, ico

CLEAR = (0, 0, 0, 0)

def arrow(x, y, s):  # a small black triangle pointing down
    c = (s - 1) / 2
    top, h = s * 0.35, s * 0.3
    return (0, 0, 0, 255) if top <= y <= top + h and abs(x - c) <= (top + h - y) else CLEAR

def gate(blocked):  # a gate seen from the side: two posts, a beam that is broken when blocked
    def p(x, y, s):
        post = (x <= s // 8 or x >= s - 1 - s // 8) and s // 8 <= y <= s - 1 - s // 8
        beam = abs(y - (s - 1) / 2) <= max(1, s // 16)
        if post:
            return (60, 60, 60, 255)
        if beam and blocked and abs(x - (s - 1) / 2) <= s // 6:
            return (0, 0, 220, 255)
        if beam and not blocked:
            return (0, 170, 0, 255)
        return CLEAR
    return p

def busy(frame):  # a ring of eleven dots; the dot of this frame is dark, the others light
    def p(x, y, s):
        c = (s - 1) / 2
        for k in range(11):
            a = 2 * math.pi * k / 11
            dx, dy = c + s * 0.36 * math.sin(a), c - s * 0.36 * math.cos(a)
            if (x - dx) ** 2 + (y - dy) ** 2 <= (s * 0.09) ** 2:
                return (160, 60, 0, 255) if k == frame else (230, 210, 190, 255)
        return CLEAR
    return p

def button(kind, enabled):  # 24 x 20 bitmap buttons: a page with a plus (new) or a cross (delete)
    ink = (0, 0, 0) if enabled else (128, 128, 128)
    face = (192, 192, 192)
    def p(x, y):
        page = 6 <= x <= 17 and 3 <= y <= 16
        edge = page and (x in (6, 17) or y in (3, 16))
        if kind == 'new':
            mark = (abs(x - 11.5) <= 0.5 and 6 <= y <= 13) or (abs(y - 9.5) <= 0.5 and 8 <= x <= 15)
        else:
            mark = 8 <= x <= 15 and 6 <= y <= 13 and (abs((x - 8) - (y - 6)) <= 0.5 or abs((x - 8) + (y - 6) - 7) <= 0.5)
        if edge or mark:
            return ink
        return (255, 255, 255) if page else face
    return bmp(24, 20, p)

open('icon227.ico', 'wb').write(ico([32, 16], arrow))
open('icon403.ico', 'wb').write(ico([32, 16], gate(True)))
open('icon404.ico', 'wb').write(ico([32, 16], gate(False)))
for n in range(2000, 2011):
    open(f'icon{n}.ico', 'wb').write(ico([32, 16], busy(n - 2000)))
open('button228.bmp', 'wb').write(button('delete', True))
open('button229.bmp', 'wb').write(button('new', True))
open('button230.bmp', 'wb').write(button('delete', False))
open('button231.bmp', 'wb').write(button('new', False))
