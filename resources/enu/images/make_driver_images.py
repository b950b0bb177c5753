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
