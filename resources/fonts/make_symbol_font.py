#!/usr/bin/env python3
"""Builds VeltrixSymbol.ttf, the symbol font of data-set markers and run symbols.

"@" is the sample marker (a small round dot); "A" to "N" are the run symbols, one shape each; a blank is
an empty symbol. The figures "0" to "9" with "-", "+", "e", ".", "," and ":" are seven-segment figures, the
readouts' digit font, with "<", the mark of a number too wide for its cell. Every shape is centred on the baseline, which lies in the middle of the cell (ascent =
descent), so text drawn with its baseline on a data point centres the shape on it, and text drawn from a
cell's top shows the whole shape. The output is byte-for-byte the same on every run.

    make_symbol_font.py <output.ttf>
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = "VeltrixSymbol"
UNITS = 1000
HALF_CELL = UNITS // 2
# 2026-01-01, so that the file does not change with the build time.
TIMESTAMP = 3849984000

MARKER_ADVANCE, MARKER_RADIUS = 500, 165
RUN_ADVANCE, RUN_RADIUS = 750, 300
STROKE = 110


# Shapes sit half a pixel right of and below their nominal centre at the screen size (16 pixels to the
# em): the centre then falls on a pixel's middle, not on a pixel edge, and small shapes come out symmetric.
NUDGE = UNITS // 32


def pt(x, y):
    return (int(round(x + NUDGE)), int(round(y - NUDGE)))


def polygon(pen, points, clockwise=True):
    # TrueType fills to the right of the path: outer contours run clockwise, holes counter-clockwise.
    pts = [pt(x, y) for x, y in points]
    if (_signed_area(pts) > 0) == clockwise:
        pts.reverse()
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def _signed_area(pts):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1])) / 2


def circle(pen, cx, r, clockwise=True):
    # Eight quadratic arcs; the off-curve points lie on the radius r / cos(22.5 degrees).
    step = math.pi / 4
    sign = -1 if clockwise else 1
    far = r / math.cos(step / 2)
    pen.moveTo(pt(cx + r, 0))
    for k in range(8):
        mid = sign * (k + 0.5) * step
        end = sign * (k + 1) * step
        pen.qCurveTo(pt(cx + far * math.cos(mid), far * math.sin(mid)), pt(cx + r * math.cos(end), r * math.sin(end)))
    pen.closePath()


def regular(cx, r, n, start_deg, dy=0.0):
    return [(cx + r * math.cos(math.radians(start_deg + 360 * k / n)),
             dy + r * math.sin(math.radians(start_deg + 360 * k / n))) for k in range(n)]


def box_shift(r, n, start_deg):
    """How far to move a regular polygon so that its box, not its centre, lies on the baseline."""
    ys = [r * math.sin(math.radians(start_deg + 360 * k / n)) for k in range(n)]
    return -(max(ys) + min(ys)) / 2


def ring(pen, cx, r, n, start_deg):
    """An open regular polygon: the outline of stroke width STROKE inside the circumradius r."""
    inner = r - STROKE / math.cos(math.pi / n)
    dy = box_shift(r, n, start_deg)
    polygon(pen, regular(cx, r, n, start_deg, dy), True)
    polygon(pen, regular(cx, inner, n, start_deg, dy), False)


def solid(pen, cx, r, n, start_deg):
    polygon(pen, regular(cx, r, n, start_deg, box_shift(r, n, start_deg)))


def bar(pen, cx, length, angle_deg):
    a = math.radians(angle_deg)
    dx, dy = math.cos(a), math.sin(a)
    nx, ny = -dy * STROKE / 2, dx * STROKE / 2
    h = length / 2
    polygon(pen, [(cx - dx * h + nx, -dy * h + ny), (cx + dx * h + nx, dy * h + ny), (cx + dx * h - nx, dy * h - ny),
                  (cx - dx * h - nx, -dy * h - ny)])


def star(pen, cx, r):
    points = []
    for k in range(10):
        radius = r if k % 2 == 0 else r * 0.42
        a = math.radians(90 + 36 * k)
        points.append((cx + radius * math.cos(a), radius * math.sin(a)))
    dy = -(max(y for _, y in points) + min(y for _, y in points)) / 2
    polygon(pen, [(x, y + dy) for x, y in points])


# The triangles and the square are drawn a little larger than the circle so that they look as large.
C = RUN_ADVANCE / 2
R = RUN_RADIUS
SHAPES = {
    "A": lambda p: circle(p, C, R * 0.92),                      # filled circle
    "B": lambda p: solid(p, C, R * 1.15, 4, 45),                 # filled square
    "C": lambda p: solid(p, C, R * 1.2, 3, 90),                  # filled triangle, point up
    "D": lambda p: solid(p, C, R * 1.1, 4, 0),                   # filled diamond
    "E": lambda p: solid(p, C, R * 1.2, 3, 270),                 # filled triangle, point down
    "F": lambda p: (circle(p, C, R * 0.92), circle(p, C, R * 0.92 - STROKE, False)),  # open circle
    "G": lambda p: ring(p, C, R * 1.15, 4, 45),                  # open square
    "H": lambda p: ring(p, C, R * 1.25, 3, 90),                  # open triangle, point up
    "I": lambda p: ring(p, C, R * 1.15, 4, 0),                   # open diamond
    "J": lambda p: ring(p, C, R * 1.25, 3, 270),                 # open triangle, point down
    "K": lambda p: (bar(p, C, 2.2 * R, 45), bar(p, C, 2.2 * R, 135)),  # diagonal cross
    "L": lambda p: (bar(p, C, 2 * R, 0), bar(p, C, 2 * R, 90)),  # upright cross (plus)
    "M": lambda p: (bar(p, C, 2 * R, 0), bar(p, C, 2 * R, 90), bar(p, C, 2 * R, 45), bar(p, C, 2 * R, 135)),  # asterisk
    "N": lambda p: star(p, C, R * 1.2),                          # five-pointed star
}


# Seven-segment figures, centred on the baseline like the shapes: segments a (top) to g (middle).
DIGIT_ADVANCE, POINT_ADVANCE = 700, 300
DL, DR, DTOP, DT, GAP = 130, 570, 380, 90, 12


def rect(pen, x0, y0, x1, y1):
    polygon(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


SEGMENTS = {
    "a": (DL + GAP, DTOP - DT, DR - GAP, DTOP),
    "b": (DR - DT, GAP, DR, DTOP - GAP),
    "c": (DR - DT, -DTOP + GAP, DR, -GAP),
    "d": (DL + GAP, -DTOP, DR - GAP, -DTOP + DT),
    "e": (DL, -DTOP + GAP, DL + DT, -GAP),
    "f": (DL, GAP, DL + DT, DTOP - GAP),
    "g": (DL + GAP, -DT / 2, DR - GAP, DT / 2),
}
FIGURES = {"0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc", "5": "afgcd", "6": "afgedc",
           "7": "abc", "8": "abcdefg", "9": "abcdfg", "-": "g", "e": "adefg"}


def figure(segments):
    return lambda p: [rect(p, *SEGMENTS[k]) for k in segments]


def plus(pen):
    # One cross of the segments' stroke, its four arms alike: arms cut off from the bar read as a division sign.
    mid, arm, t = (DL + DR) / 2, (DR - DL) / 2 - GAP, DT / 2
    polygon(pen, [(mid - t, arm), (mid + t, arm), (mid + t, t), (mid + arm, t), (mid + arm, -t), (mid + t, -t),
                  (mid + t, -arm), (mid - t, -arm), (mid - t, -t), (mid - arm, -t), (mid - arm, t), (mid - t, t)])


def dot(pen, y):
    rect(pen, 100, y, 100 + DT, y + DT)


def comma(pen):
    dot(pen, -DTOP)
    polygon(pen, [(100 + DT, -DTOP), (100 + DT / 2, -DTOP - 120), (100, -DTOP - 120), (100 + DT / 2, -DTOP)])


def less(pen):
    # A chevron of the segments' stroke, pointing left across the figure's cell.
    h, t = DTOP - 60, DT * 1.4
    inner = DR - (h - t) * (DR - DL) / h
    polygon(pen, [(DR, h), (DL, 0), (DR, -h), (DR, -h + t), (inner, 0), (DR, h - t)])


def notdef(pen):
    # An open box for characters the font does not have.
    w = RUN_ADVANCE
    polygon(pen, [(w * 0.2, -R), (w * 0.2, R), (w * 0.8, R), (w * 0.8, -R)], True)
    polygon(pen, [(w * 0.2 + 60, -R + 60), (w * 0.2 + 60, R - 60), (w * 0.8 - 60, R - 60), (w * 0.8 - 60, -R + 60)],
            False)


def build(path):
    figure_names = {c: "figure" + ("minus" if c == "-" else c) for c in FIGURES}
    marks = {"+": "figureplus", ".": "figurepoint", ",": "figurecomma", ":": "figurecolon", "<": "figureless"}
    names = ([".notdef", "space", "marker"] + ["run" + c for c in SHAPES] + list(figure_names.values()) +
             list(marks.values()))
    cmap = {ord(" "): "space", ord("@"): "marker"}
    cmap.update({ord(c): "run" + c for c in SHAPES})
    cmap.update({ord(c): n for c, n in figure_names.items()})
    cmap.update({ord(c): n for c, n in marks.items()})
    glyphs, advances = {}, {}

    def make(name, advance, draw):
        pen = TTGlyphPen(None)
        if draw:
            draw(pen)
        glyphs[name] = pen.glyph()
        advances[name] = advance

    make(".notdef", RUN_ADVANCE, notdef)
    make("space", RUN_ADVANCE, None)
    make("marker", MARKER_ADVANCE, lambda p: circle(p, MARKER_ADVANCE / 2, MARKER_RADIUS))
    for c, draw in SHAPES.items():
        make("run" + c, RUN_ADVANCE, draw)
    for c, segments in FIGURES.items():
        make(figure_names[c], DIGIT_ADVANCE, figure(segments))
    make("figureplus", DIGIT_ADVANCE, plus)
    make("figurepoint", POINT_ADVANCE, lambda p: dot(p, -DTOP))
    make("figurecomma", POINT_ADVANCE, comma)
    make("figurecolon", POINT_ADVANCE, lambda p: (dot(p, -200), dot(p, 110)))
    make("figureless", DIGIT_ADVANCE, less)

    fb = FontBuilder(UNITS, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (advances[n], getattr(glyf[n], "xMin", 0)) for n in names})
    fb.setupHorizontalHeader(ascent=HALF_CELL, descent=-HALF_CELL, lineGap=0)
    fb.setupNameTable({
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": FAMILY + " 1.0",
        "fullName": FAMILY,
        "psName": FAMILY,
        "version": "Version 1.0",
        "copyright": "Veltrix project, GPL-3.0-or-later",
    })
    fb.setupOS2(sTypoAscender=HALF_CELL, sTypoDescender=-HALF_CELL, sTypoLineGap=0, usWinAscent=HALF_CELL,
                usWinDescent=HALF_CELL, achVendID="VLTX", fsType=0)
    fb.setupPost()
    head = fb.font["head"]
    head.created = head.modified = TIMESTAMP
    fb.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_symbol_font.py <output.ttf>")
    build(sys.argv[1])
