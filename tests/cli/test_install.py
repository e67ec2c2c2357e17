"""zorbin install and zorbin verify on small game folders and packs."""
import os
import subprocess

import zorbintest as zt
from zorbintest import make_big, make_pack, make_game, read, read_big, read_fat, snapshot, write

KIT = b'kit texture ' * 20
KIT2 = b'other kit ' * 30


class InstallCase(zt.TempCase):
    def setUp(self):
        super().setUp()
        self.game = self.path('game')
        self.pack_dir = self.path('pack')
        os.makedirs(self.pack_dir)
        self.data = make_game(self.game, {
            'zdata_01.big': [('kits\\home.fsh', b'old home'), ('kits\\away.fsh', b'old away')],
            'zdata_02.big': [('stadium.fsh', zt.refpack_literals(b'grass' * 40))],
        })
        self.folder = self.game + '/'  # the game folder as the run builds paths from it

    def pack(self, records, entries=(('a.fsh', KIT), ('b.fsh', KIT2))):
        make_pack(os.path.join(self.pack_dir, 'files.data'), records, entries)

    def install(self, *extra):
        return zt.run(['install', '--game', self.game] + list(extra), cwd=self.pack_dir)


class Messages(InstallCase):
    def test_every_message_of_the_run(self):
        Z01 = 'data\\zdata_01.big'
        cases = [
            # (name, set-up, expected stdout, exit status[, why on stderr])
            # Messages that do not say why are followed by a line that does.
            ('pack missing', lambda: None, '[zorbin]\nerror #0\n', 1,
             'why: files.data: cannot open for reading: No such file or directory\n'),
            ('pack not BIG', lambda: write(self.path('pack', 'files.data'), b'RIFF wave'),
             '[zorbin]\nerror #0\n', 1, 'why: files.data: Bad ID: not a BIG archive (it begins with "RIFF", not "BIGF")\n'),
            ('pack empty', lambda: write(self.path('pack', 'files.data'), b''),
             '[zorbin]\nerror #0\n', 1, 'why: files.data: Bad ID: not a BIG archive (it is empty)\n'),
            ('pack a ZIP', lambda: write(self.path('pack', 'files.data'), b'PK\3\4 zip'),
             '[zorbin]\nerror #0\n', 1,
             'why: files.data: this is a ZIP archive: unpack it, the pack is the files.data inside\n'),
            ('no script', lambda: write(self.path('pack', 'files.data'),
                                        make_big([('a.fsh', KIT)])),
             '[zorbin]\nerror #1\n', 1,
             'why: files.data: it has no install.exec, so it is no kit pack (only a BIG archive)\n'),
            ('loose not in pack', lambda: self.pack([('gone.txt', 'data\\', 0, 0)]),
             '[zorbin]\nerror #1\nFile no found in files.data!!!\n', 1),
            ('archive missing', lambda: self.pack([('a.fsh', 'data\\zdata_09.big', 1, 0)]),
             '[zorbin]\nerror opening big!!!\n', 1,
             'why: %s%s: cannot open for reading: No such file or directory\n'
             % (self.folder, 'data/zdata_09.big')),
            ('add not in pack', lambda: self.pack([('gone.fsh', Z01, 1, 0)]),
             '[files.data]\n%s%s\nOperation: addgone.fsh\n' % (self.folder, Z01), 1),
            ('replace not in pack', lambda: self.pack([('gone.fsh', Z01, 1, 1)]),
             '[zorbin]\n%s%s\nOperation: replace\n\t\t\t\t\t\t\tfile not exists in files.data\n'
             'gone.fsh\n' % (self.folder, Z01), 1),
            ('replace not in archive', lambda: self.pack([('a.fsh', Z01, 1, 1)]),
             '[%s%s]\n%s%s\na.fsh\n' % (self.folder, Z01, self.folder, Z01), 1,
             'why: "%s%s" has no entry "a.fsh" to replace\n' % (self.folder, Z01.replace('\\', '/'))),
            ('complete', lambda: self.pack([('a.fsh', Z01, 1, 0)]), 'complete', 0),
        ]
        for name, set_up, stdout, status, *why in cases:
            with self.subTest(name):
                pack = self.path('pack', 'files.data')
                if os.path.exists(pack):
                    os.remove(pack)
                set_up()
                result = self.install()
                self.assertEqual(zt.completed(result.stdout), stdout)
                # Not a terminal: no progress bar. A record that fails, after
                # the install began, is followed by its roll-back.
                rolled = 'zorbin: the install was rolled back: the game is as it was before\n' \
                    if name in ('loose not in pack', 'archive missing', 'add not in pack', 'replace not in pack',
                                'replace not in archive') else ''
                self.assertEqual(result.stderr, (why[0] if why else '') + rolled)
                self.assertEqual(result.returncode, status)

    def test_a_folder_given_as_the_pack_points_to_its_files_data(self):
        os.makedirs(self.path('kits', 'files.data'))
        for folder, why in (('kits', 'the pack is kits/files.data in it (name that)'),
                            ('kits/files.data', 'it holds no files.data, so name the pack file itself')):
            result = zt.run(['install', folder, '--game', self.folder], cwd=self.tmp)
            self.assertEqual((result.stdout, result.returncode), ('[zorbin]\nerror #0\n', 1))
            self.assertEqual(result.stderr, 'why: %s: this is a folder, not a pack: %s\n' % (folder, why))

    def test_game_not_found_without_opening_the_pack(self):
        prefix = self.path('prefix')
        zt.make_wine_prefix(prefix, self.path('drive_c'), None)
        # files.data is a folder: opening it would fail with another message.
        os.makedirs(self.path('pack', 'files.data'))
        result = zt.run(['install', '--wine-prefix', prefix], cwd=self.pack_dir)
        self.assertEqual((result.stdout, result.returncode), ('[zorbin]\nerror! fifa not found!!\n', 1))

    def test_caption_is_the_program_name(self):
        link = self.path('kitsetup.exe')
        os.symlink(zt.ZORBIN, link)
        saved, zt.ZORBIN = zt.ZORBIN, link
        try:
            result = self.install()
        finally:
            zt.ZORBIN = saved
        self.assertEqual(result.stdout, '[kitsetup]\nerror #0\n')

    def on_terminal(self, *args):
        """Runs zorbin with standard error on a terminal: the run and what it drew there."""
        master, slave = os.openpty()
        try:
            proc = subprocess.run([zt.ZORBIN] + list(args), cwd=self.pack_dir,
                                  stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL,
                                  timeout=120)
            os.close(slave)
            slave = None
            seen = b''
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the other side is closed
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        return proc, seen.decode('latin-1')

    def test_progress_bar_on_a_terminal(self):
        self.pack([('a.fsh', 'data\\zdata_01.big', 1, 0), ('b.fsh', 'data\\zdata_01.big', 1, 0)])
        proc, bar = self.on_terminal('install', '--game', self.game)
        self.assertEqual((zt.completed(proc.stdout), proc.returncode), ('complete', 0))
        for step in ('0/6', '1/6', '2/6', '6/6'):
            self.assertIn('Wait, installing... [', bar)
            self.assertIn(step, bar)
        self.assertEqual(bar.count('\n'), 1)  # one line, ended when the dialog closes

    def test_the_undo_draws_the_same_bar(self):
        # Two steps (a check, a restore) per file the install wrote: the
        # archive, its .bh and the file table.
        self.pack([('a.fsh', 'data\\zdata_01.big', 1, 0)])
        self.assertEqual(self.install().returncode, 0)
        for args in (('undo',), ('undo', '1')):
            with self.subTest(args=args):
                if args[-1] == '1':
                    self.assertEqual(self.install().returncode, 0)
                proc, bar = self.on_terminal(*args, '--game', self.game)
                self.assertEqual(proc.returncode, 0, bar)
                self.assertTrue(proc.stdout.decode().startswith('undid '), proc.stdout)
                for step in ('0/6', '1/6', '6/6'):
                    self.assertIn('Wait, undoing... [', bar)
                    self.assertIn(step, bar)
                self.assertEqual(bar.count('\n'), 1)

    def test_failure_without_a_message_of_its_own_names_the_file(self):
        # A loose file whose folder does not exist: no folder is created.
        self.pack([('a.fsh', 'nofolder\\', 0, 0)])
        result = self.install()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, '')
        self.assertTrue(result.stderr.startswith('[zorbin]\n'), result.stderr)
        self.assertIn('nofolder', result.stderr)
        self.assertFalse(os.path.exists(self.path('game', 'nofolder')))


