"""End-to-end tests of the pack authors' BIG archive tools: zorbin big ..."""
import json
import os
import struct

import zorbintest as zt
from zorbintest import make_big, read, read_big, refpack_literals, run, snapshot, write


def read_bh(path):
    """[(offset, size)] of a .bh header index, after checking its header."""
    raw = read(path)
    assert raw[:4] == b'BINF', path
    length, = struct.unpack('<I', raw[4:8])
    count, length2 = struct.unpack('>II', raw[8:16])
    assert length == length2 == len(raw) == 16 + 8 * count, path
    return [struct.unpack('>II', raw[16 + 8 * i:24 + 8 * i]) for i in range(count)]


def offsets_of(path):
    """[(offset, size)] from a BIG archive's directory."""
    raw = read(path)
    count, = struct.unpack('>i', raw[8:12])
    pos, result = 16, []
    for _ in range(count):
        result.append(struct.unpack('>II', raw[pos:pos + 8]))
        pos = raw.index(b'\0', pos + 8) + 1
    return result


class BigRoundTrip(zt.TempCase):
    FILES = {
        'a.txt': b'lower a',
        'B.txt': b'upper B',
        'kits/k.fsh': b'SHPI' + bytes(range(256)),
        'kits/sub/empty.dat': b'',
        'Z/x.bin': b'\xff\xfe',
    }

    def make_folder(self):
        for rel, data in self.FILES.items():
            write(self.path('src', rel), data)

    def test_create_list_extract_round_trip(self):
        self.make_folder()
        big = self.path('pack.big')
        r = run(['big', 'create', '--bh', big, self.path('src')])
        self.assertEqual(r.returncode, 0, r.stderr)
        entries = read_big(big)
        # Byte-wise order of the backslash names: capitals before lower case.
        self.assertEqual([n for n, _ in entries],
                         ['B.txt', 'Z\\x.bin', 'a.txt', 'kits\\k.fsh', 'kits\\sub\\empty.dat'])
        for name, data in entries:
            self.assertEqual(data, self.FILES[name.replace('\\', '/')])
        self.assertEqual(read_bh(self.path('pack.bh')), offsets_of(big))

        r = run(['big', 'list', big])
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertIn('kits\\k.fsh', lines[4])
        self.assertEqual(lines[-1], '5 entries, %d bytes stored, 0 RefPack-compressed'
                         % sum(len(d) for d in self.FILES.values()))

        r = run(['big', 'list', '--json', big])
        self.assertEqual(r.returncode, 0, r.stderr)
        listing = json.loads(r.stdout)
        self.assertEqual(listing['entryCount'], 5)
        self.assertEqual([(e['offset'], e['size']) for e in listing['entries']], offsets_of(big))
        self.assertEqual(listing['entries'][3]['name'], 'kits\\k.fsh')

        r = run(['big', 'extract', big, '-C', self.path('back')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(snapshot(self.path('back')), self.FILES)

    def test_create_is_stable_and_leaves_its_own_output_out(self):
        self.make_folder()
        inside = self.path('src', 'pack.big')
        for _ in range(2):  # the second run finds the first one's pack.big and pack.bh in DIR
            r = run(['big', 'create', inside, self.path('src')])
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(read_big(inside)), 5)
        r = run(['big', 'create', self.path('again.big'), self.path('src')])
        self.assertEqual(r.returncode, 0, r.stderr)
        names = [n for n, _ in read_big(self.path('again.big'))]
        self.assertEqual(names, ['B.txt', 'Z\\x.bin', 'a.txt', 'kits\\k.fsh', 'kits\\sub\\empty.dat',
                                 'pack.big'])

    def test_create_of_an_empty_folder_writes_the_empty_archive(self):
        os.makedirs(self.path('empty'))
        r = run(['big', 'create', self.path('e.big'), self.path('empty'), '--bh'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path('e.big')), b'BIGF\x18\0\0\0\0\0\0\0\0\0\0\x18L253\0\0\0\0')
        self.assertEqual(read(self.path('e.bh')), b'BINF\x10\0\0\0\0\0\0\0\0\0\0\x10')

    def test_create_refuses_names_installs_would_refuse(self):
        for rel in ['aux.txt', 'kits/trail.', 'back\\slash.txt']:
            with self.subTest(rel=rel):
                folder = self.path('bad-' + str(len(rel)))
                write(os.path.join(folder, 'ok.txt'), b'ok')
                write(os.path.join(folder, rel), b'x')
                r = run(['big', 'create', self.path('bad.big'), folder])
                self.assertEqual(r.returncode, 1)
                self.assertIn(rel.split('/')[-1], r.stderr)
                self.assertFalse(os.path.exists(self.path('bad.big')))

    def test_extract_chosen_names_ignoring_case(self):
        write(self.path('p.big'), make_big([('data\\One.txt', b'1'), ('two.txt', b'2'),
                                            ('three.txt', b'3')]))
        r = run(['big', 'extract', self.path('p.big'), 'DATA\\one.TXT', 'three.txt', '-C', self.path('out')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(snapshot(self.path('out')), {'data/One.txt': b'1', 'three.txt': b'3'})

        r = run(['big', 'extract', self.path('p.big'), '-C', self.path('none'), 'two.txt', 'four.txt'])
        self.assertEqual(r.returncode, 1)
        self.assertIn('"four.txt"', r.stderr)
        self.assertFalse(os.path.exists(self.path('none')))

    def test_extract_writes_the_first_of_names_that_differ_in_case_only(self):
        write(self.path('p.big'), make_big([('Kits\\a.fsh', b'first'), ('kits\\A.FSH', b'second')]))
        r = run(['big', 'extract', self.path('p.big'), '-C', self.path('out')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(snapshot(self.path('out')), {'Kits/a.fsh': b'first'})
        self.assertIn('entry 1 "kits\\A.FSH" skipped', r.stderr)

    def test_extract_decompress(self):
        plain = b'kit texture ' * 40
        write(self.path('p.big'), make_big([('k.fsh', refpack_literals(plain)), ('raw.txt', b'raw')]))
        r = run(['big', 'list', self.path('p.big')])
        self.assertIn('yes', r.stdout.splitlines()[1])
        self.assertIn(str(len(plain)), r.stdout.splitlines()[1])
        self.assertEqual(r.stdout.splitlines()[-1],
                         '2 entries, %d bytes stored, 1 RefPack-compressed'
                         % (len(refpack_literals(plain)) + 3))

        r = run(['big', 'extract', self.path('p.big'), '-C', self.path('stored')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path('stored', 'k.fsh')), refpack_literals(plain))
        r = run(['big', 'extract', '--decompress', self.path('p.big'), '-C', self.path('plain')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(snapshot(self.path('plain')), {'k.fsh': plain, 'raw.txt': b'raw'})

    def test_extract_decompress_stops_at_damaged_refpack(self):
        damaged = b'\x10\xfb\x00\x01\x00' + b'\xfc'  # declares 256 bytes, stops at once
        write(self.path('p.big'), make_big([('bad.fsh', damaged)]))
        r = run(['big', 'extract', '--decompress', self.path('p.big'), '-C', self.path('out')])
        self.assertEqual(r.returncode, 1)
        self.assertIn('"bad.fsh"', r.stderr)
        self.assertIn('declares 256', r.stderr)
        self.assertFalse(os.path.exists(self.path('out', 'bad.fsh')))


class BigExtractUnsafe(zt.TempCase):
    UNSAFE = ['..\\evil.txt', '../evil.txt', 'a\\..\\..\\evil.txt', 'C:\\evil.txt', 'C:evil.txt',
              '\\evil.txt', '/tmp/evil.txt', '\\\\server\\share\\evil.txt', 'CON', 'kits\\nul.txt',
              'trail.\\evil.txt', 'kits\\', '']

    def test_unsafe_names_are_refused_and_nothing_is_written(self):
        for bad in self.UNSAFE:
            with self.subTest(name=bad):
                base = self.path('case')
                os.makedirs(base)
                write(os.path.join(base, 'p.big'), make_big([('good.txt', b'ok'), (bad, b'evil')]))
                r = run(['big', 'extract', os.path.join(base, 'p.big'), '-C', os.path.join(base, 'out', 'dir')])
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn('entry 1 "%s" is refused' % bad, r.stderr)
                self.assertIn('nothing was written', r.stderr)
                # Only the archive itself is left; nothing inside or beside DIR.
                self.assertEqual(snapshot(base), {'p.big': read(os.path.join(base, 'p.big'))})
                self.assertFalse(os.path.exists(os.path.join(base, 'out')))
                self.assertFalse(os.path.exists('/tmp/evil.txt') and
                                 read('/tmp/evil.txt') == b'evil')
                zt.shutil.rmtree(base)

    def test_a_file_in_the_way_of_a_folder_is_refused(self):
        write(self.path('p.big'), make_big([('kits', b'a file'), ('KITS\\k.fsh', b'in a folder')]))
        r = run(['big', 'extract', self.path('p.big'), '-C', self.path('out')])
        self.assertEqual(r.returncode, 1)
        self.assertIn('entry 1 "KITS\\k.fsh" is refused', r.stderr)
        self.assertFalse(os.path.exists(self.path('out')))


class BigAddReplace(zt.TempCase):
    def setUp(self):
        super().setUp()
        self.big = self.path('game', 'zdata_05.big')
        write(self.big, make_big([('data\\kits\\k.fsh', b'old kit'), ('x.txt', b'x')]))
        write(self.path('new.fsh'), b'the new kit, longer')

    def assert_index_matches(self):
        self.assertEqual(read_bh(self.path('game', 'zdata_05.bh')), offsets_of(self.big))

    def test_add_appends_and_writes_the_header_index(self):
        r = run(['big', 'add', self.big, self.path('new.fsh'), '--name', 'data\\kits\\k2.fsh'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_big(self.big), [('data\\kits\\k.fsh', b'old kit'), ('x.txt', b'x'),
                                              ('data\\kits\\k2.fsh', b'the new kit, longer')])
        self.assert_index_matches()

    def test_add_without_name_uses_the_path_as_given_and_refuses_a_duplicate(self):
        write(self.path('X.TXT'), b'second x')
        write(self.path('kits', 'a.fsh'), b'kit a')
        before = read(self.big)
        r = run(['big', 'add', self.big, 'X.TXT', './kits/a.fsh'], cwd=self.tmp)
        self.assertEqual(r.returncode, 1, r.stderr)
        # The game finds only the first of two names equal but for letter case.
        self.assertIn('already has entry 1 "x.txt"', r.stderr)
        self.assertIn('big replace', r.stderr)
        self.assertEqual(read(self.big), before)
        r = run(['big', 'add', self.big, './kits/a.fsh'], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_big(self.big)[2:], [('kits\\a.fsh', b'kit a')])

    def test_replace_changes_the_first_match_ignoring_case(self):
        r = run(['big', 'replace', self.big, self.path('new.fsh'), '--name', 'DATA\\KITS\\K.FSH'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_big(self.big), [('data\\kits\\k.fsh', b'the new kit, longer'),
                                              ('x.txt', b'x')])
        self.assert_index_matches()

    def test_failures_leave_the_archive_alone(self):
        write(self.path('notbig.big'), b'RIFF0000 not an archive')
        before = read(self.big)
        cases = [
            (['replace', self.big, self.path('new.fsh'), '--name', 'absent.fsh'], 1, '"absent.fsh"'),
            (['add', self.big, self.path('missing.fsh'), '--name', 'm.fsh'], 1, 'missing.fsh'),
            (['replace', self.big, self.path('missing.fsh'), '--name', 'x.txt'], 1, 'missing.fsh'),
            (['add', self.path('nope.big'), self.path('new.fsh')], 1, 'nope.big'),
            (['add', self.path('notbig.big'), self.path('new.fsh')], 1, 'not a BIG archive'),
            (['add', self.big, self.path('new.fsh'), '--name', ''], 2, 'may not be empty'),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                r = run(['big'] + args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(read(self.big), before)
        self.assertFalse(os.path.exists(self.path('game', 'zdata_05.bh')))


class BigBadArchives(zt.TempCase):
    def test_every_reading_command_names_the_file_and_the_cause(self):
        good = make_big([('a.txt', b'abc'), ('b.txt', b'defgh')])
        files = {
            'notbig.big': (b'BIGf' + good[4:], 'Bad ID'),
            'tiny.big': (b'BIG', 'Bad ID'),
            'header.big': (good[:10], 'ends inside its header'),
            'directory.big': (good[:30], 'does not fit in the file'),
            'data.big': (good[:-2], 'has data outside the file'),
            # A negative count is damage, not an empty archive: add would
            # otherwise write back an archive without the entries it holds.
            'negative.big': (good[:8] + struct.pack('>i', -2) + good[12:], 'negative entry count (4294967294)'),
            'missing.big': (None, 'No such file'),
        }
        for name, (data, _) in files.items():
            if data is not None:
                write(self.path(name), data)
        write(self.path('f.txt'), b'f')
        for name, (_, cause) in files.items():
            for args in (['list'], ['list', '--json'], ['list', '--names'], ['extract', '@', '-C', self.path('out')],
                         ['add', '@', self.path('f.txt')], ['replace', '@', self.path('f.txt'), '--name', 'a.txt']):
                args = [self.path(name) if a == '@' else a for a in args]
                if '@' not in args and self.path(name) not in args:
                    args.append(self.path(name))
                with self.subTest(file=name, args=args[0]):
                    r = run(['big'] + args)
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn(self.path(name) + ':', r.stderr)
                    self.assertIn(cause, r.stderr)
                    self.assertEqual(r.stdout, '')
        self.assertFalse(os.path.exists(self.path('out')))

    def test_missing_folder_and_usage_errors(self):
        r = run(['big', 'create', self.path('x.big'), self.path('nofolder')])
        self.assertEqual(r.returncode, 1)
        self.assertIn('nofolder: no such folder', r.stderr)
        for args in (['big'], ['big', 'list'], ['big', 'extract'], ['big', 'frobnicate'],
                     ['big', 'extract', 'a.big', '-C', ''], ['big', 'list', '--json', '--names', 'a.big'],
                     ['big', 'create', '--bh', '--no-bh', 'a.big', '.']):
            with self.subTest(args=args):
                self.assertEqual(run(args).returncode, 2)


if __name__ == '__main__':
    zt.main()
