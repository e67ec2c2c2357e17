#!/usr/bin/env python3
"""Writes src/text/code_page_tables.cpp: for each single-byte ANSI code page
of Windows, the character MultiByteToWideChar gives for each of its 256 bytes
(with MB_ERR_INVALID_CHARS: none for a byte the code page leaves unassigned,
which Windows' tables map to the private use area).

The source is Wine's own code page files (/usr/share/wine/nls/c_NNNN.nls, Debian
package wine), which hold the tables Windows ships. Where Python's codecs have no
character for a byte (cp1252's 0x81, 0x8D, 0x8F, 0x90 and 0x9D, for instance),
Windows gives the C1 control of the same number (U+0081 ...): both programs
must, so that a name Windows reads is a name on the host disk too. The
differences from Python's codecs are printed as a cross-check.

  scripts/code_page_tables.py            rewrite the source file
  scripts/code_page_tables.py --check    exit 1 when it differs from what Wine's files give

Layout of a .nls code page file (little-endian 16-bit words): a header of
13 words (header size, code page, largest character size in bytes, default
character, Unicode default character, two transliteration defaults, 12 bytes of
lead-byte ranges), then one word (the offset of the wide-character table),
then the 256 words of the byte-to-character table.
"""
import codecs
import os
import struct
import sys

NLS_DIR = '/usr/share/wine/nls'
# Every ANSI code page a Windows system can have that is one byte a character.
CODE_PAGES = (874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258)
HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, '..', 'src', 'text', 'code_page_tables.cpp')


def read_table(code_page):
    path = os.path.join(NLS_DIR, 'c_%d.nls' % code_page)
    with open(path, 'rb') as f:
        data = f.read()
    header_words, number, max_char_size = struct.unpack_from('<3H', data, 0)
    if header_words != 13 or number != code_page or max_char_size != 1:
        sys.exit('%s: not the single-byte code page %d' % (path, code_page))
    table = struct.unpack_from('<256H', data, 2 * header_words + 2)
    if any(table[b] != b for b in range(0x80)):
        sys.exit('%s: the code page does not keep ASCII' % path)
    if len(set(table)) != 256:
        # Then the reverse direction would need the file's own choice.
        sys.exit('%s: two bytes give the same character' % path)
    # A byte the code page leaves unassigned maps to the private use area,
    # which MultiByteToWideChar with MB_ERR_INVALID_CHARS refuses: 0 here.
    return tuple(0 if 0xE000 <= c <= 0xF8FF else c for c in table)


def python_differences(code_page, table):
    out = []
    for b in range(0x80, 0x100):
        try:
            theirs = ord(bytes([b]).decode('cp%d' % code_page))
        except (UnicodeDecodeError, LookupError):
            theirs = None
        ours = table[b] or None
        if theirs != ours:
            out.append('0x%02X: %s (Python: %s)' % (b, 'none' if ours is None else 'U+%04X' % ours,
                                                    'none' if theirs is None else 'U+%04X' % theirs))
    return out


def source(tables):
    lines = [
        '// Written by scripts/code_page_tables.py from Wine\'s code page files (the',
        '// tables Windows ships); do not edit. For each byte from 0x80 up, the',
        '// character MultiByteToWideChar gives for it, 0 for none.',
        '#include "text/code_page_tables.h"',
        '',
        'namespace zorbin {',
        '',
        'const SingleByteCodePage kSingleByteCodePages[] = {',
    ]
    for code_page, table in tables:
        lines.append('    {%d,' % code_page)
        lines.append('     {')
        high = table[0x80:]
        for row in range(0, 128, 8):
            lines.append('         ' + ' '.join('0x%04X,' % c for c in high[row:row + 8]))
        lines.append('     }},')
    lines += [
        '};',
        '',
        'const size_t kSingleByteCodePageCount = sizeof kSingleByteCodePages / sizeof kSingleByteCodePages[0];',
        '',
        '}  // namespace zorbin',
        '',
    ]
    return '\n'.join(lines)


def main():
    check = sys.argv[1:] == ['--check']
    tables = [(cp, read_table(cp)) for cp in CODE_PAGES]
    text = source(tables)
    if check:
        with open(OUTPUT) as f:
            if f.read() != text:
                sys.exit('%s differs from the tables of %s' % (OUTPUT, NLS_DIR))
        print('code page tables agree with %s (%s)' % (NLS_DIR, ' '.join(map(str, CODE_PAGES))))
        return
    for cp, table in tables:
        differences = python_differences(cp, table)
        if differences:
            print('cp%d differs from Python\'s codec: %s' % (cp, '; '.join(differences)))
    with open(OUTPUT, 'w') as f:
        f.write(text)
    print('wrote %s' % os.path.relpath(OUTPUT))


if __name__ == '__main__':
    main()
