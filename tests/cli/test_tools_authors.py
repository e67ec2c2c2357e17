"""The pack authors' tools shaped like tar and zip: archive first, several files
at once, globs, standard streams, every problem at once, and where a .bh goes."""
import os
import subprocess

import zorbintest as zt
from zorbintest import make_big, read, read_big, run, snapshot, write


def run_bytes(args, stdin=b'', cwd=None):
    """Runs zorbin with bytes on standard input; stdout and stderr stay bytes."""
    return subprocess.run([zt.ZORBIN] + list(args), input=stdin, capture_output=True, cwd=cwd,
                          timeout=120)


class ArchiveFirst(zt.TempCase):
    def test_old_argument_orders_are_usage_errors_that_show_the_new_one(self):
        write(self.path('src', 'a.txt'), b'a')
        write(self.path('p.big'), make_big([('a.txt', b'a')]))
        os.makedirs(self.path('out'))
        before = snapshot(self.tmp)
        cases = [
            (['big', 'create', self.path('src'), self.path('new.big')], 'zorbin big create ARCHIVE FOLDER'),
            (['big', 'create', self.path('src'), self.path('p.big')], 'zorbin big create ARCHIVE FOLDER'),
            (['big', 'extract', self.path('p.big'), self.path('out')], '-C DIR'),
            (['big', 'extract', self.path('p.big'), self.path('new') + '/'], '-C DIR'),
            (['big', 'add', self.path('p.big'), self.path('src', 'a.txt'), self.path('p.big'),
              '--as', 'b.txt'], '--as NAME names one entry'),
        ]
        for args, shown in cases:
            with self.subTest(args=args[:2]):
                r = run(args, cwd=self.tmp)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(shown, r.stderr)
                self.assertEqual(snapshot(self.tmp), before)
        # A name that is no entry, without -C: an error that says how DIR is given.
        r = run(['big', 'extract', self.path('p.big'), 'nothing-here'], cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertIn('"nothing-here"', r.stderr)
        self.assertIn('-C DIR', r.stderr)
        self.assertEqual(snapshot(self.tmp), before)

    def test_extract_into_the_current_folder_by_name_and_glob(self):
        entries = [('data\\kits\\t001_home.fsh', b'1h'), ('data\\kits\\T001_away.FSH', b'1a'),
                   ('data\\kits\\t002_home.fsh', b'2h'), ('data/teams.txt', b'teams'),
                   ('readme.txt', b'r'), ('x[1].txt', b'bracket')]
        write(self.path('p.big'), make_big(entries))
        cases = [
            ([], {n.replace('\\', '/') for n, _ in entries}),
            (['DATA/KITS/t001_HOME.fsh'], {'data/kits/t001_home.fsh'}),
            (['data\\kits\\*'], {'data/kits/t001_home.fsh', 'data/kits/T001_away.FSH',
                                 'data/kits/t002_home.fsh'}),
            (['data/*/t001_*.fsh'], {'data/kits/t001_home.fsh', 'data/kits/T001_away.FSH'}),
            (['*.txt'], {'data/teams.txt', 'readme.txt', 'x[1].txt'}),
            (['data\\kits\\t00?_home.fsh', 'readme.txt'], {'data/kits/t001_home.fsh',
                                                          'data/kits/t002_home.fsh', 'readme.txt'}),
            (['data\\kits\\t00[!1]_*'], {'data/kits/t002_home.fsh'}),
            (['data\\kits\\t00[1-1]_AWAY.fsh'], {'data/kits/T001_away.FSH'}),
            (['x[[]1].txt'], {'x[1].txt'}),
        ]
        for patterns, want in cases:
            with self.subTest(patterns=patterns):
                out = self.path('cwd')
                os.makedirs(out)
                r = run(['big', 'extract', self.path('p.big')] + patterns, cwd=out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(set(snapshot(out)), want)
                zt.shutil.rmtree(out)
        r = run(['big', 'extract', self.path('p.big'), 'readme.txt', 'kits\\*.bmp', '-C', self.path('o')])
        self.assertEqual(r.returncode, 1)
        self.assertIn('no entry matches "kits\\*.bmp"', r.stderr)
        self.assertFalse(os.path.exists(self.path('o')))

    def test_list_names_one_a_line_with_control_characters_escaped(self):
        names = ['data\\kits\\a b.fsh', 'line\nbreak', 'tab\there', '"quoted"', 'caf\xe9.txt', 'bell\x07\\x']
        write(self.path('p.big'), make_big([(n, b'') for n in names]))
        r = run_bytes(['big', 'list', '--names', self.path('p.big')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(b'\n'), [
            b'data\\kits\\a b.fsh',
            b'"line\\x0Abreak"',
            b'"tab\\x09here"',
            b'"\\"quoted\\""',
            b'caf\xc3\xa9.txt',  # the game's byte E9 is the letter \xe9, printed in UTF-8
            b'"bell\\x07\\\\x"',
            b'',
        ])


class EveryProblemAtOnce(zt.TempCase):
    def test_create_reports_every_problem_and_writes_nothing(self):
        folder = self.path('src')
        for rel in ['ok.txt', 'aux.txt', 'kits/trail.', 'back\\slash.txt', 'Kits/Home.fsh', 'kits/home.FSH']:
            write(os.path.join(folder, rel), b'x')
        r = run(['big', 'create', self.path('bad.big'), folder])
        self.assertEqual(r.returncode, 1)
        for named in ['"aux.txt"', '"kits\\trail."', 'back\\slash.txt: the file name holds a backslash',
                      'but for letter case', '4 problems; nothing was written']:
            self.assertIn(named, r.stderr)
        self.assertNotIn('ok.txt', r.stderr)
        self.assertFalse(os.path.exists(self.path('bad.big')))

    def test_add_reports_every_problem_and_writes_nothing(self):
        write(self.path('g', 'zdata_01.big'), make_big([('kits\\a.fsh', b'old')]))
        write(self.path('w', 'kits', 'A.FSH'), b'new a')
        write(self.path('w', 'kits', 'b.fsh'), b'b')
        write(self.path('w', 'KITS', 'B.fsh'), b'B')
        write(self.path('w', 'fine.txt'), b'fine')
        before = snapshot(self.path('g'))
        r = run(['big', 'add', self.path('g', 'zdata_01.big'), 'kits/A.FSH', 'kits/b.fsh', 'KITS/B.fsh',
                 'missing.fsh', self.path('w', 'fine.txt'), 'fine.txt'], cwd=self.path('w'))
        self.assertEqual(r.returncode, 1)
        for named in ['already has entry 0 "kits\\a.fsh"', '"KITS\\B.fsh" equals "kits\\b.fsh"',
                      'missing.fsh: no such file', 'refused by installs', '4 problems; nothing was written']:
            self.assertIn(named, r.stderr)
        self.assertEqual(snapshot(self.path('g')), before)

    def test_add_several_files_a_folder_and_standard_input(self):
        big = self.path('p.big')
        write(big, make_big([('old.txt', b'old')]))
        write(self.path('w', 'kits', 'a.fsh'), b'kit a')
        write(self.path('w', 'kits', 'sub', 'b.fsh'), b'kit b')
        write(self.path('w', 'one.txt'), b'one')
        r = run(['big', 'add', big, 'one.txt', 'kits'], cwd=self.path('w'))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run(['big', 'add', big, 'kits', '--as', 'data\\kits'], cwd=self.path('w'))
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run_bytes(['big', 'add', big, '-', '--as', 'data\\from stdin.bin'], stdin=b'\r\n\x1a\0bytes')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_big(big), [
            ('old.txt', b'old'), ('one.txt', b'one'), ('kits\\a.fsh', b'kit a'), ('kits\\sub\\b.fsh', b'kit b'),
            ('data\\kits\\a.fsh', b'kit a'), ('data\\kits\\sub\\b.fsh', b'kit b'),
            ('data\\from stdin.bin', b'\r\n\x1a\0bytes')])
        r = run_bytes(['big', 'add', big, '-'], stdin=b'x')
        self.assertEqual(r.returncode, 2)
        self.assertIn(b'--as NAME', r.stderr)
        # replace takes its data from standard input too
        r = run_bytes(['big', 'replace', big, '-', '--as', 'ONE.TXT'], stdin=b'new one')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_big(big)[1], ('one.txt', b'new one'))


class HeaderIndexes(zt.TempCase):
    def test_a_bh_for_game_archives_and_where_one_is_already(self):
        write(self.path('src', 'a.txt'), b'a')
        write(self.path('b.txt'), b'b')
        cases = [
            # (archive, options, .bh already there, .bh afterwards)
            ('files.data', [], False, False),
            ('pack.big', [], False, False),
            ('zdata_03.big', [], False, True),
            ('ZDATA_17.BIG', [], False, True),
            ('zdata_03.big', ['--no-bh'], False, False),
            ('pack.big', ['--bh'], False, True),
            ('pack.big', [], True, True),
        ]
        for name, options, existing, want in cases:
            with self.subTest(name=name, options=options, existing=existing):
                folder = self.path('case')
                os.makedirs(folder)
                archive = os.path.join(folder, name)
                bh = os.path.splitext(archive)[0] + '.bh'
                if existing:
                    write(bh, b'stale')
                r = run(['big', 'create', archive, self.path('src')] + options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.exists(bh), want)
                self.assertEqual(bh in r.stdout, want)
                if want:
                    self.assertEqual(read(bh)[:4], b'BINF')
                if existing:  # a stale one is rewritten by create, add and replace alike
                    write(bh, b'stale')
                r = run(['big', 'add', archive, 'b.txt'] + options, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.exists(bh), want)
                if want:
                    self.assertEqual(len(read(bh)), 16 + 8 * 2)
                r = run(['big', 'replace', archive, self.path('b.txt'), '--as', 'a.txt'] + options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.exists(bh), want)
                zt.shutil.rmtree(folder)


class StandardStreams(zt.TempCase):
    def test_refpack_compress_and_decompress_as_filters(self):
        data = b'kit texture \r\n\x1a\0 ' * 300
        write(self.path('in'), data)
        self.assertEqual(run(['refpack', 'compress', self.path('in'), self.path('file.rp')]).returncode, 0)
        cases = [
            (['refpack', 'compress', '-', '-'], data, read(self.path('file.rp'))),
            (['refpack', 'decompress', '-', '-'], read(self.path('file.rp')), data),
        ]
        for args, stdin, want in cases:
            with self.subTest(args=args):
                r = run_bytes(args, stdin=stdin)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, want)  # the data alone: no summary line mixed in
        r = run_bytes(['refpack', 'compress', '-', self.path('out.rp')], stdin=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path('out.rp')), read(self.path('file.rp')))
        self.assertIn(b'standard input', r.stdout)
        r = run_bytes(['refpack', 'decompress', self.path('file.rp'), '-'])
        self.assertEqual(r.stdout, data)

    def test_damaged_stream_writes_nothing_to_standard_output(self):
        r = run_bytes(['refpack', 'decompress', '-', '-'], stdin=b'\x10\xfb\x00\x01\x00\xfc')
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b'')
        self.assertIn(b'standard input: damaged RefPack data', r.stderr)
        r = run_bytes(['refpack', 'decompress', '-', '-'], stdin=b'RIFF data')
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'standard input: not RefPack data', r.stderr)


class UnknownCommands(zt.TempCase):
    def test_the_nearest_command_and_the_list(self):
        cases = [
            (['instal'], "zorbin: unknown command 'instal'; did you mean 'install'?", 'verify'),
            (['big', 'lst', 'x.big'], "zorbin big: unknown command 'lst'; did you mean 'list'?", 'extract'),
            (['refpack', 'compres'], "did you mean 'compress'?", 'decompress'),
            (['fat', 'biuld'], "did you mean 'build'?", 'dump'),
            (['pack', 'shwo'], "did you mean 'show'?", 'create'),
            (['frobnicate'], "zorbin: unknown command 'frobnicate'\n", 'install'),
        ]
        for args, message, listed in cases:
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)
                self.assertIn('\n  %s ' % listed, r.stderr)
        # Known commands and options still reach their own parsing.
        self.assertEqual(run(['big', '--help']).returncode, 0)
        self.assertEqual(run(['install', '--bogus']).returncode, 2)


if __name__ == '__main__':
    zt.main()
