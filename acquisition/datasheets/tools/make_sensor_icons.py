#!/usr/bin/env python3
# Writes the icon module's script and icons (../icons) from the shipped sheets: for every sheet with an
# "icon" line, icon <sensor id> holds that picture at 16 x 16 and, centred, at 32 x 32 (as the datasheet
# picture is drawn in a large box), black ink on a clear ground. The plug-and-play lists load a sensor's
# icon by its id from the module in the datasheet folder. Run by hand after changing a sheet's picture;
# the build uses the committed files.
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'resources', 'enu', 'images'))
from picture_formats import ico

sheets = os.path.join(here, '..', 'sheets')
out = os.path.join(here, '..', 'icons')

def ink_rows(words):
    # Row words as stored: the two bytes swapped, bit 15 of the row the left pixel.
    return [((w & 0xFF) << 8) | (w >> 8) for w in words]

pictures = {}
for name in sorted(os.listdir(sheets)):
    lines = open(os.path.join(sheets, name), encoding='utf-8').read().split('\n')
    sensor = next((int(l.split()[1]) for l in lines if l.startswith('sensor ')), None)
    icon = next((l.split()[1:] for l in lines if l.startswith('icon ')), None)
    if sensor is None or not icon:
        continue
    pictures[sensor] = (name, ink_rows([int(w, 16) for w in icon]))

for old in os.listdir(out):
    if old.endswith('.ico'):
        os.remove(os.path.join(out, old))
script = ['// The sensors\' icons of the datasheet folder, by sensor id (written by',
          '// acquisition/datasheets/tools/make_sensor_icons.py).', '']
for sensor, (name, rows) in sorted(pictures.items()):
    def pixel(x, y, s, rows=rows):
        off = (s - 16) // 2
        x, y = x - off, y - off
        if 0 <= x < 16 and 0 <= y < 16 and rows[y] & (0x8000 >> x):
            return (0, 0, 0, 255)
        return (255, 255, 255, 0)
    file = f'sensor{sensor}.ico'
    open(os.path.join(out, file), 'wb').write(ico([16, 32], pixel))
    script.append(f'ICON {sensor} "{file}"  // {os.path.splitext(name)[0]}')
open(os.path.join(out, 'SensorIcons.zrc'), 'w', encoding='utf-8').write('\n'.join(script) + '\n')
