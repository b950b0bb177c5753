# The picture file formats the stand-in pictures are written in: 24-bit and 16-colour bitmaps, 32-bit icons and
# black-and-white pointers (rows bottom-up as in every DIB). Shared by the make_*.py scripts here.
import struct

def bmp(w, h, pixel):
    row = (w * 3 + 3) // 4 * 4
    data = b''
    for y in range(h - 1, -1, -1):  # bottom-up rows
        r = b''.join(bytes(pixel(x, y)) for x in range(w))
        data += r + b'\0' * (row - len(r))
    return (struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54) +
            struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0) + data)

def bmp4(w, h, pixel, palette):
    # A 16-colour bitmap: pixel(x, y) gives an index into palette (16 (r, g, b) entries).
    row = (w * 4 + 31) // 32 * 4
    data = b''
    for y in range(h - 1, -1, -1):
        idx = [pixel(x, y) for x in range(w)] + [0]
        r = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, w, 2))
        data += r + b'\0' * (row - len(r))
    pal = b''.join(struct.pack('<BBBB', c[2], c[1], c[0], 0) for c in palette)
    return (struct.pack('<2sIHHI', b'BM', 54 + len(pal) + len(data), 0, 0, 54 + len(pal)) +
            struct.pack('<IiiHHIIiiII', 40, w, h, 1, 4, 0, len(data), 2835, 2835, 16, 16) + pal + data)

def rounded(l, t, r, b, rad, x, y):
    # Whether (x, y) lies in the rectangle (l, t)-(r, b) with corners rounded by rad.
    if not (l <= x < r and t <= y < b):
        return False
    cx = min(max(x, l + rad), r - 1 - rad)
    cy = min(max(y, t + rad), b - 1 - rad)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad

def ico(sizes, pixel):
    images = []
    for s in sizes:
        xor = b''.join(struct.pack('<BBBB', *pixel(x, y, s)) for y in range(s - 1, -1, -1) for x in range(s))
        andm = b'\0' * (((s + 31) // 32 * 4) * s)
        images.append(struct.pack('<IiiHHIIiiII', 40, s, s * 2, 1, 32, 0, len(xor) + len(andm), 0, 0, 0, 0) + xor + andm)
    out = struct.pack('<HHH', 0, 1, len(images))
    off = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(img), off)
        off += len(img)
    return out + b''.join(images)

def cur(path, hot, ink, S=32):
    # ink(x, y) -> None (transparent), 0 (black) or 1 (white).
    xor = b''
    rows = []
    for y in range(S - 1, -1, -1):
        bits = 0
        for x in range(S):
            v = ink(x, y)
            if v is None:
                xor += b'\0\0\0\0'
                bits |= 1 << (S - 1 - x)
            else:
                c = 255 if v else 0
                xor += bytes((c, c, c, 255))
        rows.append(struct.pack('>I', bits))
    andm = b''.join(rows)
    img = struct.pack('<IiiHHIIiiII', 40, S, S * 2, 1, 32, 0, len(xor) + len(andm), 0, 0, 0, 0) + xor + andm
    open(path, 'wb').write(struct.pack('<HHH', 0, 2, 1) +
                           struct.pack('<BBBBHHII', S, S, 0, 0, hot[0], hot[1], len(img), 22) + img)
