#!/usr/bin/env python3
"""Draws the demo pack's kits as PNG pictures, as an author paints them.

The four files under demo/pack/art/ (a folder a team, each picture named
after its image: home, away, kit, crst) are this script's output, kept in the
repository so that building the demo needs no Python; run it again after
changing a design:

    demo/make_kits.py demo/pack/art

Each kit is a shirt drawn on a 128 x 128 transparent ground; the third comes
with a 32 x 32 crest. zorbin makes them into shape files: the manifest
(demo/pack/manifest.txt) turns two into an 8-bit and a DXT1 texture on the
way into the pack, and demo/make_demo.sh makes the third and its crest into
one file of two A4R4G4B4 images with `zorbin fsh create`, so that the demo's
preview shows several decoders at work.
"""
import os
import struct
import sys
import zlib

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


def png(pixels):
    """An 8-bit RGBA PNG of rows of (r, g, b, a), unfiltered."""
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_kits.py FOLDER')
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    files = {
        't101/home.png': draw(home),
        't101/away.png': draw(away),
        't002/kit.png': draw(third),
        't002/crst.png': crest(),
    }
    for name, pixels in files.items():
        os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(png(pixels))


if __name__ == '__main__':
    main()
