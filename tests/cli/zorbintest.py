"""Fixtures for the end-to-end tests: BIG archives, install scripts, packs and
game folders built in Python, and a runner for the zorbin binary."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ZORBIN = None  # set by main() from argv[1]


def make_big(entries):
    """Bytes of a BIG archive holding [(name, bytes)], packed in order."""
    header = 16 + 8 + sum(len(n.encode('latin-1')) + 9 for n, _ in entries)
    total = header + sum(len(d) for _, d in entries)
    out = bytearray(b'BIGF' + struct.pack('<I', total) + struct.pack('>II', len(entries), header))
    offset = header
    for name, data in entries:
        out += struct.pack('>II', offset, len(data)) + name.encode('latin-1') + b'\0'
        offset += len(data)
    out += b'L253\0\0\0\0'
    for _, data in entries:
        out += data
    return bytes(out)


def read_big(path):
    """[(name, bytes)] of a BIG archive on disk."""
    with open(path, 'rb') as f:
        raw = f.read()
    assert raw[:4] == b'BIGF', path
    count, _ = struct.unpack('>ii', raw[8:16])
    pos, entries = 16, []
    for _ in range(max(count, 0)):
        offset, size = struct.unpack('>ii', raw[pos:pos + 8])
        end = raw.index(b'\0', pos + 8)
        entries.append((raw[pos + 8:end].decode('latin-1'), raw[offset:offset + size]))
        pos = end + 1
    return entries


def make_script(records):
    """Install script bytes for [(fileName, target, inArchive, operation)]."""
    out = bytearray()
    for file_name, target, in_archive, operation in records:
        rec = bytearray(402)
        f = file_name.encode('latin-1')[:200]
        t = target.encode('latin-1')[:200]
        rec[0:len(f)] = f
        rec[200:200 + len(t)] = t
        rec[400] = in_archive
        rec[401] = operation
        out += rec
    return bytes(out)


def refpack_literals(data):
    """A valid RefPack stream (10 FB header) made of literal commands only."""
    out = bytearray(b'\x10\xfb' + struct.pack('>I', len(data))[1:])
    pos = 0
    while len(data) - pos >= 4:
        run = min(112, (len(data) - pos) // 4 * 4)
        out.append(0xE0 + (run - 4) // 4)
        out += data[pos:pos + run]
        pos += run
    rest = data[pos:]
    out.append(0xFC + len(rest))
    out += rest
    return bytes(out)


def make_fsh(entries):
    """A shape file of [(name, [(code, width, height, data), ...])], each
    entry's blocks chained in order."""
    directory, body = b'', b''
    first = 16 + 8 * len(entries)
    for name, blocks in entries:
        directory += name.encode('ascii').ljust(4, b'\0') + struct.pack('<I', first + len(body))
        for i, (code, width, height, data) in enumerate(blocks):
            nxt = 16 + len(data) if i + 1 < len(blocks) else 0
            body += struct.pack('<I', code | nxt << 8) + struct.pack('<6H', width, height, 0, 0, 0, 0) + data
    return b'SHPI' + struct.pack('<II', 16 + len(directory) + len(body), len(entries)) + b'G264' + directory + body


def make_png(width, height, rgba):
    """An 8-bit RGBA PNG of the pixels `rgba` (rows top to bottom), unfiltered."""
    raw = b''.join(b'\0' + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def write(path, data):
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('latin-1'))


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def snapshot(folder):
    """{relative path: bytes} of every file under folder, but the game's lock
    file: every run takes the lock (making zorbin-history/lock when missing)
    and leaves its process id in it, and nothing else reads it."""
    result = {}
    for root, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(root, name)
            if name == 'lock' and os.path.basename(root) == 'zorbin-history':
                continue
            result[os.path.relpath(full, folder)] = read(full)
    return result


