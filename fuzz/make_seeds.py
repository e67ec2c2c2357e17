#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.

Each seed is a small valid input that reaches one behaviour, so the fuzzer
starts from working archives, streams, scripts and packs instead of having to
discover the formats. Run it again after changing the input layout of a target;
the files are committed."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'cli'))
from zorbintest import make_big, make_fsh, make_png, make_script, refpack_literals  # noqa: E402


def refpack_with_copy():
    """'abcabcabcabc' as four literals and one short copy, then a stop."""
    out = bytearray(b'\x10\xfb' + struct.pack('>I', 12)[1:])
    # short copy: 0PPCCCLL, then the low offset byte; 3 literals, copy 9 from 3 back
    out += bytes([((9 - 3) << 2) | 3, 3 - 1]) + b'abc'
    out.append(0xFC)
    return bytes(out)


SYSTEM_REG = r'''WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win32

[Software\\EA SPORTS\\FIFA 2005] 1700000000
#time=1da0b0c0d0e0f00
"Install Dir"="C:\\Program Files\\EA SPORTS\\FIFA 2005\\"
"Version"=dword:00010002
"Esc"="a\\b\"c\nd\x41\101"
"Multi"=str(7):"one\0two\0"
"HexText"=hex(2):43,00,3a,00,5c,00,\
  00,00
@="default"
'''

SYSTEM_REG_64 = r'''WINE REGISTRY Version 2
#arch=win64

[Software\\Wow6432Node\\EA SPORTS\\FIFA 2005] 1700000000
"Install Dir"="D:\\Games\\FIFA 2005"
'''


# install_run's structured input: choices index the tables in install_run.cpp.
NAME = {'kit.fsh': 0, 'KIT.FSH': 1, 'a.txt': 3, 'new.fsh': 6, '..\\evil.txt': 8}
TARGET = {'z1': 0, 'z2': 1, 'Z1': 2, 'data': 4, 'game': 5, 'kits': 6, 'missing': 7, 'up': 8}
DATA = {'empty': 0, 'text': 1, 'refpack': 2, 'huge': 3, 'long': 4}


def pack_input(entries, records, script=0):
    out = bytearray([len(entries)])
    for name, data in entries:
        out += bytes([NAME[name], DATA[data]])
    out += bytes([script, len(records)])
    for file_name, target, in_archive, operation in records:
        out += bytes([NAME[file_name], TARGET[target], in_archive, operation])
    out.append(0)
    return bytes(out)


SEEDS = {
    'open_archive': {
        'empty_archive': make_big([]),
        'one_entry': make_big([('kit.fsh', b'kit')]),
        'three_entries': make_big([('a', b''), ('data\\b.txt', b'bb'), ('c', refpack_literals(b'ccc'))]),
    },
    'refpack_decode': {
        'literals': refpack_literals(b'hello, refpack'),
        'copy': refpack_with_copy(),
        'long_header': b'\x11\xfb\x00\x00\x04\x00\x00\x00' + b'\xe0abcd\xfc',
    },
    'refpack_roundtrip': {
        'text': b'\x10\x05' + b'the kit, the kit, the kit and the shirt',
        'greedy': b'\x00\x00' + b'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabab',
    },
    'install_script_paths': {
        'records': make_script([('kit.fsh', 'data\\zdata_01.big', 1, 0),
                                ('a.txt', 'data\\kits\\', 0, 0)]),
        'unsafe': make_script([('a.txt', '..\\', 0, 0), ('b', 'C:\\x\\', 0, 0)]),
    },
    'wine_registry': {
        'win32': b'\x00' + SYSTEM_REG.encode('latin-1'),
        'win64': b'\x00' + SYSTEM_REG_64.encode('latin-1'),
        'short_buffer': b'\x08' + SYSTEM_REG.encode('latin-1'),
    },
    'install_run': {
        'add': pack_input([('new.fsh', 'text')], [('new.fsh', 'z1', 1, 0)]),
        'replace': pack_input([('kit.fsh', 'refpack')], [('KIT.FSH', 'z1', 1, 1)], script=1),
        'loose': pack_input([('a.txt', 'text')], [('a.txt', 'kits', 0, 0)]),
        'stretches': pack_input([('new.fsh', 'long'), ('kit.fsh', 'huge')],
                                [('new.fsh', 'z1', 1, 0), ('new.fsh', 'z2', 1, 0),
                                 ('kit.fsh', 'z1', 1, 1), ('new.fsh', 'Z1', 1, 2)]),
        'missing': pack_input([('a.txt', 'empty')], [('kit.fsh', 'missing', 1, 0),
                                                     ('KIT.FSH', 'z1', 1, 1)]),
        'unsafe': pack_input([('..\\evil.txt', 'text')], [('..\\evil.txt', 'game', 0, 0),
                                                          ('a.txt', 'up', 0, 0)]),
        'raw_pack': b'\xff' + make_big([('INSTALL.EXEC', make_script([('b', 'data\\', 0, 0)])),
                                        ('B', b'b')]),
    },
}


