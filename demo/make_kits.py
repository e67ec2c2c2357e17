#!/usr/bin/env python3
"""Draws the demo pack's kit textures and writes them as shape files (.fsh).

The three files under demo/pack/kits/ are this script's output, kept in the
repository so that building the demo needs no Python; run it again after
changing a design:

    demo/make_kits.py demo/pack/kits

Each kit is a shirt drawn on a 128 x 128 transparent ground, stored in a
different image format so that the demo's preview shows several decoders at
work: 8-bit indexed with a palette attached, DXT1, and A4R4G4B4 (that file
also holds a second image, a small crest in A8R8G8B8).
"""
import os
import struct
import sys

SIZE = 128


def shirt_mask(x, y):
    """True inside the shirt: body, sleeves slanting down from the shoulders,
    and a V cut for the collar."""
    body = 36 <= x < 92 and 18 <= y < 118
    reach = abs(x - 64) - 28  # how far out from the body, 0 at its sides
    sleeves = 0 <= reach < 24 and 18 + reach // 2 <= y < 48 + reach // 2
    collar = abs(x - 64) < 12 and y < 30 - abs(x - 64)
    return (body or sleeves) and not collar


def draw(pattern):
    """RGBA rows of a shirt whose colour at (x, y) is pattern(x, y)."""
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.append(pattern(x, y) + (255,) if shirt_mask(x, y) else (0, 0, 0, 0))
        pixels.append(row)
    return pixels


def home(x, y):  # red and white stripes, white sleeves
    if not (36 <= x < 92):
        return (240, 240, 240)
    return (200, 30, 40) if (x - 36) // 8 % 2 == 0 else (240, 240, 240)


def away(x, y):  # navy with a yellow hoop across the chest
    return (250, 200, 30) if 56 <= y < 70 else (20, 30, 90)


def third(x, y):  # green with a white sash from shoulder to hip
    return (245, 245, 245) if abs((x - 36) - (y - 20) * 0.55) < 7 else (20, 130, 60)


def crest():
    """A 32 x 32 round badge with a star-like cross, partly transparent."""
    out = []
    for y in range(32):
        row = []
        for x in range(32):
            d = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
            if d > 15:
                row.append((0, 0, 0, 0))
            elif d > 13:
                row.append((250, 200, 30, 255))
            elif abs(x - 15.5) < 2 or abs(y - 15.5) < 2:
                row.append((245, 245, 245, 255))
            else:
                row.append((20, 130, 60, 200))
        out.append(row)
    return out


def block(code, width, height, data, next_block=0, mipmaps=0):
    header = struct.pack('<B3sHHHHHH', code, next_block.to_bytes(3, 'little'), width, height, 0, 0, 0,
                         mipmaps << 12)
    return header + data


def shape_file(entries):
    """entries: (name, [block bytes, ...]) with the image first."""
    directory = b''
    body = b''
    offset = 16 + 8 * len(entries)
    for name, blocks in entries:
        directory += name.encode('ascii').ljust(4, b'\0') + struct.pack('<I', offset + len(body))
        for i, b in enumerate(blocks):
            if i + 1 < len(blocks):  # chain to the next block of the entry
                b = b[:1] + len(b).to_bytes(3, 'little') + b[4:]
            body += b
    size = 16 + len(directory) + len(body)
    return b'SHPI' + struct.pack('<II', size, len(entries)) + b'G264' + directory + body


def indexed(pixels):
    palette = []
    data = bytearray()
    for row in pixels:
        for p in row:
            if p not in palette:
                palette.append(p)
            data.append(palette.index(p))
    assert len(palette) <= 256
    pal = b''.join(bytes((b, g, r, a)) for r, g, b, a in palette)
    return bytes(data), pal, len(palette)


def rgb565(p):
    r, g, b = p[:3]
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def dxt1(pixels):
    """A plain DXT1 encoder: per block the two most distant colours, each
    pixel the nearest of the four (three and transparent where a block has
    transparent pixels)."""
    out = bytearray()
    for by in range(0, SIZE, 4):
        for bx in range(0, SIZE, 4):
            cells = [pixels[by + j][bx + i] for j in range(4) for i in range(4)]
            opaque = [c for c in cells if c[3] >= 128] or [(0, 0, 0, 255)]
            keys = sorted({rgb565(c) for c in opaque})
            lo, hi = keys[0], keys[-1]
            transparent = any(c[3] < 128 for c in cells)

            def expand(v):
                r, g, b = v >> 11, (v >> 5) & 63, v & 31
                return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))

            if transparent:
                c0, c1 = lo, hi  # c0 <= c1: three colours and transparent
                a, b = expand(c0), expand(c1)
                table = [a, b, tuple((x + y) // 2 for x, y in zip(a, b))]
            else:
                c0, c1 = hi, lo
                if c0 == c1:
                    c1 = c0 - 1 if c0 > 0 else 0
                a, b = expand(c0), expand(c1)
                table = [a, b, tuple((2 * x + y) // 3 for x, y in zip(a, b)),
                         tuple((x + 2 * y) // 3 for x, y in zip(a, b))]
            bits = 0
            for i, c in enumerate(cells):
                if transparent and c[3] < 128:
                    index = 3
                else:
                    index = min(range(len(table)), key=lambda k: sum((table[k][n] - c[n]) ** 2 for n in range(3)))
                bits |= index << (2 * i)
            out += struct.pack('<HHI', c0, c1, bits)
    return bytes(out)


def argb4444(pixels):
    out = bytearray()
    for row in pixels:
        for r, g, b, a in row:
            out += struct.pack('<H', (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))
    return bytes(out)


def argb8888(pixels):
    return b''.join(bytes((b, g, r, a)) for row in pixels for r, g, b, a in row)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_kits.py FOLDER')
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    data, pal, colours = indexed(draw(home))
    files = {
        't101_home.fsh': shape_file([('home', [block(0x7B, SIZE, SIZE, data), block(0x2A, colours, 1, pal)])]),
        't101_away.fsh': shape_file([('away', [block(0x60, SIZE, SIZE, dxt1(draw(away)))])]),
        't002_home.fsh': shape_file([('kit', [block(0x6D, SIZE, SIZE, argb4444(draw(third)))]),
                                     ('crst', [block(0x7D, 32, 32, argb8888(crest()))])]),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()