def run(args, cwd=None, env=None):
    """Runs zorbin; returns CompletedProcess with text stdout/stderr."""
    full_env = dict(os.environ)
    full_env.pop('WINEPREFIX', None)
    if env:
        full_env.update(env)
    return subprocess.run([ZORBIN] + list(args), cwd=cwd, env=full_env, capture_output=True,
                          text=True, encoding='latin-1', stdin=subprocess.DEVNULL, timeout=120)


# The fault plan (ZORBIN_FAULT) and the fake free space (ZORBIN_TEST_FREE_BYTES)
# exist only in builds with the test hooks; ctest says which build it runs
# (ZORBIN_BUILT_WITH_TEST_HOOKS=0 or 1; unset, as scripts/test runs the Wine
# tests, counts as a build with them).
needs_test_hooks = unittest.skipIf(os.environ.get('ZORBIN_BUILT_WITH_TEST_HOOKS') == '0',
                                   'needs a build with -DZORBIN_TEST_HOOKS=ON')


class TempCase(unittest.TestCase):
    """A test case with a fresh scratch folder in self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zorbin-test-')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


def main():
    global ZORBIN
    ZORBIN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


# --- game folders, packs and Wine prefixes -------------------------------------------

# What a complete install prints: the message box, then one summary line.
COMPLETE = re.compile(r'\[ok\]\nSetup complete\n[^\n]* written\n\Z')


def completed(stdout):
    """The message and summary of a complete install, for comparisons."""
    if isinstance(stdout, bytes):
        stdout = stdout.decode('latin-1')
    return 'complete' if COMPLETE.match(stdout) else stdout


def make_pack(path, records, entries, script_name='install.exec'):
    """Writes a pack: the script of [(fileName, target, inArchive, operation)] first,
    then [(name, bytes)]."""
    write(path, make_big([(script_name, make_script(records))] + list(entries)))


def make_game(folder, archives, data_dir='data'):
    """A game folder: {archive file name: [(name, bytes)]} in folder/<data_dir>/.
    Returns the data folder's path."""
    data = os.path.join(folder, data_dir)
    os.makedirs(data, exist_ok=True)
    for name, entries in archives.items():
        write(os.path.join(data, name), make_big(entries))
    return data


def read_fat(path):
    """(entry count, [(position, size, archive number, compressed)]) of a fifa.fat."""
    raw = read(path)
    assert raw[:4] == b'BFAT', path
    count, = struct.unpack('<I', raw[1604:1608])
    rows = []
    for i in range(count):
        pos = 1608 + 20 * i
        position, size = struct.unpack('<II', raw[pos + 8:pos + 16])
        rows.append((position, size, raw[pos + 16], raw[pos + 17]))
    return count, rows


def reg_escape(text):
    """A string as system.reg writes it between quotes."""
    return text.replace('\\', '\\\\').replace('"', '\\"')


def make_wine_prefix(prefix, drive_c, values, win64=False):
    """A fake Wine prefix: dosdevices/c: links to drive_c, and system.reg holds the
    game's key with `values` ({name: raw text after '='}), under Wow6432Node for a
    64-bit prefix. values=None leaves the key out."""
    os.makedirs(os.path.join(prefix, 'dosdevices'), exist_ok=True)
    os.makedirs(drive_c, exist_ok=True)
    os.symlink(drive_c, os.path.join(prefix, 'dosdevices', 'c:'))
    lines = ['WINE REGISTRY Version 2', ';; All keys relative to \\\\Machine', '',
             '#arch=win64' if win64 else '#arch=win32', '',
             '[Software\\\\Microsoft\\\\Windows] 1700000000', '#time=1da0000000000000',
             '"ProgramFilesDir"="C:\\\\Program Files"', '']
    if values is not None:
        key = 'Software\\\\Wow6432Node\\\\EA SPORTS\\\\FIFA 2005' if win64 \
            else 'Software\\\\EA SPORTS\\\\FIFA 2005'
        lines += ['[%s] 1700000000' % key, '#time=1da0000000000000']
        lines += ['"%s"=%s' % (name, raw) for name, raw in values.items()]
        lines.append('')
    write(os.path.join(prefix, 'system.reg'), '\n'.join(lines) + '\n')