def journal_body(state='done', files=None, wrote=None):
    """A history journal without its check line (the target appends it)."""
    h = lambda n: '%d:%032x' % (n, n * 0x1234567)
    files = files if files is not None else [
        ('archive', 'pieces', h(300), 'data\\zdata_01.big'),
        ('index', 'nothing', 'absent', 'data\\zdata_01.bh'),
        ('loose', 'whole', h(5), 'data\\kits\\a%20b.txt'),
        ('table', 'nothing', 'absent', 'data\\fifa.fat')]
    wrote = wrote if wrote is not None else [(0, h(320)), (1, h(40)), (2, h(7)), (3, h(64))]
    lines = ['zorbin-history 1', 'state ' + state, 'time 2024-05-01T12:00:00Z', 'pack files%25.data',
             'pack-id ' + h(1000), 'counts 2 1 1', 'process 1a2b', 'restore ' + h(700)]
    lines += ['file %s %s %s %s' % f for f in files]
    lines += ['wrote %d %s' % w for w in wrote]
    return ('\n'.join(lines) + '\n').encode()


def layout(old_length, segments):
    """"ZRL1", old length, count, then (kind, length[, position, offset])."""
    out = bytearray(b'ZRL1' + struct.pack('<QI', old_length, len(segments)))
    for s in segments:
        out += struct.pack('<BQ', s[0], s[1])
        if s[0] == 1:
            out += struct.pack('<IQ', s[2], s[3])
    return bytes(out)


SEEDS['history_journal_parse'] = {
    'done': b'\x00' + journal_body(),
    'begun': b'\x00' + journal_body('begun', wrote=[(0, '320:%032x' % 5)]),
    'undoing_no_files': b'\x00' + journal_body('undoing', files=[], wrote=[]),
    'raw_cut_off': b'\x01' + journal_body()[:150],
}
SEEDS['history_layout_parse'] = {
    'pieces': layout(100, [(0, 40), (1, 30, 0, 0), (1, 20, 2, 5), (0, 10)]),
    'all_kept': layout(64, [(0, 64)]),
    'empty_file': layout(0, []),
}

