#!/usr/bin/env python3
# Regenerates the "icon" line of every shipped sheet in ../sheets: the sensor's own 16 x 16 black-and-white
# picture, which a sensor found on a port shows in the setup picture. A frame with a mark that tells the
# kind of sensor. Row words as stored: the two bytes of each row swapped, bit 15 of the row the left pixel.
# Run by hand after changing it; the build uses the committed sheets.
import os

# Sensor id -> mark.
MARKS = {
    117: 'bars', 235: 'bars', 243: 'bars', 221: 'bars', 3000: 'bars', 2007: 'bars',
    124: 'arrow', 171: 'arrow', 1130: 'arrow', 2004: 'arrow',
    136: 'bulb', 2005: 'bulb',
    1128: 'gate', 1129: 'gate',
    1131: 'ring', 2002: 'ring',
    148: 'dot', 207: 'dot', 2001: 'dot', 2003: 'dot', 2006: 'dot',
}

def mark(kind, u, v):
    # u, v run from 0 to 1 across the inside of the frame.
    if kind == 'bars':
        return 0.3 <= v <= 0.8 and (0.2 <= u <= 0.35 or 0.45 <= u <= 0.6 or 0.7 <= u <= 0.85) and v >= 0.8 - u * 0.5
    if kind == 'arrow':
        return (0.45 <= v <= 0.55 and 0.15 <= u <= 0.8) or (u >= 0.6 and abs(v - 0.5) <= (0.9 - u) * 0.9)
    if kind == 'bulb':
        return (u - 0.5) ** 2 + (v - 0.72) ** 2 <= 0.03 or (0.43 <= u <= 0.57 and 0.2 <= v <= 0.7)
    if kind == 'gate':
        return (0.2 <= u <= 0.35 or 0.65 <= u <= 0.8) and 0.2 <= v <= 0.85 or (0.2 <= u <= 0.8 and 0.2 <= v <= 0.32)
    if kind == 'ring':
        return 0.04 <= (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.1
    return (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.05

def row_words(kind):
    words = []
    for y in range(16):
        bits = 0
        for x in range(16):
            edge = x in (1, 14) and 1 <= y <= 14 or y in (1, 14) and 1 <= x <= 14
            inside = 2 <= x <= 13 and 2 <= y <= 13
            if edge or inside and mark(kind, (x - 1) / 13, (y - 1) / 13):
                bits |= 0x8000 >> x
        words.append(((bits & 0xFF) << 8) | (bits >> 8))
    return words

sheets = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'sheets')
for name in sorted(os.listdir(sheets)):
    path = os.path.join(sheets, name)
    lines = open(path, encoding='utf-8').read().split('\n')
    sensor = next((int(l.split()[1]) for l in lines if l.startswith('sensor ')), None)
    if sensor not in MARKS:
        continue
    lines = [l for l in lines if not l.startswith('icon ')]
    at = next(i for i, l in enumerate(lines) if l.startswith('default ')) + 1
    lines.insert(at, 'icon ' + ' '.join(f'0x{w:04X}' for w in row_words(MARKS[sensor])))
    open(path, 'w', encoding='utf-8').write('\n'.join(lines))
