#!/usr/bin/env python3
# Regenerates the curve-fit window's stand-in equation pictures: 248-262 show the shape of models 1-15 as a
# curve in a frame, 273 the empty frame shown while no fit exists. Run by hand; the build uses the files.
import math
from picture_formats import bmp

W, H = 160, 48
SHAPES = {
    248: lambda x: x,                                   # A*x
    249: lambda x: 0.6 * x + 0.2,                       # m*x + b
    250: lambda x: 4 * (x - 0.5) ** 2,                  # quadratic
    251: lambda x: 0.5 + 0.4 * math.sin(7 * x) * x,     # polynomial
    252: lambda x: x ** 2.5,                            # A*x^B + C
    253: lambda x: 0.08 / (x + 0.08),                   # A/x + B
    254: lambda x: 0.01 / (x + 0.1) ** 2,               # A/x^2 + B
    255: lambda x: 0.05 / (x + 0.05) ** 1.5,            # A/x^B + C
    256: lambda x: math.exp(-4 * x),                    # A*e^(-Cx) + B
    257: lambda x: 0.2 * math.log(1 + 30 * x),          # A*ln(Bx)
    258: lambda x: (10 ** (2 * x) - 1) / 99,            # A*10^(Bx)
    259: lambda x: 0.45 * math.log10(1 + 99 * x),       # A*log10(Bx)
    260: lambda x: 1 - math.exp(-5 * x),                # A*(1 - e^(-Cx)) + B
    261: lambda x: 0.5 + 0.45 * math.sin(4 * math.pi * x),  # sine
    262: lambda x: 0.5 + 0.25 * math.sin(4 * math.pi * x) + 0.2 * math.sin(12 * math.pi * x),  # sine series
}

def picture(f):
    ys = [f(i / (W - 1)) for i in range(W)]
    lo, hi = min(ys), max(ys)
    rows = [round((H - 6) * (1 - (y - lo) / ((hi - lo) or 1))) + 3 for y in ys]
    def p(x, y):
        if x in (0, W - 1) or y in (0, H - 1):
            return (0, 0, 0)
        near = any(abs(rows[c] - y) <= 1 for c in (x - 1, x, x + 1) if 0 <= c < W)
        return (160, 40, 0) if near else (255, 255, 255)
    return bmp(W, H, p)

for n, f in SHAPES.items():
    open(f'fit{n}.bmp', 'wb').write(picture(f))
open('fit273.bmp', 'wb').write(bmp(W, H, lambda x, y: (0, 0, 0) if x in (0, W - 1) or y in (0, H - 1) else (255, 255, 255)))
