#!/usr/bin/env python3
"""Writes the application icon: a football shirt, as one .ico holding the 12
images the program's icon group carries (48, 32, 24 and 16 pixels square, each
at 4, 8 and 32 bits per pixel). Written by hand rather than with an image tool
so that every image has exactly the bit depth asked for. The shirt uses only
colours of the standard 16-colour palette, so the 4- and 8-bit images lose
nothing."""

import struct
import sys

# The Windows 16-colour palette, in its usual order (R, G, B).
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, RED, YELLOW, WHITE = 0, 9, 11, 15

# The shirt's outline in unit coordinates, y downwards: collar notch, shoulders,
# sleeves, body.
SHIRT = [(0.36, 0.08), (0.14, 0.16), (0.02, 0.40), (0.18, 0.49), (0.25, 0.41), (0.25, 0.94),
         (0.75, 0.94), (0.75, 0.41), (0.82, 0.49), (0.98, 0.40), (0.86, 0.16), (0.64, 0.08),
         (0.50, 0.19)]


def inside(x, y):
    """Even-odd test of the point against SHIRT."""
    result = False
    n = len(SHIRT)
    for i in range(n):
        (x1, y1), (x2, y2) = SHIRT[i], SHIRT[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def render(size):
    """Rows top-down of palette indexes, None where transparent."""
    def at(px, py):
        return inside((px + 0.5) / size, (py + 0.5) / size)

    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            if not at(px, py):
                row.append(None)
                continue
            edge = any(not (0 <= px + dx < size and 0 <= py + dy < size and at(px + dx, py + dy))
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            u, v = (px + 0.5) / size, (py + 0.5) / size
            if edge:
                row.append(BLACK)
            elif v < 0.26 and abs(u - 0.5) < 0.2:
                row.append(YELLOW)  # collar
            elif abs(u - 0.5) < 0.09:
                row.append(WHITE)  # stripe
            else:
                row.append(RED)
        rows.append(row)
    return rows


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def pack_bits(values, bits):
    out = bytearray()
    per_byte = 8 // bits
    for i in range(0, len(values), per_byte):
        byte = 0
        for j, value in enumerate(values[i:i + per_byte]):
            byte |= value << (8 - bits * (j + 1))
        out.append(byte)
    return bytes(out)


def image(size, bpp):
    rows = render(size)
    palette = b""
    if bpp in (4, 8):
        colours = list(VGA16)
        if bpp == 8:
            colours += [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
            colours += [(0, 0, 0)] * (256 - len(colours))
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        if bpp == 32:
            line = b"".join(struct.pack("<BBBB", 0, 0, 0, 0) if c is None else
                            struct.pack("<BBBB", VGA16[c][2], VGA16[c][1], VGA16[c][0], 255) for c in row)
        else:
            line = pack_bits([0 if c is None else c for c in row], bpp)
        xor += padded(line)
        mask += padded(pack_bits([1 if c is None else 0 for c in row], 1))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, len(xor) + len(mask), 0, 0,
                         (1 << bpp) if bpp <= 8 else 0, 0)
    return header + palette + bytes(xor) + bytes(mask)


def main(path):
    entries = [(size, bpp) for bpp in (32, 8, 4) for size in (48, 32, 24, 16)]
    images = [image(size, bpp) for size, bpp in entries]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, bpp), data in zip(entries, images):
        colours = (1 << bpp) if bpp < 8 else 0
        out += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
