#!/usr/bin/env python3
"""Installs into games with an archive of 1.9 GiB, the most the BIG format's
offsets allow short of 2 GiB, with both programs: the Windows engine under Wine
(install_probe.exe) and the Linux `zorbin install`, each into its own copy of
the same game. Both must end in "Setup complete" with byte-identical game
folders. Two games: one where the pack adds to the large archive, one where the
pack leaves it alone (the file table rebuild still reads it). The large archive
is sparse on disk; the rewritten one is real data. Peak memory of both programs
is printed and held to 64 MiB plus the pack.

    large_archives.py ZORBIN INSTALL_PROBE_EXE WORK_DIR
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys

LARGE = int(1.9 * (1 << 30))
LIMIT = 64 << 20


def big_header(entries):
    """Directory bytes and data offsets for [(name, size)], data packed in order."""
    header = 16 + 8 + sum(len(n) + 9 for n, _ in entries)
    total = header + sum(s for _, s in entries)
    out = bytearray(b'BIGF' + struct.pack('<I', total) + struct.pack('>II', len(entries), header))
    offsets, offset = [], header
    for name, size in entries:
        out += struct.pack('>II', offset, size) + name.encode() + b'\0'
        offsets.append(offset)
        offset += size
    out += b'L253\0\0\0\0'
    return bytes(out), offsets, total


def write_big(path, entries):
    """[(name, bytes or int)]: an int is that many zero bytes, left as a hole."""
    head, offsets, total = big_header([(n, d if isinstance(d, int) else len(d)) for n, d in entries])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(head)
        for (_, data), offset in zip(entries, offsets):
            if not isinstance(data, int):
                f.seek(offset)
                f.write(data)
        f.truncate(total)


def refpack(data):
    """A RefPack stream of literals (10 FB header), as the game's tools write."""
    out = bytearray(b'\x10\xfb' + len(data).to_bytes(3, 'big'))
    pos = 0
    while len(data) - pos >= 4:
        n = min(112, (len(data) - pos) // 4 * 4)
        out.append(0xE0 + n // 4 - 1)
        out += data[pos:pos + n]
        pos += n
    out.append(0xFC + (len(data) - pos))
    out += data[pos:]
    return bytes(out)


def script(records):
    out = bytearray()
    for name, target, in_archive, op in records:
        rec = bytearray(402)
        rec[0:len(name)] = name.encode()
        rec[200:200 + len(target)] = target.encode()
        rec[400], rec[401] = in_archive, op
        out += rec
    return bytes(out)


def make_game(folder, large_name, small):
    """data/<large_name> of 1.9 GiB (entries before and after a hole), plus
    data/zdata_02.big when `small`."""
    filler = LARGE - 4096
    write_big(os.path.join(folder, 'data', large_name), [
        ('kits\\first.fsh', refpack(b'first kit ' * 40)),
        ('huge.bin', filler),
        ('kits\\last.fsh', refpack(b'last kit ' * 30)),
        ('readme.txt', b'the last entry, near 1.9 GiB'),
    ])
    if small:
        write_big(os.path.join(folder, 'data', 'zdata_02.big'), [('a.txt', b'small archive')])


def make_pack(folder, records, files):
    entries = [('install.exec', script(records))] + files
    write_big(os.path.join(folder, 'files.data'), entries)


def digest(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        while chunk := f.read(8 << 20):
            h.update(chunk)
    return h.hexdigest()


def tree(folder):
    """Every file's digest. A history journal names the time and the process
    of its install, and the game's lock file the process that held it last, so
    only their presence is compared; the restore data beside it must be the
    same."""
    out = {}
    for base, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(base, n)
            relative = os.path.relpath(p, folder)
            if n.endswith('.journal'):
                out[relative] = 'journal'
            elif relative == os.path.join('zorbin-history', 'lock'):
                out[relative] = 'lock'
            else:
                out[relative] = digest(p)
    return out


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def main():
    zorbin, probe, work = (os.path.abspath(a) for a in sys.argv[1:4])
    env = dict(os.environ, WINEARCH='win32', WINEDEBUG='-all', DISPLAY='',
               WINEDLLOVERRIDES='mscoree,mshtml=')
    failures = []
    scenarios = [
        ('adds to the 1.9 GiB archive', 'zdata_01.big', False,
         [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0), ('readme.txt', 'data\\zdata_01.big', 1, 1),
          ('loose.txt', '', 0, 0)]),
        ('leaves the 1.9 GiB archive alone', 'zdata_01.big', True,
         [('kits\\new.fsh', 'data\\zdata_02.big', 1, 0), ('loose.txt', '', 0, 0)]),
    ]
    pack_files = [('kits\\new.fsh', refpack(b'a new kit ' * 50)), ('readme.txt', b'replaced readme'),
                  ('loose.txt', b'a loose file')]
    for title, large, small, records in scenarios:
        shutil.rmtree(work, ignore_errors=True)
        pack = os.path.join(work, 'pack')
        make_pack(pack, records, pack_files)
        pack_bytes = os.path.getsize(os.path.join(pack, 'files.data'))
        results = {}
        for side in ('linux', 'windows'):
            game = os.path.join(work, 'game-' + side)
            make_game(game, large, small)
            if side == 'linux':
                timing = os.path.join(work, 'time.txt')
                run = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', timing, zorbin, 'install',
                                      '--game', game], cwd=pack, capture_output=True, text=True)
                ok = run.returncode == 0 and 'Setup complete' in run.stdout
                peak = int(open(timing).read().split()[-1]) * 1024
            else:
                run = subprocess.run(['wine', probe, wine_path(game) + '\\',
                                      wine_path(os.path.join(pack, 'files.data'))],
                                     cwd=pack, capture_output=True, text=True, env=env)
                ok = run.returncode == 0 and 'message [ok] Setup complete' in run.stdout
                peak = next((int(l.split()[1]) for l in run.stdout.splitlines()
                             if l.startswith('peak_working_set_bytes')), -1)
            print(f'{title}: {side}: {"Setup complete" if ok else "FAILED"}, '
                  f'peak memory {peak / (1 << 20):.1f} MiB (limit {(LIMIT + pack_bytes) / (1 << 20):.1f})')
            if not ok:
                failures.append(f'{title}: {side}: {run.stdout.strip()} {run.stderr.strip()}')
            if peak < 0 or peak > LIMIT + pack_bytes:
                failures.append(f'{title}: {side}: peak memory {peak} bytes')
            results[side] = tree(game)
            # Only one rewritten 1.9 GiB archive on disk at a time.
            shutil.rmtree(game)
        if results['linux'] != results['windows']:
            diff = sorted(k for k in set(results['linux']) | set(results['windows'])
                          if results['linux'].get(k) != results['windows'].get(k))
            failures.append(f'{title}: the game folders differ: {", ".join(diff)}')
        else:
            print(f'{title}: both game folders identical ({len(results["linux"])} files)')
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print('FAIL: ' + f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