class Runs(InstallCase):
    def test_adds_replaces_loose_files_and_the_table(self):
        self.pack([
            ('kits\\new.fsh', 'data\\zdata_01.big', 1, 0),
            ('KITS\\HOME.FSH', 'data\\zdata_01.big', 1, 1),
            ('readme.txt', 'data\\', 0, 0),
            ('b.fsh', 'data\\zdata_02.big', 1, 7),  # no action, still ends the stretch
        ], [('kits\\new.fsh', KIT), ('kits\\home.fsh', KIT2), ('ReadMe.txt', b'hello')])
        result = self.install()
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0))
        self.assertEqual(result.stdout.splitlines()[-1],
                         'data\\zdata_01.big: 1 entry added, 1 replaced; 1 loose file written')
        self.assertEqual(read_big(os.path.join(self.data, 'zdata_01.big')), [
            ('kits\\home.fsh', KIT2), ('kits\\away.fsh', b'old away'), ('kits\\new.fsh', KIT)])
        self.assertTrue(os.path.exists(os.path.join(self.data, 'zdata_01.bh')))
        self.assertFalse(os.path.exists(os.path.join(self.data, 'zdata_02.bh')))
        self.assertEqual(read(os.path.join(self.data, 'ReadMe.txt')), b'hello')
        count, rows = read_fat(os.path.join(self.data, 'fifa.fat'))
        self.assertEqual(count, 4)
        self.assertEqual([(r[0], r[2], r[3]) for r in rows], [(0, 1, 0), (1, 1, 0), (2, 1, 0), (0, 2, 1)])
        self.assertEqual(rows[3][1], 200)  # the declared size of the RefPack entry

    def test_error_in_the_middle_of_a_stretch_leaves_the_archive_and_the_table(self):
        write(os.path.join(self.data, 'fifa.fat'), b'old table')
        before = snapshot(self.game)
        records = [('k%d.fsh' % i, 'data\\zdata_01.big', 1, 0) for i in range(5)]
        records.append(('missing.fsh', 'data\\zdata_01.big', 1, 0))
        self.pack(records, [('k%d.fsh' % i, KIT) for i in range(5)])
        result = self.install()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, '[files.data]\n%sdata\\zdata_01.big\nOperation: addmissing.fsh\n'
                         % self.folder)
        self.assertEqual(snapshot(self.game), before)

    def test_unsafe_packs_are_refused_with_nothing_written(self):
        cases = [
            ('parent target', ('a.fsh', '..\\x', 1, 0), []),
            ('drive target', ('a.fsh', 'C:\\x', 0, 0), []),
            ('loose entry name', ('..\\evil', 'data\\', 0, 0), [('..\\evil', b'evil')]),
            ('absolute loose target', ('a.fsh', '/tmp\\', 0, 0), []),
        ]
        for name, bad, extra in cases:
            with self.subTest(name):
                # A good record first: the check runs before any record.
                self.pack([('a.fsh', 'data\\', 0, 0), ('a.fsh', 'data\\zdata_01.big', 1, 0), bad],
                          [('a.fsh', KIT)] + extra)
                before = snapshot(self.tmp)
                result = self.install()
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, '')
                self.assertTrue(result.stderr.startswith('[zorbin]\n'), result.stderr)
                self.assertIn('unsafe', result.stderr)
                self.assertIn('Record 2', result.stderr)
                self.assertEqual(snapshot(self.tmp), before)
                self.assertEqual(sorted(os.listdir(os.path.dirname(self.tmp))).count('x'), 0)

    def test_mixed_case_game_folder_through_a_wine_prefix(self):
        for win64 in (False, True):
            with self.subTest(win64=win64):
                root = self.path('w64' if win64 else 'w32')
                drive_c = os.path.join(root, 'drive_c')
                game = os.path.join(drive_c, 'games', 'ea "sports"', 'FIFA 2005')
                data = make_game(game, {'ZDATA_01.BIG': [('kits\\home.fsh', b'old')]}, 'Data')
                values = {'Install Dir': '"%s"' % zt.reg_escape('C:\\Games\\EA "Sports"\\fifa 2005')}
                prefix = os.path.join(root, 'prefix')
                zt.make_wine_prefix(prefix, drive_c, values, win64=win64)
                if win64:
                    # The 64-bit view's key points nowhere: a 32-bit game is not there.
                    with open(os.path.join(prefix, 'system.reg'), 'a') as f:
                        f.write('[Software\\\\EA SPORTS\\\\FIFA 2005] 1700000000\n'
                                '"Install Dir"="C:\\\\Nowhere"\n')
                self.pack([('kits\\home.fsh', 'data\\zdata_01.big', 1, 1)], [('kits\\home.fsh', KIT)])
                result = zt.run(['install'], cwd=self.pack_dir, env={'WINEPREFIX': prefix})
                self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0))
                self.assertEqual(read_big(os.path.join(data, 'ZDATA_01.BIG')), [('kits\\home.fsh', KIT)])
                self.assertEqual(sorted(os.listdir(data)), ['ZDATA_01.BIG', 'fifa.fat', 'zdata_01.bh'])


