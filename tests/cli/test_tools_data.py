"""End-to-end tests of zorbin refpack, fat and key."""
import json
import os
import random
import struct

import zorbintest as zt
from zorbintest import make_big, read, refpack_literals, run, write

TABLE_HEAD = bytes.fromhex('42464154622C020063000000')


def table_entries(raw):
    """[(key bytes, position, size, archive, compressed)] of a fifa.fat."""
    count, = struct.unpack('<I', raw[1604:1608])
    out = []
    for i in range(count):
        e = raw[1608 + 20 * i:1628 + 20 * i]
        position, size = struct.unpack('<II', e[8:16])
        out.append((e[:8], position, size, e[16], e[17]))
    return out


class RefPack(zt.TempCase):
    def inputs(self):
        rng = random.Random(5)
        text = b''.join(b'line %d of a kit description\n' % (i % 37) for i in range(3000))
        return {
            'empty': b'',
            'one': b'x',
            'text': text,
            'noise': bytes(rng.getrandbits(8) for _ in range(20000)),
            'run': b'\0' * 70000,
            'far': bytes(rng.getrandbits(8) for _ in range(300)) + b'.' * 131072
                   + bytes(rng.getrandbits(8) for _ in range(300)),
        }

    def test_compress_then_decompress_gives_the_input(self):
        for name, data in self.inputs().items():
            with self.subTest(input=name):
                write(self.path(name), data)
                r = run(['refpack', 'compress', self.path(name), self.path(name + '.rp')])
                self.assertEqual(r.returncode, 0, r.stderr)
                packed = read(self.path(name + '.rp'))
                self.assertEqual(packed[:5], b'\x10\xfb' + struct.pack('>I', len(data))[1:])
                r = run(['refpack', 'decompress', self.path(name + '.rp'), self.path(name + '.out')])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read(self.path(name + '.out')), data)
        self.assertLess(len(read(self.path('text.rp'))), len(self.inputs()['text']) // 4)

    def test_decompress_known_streams(self):
        cases = [
            ('10FB000003FF616263', b'abc'),
            ('10FB0000090F02616263FC', b'abcabcabc'),
            ('11FB000009AABBCC0F02616263FC', b'abcabcabc'),
            ('10FB000000FC', b''),
        ]
        for stream, want in cases:
            with self.subTest(stream=stream):
                write(self.path('in'), bytes.fromhex(stream))
                r = run(['refpack', 'decompress', self.path('in'), self.path('out')])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read(self.path('out')), want)

    def test_decompress_refuses_what_does_not_decode_to_its_declared_size(self):
        cases = [
            ('plain', b'hello world', 'not RefPack data'),
            ('short', b'\x10\xfb\x00', 'shorter than the 5-byte header'),
            ('early stop', bytes.fromhex('10FB000005FF616263'), 'decodes to 3 bytes but declares 5'),
            ('no stop', bytes.fromhex('10FB000009E0616263'), 'decodes to 0 bytes but declares 9'),
            ('too far back', bytes.fromhex('10FB000009000561'), 'reaches outside'),
            ('header only', bytes.fromhex('10FB000100'), 'decodes to 0 bytes but declares 256'),
        ]
        for name, stream, message in cases:
            with self.subTest(case=name):
                write(self.path('in'), stream)
                r = run(['refpack', 'decompress', self.path('in'), self.path('out')])
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(self.path('in') + ':', r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(self.path('out')))

    def test_bytes_after_the_stop_command_get_a_note(self):
        write(self.path('in'), bytes.fromhex('10FB000003FF616263') + b'junk')
        r = run(['refpack', 'decompress', self.path('in'), self.path('out')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('4 bytes after the stop command were ignored', r.stderr)

    def test_compress_refuses_16_mib_and_missing_files(self):
        with open(self.path('big'), 'wb') as f:
            f.truncate(16 * 1024 * 1024)
        r = run(['refpack', 'compress', self.path('big'), self.path('big.rp')])
        self.assertEqual(r.returncode, 1)
        self.assertIn('16777216 bytes is too large for RefPack', r.stderr)
        self.assertFalse(os.path.exists(self.path('big.rp')))
        for verb in ('compress', 'decompress'):
            r = run(['refpack', verb, self.path('none'), self.path('out')])
            self.assertEqual(r.returncode, 1)
            self.assertIn(self.path('none') + ': cannot open', r.stderr)
        self.assertEqual(run(['refpack', 'compress', self.path('big')]).returncode, 2)


class FileTable(zt.TempCase):
    def test_one_archive_example(self):
        write(self.path('data', 'zdata_01.big'), make_big([('a.o', b'12345')]))
        r = run(['fat', 'build', self.path('data'), self.path('data', 'fifa.fat')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('1 entries from zdata_01.big', r.stdout)
        raw = read(self.path('data', 'fifa.fat'))
        self.assertEqual(len(raw), 1632)
        self.assertEqual(raw[:12], TABLE_HEAD)
        self.assertEqual(raw[1596:1608], bytes.fromhex('FFFFFFFF14000000 01000000'))
        self.assertEqual(raw[1608:1628], bytes.fromhex('20905B5400000000 00000000 05000000 01 00 0000'))
        self.assertEqual(raw[1628:], b'\xff' * 4)

    def test_no_archives_gives_the_bare_table(self):
        os.makedirs(self.path('data'))
        r = run(['fat', 'build', self.path('data'), self.path('fifa.fat')])
        self.assertEqual(r.returncode, 0, r.stderr)
        raw = read(self.path('fifa.fat'))
        self.assertEqual(len(raw), 1612)
        self.assertEqual(raw[1604:], b'\0\0\0\0\xff\xff\xff\xff')

    def make_game(self):
        write(self.path('data', 'zdata_02.big'), make_big([('a.o', b'12345'), ('kits\\k.fsh', refpack_literals(b'k' * 300))]))
        write(self.path('data', 'zdata_07.big'), make_big([('x.txt', b'xyz')]))
        r = run(['fat', 'build', self.path('data'), self.path('data', 'fifa.fat')])
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_dump_recovers_names(self):
        self.make_game()
        raw = read(self.path('data', 'fifa.fat'))
        r = run(['fat', 'dump', '--json', '--names', self.path('data'), self.path('data', 'fifa.fat')])
        self.assertEqual(r.returncode, 0, r.stderr)
        dump = json.loads(r.stdout)
        self.assertEqual(dump['entryCount'], 3)
        self.assertEqual(dump['slotCount'], 99)
        self.assertEqual(dump['namesFound'], 3)
        got = [(bytes.fromhex(e['key']), e['position'], e['size'], e['archive'], int(e['compressed']))
               for e in dump['entries']]
        self.assertEqual(got, table_entries(raw))
        self.assertEqual([(e['name'], e['archive'], e['size'], e['compressed']) for e in dump['entries']],
                         [('a.o', 2, 5, False), ('kits\\k.fsh', 2, 300, True), ('x.txt', 7, 3, False)])

        r = run(['fat', 'dump', self.path('data', 'fifa.fat'), '--names', self.path('data')])
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[1].split(), ['0', '20', '90', '5B', '54', '00', '00', '00', '00',
                                            '2', '0', '5', '-', 'a.o'])
        self.assertEqual(lines[-1], '3 entries, 1 RefPack-compressed, 3 of them named from '
                         + self.path('data'))

    def test_dump_marks_names_it_cannot_find(self):
        self.make_game()
        os.remove(self.path('data', 'zdata_07.big'))
        r = run(['fat', 'dump', self.path('data', 'fifa.fat'), '--names', self.path('data')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[3].split()[-1], '?')
        r = run(['fat', 'dump', '--json', self.path('data', 'fifa.fat')])
        self.assertNotIn('name', json.loads(r.stdout)['entries'][0])

    def test_errors(self):
        self.make_game()
        good = read(self.path('data', 'fifa.fat'))
        write(self.path('cut.fat'), good[:1650])
        write(self.path('other.fat'), b'BIGF' + good[4:])
        write(self.path('bad', 'zdata_03.big'), b'not an archive')
        write(self.path('old.fat'), b'old table')
        cases = [
            (['fat', 'dump', self.path('none.fat')], 'none.fat: cannot open'),
            (['fat', 'dump', self.path('cut.fat')], 'cut short'),
            (['fat', 'dump', self.path('other.fat')], 'Bad ID'),
            (['fat', 'dump', self.path('data', 'fifa.fat'), '--names', self.path('nodir')], 'no such folder'),
            (['fat', 'dump', self.path('data', 'fifa.fat'), '--names', self.path('bad')], 'zdata_03.big: Bad ID'),
            (['fat', 'build', self.path('nodir'), self.path('x.fat')], 'nodir: no such folder'),
            (['fat', 'build', self.path('bad'), self.path('old.fat')], 'zdata_03.big: Bad ID'),
        ]
        for args, message in cases:
            with self.subTest(args=args[1:]):
                r = run(args)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(message, r.stderr)
        self.assertEqual(read(self.path('old.fat')), b'old table')
        self.assertFalse(os.path.exists(self.path('x.fat')))


class Key(zt.TempCase):
    def test_known_keys(self):
        cases = {
            'a.o': '20 90 5B 54 00 00 00 00',
            'a.fsh': '52 1F 7D D9 92 00 00 00',
            'a.xyz': 'FC 19 87 D9 7B 00 00 00',
            'a.cs': 'E7 6F CD DF 27 00 00 00',
            'dir.old\\file': 'EA DC 65 7B 29 00 00 00',
        }
        for name, key in cases.items():
            with self.subTest(name=name):
                r = run(['key', name])
                self.assertEqual((r.returncode, r.stdout), (0, key + '\n'), r.stderr)
        self.assertEqual(run(['key']).returncode, 2)


class Help(zt.TempCase):
    def test_every_tool_has_help(self):
        for cmd in (['big', 'list'], ['big', 'extract'], ['big', 'create'], ['big', 'add'],
                    ['big', 'replace'], ['refpack', 'compress'], ['refpack', 'decompress'],
                    ['fat', 'build'], ['fat', 'dump'], ['key']):
            with self.subTest(cmd=cmd):
                r = run(cmd + ['--help'])
                self.assertEqual(r.returncode, 0)
                self.assertIn('Usage:', r.stdout)


if __name__ == '__main__':
    zt.main()
