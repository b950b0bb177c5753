#!/usr/bin/env python3
# Regenerates the Table display's own tool-bar pictures (16 x 16, our own simple drawings): 211 linked
# rows (two columns joined by a bar), 215 editing (a cell with a caret), 214/219 inserting a row and
# 213/220 deleting rows (each with its greyed picture). Run by hand after changing it; the build uses
# the committed files. Its other buttons share the Digits display's and the XY graph's pictures.
from picture_formats import bmp

S = 16
GREY, INK, BLUE, RED, DIM = (192, 192, 192), (0, 0, 0), (200, 80, 0), (0, 0, 200), (128, 128, 128)

def picture(shapes):
    def pixel(x, y):
        for test, colour in shapes:
            if test(x, y):
                return colour
        return GREY
    return bmp(S, S, pixel)

def filled(l, t, r, b):
    return lambda x, y: l <= x <= r and t <= y <= b
def frame(l, t, r, b):
    return lambda x, y: (l <= x <= r and y in (t, b)) or (t <= y <= b and x in (l, r))
def rows(l, r, colour):
    return [(filled(l, y, r, y), colour) for y in (3, 6, 9, 12)]

def insert_row(ink, mark):
    return [(filled(2, 7, 13, 8), mark), (filled(7, 5, 8, 10), mark)] + rows(2, 13, ink)
def delete_rows(ink, mark):
    cross = lambda x, y: 3 <= x <= 12 and (abs(x - y - 0) <= 0 or abs(x + y - 15) <= 0)
    return [(cross, mark)] + rows(2, 13, ink)

pictures = {
    211: [(filled(2, 2, 5, 13), INK), (filled(10, 2, 13, 13), INK), (filled(5, 7, 10, 8), BLUE)],
    215: [(filled(8, 4, 8, 11), RED), (frame(2, 3, 13, 12), INK)],
    214: insert_row(INK, BLUE),
    219: insert_row(DIM, DIM),
    213: delete_rows(INK, RED),
    220: delete_rows(DIM, DIM),
}
for number, shapes in pictures.items():
    open(f'table{number}.bmp', 'wb').write(picture(shapes))