class ExitStatus(InstallCase):
    def test_usage_errors_exit_with_2(self):
        self.pack([])
        cases = [
            ['install', '--bogus'],
            ['install', '--game', self.game, '--wine-prefix', self.tmp],
            ['install', '--game', self.path('no such folder')],
            ['install', 'one.data', 'two.data'],
            ['verify', '--game'],
            ['where', '--game', self.game],
            [],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = zt.run(args, cwd=self.pack_dir)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.data, 'fifa.fat')))

    def test_help_exits_with_0(self):
        for cmd in ('install', 'verify', 'where'):
            with self.subTest(cmd):
                result = zt.run([cmd, '--help'])
                self.assertEqual(result.returncode, 0)
                self.assertIn('Exit status', result.stdout)

    def test_empty_script_completes_and_builds_the_table(self):
        self.pack([])
        result = self.install()
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0))
        self.assertEqual(read_fat(os.path.join(self.data, 'fifa.fat'))[0], 3)


class Verify(InstallCase):
    def verify(self):
        return zt.run(['verify', '--game', self.game], cwd=self.pack_dir)

    def test_a_good_pack_verifies_and_installs(self):
        self.pack([('kits\\new.fsh', 'data\\zdata_01.big', 1, 0),
                   ('KITS\\NEW.FSH', 'data\\zdata_01.big', 1, 1),  # replaces what the add put there
                   ('a.fsh', 'data\\', 0, 0)],
                  [('kits\\new.fsh', KIT), ('a.fsh', KIT)])
        before = snapshot(self.tmp)
        result = self.verify()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn('ok: an install would succeed', result.stdout)
        self.assertNotIn('problem', result.stdout)
        self.assertEqual(snapshot(self.tmp), before)
        self.assertEqual(self.install().returncode, 0)

    def test_a_loose_target_without_its_backslash_is_told_how_it_joins(self):
        cases = [
            ('data', 'note: record 0 (loose data a.fsh): the loose target "data" does not end in a backslash, '
             'so the file is written as "dataa.fsh" (a folder\'s target ends in \\)\n'),
            ('.\\', ''),
            ('data\\', ''),
            ('', ''),
        ]
        for target, note in cases:
            with self.subTest(target=target):
                self.pack([('a.fsh', target, 0, 0)])
                result = self.verify()
                self.assertEqual(result.returncode, 0, result.stdout)
                if note:
                    self.assertIn(note, result.stdout)
                else:
                    self.assertNotIn('backslash', result.stdout)

    def test_every_problem_is_reported_and_nothing_written(self):
        write(os.path.join(self.data, 'zdata_03.big'), b'BIGF\0\0\0\0\0\0\0\x09')  # cut short
        write(os.path.join(self.data, 'zdata_01.big.zorbin-tmp-1a2b-3'), b'half')
        self.pack([
            ('gone.fsh', 'data\\zdata_01.big', 1, 0),      # 0: not in the pack
            ('a.fsh', 'data\\zdata_01.big', 1, 1),         # 1: not in the archive
            ('a.fsh', 'data\\kits\\', 0, 0),               # 2: no such folder
            ('a.fsh', '..\\outside.big', 1, 0),            # 3: unsafe
            ('b.fsh', 'data\\zdata_07.big', 1, 0),         # 4: no such archive
            ('b.fsh', 'data\\zdata_01.big', 1, 0),         # fine
        ])
        before = snapshot(self.tmp)
        result = self.verify()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(snapshot(self.tmp), before)
        problems = [l for l in result.stdout.splitlines() if l.startswith('problem: ')]
        expected = [
            ('record 0', 'gone.fsh', 'not in the pack'),
            ('record 1', 'a.fsh', 'no entry'),
            ('record 2', 'data\\kits\\', 'does not exist'),
            ('record 3', '..\\outside.big', 'unsafe'),
            ('record 4', 'zdata_07.big', 'cannot be opened'),
            ('file table', 'zdata_03.big', 'not a complete BIG archive'),
        ]
        self.assertEqual(len(problems), len(expected), result.stdout)
        for line, words in zip(problems, expected):
            for word in words:
                self.assertIn(word, line)
        self.assertIn('6 problems', result.stdout)
        self.assertIn('zdata_01.big.zorbin-tmp-1a2b-3', result.stdout)
        self.assertIn('harmless', result.stdout)

    def test_pack_problems(self):
        cases = [
            ('missing', lambda: None, 'the pack cannot be read'),
            ('no script', lambda: write(self.path('pack', 'files.data'), make_big([])),
             'has no install.exec'),
        ]
        for name, set_up, words in cases:
            with self.subTest(name):
                set_up()
                result = self.verify()
                self.assertEqual(result.returncode, 1)
                self.assertIn(words, result.stdout)

    def test_game_not_found(self):
        prefix = self.path('prefix')
        zt.make_wine_prefix(prefix, self.path('drive_c'), {'Other': '"x"'})
        self.pack([])
        result = zt.run(['verify', '--wine-prefix', prefix], cwd=self.pack_dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn('error! fifa not found!!', result.stdout)


class Demo(zt.TempCase):
    def test_the_demo_installs_and_can_be_made_twice(self):
        script = os.path.join(os.path.dirname(__file__), '..', '..', 'demo', 'make_demo.sh')
        out = self.path('demo')
        for _ in range(2):
            made = subprocess.run([script, zt.ZORBIN, out], capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(sorted(os.listdir(out)), ['game', 'pack'])
        game = os.path.join(out, 'game')
        table = os.path.join(game, 'data', 'fifa.fat')
        count, rows = read_fat(table)
        self.assertTrue(any(r[3] for r in rows))  # some entries RefPack-compressed
        pack = os.path.join(out, 'pack')
        # Its kits are real textures, one file of them with two images.
        shown = zt.run(['preview', 'files.data', '--sheet', 'kits.png'], cwd=pack)
        self.assertEqual((shown.returncode, shown.stdout),
                         (0, 'files.data: 4 images of 3 .fsh entries on the contact sheet kits.png\n'), shown.stderr)
        self.assertEqual(zt.read(os.path.join(pack, 'kits.png'))[:8], b'\x89PNG\r\n\x1a\n')
        self.assertEqual(zt.run(['verify', '--game', game], cwd=pack).returncode, 0)
        result = zt.run(['install', '--game', game], cwd=pack)
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0))
        self.assertEqual(read_fat(table)[0], count + 2)
        self.assertTrue(os.path.exists(os.path.join(game, 'demo kits readme.txt')))


if __name__ == '__main__':
    zt.main()
