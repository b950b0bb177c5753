#!/usr/bin/env python3
"""Writes the largest picture of a program's icon (.ico, 32-bit or PNG entries) as a PNG for the menu entries."""
import struct
import sys
import zlib


def largest_entry(data):
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1 or count == 0:
        raise ValueError("not an icon file")
    entries = []
    for k in range(count):
        w, h, _, _, _, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * k)
        entries.append(((w or 256) * (h or 256), bpp, data[offset:offset + size]))
    return max(entries, key=lambda e: (e[0], e[1]))[2]


def dib_rows(image):
    header, width, height2, _, bpp = struct.unpack_from("<IiiHH", image, 0)
    if bpp != 32:
        raise ValueError("only 32-bit icon pictures are converted (found %d bits)" % bpp)
    height = abs(height2) // 2
    stride = width * 4
    pixels = image[header:header + stride * height]
    rows = []
    for y in range(height):
        src = pixels[(height - 1 - y) * stride:(height - y) * stride]  # bottom-up
        row = bytearray()
        for x in range(width):
            b, g, r, a = src[4 * x:4 * x + 4]
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    return width, height, rows


def png(width, height, rows):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(source, target):
    with open(source, "rb") as f:
        image = largest_entry(f.read())
    out = image if image.startswith(b"\x89PNG") else png(*dib_rows(image))
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
