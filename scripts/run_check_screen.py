#!/usr/bin/env python3
"""What the run command's check reads back from the screen and from the files a program saved.

  run_check_screen.py pixels WINDOW LEFT TOP RIGHT BOTTOM R,G,B
      The pixels of colour R,G,B in the rectangle (window coordinates, right and bottom excluded) of the
      window's picture as the display holds it (xwd): their count, the lowest and the highest row and column
      ("count top bottom left right"; "0" when there is none). WINDOW "root": the whole screen as one picture
      (xwd -root), every window where it lies.
  run_check_screen.py region WINDOW LEFT TOP RIGHT BOTTOM
      A digest of what the rectangle of the window's picture shows (a menu that opened there changes it).
  run_check_screen.py picture WINDOW FILE.png
      The window's picture as a PNG file, for a person to look at when the check fails.
  run_check_screen.py runs FILE.qd MEASUREMENT
      The values of every run of that measurement in a full-screen program's data file, one run a line.
  run_check_screen.py readout WINDOW X Y TOOL LANGUAGE PROGRAM PICTURE LEFT TOP RIGHT BOTTOM UNITS DECIMALS MIN MAX
                      FIRST LAST
      The value a full-screen program's digits readout shows: the window's picture at the readout's rectangle
      (LEFT TOP RIGHT BOTTOM in the program's area, whose top-left corner is X Y in the window's picture)
      matched against the readout drawn for each whole value from FIRST to LAST by TOOL (readout_pictures, given
      the arguments from LANGUAGE on). Prints the value; fails, naming the nearest drawing, when none matches.
"""
import hashlib
import struct
import subprocess
import sys
import zlib


def capture(window):
    """The window's picture: width, height and rows of (r, g, b) bytes."""
    which = ["-root"] if window == "root" else ["-id", window]
    data = subprocess.run(["xwd", "-silent"] + which, capture_output=True, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header, pixmap_format, width, height = fields[0], fields[2], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    # A window's picture has 32 bits a pixel; the whole screen's, put together by xwd, 24.
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit("the window's picture is not a 24- or 32-bit true-colour one")
    n = bits_per_pixel // 8
    start = header + colours * 12
    rows = []
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + n * width]
        out = bytearray(3 * width)
        if byte_order == 0:
            out[0::3], out[1::3], out[2::3] = row[2::n], row[1::n], row[0::n]
        else:
            out[0::3], out[1::3], out[2::3] = row[n - 3::n], row[n - 2::n], row[n - 1::n]
        rows.append(bytes(out))
    return width, height, rows


def pixels(window, left, top, right, bottom, colour):
    width, height, rows = capture(window)
    wanted = bytes(int(c) for c in colour.split(","))
    found = []
    for y in range(max(top, 0), min(bottom, height)):
        row = rows[y]
        for x in range(max(left, 0), min(right, width)):
            if row[3 * x:3 * x + 3] == wanted:
                found.append((x, y))
    if not found:
        print(0)
        return
    xs = [p[0] for p in found]
    ys = [p[1] for p in found]
    print(len(found), min(ys), max(ys), min(xs), max(xs))


def region(window, left, top, right, bottom):
    """A digest of what a rectangle of the window shows: it changes when the picture there does."""
    width, height, rows = capture(window)
    digest = hashlib.sha1()
    for y in range(max(top, 0), min(bottom, height)):
        digest.update(rows[y][3 * max(left, 0):3 * min(right, width)])
    print(digest.hexdigest())


def picture(window, path):
    width, height, rows = capture(window)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def fields(record):
    """The fields of one tagged record (u32 length, u8 kind, then u32 size, u16 type, u16 tag, data)."""
    length = struct.unpack_from("<I", record)[0]
    at, end = 5, min(length, len(record))
    while at + 8 <= end:
        size, kind, tag = struct.unpack_from("<IHH", record, at)
        yield tag, kind, record[at + 8:at + 8 + size]
        at += 8 + size


def nested(data):
    return data[2:] if data[:2] == b"\xff\xfe" else b""


def runs(path, measurement):
    data = open(path, "rb").read()
    if data[:2] != b"\xff\xfe":
        raise SystemExit(path + " is not a full-screen data file")
    for tag, _, sensor in fields(data[2:]):
        if tag != 1000:
            continue
        for tag, _, record in fields(nested(sensor)):
            if tag != 2000:
                continue
            m = list(fields(nested(record)))
            ids = [struct.unpack_from("<I", d)[0] for t, _, d in m if t == 2001]
            if ids != [measurement]:
                continue
            for t, _, run in m:
                if t != 3000:
                    continue
                values = [d for t2, _, d in fields(nested(run)) if t2 == 3004]
                doubles = struct.unpack("<%dd" % (len(values[0]) // 8), values[0]) if values else ()
                print(" ".join("%g" % v for v in doubles))


# A drawing matches the screen when at most this many of its colour values differ from the screen's, each
# compared in steps of 8 (the display's own rounding): a changed digit differs in hundreds.
READOUT_TOLERANCE = 24
READOUT_STEPS = bytes.maketrans(bytes(range(256)), bytes(v >> 3 for v in range(256)))


def differing(a, b):
    """How many of the bytes of a and b (of one length) differ."""
    return len(a) - (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a), "little").count(0)


def readout(window, x, y, tool):
    left, top, right, bottom = (int(a) for a in tool[4:8])
    first, last = int(tool[12]), int(tool[13])
    width, height = right - left, bottom - top
    size = 3 * width * height
    _, _, rows = capture(window)
    shown = b"".join(rows[y + top + r][3 * (x + left):3 * (x + right)] for r in range(min(height, len(rows) - y - top)))
    if len(shown) != size:
        raise SystemExit("the readout's rectangle lies outside the window's picture")
    drawing = subprocess.run(tool, capture_output=True)
    if drawing.returncode != 0:
        raise SystemExit("%s ended with status %d: %s" % (tool[0], drawing.returncode, drawing.stderr.decode().strip()))
    drawn = drawing.stdout
    if len(drawn) != size * (last - first + 1):
        raise SystemExit("the readout's drawings are not %d pictures of %d x %d" % (last - first + 1, width, height))
    shown = shown.translate(READOUT_STEPS)
    best = None
    for i in range(last - first + 1):
        differ = differing(drawn[i * size:(i + 1) * size].translate(READOUT_STEPS), shown)
        if best is None or differ < best[1]:
            best = (first + i, differ)
    if best[1] > READOUT_TOLERANCE:
        raise SystemExit("no value from %d to %d matches the readout; the nearest, %d, differs in %d of %d colour "
                         "values" % (first, last, best[0], best[1], size))
    print(best[0])


def main(argv):
    if len(argv) == 7 and argv[0] == "pixels":
        pixels(argv[1], *(int(a) for a in argv[2:6]), argv[6])
    elif len(argv) == 6 and argv[0] == "region":
        region(argv[1], *(int(a) for a in argv[2:6]))
    elif len(argv) == 3 and argv[0] == "picture":
        picture(argv[1], argv[2])
    elif len(argv) == 18 and argv[0] == "readout":
        readout(argv[1], int(argv[2]), int(argv[3]), argv[4:])
    elif len(argv) == 3 and argv[0] == "runs":
        runs(argv[1], int(argv[2]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