# One small image of each code, both palette kinds, a block flagged
# compressed, and a file stored RefPack-compressed whole.
DXT_COLOURS = bytes([0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x00, 0xFF])
SEEDS['fsh_read'] = {
    'argb8888': make_fsh([('a', [(0x7D, 2, 2, bytes(range(16)))])]),
    'rgb888': make_fsh([('a', [(0x7F, 2, 1, bytes(range(6)))])]),
    'sixteen_bit': make_fsh([('a', [(0x7E, 1, 1, b'\x00\xfc')]), ('b', [(0x78, 1, 1, b'\xe0\x07')]),
                             ('c', [(0x6D, 1, 1, b'\x34\x12')])]),
    'dxt': make_fsh([('d1', [(0x60, 4, 4, DXT_COLOURS)]), ('d3', [(0x61, 5, 3, bytes(range(16, 48)))]),
                     ('d5', [(0x62, 4, 4, bytes([200, 100, 0x88, 0x0E, 0, 0, 0, 0]) + DXT_COLOURS)])]),
    'attached_palette': make_fsh([('img', [(0x7B, 2, 2, bytes([0, 1, 1, 0])), (0x70, 0, 0, b'name'),
                                           (0x2A, 2, 1, bytes(range(8)))])]),
    'file_palette': make_fsh([('img', [(0x7B, 2, 1, bytes([1, 0]))]), ('!pal', [(0x2D, 2, 1, b'\x00\xfc\xe0\x83')])]),
    'compressed_block': make_fsh([('a', [(0xFD, 2, 2, refpack_literals(bytes(range(16))))])]),
    'compressed_file': refpack_literals(make_fsh([('a', [(0x7F, 1, 1, b'abc')]),
                                                  ('!pal', [(0x24, 1, 1, b'xyz')])])),
}

# A short name block ends the file, chained from the image before it.
SHORT_END = bytearray(make_fsh([('kit', [(0x7D, 1, 1, b'abcd')])]))
SHORT_END[32 + 1] = 20
SHORT_END += b'\x70\0\0\0kit\0'
SHORT_END[4:8] = struct.pack('<I', len(SHORT_END))
SEEDS['fsh_read']['short_last_block'] = bytes(SHORT_END)


def bmp(width, height, rgb):
    """An uncompressed 24-bit BMP, rows bottom to top, each padded to 4 bytes."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b''.join(bytes(rgb[(y * width + x) * 3 + 2 - c] for x in range(width) for c in range(3)).ljust(stride, b'\0')
                    for y in reversed(range(height)))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(rows), 0, 0, 14 + len(header)) + header + rows


def tga(width, height, rgba):
    """An uncompressed 32-bit TGA, rows top to bottom (descriptor bit 5)."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    return header + bytes(rgba[i * 4 + c] for i in range(width * height) for c in (2, 1, 0, 3))


def psd(width, height, rgb):
    """A PSD holding only its composite: 3 channels, raw planes."""
    planes = b''.join(bytes(rgb[i * 3 + c] for i in range(width * height)) for c in range(3))
    return (b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, height, width, 8, 3) + struct.pack('>III', 0, 0, 0) +
            struct.pack('>H', 0) + planes)


RGB = bytes((x * 40, y * 60, 200) [c] for y in range(3) for x in range(4) for c in range(3))
RGBA = bytes(v for i in range(12) for v in (RGB[i * 3:i * 3 + 3] + bytes([i * 20])))
SEEDS['picture_read'] = {
    'png': make_png(4, 3, RGBA),
    'bmp': bmp(4, 3, RGB),
    'tga': tga(4, 3, RGBA),
    'psd': psd(4, 3, RGB),
}

# format (8888 888 1555 565 4444 8bit), width - 1, height - 1, mipmaps, then
# the pixels (for 8bit: a count of colours - 1, the colours, then an index a
# pixel).
SEEDS['fsh_create_roundtrip'] = {
    'argb8888': bytes([0, 4, 2, 1]) + bytes(range(256)),
    'rgb888': bytes([1, 6, 6, 2]) + bytes(range(255, 0, -1)),
    'sixteen_bit': bytes([2, 3, 3, 0]) + bytes(range(0, 256, 3)),
    'r5g6b5': bytes([3, 7, 1, 1]) + bytes(range(0, 256, 5)),
    'a4r4g4b4': bytes([4, 2, 9, 2]) + bytes(range(7, 256, 2)),
    'indexed': bytes([5, 9, 9, 2, 3]) + bytes(range(16)) + bytes(i % 4 for i in range(100)),
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, 'corpus', target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
