#!/usr/bin/env python3
# Regenerates the stand-in pictures of the interface drivers' language modules (flat shapes).
# Run by hand after changing it; the build uses the committed files.
from picture_formats import bmp

# The Ardix box, 218 x 107: a grey case with its three analog connectors (A, B, C).
ARDIX_CONNECTORS = [(59, 34, 88, 68), (96, 34, 125, 68), (132, 34, 161, 68)]
def ardix(x, y):
    if x in (0, 217) or y in (0, 106):
        return (0, 0, 0)
    for l, t, r, b in ARDIX_CONNECTORS:
        if l <= x < r and t <= y < b:
            return (40, 40, 40)
    return (190, 190, 190)
open('ardix29003.bmp', 'wb').write(bmp(218, 107, ardix))
# Connector highlights, 29 x 34: 204-206 the other connectors, 207-209 the candidate.
for n in range(204, 210):
    colour = (0, 0, 220) if n >= 207 else (200, 120, 40)
    open(f'ardix{n}.bmp', 'wb').write(bmp(29, 34, lambda x, y, c=colour: (0, 0, 0) if x in (0, 28) or y in (0, 33) else c))

# The Corvix box, 315 x 140: a grey case with four digital plugs, three analog connectors and the output.
CORVIX_DIGITAL = [(46, 83, 71, 112), (71, 83, 96, 112), (96, 83, 121, 112), (120, 83, 145, 112)]
CORVIX_ANALOG = [(169, 75, 197, 108), (198, 75, 226, 108), (226, 75, 254, 108)]
CORVIX_OUTPUT = (266, 75, 315, 107)
def corvix(x, y):
    if x in (0, 314) or y in (0, 139):
        return (0, 0, 0)
    for l, t, r, b in CORVIX_DIGITAL + CORVIX_ANALOG + [CORVIX_OUTPUT]:
        if l <= x < r and t <= y < b:
            return (40, 40, 40)
    return (170, 180, 190)
open('corvix29001.bmp', 'wb').write(bmp(315, 140, corvix))
# Highlights, each the size of its connector: the candidate blue, the others orange, the output green.
def framed(w, h, colour):
    return bmp(w, h, lambda x, y: (0, 0, 0) if x in (0, w - 1) or y in (0, h - 1) else colour)
for i in range(4):
    open(f'corvix{203 + i}.bmp', 'wb').write(framed(25, 29, (0, 0, 220)))
    open(f'corvix{220 + i}.bmp', 'wb').write(framed(25, 29, (200, 120, 40)))
for i in range(3):
    open(f'corvix{240 + i}.bmp', 'wb').write(framed(28, 33, (0, 0, 220)))
    open(f'corvix{260 + i}.bmp', 'wb').write(framed(28, 33, (200, 120, 40)))
open('corvix280.bmp', 'wb').write(framed(49, 32, (0, 160, 60)))
