"""zorbin pack create and zorbin pack show: manifests, packs and the round trip."""
import os

import zorbintest as zt
from zorbintest import read, read_big, write


def script_records(pack):
    """[(fileName, target, inArchive, operation)] of a pack's install.exec."""
    entries = dict(read_big(pack))
    script = entries['install.exec']
    out = []
    for k in range(len(script) // 402):
        rec = script[402 * k:402 * k + 402]
        text = lambda b: b[:b.index(b'\0')].decode('latin-1')
        out.append((text(rec[0:200]), text(rec[200:400]), rec[400], rec[401]))
    return out


MANIFEST = r'''# a kit pack
add      data\zdata_01.big   "kits/home kit.fsh"
replace  "data\\my archives\\z 2.big"   kits/away.fsh as "kits\\away kit.fsh"
loose    -                   "read me.txt"
loose    data\kits\          kits/away.fsh
archive-op:7 data\zdata_01.big kits/away.fsh

add      data\zdata_01.big   KITS/HOME KIT.FSH  # not a comment: that is a 4th field
'''


class Pack(zt.TempCase):
    def files(self, folder):
        write(os.path.join(folder, 'kits', 'home kit.fsh'), b'home' * 50)
        write(os.path.join(folder, 'kits', 'away.fsh'), b'away' * 60)
        write(os.path.join(folder, 'read me.txt'), b'read me')

    def test_create_show_round_trip_with_spaces(self):
        src = self.path('src')
        self.files(src)
        manifest = MANIFEST.replace('  # not a comment: that is a 4th field', '')
        manifest = manifest.replace('KITS/HOME KIT.FSH', '"KITS/HOME KIT.FSH"')
        write(os.path.join(src, 'manifest.txt'), manifest)
        pack = self.path('out', 'files.data')
        os.makedirs(self.path('out'))
        result = zt.run(['pack', 'create', os.path.join(src, 'manifest.txt'), '-o', pack])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, '%s: 6 records, 4 files\n' % pack)
        want = [
            ('kits\\home kit.fsh', 'data\\zdata_01.big', 1, 0),
            ('kits\\away kit.fsh', 'data\\my archives\\z 2.big', 1, 1),
            ('read me.txt', '', 0, 0),
            ('kits\\away.fsh', 'data\\kits\\', 0, 0),
            ('kits\\away.fsh', 'data\\zdata_01.big', 1, 7),
            ('KITS\\HOME KIT.FSH', 'data\\zdata_01.big', 1, 0),
        ]
        self.assertEqual(script_records(pack), want)
        # install.exec first, then each name once (letter case ignored, as the
        # installer looks names up), in the order the manifest first names it.
        self.assertEqual(read_big(pack), [
            ('install.exec', read_big(pack)[0][1]),
            ('kits\\home kit.fsh', b'home' * 50),
            ('kits\\away kit.fsh', b'away' * 60),
            ('read me.txt', b'read me'),
            ('kits\\away.fsh', b'away' * 60),
        ])

        shown = zt.run(['pack', 'show', pack])
        self.assertEqual(shown.returncode, 0, shown.stderr)
        lines = [l for l in shown.stdout.splitlines() if not l.startswith('#')]
        self.assertEqual(lines, [
            'add data\\zdata_01.big "kits\\\\home kit.fsh"',
            'replace "data\\\\my archives\\\\z 2.big" "kits\\\\away kit.fsh"',
            'loose - "read me.txt"',
            'loose data\\kits\\ kits\\away.fsh',
            'archive-op:7 data\\zdata_01.big kits\\away.fsh',
            'add data\\zdata_01.big "KITS\\\\HOME KIT.FSH"',
        ])
        # The printed manifest, beside files named as the pack names them, makes
        # the same script again.
        again = self.path('again')
        write(os.path.join(again, 'manifest.txt'), shown.stdout)
        for name, data in read_big(pack)[1:]:
            write(os.path.join(again, *name.split('\\')), data)
        result = zt.run(['pack', 'create', os.path.join(again, 'manifest.txt'),
                         '-o', os.path.join(again, 'files.data')])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(os.path.join(again, 'files.data')), read(pack))

    def test_loose_targets_are_told_how_they_join(self):
        write(self.path('readme.txt'), b'hi')
        cases = [
            ('loose data readme.txt\n', 'zorbin: warning: m.txt: line 1: the loose target "data" does not end in a '
             'backslash, so the file is written as "datareadme.txt" (write "data\\" for a folder)\n'),
            ('loose .\\ readme.txt\n', ''),
            ('loose .\\data\\ readme.txt\n', ''),
            ('loose data\\ readme.txt\n', ''),
        ]
        for manifest, warning in cases:
            with self.subTest(manifest=manifest):
                write(self.path('m.txt'), manifest.encode())
                result = zt.run(['pack', 'create', 'm.txt', '-o', 'out.data'], cwd=self.tmp)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, warning)

    def test_show_prints_any_script(self):
        pack = self.path('files.data')
        records = [('a"\tb', 'my z.big', 1, 2), ('x/y', '', 5, 9), ('n', '-', 0, 3), ('n', 'data\\', 0, 0)]
        zt.make_pack(pack, records, [('n', b'1')], script_name='INSTALL.EXEC')
        result = zt.run(['pack', 'show', '--entries', pack])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([l for l in result.stdout.splitlines() if not l.startswith('#')], [
            'archive-op:2 "my z.big" "a\\"\\x09b"',
            'raw:5:9 - x/y as x/y',
            'raw:0:3 "-" n',
            'loose data\\ n',
        ])
        self.assertIn('#   INSTALL.EXEC (1608 bytes)', result.stdout)
        self.assertIn('#   n (1 bytes)', result.stdout)
        # Fed back, the records come out the same.
        write(self.path('m.txt'), result.stdout)
        for name in ('a"\tb', 'x/y'):
            write(self.path(*name.split('/')), b'f')
        write(self.path('n'), b'1')
        made = zt.run(['pack', 'create', self.path('m.txt'), '-o', self.path('again.data')])
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(script_records(self.path('again.data')), records)

    def test_show_of_a_pack_without_a_script(self):
        write(self.path('files.data'), zt.make_big([('a', b'1')]))
        result = zt.run(['pack', 'show'], cwd=self.tmp)
        self.assertEqual(result.returncode, 1)
        self.assertIn('no install.exec', result.stderr)

    def test_show_explains_a_file_that_is_no_pack_as_install_does(self):
        write(self.path('riff.data'), b'RIFF\x00\x01')
        write(self.path('kits', 'files.data'), b'x')
        os.makedirs(self.path('bare'))
        zt.make_game(self.path('game'), {'zdata_01.big': [('a.fsh', b'kit')]})
        cases = [
            ('riff.data', 'riff.data: Bad ID: not a BIG archive (it begins with "RIFF", not "BIGF")'),
            ('kits', 'kits: this is a folder, not a pack: the pack is kits/files.data in it (name that)'),
            ('bare', 'bare: this is a folder, not a pack: it holds no files.data'),
        ]
        for pack, why in cases:
            with self.subTest(pack=pack):
                result = zt.run(['pack', 'show', pack], cwd=self.tmp)
                self.assertEqual(result.returncode, 1)
                self.assertIn(why, result.stderr)
                # The same cause as the install's why line.
                install = zt.run(['install', '--game', self.path('game'), pack], cwd=self.tmp)
                self.assertIn('why: ' + why, install.stderr)

    def test_create_refuses_bad_manifests_and_writes_nothing(self):
        self.files(self.tmp)
        write(self.path('other', 'away.fsh'), b'different')
        cases = [
            ('bad kind', 'copy data\\z.big x', 'line 2: unknown kind'),
            ('4th field', MANIFEST.splitlines()[-1], 'line 2: expected KIND TARGET FILE'),
            ('unsafe target', 'add ..\\z.big "read me.txt"', 'line 2: the record would write to "..\\z.big", which is unsafe'),
            ('drive target', 'add C:\\z.big "read me.txt"', 'is unsafe'),
            ('unsafe loose', 'loose - "read me.txt" as ..\\evil.txt', 'line 2: the record would write to "..\\evil.txt", which is unsafe'),
            ('same name twice', 'add d\\z.big kits/away.fsh\nadd d\\z.big other/away.fsh as KITS\\AWAY.FSH',
             'line 3: the entry "KITS\\AWAY.FSH" is already given the file "kits/away.fsh"'),
            ('script name', 'add d\\z.big kits/away.fsh as Install.Exec', 'install script'),
            ('missing file', 'add d\\z.big kits/nothing.fsh', 'kits/nothing.fsh'),
            # Refused exactly as the installer would refuse the pack.
            ('target names a folder', 'add data\\zdata_01.big\\ kits/away.fsh', 'it names a folder'),
            ('empty target', 'add "" kits/away.fsh', 'it names a folder'),
            ('absolute FILE', 'add data\\zdata_01.big %s' % self.path('kits', 'away.fsh'),
             'is not a path below the manifest\'s folder'),
            ('FILE above', 'add data\\zdata_01.big ../x/away.fsh', 'as NAME'),
        ]
        for name, body, error in cases:
            with self.subTest(name):
                write(self.path('m.txt'), '# manifest\n' + body + '\n')
                result = zt.run(['pack', 'create', self.path('m.txt'), '-o', self.path('files.data')])
                self.assertEqual(result.returncode, 1)
                self.assertIn(error, result.stderr)
                self.assertIn(self.path('m.txt') if name != 'missing file' else 'nothing', result.stderr)
                self.assertFalse(os.path.exists(self.path('files.data')))

    def test_same_file_under_one_name_is_stored_once(self):
        write(self.path('k', 'a.fsh'), b'kit')
        write(self.path('m.txt'), 'add data\\zdata_01.big k/a.fsh\nadd data\\zdata_02.big K\\A.FSH\n'
                                  'replace data\\zdata_03.big k/a.fsh\n')
        result = zt.run(['pack', 'create', 'm.txt'], cwd=self.tmp)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([n for n, _ in read_big(self.path('files.data'))], ['install.exec', 'k\\a.fsh'])

    def test_create_reports_every_problem_at_once(self):
        self.files(self.tmp)
        write(self.path('other', 'away.fsh'), b'different')
        os.makedirs(self.path('empty'))
        write(self.path('m.txt'), '\n'.join([
            'add ..\\z.big "read me.txt"',                          # 1 unsafe target
            'add d\\z.big kits/away.fsh',                           # 2 fine
            'add d\\z.big other/away.fsh as KITS\\AWAY.FSH',         # 3 equal but for case, other bytes
            'loose data\\ kits/nothing.fsh',                        # 4 missing file
            'add d\\z.big kits/away.fsh as Install.Exec',           # 5 the script's name
            'loose - "read me.txt" as ..\\evil.txt',                 # 6 unsafe loose path
            'add d\\z.big empty',                                   # 7 a folder without files
        ]) + '\n')
        result = zt.run(['pack', 'create', self.path('m.txt'), '-o', self.path('files.data')])
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        for line, cause in [(1, 'the record would write to "..\\z.big", which is unsafe'), (3, 'is already given the file'),
                            (4, 'nothing.fsh'), (5, 'install script'), (6, 'the record would write to "..\\evil.txt", which is unsafe'),
                            (7, 'the folder "empty" holds no files')]:
            self.assertTrue(any(l.startswith('zorbin: %s: line %d: ' % (self.path('m.txt'), line)) and cause in l
                                for l in lines), (line, result.stderr))
        self.assertFalse(any(': line 2: ' in l for l in lines))
        self.assertEqual(lines[-1], 'zorbin: %s: 6 problems; nothing was written' % self.path('m.txt'))
        self.assertFalse(os.path.exists(self.path('files.data')))

    def test_a_byte_order_mark_is_skipped_and_no_bh_is_written(self):
        self.files(self.tmp)
        write(self.path('m.txt'), b'\xef\xbb\xbfadd data\\zdata_01.big kits/away.fsh\r\n')
        for out in ('files.data', 'pack.big', 'zdata_01.big'):
            with self.subTest(out=out):
                result = zt.run(['pack', 'create', 'm.txt', '-o', out], cwd=self.tmp)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(script_records(self.path(out)), [('kits\\away.fsh', 'data\\zdata_01.big', 1, 0)])
                self.assertFalse(os.path.exists(self.path(os.path.splitext(out)[0] + '.bh')))

    def test_a_folder_record_stands_for_every_file_under_it(self):
        write(self.path('art', 'home.fsh'), b'home')
        write(self.path('art', 'b', 'away.fsh'), b'away')
        write(self.path('art', 'B.fsh'), b'capital')
        write(self.path('docs', 'read me.txt'), b'read me')
        write(self.path('m.txt'), 'add data\\zdata_01.big art as kits\\\n'
                                  'replace data\\zdata_02.big art/b as .\n'
                                  'loose data\\ docs/\n')
        result = zt.run(['pack', 'create', 'm.txt'], cwd=self.tmp)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, 'files.data: 5 records, 5 files\n')
        self.assertEqual(script_records(self.path('files.data')), [
            ('kits\\B.fsh', 'data\\zdata_01.big', 1, 0),
            ('kits\\b\\away.fsh', 'data\\zdata_01.big', 1, 0),
            ('kits\\home.fsh', 'data\\zdata_01.big', 1, 0),
            ('away.fsh', 'data\\zdata_02.big', 1, 1),
            ('docs\\read me.txt', 'data\\', 0, 0),
        ])
        self.assertEqual(dict(read_big(self.path('files.data')))['kits\\b\\away.fsh'], b'away')
        # The installer places them where the names say.
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('x', b'x')], 'zdata_02.big': [('AWAY.FSH', b'old')]})
        os.makedirs(os.path.join(game, 'data', 'docs'))  # the installer writes loose files into folders that exist
        result = zt.run(['install', '--game', game], cwd=self.tmp)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual([n for n, _ in read_big(os.path.join(game, 'data', 'zdata_01.big'))],
                         ['x', 'kits\\B.fsh', 'kits\\b\\away.fsh', 'kits\\home.fsh'])
        self.assertEqual(read_big(os.path.join(game, 'data', 'zdata_02.big')), [('away.fsh', b'away')])
        self.assertEqual(read(os.path.join(game, 'data', 'docs', 'read me.txt')), b'read me')

    def test_help(self):
        for args in (['pack', 'create', '--help'], ['pack', 'show', '--help']):
            with self.subTest(args=args):
                result = zt.run(args)
                self.assertEqual(result.returncode, 0)
                self.assertIn('KIND TARGET FILE [as NAME]', result.stdout)
        self.assertEqual(zt.run(['pack']).returncode, 2)
        self.assertEqual(zt.run(['pack', 'create']).returncode, 2)


if __name__ == '__main__':
    zt.main()
