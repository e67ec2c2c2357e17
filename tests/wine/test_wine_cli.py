"""End-to-end tests of zorbin-cli.exe, the Windows console program, under Wine:
the game found through the registry, names in the ANSI code page on a console
and redirected, the administrator hint, and each group of the pack authors'
tools once. The Linux program's tests (tests/cli) cover every case of each
command; these check that the Windows program is the same program.

    python3 tests/wine/test_wine_cli.py build-win/zorbin-cli.exe [unittest arguments]
"""
import json
import os
import re
import shutil
import subprocess

import identity_cases
import test_preview as preview
import winecli as w
import zorbintest as zt
from zorbintest import make_big, make_game, make_pack, read, read_big, read_fat, write

KIT = b'kit texture ' * 20
Z01 = 'data\\zdata_01.big'


class Program(zt.TempCase):
    def test_a_32_bit_console_program_needing_only_system_dlls(self):
        headers = subprocess.run(['i686-w64-mingw32-objdump', '-p', w.EXE], check=True,
                                 capture_output=True, text=True).stdout
        self.assertIn('file format pei-i386', headers)
        self.assertRegex(headers, r'\nSubsystem\s+0*3\s')  # console, not GUI (2)
        dlls = re.findall(r'^\s*DLL Name: (\S+)$', headers, re.M)
        self.assertTrue(dlls)
        for dll in dlls:
            self.assertIn(dll.upper(), ('KERNEL32.DLL', 'ADVAPI32.DLL', 'MSVCRT.DLL', 'USER32.DLL',
                                        'SHELL32.DLL', 'SHLWAPI.DLL'))
        exe = read(w.EXE)
        self.assertRegex(exe, rb'requestedExecutionLevel level="asInvoker"')
        self.assertNotIn(b'requireAdministrator', exe)

    def test_version_and_help(self):
        r = w.run(['--version'])
        self.assertEqual(r.returncode, 0)
        # The version, then the libraries built in and where their licences are.
        self.assertRegex(r.stdout, r'\Azorbin [0-9][^\s]*\n')
        for library in ('CLI11', 'xxHash', 'JSON for Modern C++', 'stb_image_write', 'GCC', 'MinGW-w64',
                        'winpthreads', 'THIRD-PARTY-NOTICES.txt'):
            self.assertIn(library, r.stdout)
        r = w.run(['--bogus'])
        self.assertEqual(r.returncode, 2)
        self.assertIn("unknown option '--bogus'", r.stderr)
        r = w.run(['--help'])
        self.assertEqual(r.returncode, 0)
        for command in ('install', 'verify', 'where', 'pack', 'big', 'refpack', 'fat', 'key'):
            self.assertIn('\n  %s ' % command, r.stdout)
        r = w.run(['install', '--help'])
        self.assertEqual(r.returncode, 0)
        self.assertIn('--game', r.stdout)
        self.assertNotIn('wine', r.stdout.lower())
        self.assertEqual(w.run(['install', '--wine-prefix', self.tmp]).returncode, 2)

    def test_help_words_of_windows_and_the_short_program_name(self):
        # /? and -? as Windows programs take them, also after a command.
        for args, usage in [(['/?'], 'Usage: zorbin-cli [OPTIONS] SUBCOMMAND'), (['-?'], 'Usage: zorbin-cli'),
                            (['big', 'add', '/?'], 'Usage: zorbin-cli big add')]:
            r = w.run(args)
            self.assertEqual(r.returncode, 0, args)
            self.assertIn(usage, r.stdout)
            self.assertNotIn('.exe', r.stdout.split('\n')[2])
        r = w.run(['big', 'list', w.win(self.path('missing.big'))])
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith('zorbin-cli: '), r.stderr)


class Player(zt.TempCase):
    """install, verify and where with the game found through the registry."""

    def setUp(self):
        super().setUp()
        self.pack_dir = self.path('pack')
        os.makedirs(self.pack_dir)

    def tearDown(self):
        w.remove_game_key()
        super().tearDown()

    def game(self, name='game'):
        folder = self.path(name)
        make_game(folder, {'zdata_01.big': [('kits\\home.fsh', b'old home')],
                           'zdata_02.big': [('stadium.fsh', zt.refpack_literals(b'grass' * 40))]})
        return folder

    def test_install_verify_where_through_the_registry(self):
        game = self.game()
        make_pack(self.path('pack', 'files.data'),
                  [('a.fsh', Z01, 1, 0), ('kits\\home.fsh', Z01, 1, 1), ('readme.txt', '', 0, 0)],
                  [('a.fsh', KIT), ('kits\\home.fsh', b'new home'), ('readme.txt', b'hello')])
        w.set_game_folder(w.win(game))

        r = w.run(['where'])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout, 'registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\EA SPORTS\\FIFA 2005 '
                         '"Install Dir"\ngame folder: %s\\ (REG_SZ, exists)\n' % w.win(game))

        r = w.run(['verify'], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('game folder: %s\\ (registry)\n' % w.win(game), r.stdout)
        self.assertTrue(r.stdout.endswith('ok: an install would succeed\n'), r.stdout)

        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual((r.returncode, zt.completed(r.stdout), r.stderr),
                         (0, 'complete', 'game found in the registry: %s\\\n' % w.win(game)))
        self.assertEqual(read_big(os.path.join(game, 'data', 'zdata_01.big')),
                         [('kits\\home.fsh', b'new home'), ('a.fsh', KIT)])
        self.assertEqual(read(os.path.join(game, 'readme.txt')), b'hello')
        self.assertEqual(read(os.path.join(game, 'data', 'zdata_01.bh'))[:4], b'BINF')
        count, _ = read_fat(os.path.join(game, 'data', 'fifa.fat'))
        self.assertEqual(count, 3)

    def test_game_not_found(self):
        w.remove_game_key()
        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual((r.returncode, r.stdout), (1, '[zorbin-cli]\nerror! fifa not found!!\n'))
        why = 'why: the key is missing (is the game installed?) (`zorbin-cli where` shows the lookup)\n'
        self.assertEqual(r.stderr, why)
        r = w.run(['where'])
        self.assertEqual(r.returncode, 1)
        self.assertIn('game folder: not found: the key is missing', r.stdout)

    def test_a_registry_folder_without_the_game_is_not_found(self):
        # Missing, or there but without data\zdata_NN.big: nothing is made in it.
        for name, make in (('gone', False), ('empty', True)):
            with self.subTest(name):
                folder = self.path(name)
                if make:
                    os.makedirs(os.path.join(folder, 'data'))
                w.set_game_folder(w.win(folder))
                make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
                before = zt.snapshot(self.tmp)
                r = w.run(['install'], cwd=self.pack_dir)
                self.assertEqual((r.returncode, r.stdout), (1, '[zorbin-cli]\nerror! fifa not found!!\n'))
                state = 'holds no data\\zdata_NN.big' if make else 'does not exist'
                self.assertEqual(r.stderr, 'why: the registry names %s\\, which %s: was the game moved or '
                                 'uninstalled? (`zorbin-cli where` shows the lookup)\n' % (w.win(folder), state))
                r = w.run(['undo'])
                self.assertEqual(r.returncode, 1)
                self.assertIn('why: the registry names %s\\, which %s' % (w.win(folder), state), r.stderr)
                self.assertNotIn('--wine-prefix', r.stderr)
                self.assertEqual(zt.snapshot(self.tmp), before)
                self.assertFalse(os.path.exists(os.path.join(folder, 'zorbin-history')))

    def long_folder(self, characters):
        """A host folder whose Windows name (on Z:) has that many characters."""
        folder = self.path('long')
        while len(w.win(folder)) < characters - 60:
            folder = os.path.join(folder, 'g' * 50)
        return os.path.join(folder, 'g' * (characters - len(w.win(folder)) - 1))

    def test_long_game_folders(self):
        # zorbin's own files need up to 59 characters more than the game folder,
        # and Windows opens no longer path than 259: at most 200 characters.
        make_pack(self.path('pack', 'files.data'), [('kits\\home.fsh', Z01, 1, 1)],
                  [('kits\\home.fsh', b'new home')])
        for characters, fits in ((200, True), (240, False), (254, False)):
            with self.subTest(characters):
                game = self.long_folder(characters)
                make_game(game, {'zdata_01.big': [('kits\\home.fsh', b'old home')]})
                self.assertEqual(len(w.win(game)), characters)
                before = zt.snapshot(game)
                for how in (['--game', w.win(game)], []):
                    w.set_game_folder(w.win(game))
                    r = w.run(['install'] + how, cwd=self.pack_dir)
                    if fits:
                        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stderr)
                        self.assertEqual(w.run(['undo']).returncode, 0)
                        continue
                    self.assertEqual(r.returncode, 1)
                    self.assertIn('is %d characters long: zorbin\'s own files in it' % characters, r.stderr)
                    self.assertIn('move the game to a folder of at most 200 characters. Nothing was written.',
                                  r.stderr)
                    self.assertEqual(zt.snapshot(game), before)
                    self.assertEqual(os.listdir(game), ['data'])
                shutil.rmtree(self.path('long'))

    def test_a_file_another_program_holds(self):
        # The game running holds its archives and its file table open without
        # sharing: verify names the file and what to do, the install stops with
        # the same words and changes nothing; once it is closed, both succeed.
        hold = os.path.join(os.path.dirname(w.EXE), 'zorbin_hold_file.exe')
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
        advice = 'another program has it open \u2014 close the game and try again'
        for held in ('zdata_01.big', 'fifa.fat'):
            with self.subTest(held):
                game = self.game('game ' + held)
                write(os.path.join(game, 'data', 'fifa.fat'), b'old table')
                w.set_game_folder(w.win(game))
                before = zt.snapshot(game)
                holder = subprocess.Popen(['wine', hold, w.win(os.path.join(game, 'data', held))],
                                          env=w.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                try:
                    self.assertEqual(holder.stdout.readline().strip(), b'held')
                    verify = w.run(['verify'], cwd=self.pack_dir)
                    r = w.run(['install'], cwd=self.pack_dir)
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=60)
                self.assertEqual(verify.returncode, 1, verify.stdout)
                problems = [l for l in verify.stdout.splitlines() if l.startswith('problem: ')]
                self.assertEqual(len(problems), 1, verify.stdout)
                self.assertIn('%s\\data\\%s: ' % (w.win(game), held), problems[0])
                self.assertTrue(problems[0].endswith(advice), problems[0])
                self.assertEqual(r.returncode, 1)
                if held == 'fifa.fat':
                    # Not read by the install, only replaced: found before it
                    # writes anything, named, and what to do said.
                    self.assertIn('Cannot replace the file %s\\data\\fifa.fat, so nothing was installed: another '
                                  'program has it open (the game?) ' % w.win(game), r.stderr)
                    self.assertTrue(r.stderr.endswith(' close it and try again.\n'), r.stderr)
                else:
                    # Read by the install first: the archive that does not open.
                    self.assertTrue(r.stderr.endswith(advice + '\n'), r.stderr)
                    self.assertIn('why: ', r.stderr.splitlines()[-1])
                self.assertEqual({k: v for k, v in zt.snapshot(game).items()
                                  if not k.startswith('zorbin-history')}, before)
                verify = w.run(['verify'], cwd=self.pack_dir)
                self.assertEqual(verify.returncode, 0, verify.stdout)
                r = w.run(['install'], cwd=self.pack_dir)
                self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stderr)

    def test_wrong_argument_orders_get_the_right_one(self):
        game = self.game()
        make_pack(self.path('pack', 'files.data'), [], [])
        cases = [
            (['install', 'files.data', w.win(game)],
             'zorbin-cli install: the pack comes first, the game folder after --game: '
             'zorbin-cli install files.data --game %s' % w.win(game)),
            (['undo', 'files.data'],
             'zorbin-cli undo: undo takes back the newest install and takes no pack: zorbin-cli undo'),
        ]
        for args, answer in cases:
            with self.subTest(' '.join(args)):
                r = w.run(args, cwd=self.pack_dir)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (2, '', answer + '\n'))

    def test_names_in_the_ansi_code_page(self):
        # Wine's ANSI code page here is 1252: "Ü" is the byte DC in the registry
        # value as the program reads it, in pack entry names and in its output,
        # and the host file names are UTF-8.
        game = self.game('FIFA 2005 \u00dc')
        make_pack(self.path('pack', 'files.data'), [('r\u00fcckseite.txt', '', 0, 0)],
                  [('r\u00fcckseite.txt', b'back')])
        w.set_game_folder(w.win(game))
        status, out, _ = w.raw(['where'])
        self.assertEqual(status, 0)
        self.assertIn(b'FIFA 2005 \xdc\\ (REG_SZ, exists)', out)  # redirected: the bytes as they are
        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stderr)
        self.assertEqual(read(os.path.join(game, 'r\u00fcckseite.txt')), b'back')

        # On a console the same bytes are shown as the letters they stand for.
        # (Wine's console shows narrow text in the ANSI code page anyway, unlike
        # a Windows one; the conversion itself is a unit test, AnsiDecoder.)
        status, seen = w.on_console(['pack', 'show', 'files.data'], cwd=self.pack_dir)
        self.assertEqual(status, 0, seen)
        self.assertIn('loose - r\u00fcckseite.txt'.encode('utf-8'), seen)
        self.assertNotIn(b'\xfc', seen)

    def test_progress_bar_on_a_console(self):
        game = self.game()
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0), ('b.fsh', Z01, 1, 0)],
                  [('a.fsh', KIT), ('b.fsh', KIT)])
        w.set_game_folder(w.win(game))
        status, seen = w.on_console(['install'], cwd=self.pack_dir)
        self.assertEqual(status, 0, seen)
        text = seen.decode('utf-8', 'replace')
        # Wine's console sends the terminal what changed on its screen, so
        # steps drawn in quick succession may reach it as the last one only.
        self.assertIn('Wait, installing... [', text)
        self.assertIn('[##############################] 6/6', text)
        self.assertIn('Setup complete', text)
        self.assertNotIn('\x1b[K', text)  # consoles before Windows 10 print it as text

    def test_access_denied_tells_to_use_an_administrator_console(self):
        # What a game under Program Files gives a console that is not elevated:
        # the file table cannot be opened for writing. Wine run as root lets
        # every file be written, so a folder in its place stands in for it.
        game = self.game()
        os.makedirs(os.path.join(game, 'data', 'fifa.fat'))
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
        before = zt.snapshot(game)
        w.set_game_folder(w.win(game))
        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, '')
        self.assertTrue(r.stderr.startswith('game found in the registry: %s\\\n[zorbin-cli]\n'
                                            % w.win(game)), r.stderr)
        self.assertIn('fifa.fat: ' + w.ADMIN_HINT, r.stderr)
        self.assertEqual(zt.snapshot(game), before)  # nothing written
        # verify says what the install stops with, in its words.
        verify = w.run(['verify'], cwd=self.pack_dir)
        self.assertEqual(verify.returncode, 1, verify.stdout)
        self.assertIn('problem: Cannot write to the game folder: %s\\data\\fifa.fat: %s\n'
                      % (w.win(game), w.ADMIN_HINT), verify.stdout)

        # A tool whose write is refused says the same.
        write(self.path('d', 'zdata_01.big'), make_big([('a.o', b'12345')]))
        os.makedirs(self.path('out.fat'))
        r = w.run(['fat', 'build', w.win(self.path('d')), w.win(self.path('out.fat'))])
        self.assertEqual(r.returncode, 1)
        self.assertIn('zorbin-cli: ' + w.ADMIN_HINT + '\n', r.stderr)


class Author(zt.TempCase):
    """Each group of the pack authors' tools once, with Windows paths."""

    def test_pack_create_and_show(self):
        write(self.path('src', 'kits', 'home.fsh'), KIT)
        write(self.path('src', 'read me.txt'), b'read me')
        write(self.path('src', 'manifest.txt'),
              'add data\\zdata_01.big kits/home.fsh\nloose - "read me.txt"\n')
        pack = w.win(self.path('files.data'))
        r = w.run(['pack', 'create', w.win(self.path('src', 'manifest.txt')), '-o', pack])
        self.assertEqual((r.returncode, r.stdout), (0, '%s: 2 records, 2 files\n' % pack), r.stderr)
        self.assertEqual([n for n, _ in read_big(self.path('files.data'))],
                         ['install.exec', 'kits\\home.fsh', 'read me.txt'])
        r = w.run(['pack', 'show', pack])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([l for l in r.stdout.splitlines() if not l.startswith('#')],
                         ['add data\\zdata_01.big kits\\home.fsh', 'loose - "read me.txt"'])

    # The same archive-first order as the Linux program's, as in tar and zip.
    def test_big(self):
        write(self.path('in', 'kits', 'a.fsh'), KIT)
        write(self.path('in', 'b.txt'), b'bee')
        archive = self.path('out.big')
        r = w.run(['big', 'create', w.win(archive), w.win(self.path('in'))])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_big(archive), [('b.txt', b'bee'), ('kits\\a.fsh', KIT)])
        self.assertFalse(os.path.exists(self.path('out.bh')))  # not a game archive
        r = w.run(['big', 'list', '--json', w.win(archive)])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([e['name'] for e in json.loads(r.stdout)['entries']], ['b.txt', 'kits\\a.fsh'])
        r = w.run(['big', 'extract', w.win(archive), '-C', w.win(self.path('x'))])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path('x', 'kits', 'a.fsh')), KIT)

    def test_refpack(self):
        data = b'a kit description, again and again. ' * 100
        write(self.path('in'), data)
        r = w.run(['refpack', 'compress', w.win(self.path('in')), w.win(self.path('in.rp'))])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(len(read(self.path('in.rp'))), len(data) // 4)
        r = w.run(['refpack', 'decompress', w.win(self.path('in.rp')), w.win(self.path('out'))])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path('out')), data)

    def test_fat(self):
        write(self.path('data', 'zdata_01.big'), make_big([('a.o', b'12345')]))
        r = w.run(['fat', 'build', w.win(self.path('data')), w.win(self.path('data', 'fifa.fat'))])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.path('data', 'fifa.fat'))[1608:1628],
                         bytes.fromhex('20905B5400000000 00000000 05000000 01 00 0000'))
        r = w.run(['fat', 'dump', '--json', w.win(self.path('data', 'fifa.fat')),
                   '--names', w.win(self.path('data'))])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([e['name'] for e in json.loads(r.stdout)['entries']], ['a.o'])

    def test_preview(self):
        archive = self.path('zdata_05.big')
        write(archive, make_big([('kits\\a.fsh', preview.ONE_IMAGE), ('kits\\b.fsh', preview.TWO_IMAGES),
                                 ('kits\\bad.fsh', preview.ONE_IMAGE[:-3]), ('c.fsh', preview.ONE_IMAGE)]))
        r = w.run(['preview', w.win(archive), 'kits\\*', '-C', w.win(self.path('out')),
                   '--sheet', w.win(self.path('sheet.png'))])
        self.assertEqual(r.returncode, 1)
        self.assertIn('%s: kits\\bad.fsh: cut short' % w.win(archive), r.stderr)
        self.assertEqual(sorted(zt.snapshot(self.path('out'))),
                         [os.path.join('kits', n) for n in ('a.fsh.png', 'b.fsh.1.png', 'b.fsh.2.png')])
        self.assertEqual(preview.read_png(self.path('out', 'kits', 'a.fsh.png')), (2, 1, 6, [preview.RGBA]))
        self.assertEqual(preview.read_png(self.path('sheet.png'))[2], 2)
        make_pack(self.path('files.data'), [('kits\\b.fsh', Z01, 1, 0)], [('kits\\b.fsh', preview.TWO_IMAGES)])
        r = w.run(['pack', 'show', w.win(self.path('files.data'))])
        self.assertIn('#   kits\\b.fsh: "away" 1 x 1 R5G6B5\n', r.stdout)

        # An entry named in code page 1252 (the o umlaut is the byte F6), picked
        # by the name typed with its letter, is written under the wide name.
        koeln = 'kits\\K\u00f6ln.fsh'
        write(archive, make_big([(koeln, preview.ONE_IMAGE), ('kits\\Z\u00fcrich.fsh', preview.ONE_IMAGE[:-3])]))
        out = self.path('accented')
        r = w.run(['preview', w.win(archive), 'KITS/K\u00f6ln.fsh', 'kits\\z\u00fc*', '-C', w.win(out)])
        self.assertEqual(r.returncode, 1)
        self.assertIn('%s: kits\\Z\u00fcrich.fsh: cut short' % w.win(archive), r.stderr)
        self.assertEqual(list(zt.snapshot(out)), [os.path.join('kits', 'K\u00f6ln.fsh.png')])
        self.assertEqual(preview.read_png(os.path.join(out, 'kits', 'K\u00f6ln.fsh.png')),
                         (2, 1, 6, [preview.RGBA]))
        make_pack(self.path('files.data'), [('kits\\b.fsh', Z01, 1, 0)], [(koeln, preview.ONE_IMAGE)])
        r = w.run(['pack', 'show', w.win(self.path('files.data'))])
        self.assertIn('#   kits\\K\u00f6ln.fsh: "kit" 2 x 1 A8R8G8B8\n', r.stdout)

    def test_key(self):
        r = w.run(['key', 'a.o'])
        self.assertEqual((r.returncode, r.stdout), (0, '20 90 5B 54 00 00 00 00\n'))


class History(Player):
    def test_install_history_undo_through_the_registry(self):
        game = self.game()
        before = zt.snapshot(game)
        make_pack(self.path('pack', 'files.data'),
                  [('a.fsh', Z01, 1, 0), ('kits\\home.fsh', Z01, 1, 1), ('readme.txt', '', 0, 0)],
                  [('a.fsh', KIT), ('kits\\home.fsh', b'new home'), ('readme.txt', b'hello')])
        w.set_game_folder(w.win(game))
        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stderr)
        # The same pack again is refused without --again: its adds would be
        # doubled. verify says so in the same words, and checks as --again would.
        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn('--again', r.stderr)
        verify = w.run(['verify'], cwd=self.pack_dir)
        self.assertEqual(verify.returncode, 1, verify.stdout)
        self.assertIn('problem: ' + r.stderr.split('zorbin-cli: ', 1)[1], verify.stdout)
        verify = w.run(['verify', '--again'], cwd=self.pack_dir)
        self.assertEqual(verify.returncode, 0, verify.stdout)

        r = w.run(['history'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r'#1  \S+  pack\\files\.data \([0-9a-f]{12}\)  1 added, 1 replaced, 1 loose file\n')
        self.assertIn('archives: data\\zdata_01.big', r.stdout)
        self.assertIn('undo now: yes', r.stdout)

        r = w.run(['undo'])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('undid the install of pack\\files.data', r.stdout)
        after = zt.snapshot(game)
        self.assertEqual({k: v for k, v in after.items() if not k.startswith('zorbin-history')}, before)
        r = w.run(['undo'])
        self.assertEqual(r.returncode, 1)

    def test_undo_from_the_middle_equals_installing_the_others(self):
        packs = [('league.data', [('kits\\home.fsh', Z01, 1, 1), ('a.fsh', Z01, 1, 0)],
                  [('kits\\home.fsh', b'league home'), ('a.fsh', KIT)]),
                 ('other.data', [('kits\\home.fsh', Z01, 1, 1), ('b.fsh', 'data\\zdata_02.big', 1, 0),
                                 ('other.txt', 'data\\', 0, 0)],
                  [('kits\\home.fsh', b'other home, longer'), ('b.fsh', b'b'), ('other.txt', b'o')]),
                 ('patch.data', [('stadium.fsh', 'data\\zdata_02.big', 1, 1), ('c.fsh', Z01, 1, 0)],
                  [('stadium.fsh', b'new grass'), ('c.fsh', b'c')])]
        for name, records, entries in packs:
            make_pack(self.path('pack', name), records, entries)
        games = {}
        for label, which in (('all', (0, 1, 2)), ('without', (0, 2))):
            game = self.game(label)
            for i in which:
                r = w.run(['install', packs[i][0], '--game', w.win(game)], cwd=self.pack_dir)
                self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stderr)
            games[label] = game
        r = w.run(['undo', '2', '--game', w.win(games['all'])])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('undid install #2 of other.data', r.stdout)
        files = lambda g: {k: v for k, v in zt.snapshot(g).items() if not k.startswith('zorbin-history')}
        self.assertEqual(files(games['all']), files(games['without']))
        r = w.run(['history', '1', '--game', w.win(games['all'])])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('replaced kits\\home.fsh\n', r.stdout)

    def test_read_only_archives_stay_read_only_through_install_and_undo(self):
        # Wine shows a file without write permission as FILE_ATTRIBUTE_READONLY,
        # as the archives of a game installed from CD are.
        game = self.game()
        archive = os.path.join(game, 'data', 'zdata_01.big')
        os.chmod(archive, 0o444)
        before = read(archive)
        make_pack(self.path('pack', 'files.data'), [('kits\\home.fsh', Z01, 1, 1)],
                  [('kits\\home.fsh', b'new home')])
        w.set_game_folder(w.win(game))
        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stderr)
        self.assertIn(('kits\\home.fsh', b'new home'), read_big(archive))
        self.assertEqual(os.stat(archive).st_mode & 0o222, 0)
        r = w.run(['undo'])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(read(archive), before)
        self.assertEqual(os.stat(archive).st_mode & 0o222, 0)


# The Linux program of the same tree, for what both must do alike.
LINUX_PROGRAM = os.environ.get('ZORBIN_LINUX_PROGRAM') or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), '..', '..', 'build', 'zorbin')
KOELN = 'Trikot K\u00f6ln.fsh'
KOELN_BYTES = b'Trikot K\xf6ln.fsh'


def linux(args, cwd=None):
    return subprocess.run([LINUX_PROGRAM] + list(args), cwd=cwd, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120)


def big_names(path):
    return [n.encode('latin-1') for n, _ in read_big(path)]


class WineLocale(zt.TempCase):
    """Wine makes host names through the locale it was started in: in the C
    locale it would put Köln under another name, so the program refuses the
    name and says why; in a UTF-8 one it writes it."""

    def test_a_name_beyond_ascii_in_the_c_locale(self):
        archive = self.path('k.big')
        write(archive, make_big([('K\xf6ln.txt', b'koeln'), ('a.txt', b'a')]))
        # (A locale the system does not have leaves Wine in the C locale too.)
        for locale in ({}, {'LANG': 'C'}, {'LC_ALL': 'POSIX', 'LANG': 'C.UTF-8'}, {'LANG': 'xx_YY.UTF-8'}):
            with self.subTest(locale):
                out = self.path('out%d' % len(os.listdir(self.tmp)))
                r = w.run(['big', 'extract', w.win(archive), '-C', w.win(out)], locale=locale)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn('C locale', r.stderr)
                self.assertIn('start it in a UTF-8 locale, e.g. LANG=C.UTF-8', r.stderr)
                self.assertFalse([n for n in zt.snapshot(self.tmp) if n.startswith(os.path.basename(out))
                                  and 'ln.txt' in n], 'a name was written in the C locale')
        out = self.path('utf8')
        r = w.run(['big', 'extract', w.win(archive), '-C', w.win(out)], locale={'LC_ALL': 'C.UTF-8'})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(out)), ['K\u00f6ln.txt', 'a.txt'])

    def test_a_write_error_on_standard_output_is_a_failure(self):
        archive = self.path('k.big')
        write(archive, make_big([('a.txt', b'a')]))
        with open('/dev/full', 'wb') as full:
            p = subprocess.run(['wine', w.EXE, 'big', 'list', w.win(archive)], env=w.env(), stdout=full,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn(b'cannot write to standard output', p.stderr)


class AuthorNames(zt.TempCase):
    """Names with accents: the host's UTF-16 names (UTF-8 on Wine's Z: drive)
    become bytes of code page 1252 in archives, scripts and keys, exactly as
    the Linux program stores them."""

    def setUp(self):
        super().setUp()
        # The folder's own path has an accent too, as C:\Users\Jürgen\ does.
        self.src = self.path('J\u00fcrgen', 'src')
        write(os.path.join(self.src, 'kits', KOELN), b'koeln')
        write(os.path.join(self.src, '\u20acuro.txt'), b'euro')

    def test_big_create_add_extract_and_pack_create_with_accented_names(self):
        archive = self.path('a.big')
        r = w.run(['big', 'create', w.win(archive), w.win(self.src)])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(archive), [b'kits\\' + KOELN_BYTES, b'\x80uro.txt'])

        write(self.path('more', 'M\u00fcnchen.fsh'), b'muenchen')
        write(self.path('extra', 'Z\u00fcrich.fsh'), b'zuerich')
        r = w.run(['big', 'add', w.win(archive), 'more\\M\u00fcnchen.fsh', 'extra'], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(archive)[2:], [b'more\\M\xfcnchen.fsh', b'extra\\Z\xfcrich.fsh'])

        out = self.path('out')
        r = w.run(['big', 'extract', w.win(archive), 'kits\\*', '-C', w.win(out)])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(os.path.join(out, 'kits', KOELN)), b'koeln')

        write(os.path.join(self.src, 'm.txt'), 'add data\\zdata_01.big kits as data\\kits\n')
        pack = self.path('files.data')
        r = w.run(['pack', 'create', w.win(os.path.join(self.src, 'm.txt')), '-o', w.win(pack)])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(pack), [b'install.exec', b'data\\kits\\' + KOELN_BYTES])

    def test_wildcards_in_file_arguments(self):
        for name in ['t101_home.fsh', 'T101_away.fsh', 't102.fsh']:
            write(self.path('kits', name), name.encode())
        archive = self.path('a.big')
        write(archive, make_big([]))
        r = w.run(['big', 'add', w.win(archive), 'kits\\t101*.fsh'], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(archive), [b'kits\\T101_away.fsh', b'kits\\t101_home.fsh'])
        r = w.run(['big', 'add', w.win(archive), 'kits\\*.bmp'], cwd=self.tmp)
        self.assertEqual(r.returncode, 1)
        self.assertIn('kits\\*.bmp: no file matches it', r.stderr)
        self.assertEqual(len(read_big(archive)), 2)

    def test_one_manifest_gives_one_pack_from_both_programs(self):
        write(self.path('kits', 't102.fsh'), b'other')
        text = ('# K\u00f6ln, with single backslashes inside the quotes\n'
                'add data\\zdata_01.big "J\u00fcrgen\\src\\kits\\%s" as "data\\kits\\%s"\n'
                'add data\\zdata_01.big kits/t10*.fsh\n'
                'loose - kits/t102.fsh as "\u20ac.txt"\n' % (KOELN, KOELN))
        packs = []
        for name, data in [('utf8', text.encode('utf-8')), ('bom', b'\xef\xbb\xbf' + text.encode('utf-8')),
                           ('legacy', text.encode('cp1252'))]:
            write(self.path(name + '.txt'), data)
            r = w.run(['pack', 'create', w.win(self.path(name + '.txt')), '-o', w.win(self.path(name + '.win'))])
            self.assertEqual(r.returncode, 0, r.stderr)
            p = linux(['pack', 'create', self.path(name + '.txt'), '-o', self.path(name + '.linux')])
            self.assertEqual(p.returncode, 0, p.stderr)
            packs += [read(self.path(name + '.win')), read(self.path(name + '.linux'))]
        self.assertEqual(packs, [packs[0]] * 6)
        self.assertEqual(big_names(self.path('utf8.win')),
                         [b'install.exec', b'data\\kits\\' + KOELN_BYTES, b'kits\\t102.fsh', b'\x80.txt'])

    def test_shape_files_from_pictures_are_the_same_bytes_from_both_programs(self):
        # Smooth colours with grain and an alpha ramp: more than 256 colours,
        # so the palette, the DXT fits and the mipmaps' scaling all have work.
        width, height = 70, 45
        rgba = bytes(v for y in range(height) for x in range(width)
                     for v in ((x * 3 + (x * y * 7919) % 13) % 256, (y * 5 + x) % 256,
                               (128 + x - y + (x * 31 + y * 17) % 9) % 256, min(255, x * 4)))
        write(self.path('kits', 'K\u00f6ln.png'), zt.make_png(width, height, rgba))
        write(self.path('kits', 'away.png'), zt.make_png(width, height, rgba[::-1]))
        for fmt in ('8888', '888', '1555', '565', '4444', '8bit', 'dxt1', 'dxt3', 'dxt5'):
            with self.subTest(format=fmt):
                args = ['fsh', 'create', '--format', fmt, '--mipmaps', 'auto', '-o']
                r = w.run(args + [w.win(self.path('win.fsh')), 'kits\\*.png'], cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                p = linux(args + [self.path('linux.fsh'), self.path('kits', 'away.png'),
                                  self.path('kits', 'K\u00f6ln.png')])
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(read(self.path('win.fsh')), read(self.path('linux.fsh')))
        # Named in the code page: o umlaut is the byte F6 in the directory.
        self.assertIn(b'K\xf6ln', read(self.path('win.fsh'))[16:40])
        write(self.path('m.txt'), 'add data\\zdata_01.big kits/*.png as kits format 8bit mipmaps 2\n'
                                  'add data\\zdata_01.big kits/away.png as kits\\t1.fsh like linux.fsh\n')
        p = linux(['fsh', 'create', '--format', 'dxt1', '-o', self.path('linux.fsh'), self.path('kits', 'away.png')])
        self.assertEqual(p.returncode, 0, p.stderr)
        r = w.run(['pack', 'create', w.win(self.path('m.txt')), '-o', w.win(self.path('files.win'))])
        self.assertEqual(r.returncode, 0, r.stderr)
        p = linux(['pack', 'create', self.path('m.txt'), '-o', self.path('files.linux')])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read(self.path('files.win')), read(self.path('files.linux')))
        self.assertEqual(big_names(self.path('files.win')),
                         [b'install.exec', b'kits\\away.fsh', b'kits\\K\xf6ln.fsh', b'kits\\t1.fsh'])

    def test_a_syntax_error_and_a_missing_file_are_both_reported(self):
        write(self.path('m.txt'), b'add data\\zdata_01.big "unclosed\nadd data\\zdata_01.big missing.fsh\n')
        r = w.run(['pack', 'create', w.win(self.path('m.txt')), '-o', w.win(self.path('files.data'))])
        self.assertEqual(r.returncode, 1)
        self.assertIn('m.txt: line 1: a quoted field has no closing quote', r.stderr)
        self.assertIn('m.txt: line 2: ', r.stderr)
        self.assertIn('missing.fsh', r.stderr)
        self.assertFalse(os.path.exists(self.path('files.data')))

    def test_key_and_list_json_agree_with_the_linux_program(self):
        name = 'data\\kits\\' + KOELN
        r = w.run(['key', name])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.encode(), linux(['key', name]).stdout)
        archive = self.path('e.big')
        write(archive, make_big([('\x80.txt', b'e')]))
        r = w.run(['big', 'list', '--json', w.win(archive)])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([e['name'] for e in json.loads(r.stdout)['entries']], ['\u20ac.txt'])


def short_name(folder):
    """The 8.3 short name Wine gives the folder ("ZORB~3SW"), as `dir /x` lists
    it, or None."""
    parent, name = os.path.split(folder)
    p = subprocess.run(['wine', 'cmd', '/c', 'dir', '/x', w.win(parent)], env=w.env(),
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    for line in p.stdout.decode('cp1252').splitlines():
        words = line.split()
        if len(words) >= 2 and words[-1] == name and '~' in words[-2]:
            return words[-2]
    return None


class HistoryFolder(Player):
    def short_name(self, folder):
        short = short_name(folder)
        if short is None:
            self.fail('no short name for %s' % folder)
        return short

    def test_a_pack_cannot_write_into_the_history_by_any_spelling(self):
        game = self.game()
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
        r = w.run(['install', '--game', w.win(game)], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        short = self.short_name(os.path.join(game, 'zorbin-history'))
        self.assertTrue(short and short.lower() != 'zorbin-history', short)
        for target in (short + '\\', '.\\' + short + '\\', 'ZORBIN-HISTORY\\', '.\\zorbin-history\\'):
            with self.subTest(target=target):
                make_pack(self.path('pack', 'files.data'), [('0002.journal', target, 0, 0)],
                          [('0002.journal', b'planted')])
                before = zt.snapshot(game)
                r = w.run(['install', '--game', w.win(game)], cwd=self.pack_dir)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("the install history's folder", r.stderr)
                self.assertEqual(zt.snapshot(game), before)


    def test_an_entry_of_a_newer_zorbin_is_named_as_such(self):
        # A Linux zorbin and zorbin-cli.exe of other versions share a history:
        # an entry in a newer format stops both, in its own words, and nothing
        # calls it damaged or acts on it.
        game = self.game()
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
        r = w.run(['install', '--game', w.win(game)], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        write(os.path.join(game, 'zorbin-history', '0002.journal'),
              b'zorbin-history 2\nstate done\nshelf 1\ncheck 00\n')
        write(os.path.join(game, 'zorbin-history', '0002.big'), make_big([('0\\whole', b'x')]))
        before = zt.snapshot(game)
        newer = 'made by a newer zorbin (format 2): use that version'
        runs = [w.run(['history', '--game', w.win(game)]), w.run(['undo', '--game', w.win(game)]),
                w.run(['install', '--again', '--game', w.win(game)], cwd=self.pack_dir)]
        if os.path.exists(LINUX_PROGRAM):
            runs.append(linux(['undo', '--game', game]))
        for r in runs:
            out = r.stdout + r.stderr
            out = out.decode('latin-1') if isinstance(out, bytes) else out
            self.assertIn(newer, out)
            self.assertNotIn('damaged', out.lower())
        self.assertEqual(runs[0].returncode, 0)
        self.assertEqual(runs[1].returncode, 1)
        self.assertEqual(zt.snapshot(game), before)


class Spellings(identity_cases.IdentityTable, zt.TempCase):
    """The spelling table the Linux program passes (tests/cli/identity_cases.py),
    for zorbin-cli.exe: Windows resolves the names itself (letter case, 8.3
    names, "." and ".."), and the history is judged by the same rule."""

    def setUp(self):
        super().setUp()
        self.start()

    def zorbin(self, args):
        return w.run(args, cwd=self.work)

    def game_option(self, path):
        return w.win(path)

    def test_one_pack_naming_one_file_twice(self):
        self.check_one_pack_naming_one_file_twice()

    def test_undo_from_the_middle(self):
        self.check_undo_from_the_middle()

    def test_a_later_install_builds_on_it_by_any_spelling(self):
        self.check_a_later_install_builds_on_it_by_any_spelling()

    def test_a_data_folder_that_is_a_link(self):
        self.check_a_data_folder_that_is_a_link()

    def test_a_short_name_is_the_folder_it_names(self):
        """A folder's 8.3 short name and its long name are one folder: a pack
        that writes one new file under both is one file, which undo removes."""
        os.makedirs(os.path.join(self.template, 'data', 'kits-of-season-2005'))
        self.reset()
        short = short_name(os.path.join(self.game, 'data', 'kits-of-season-2005'))
        self.assertTrue(short and '~' in short, short)
        zt.make_pack(os.path.join(self.work, 'short.data'),
                     [('kits-of-season-2005\\new.txt', 'data\\', 0, 0), ('new.txt', 'data\\%s\\' % short, 0, 0)],
                     [('kits-of-season-2005\\new.txt', b'long'), ('new.txt', b'short')])
        verify = self.ok(self.on_game('verify', 'short.data'))
        self.assertIn('name one file, data\\kits-of-season-2005\\new.txt', verify.stdout)
        untouched = identity_cases.game_files(self.game)
        r = self.on_game('install', 'short.data')
        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stdout + r.stderr)
        self.assertEqual(zt.read(os.path.join(self.game, 'data', 'kits-of-season-2005', 'new.txt')), b'short')
        self.assert_sound_history(1)
        self.ok(self.on_game('undo'))
        self.assertEqual(identity_cases.game_files(self.game), untouched)


class OneAtATime(Player):
    """A Linux zorbin and zorbin-cli.exe under Wine on one game folder see each
    other's lock. The first is stopped, holding it, by the fault hook "hold";
    the second is refused with status 75 and nothing changed."""
    HELD = 'zorbin-test: held at '

    def native(self):
        path = os.environ.get('ZORBIN_NATIVE') or os.path.join(os.path.dirname(w.EXE), '..', 'build', 'zorbin')
        if not os.path.exists(path):
            self.skipTest('no Linux program at %s' % path)
        return os.path.abspath(path)

    def held(self, args):
        env = dict(w.env(), ZORBIN_FAULT='hold:rename:1')
        first = subprocess.Popen(args, cwd=self.pack_dir, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = first.stderr.readline().decode('latin-1')
        if not line.startswith(self.HELD):
            first.kill()
            self.fail('no hold, got: %r' % line)
        return first

    def refused(self, result, game, files, holder):
        self.assertEqual(result.returncode, 75, result.stdout + result.stderr)
        # The holder's program, and for one under Wine that its number is Windows'.
        self.assertIn('another zorbin (%s' % holder, result.stderr)
        self.assertIn('nothing was changed', result.stderr)
        self.assertEqual(zt.snapshot(game), files)

    def test_linux_and_wine_programs_exclude_each_other(self):
        native = self.native()
        game = self.game()
        before = zt.snapshot(game)
        make_pack(self.path('pack', 'files.data'), [('kits\\home.fsh', Z01, 1, 1)],
                  [('kits\\home.fsh', b'new home')])
        first = self.held([native, 'install', '--game', game])
        try:
            files = zt.snapshot(game)
            holder = os.path.basename(native) + ', process %d, since ' % first.pid
            self.refused(w.run(['install', '--game', w.win(game)], cwd=self.pack_dir), game, files, holder)
            self.refused(w.run(['verify', '--game', w.win(game)], cwd=self.pack_dir), game, files, holder)
        finally:
            first.kill()
            first.communicate(timeout=60)
        first = self.held(['wine', w.EXE, 'install', '--game', w.win(game)])
        try:
            files = zt.snapshot(game)
            result = subprocess.run([native, 'undo', '--game', game], cwd=self.pack_dir, env=w.env(),
                                    capture_output=True, text=True, encoding='latin-1',
                                    stdin=subprocess.DEVNULL, timeout=120)
            self.refused(result, game, files, os.path.basename(w.EXE) + ' under Wine, Windows process ')
        finally:
            first.kill()
            first.communicate(timeout=60)
        # Both held runs were killed: the next install rolls back the one that
        # was cut off and finds no lock left behind.
        r = w.run(['install', '--game', w.win(game)], cwd=self.pack_dir)
        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stdout + r.stderr)
        r = w.run(['undo', '--game', w.win(game)], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual({k: v for k, v in zt.snapshot(game).items() if not k.startswith('zorbin-history')},
                         before)



class Links(zt.TempCase):
    """The link tables of tests/cli/test_links.py for the Windows program, as
    far as Wine can show them: a host's link to a folder is a link (a reparse
    point) to Wine, a host's link to a file looks like the file itself, and
    every program counts as an administrator whose rights are the Unix user's
    (so the elevated programs' rule on link owners, and root working as the
    folder's owner, have no counterpart here)."""

    def setUp(self):
        super().setUp()
        self.pack_dir = self.path('pack')
        os.makedirs(self.pack_dir)

    game = Player.game

    def files(self, game, disk):
        files = {k: v for k, v in zt.snapshot(game).items() if not k.startswith('zorbin-history')}
        files.update({'data/' + k: v for k, v in zt.snapshot(disk).items()})
        return files

    def test_data_on_another_disk_installs_lists_and_undoes(self):
        game = self.game()
        disk = self.path('disk2', 'data')
        os.makedirs(os.path.dirname(disk))
        shutil.move(os.path.join(game, 'data'), disk)
        os.symlink(disk, os.path.join(game, 'data'))
        before = self.files(game, disk)
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0), ('readme.txt', '', 0, 0)],
                  [('a.fsh', KIT), ('readme.txt', b'hello')])
        r = w.run(['install', '--game', w.win(game)], cwd=self.pack_dir)
        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stdout + r.stderr)
        self.assertEqual(read_big(os.path.join(disk, 'zdata_01.big'))[-1], ('a.fsh', KIT))
        r = w.run(['history', '--game', w.win(game)])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn('DAMAGED', r.stdout)
        self.assertIn('undo now: yes', r.stdout)
        r = w.run(['undo', '--game', w.win(game)])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.files(game, disk), before)
        self.assertTrue(os.path.islink(os.path.join(game, 'data')))

    def test_a_lock_file_that_is_a_link_is_never_written(self):
        game = self.game()
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
        r = w.run(['install', '--game', w.win(game)], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        target = self.path('elsewhere.txt')
        write(target, b'somebody else\'s file')
        lock = os.path.join(game, 'zorbin-history', 'lock')
        os.remove(lock)
        os.symlink(target, lock)
        stamp = os.stat(target).st_mtime_ns
        for command in (['install', '--again'], ['verify'], ['history'], ['undo']):
            with self.subTest(command=command[0]):
                before = zt.snapshot(game)
                r = w.run(command + ['--game', w.win(game)], cwd=self.pack_dir)
                self.assertEqual(read(target), b'somebody else\'s file', r.stdout + r.stderr)
                self.assertEqual(os.stat(target).st_mtime_ns, stamp)
                if command[0] in ('install', 'undo'):
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertIn('is a link', r.stderr)
                    self.assertEqual(zt.snapshot(game), before)

    def test_a_folder_swapped_for_a_link_is_not_written_through(self):
        import test_links
        game = self.game()
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
        before = zt.snapshot(game)
        elsewhere = self.path('elsewhere')
        shutil.copytree(os.path.join(game, 'data'), elsewhere)
        elsewhere_before = test_links.tree_state(elsewhere)
        release = self.path('release')
        env = dict(w.env(), ZORBIN_FAULT='hold:write:1@zdata_01.big', ZORBIN_TEST_RELEASE=w.win(release))
        run = subprocess.Popen(['wine', w.EXE, 'install', '--game', w.win(game)], cwd=self.pack_dir, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = run.stderr.readline().decode('latin-1')
        if not line.startswith('zorbin-test: held at '):
            run.kill()
            self.fail('no hold, got: %r' % line)
        data = os.path.join(game, 'data')
        os.rename(data, data + '.moved')
        os.symlink(elsewhere, data)
        write(release, b'')
        out, err = run.communicate(timeout=120)
        output = (out + err).decode('cp1252', 'replace')
        self.assertNotEqual(run.returncode, 0, output)
        self.assertNotIn('Setup complete', output)
        self.assertIn('changed while zorbin was working', output)
        self.assertNotIn('could not be rolled back', output)
        self.assertEqual(test_links.tree_state(elsewhere), elsewhere_before, output)
        os.remove(data)
        os.rename(data + '.moved', data)
        # Wine removes a file by the host name it was opened by, which leads
        # through the new link: the temp file of the write it cut off stays
        # behind in the folder that was moved (harmless, and `verify` lists it).
        from reliability import is_temp
        self.assertEqual({k: v for k, v in zt.snapshot(game).items()
                          if not k.startswith('zorbin-history') and not is_temp(k)}, before, output)

    def test_verify_and_history_write_nothing(self):
        import test_links
        make_pack(self.path('pack', 'files.data'), [('a.fsh', Z01, 1, 0)], [('a.fsh', KIT)])
        for history in (False, True):
            game = self.game('game-%d' % history)
            if history:
                r = w.run(['install', '--game', w.win(game)], cwd=self.pack_dir)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            for command in ('verify', 'history'):
                with self.subTest(history=history, command=command):
                    before = test_links.tree_state(game)
                    r = w.run([command, '--game', w.win(game)], cwd=self.pack_dir)
                    self.assertIn(r.returncode, (0, 1), r.stdout + r.stderr)
                    self.assertEqual(test_links.tree_state(game), before, r.stdout + r.stderr)


class WideNames(zt.TempCase):
    """Host paths with letters outside the ANSI code page (1252 here), read from
    the command line as wide text, and manifests saved as UTF-16."""
    FOLDER = 'Папка 한'  # Cyrillic and Korean: neither is in code page 1252

    def tearDown(self):
        w.remove_game_key()
        super().tearDown()

    def game(self):
        folder = self.path('game')
        make_game(folder, {'zdata_01.big': [('kits\\home.fsh', b'old home')]})
        return folder

    def test_a_pack_in_a_folder_outside_the_ansi_code_page(self):
        game = self.game()
        w.set_game_folder(w.win(game))
        pack = self.path(self.FOLDER, 'files.data')
        make_pack(pack, [('a.fsh', Z01, 1, 0), ('readme.txt', '', 0, 0)], [('a.fsh', KIT), ('readme.txt', b'hi')])
        r = w.run(['verify', w.win(pack)])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = w.run(['install', w.win(pack)])
        self.assertEqual((r.returncode, zt.completed(r.stdout)), (0, 'complete'), r.stdout + r.stderr)
        self.assertEqual(read_big(os.path.join(game, 'data', 'zdata_01.big')),
                         [('kits\\home.fsh', b'old home'), ('a.fsh', KIT)])
        self.assertEqual(read(os.path.join(game, 'readme.txt')), b'hi')
        # On a console the folder is shown in its own letters, in messages too.
        status, seen = w.on_console(['pack', 'show', w.win(pack)])
        self.assertEqual(status, 0, seen)
        self.assertIn(('%s\\files.data: 2 records in install.exec' % self.FOLDER).encode('utf-8'), seen)
        status, seen = w.on_console(['pack', 'show', w.win(self.path(self.FOLDER, 'gone.data'))])
        self.assertEqual(status, 1, seen)
        # (The console wraps its lines at 80 columns.)
        self.assertIn(('%s\\gone.data: cannot open' % self.FOLDER).encode('utf-8'), seen)
        self.assertNotIn(b'?', seen.split(b'gone.data')[0].split(b'zorbin-cli: ')[1])

    def test_tools_read_and_write_in_such_a_folder(self):
        folder = self.path(self.FOLDER)
        write(os.path.join(folder, 'src', 'home.fsh'), KIT)
        write(os.path.join(folder, 'src', 'manifest.txt'), 'add data\\zdata_01.big home.fsh\n')
        out = w.win(os.path.join(folder, 'out', 'files.data'))
        os.makedirs(os.path.join(folder, 'out'))
        r = w.run(['pack', 'create', w.win(os.path.join(folder, 'src', 'manifest.txt')), '-o', out])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(read_big(os.path.join(folder, 'out', 'files.data'))[1], ('home.fsh', KIT))

    def test_a_manifest_saved_by_powershell_as_utf16(self):
        # `pack show files.data > m.txt` in Windows PowerShell 5.1 writes UTF-16
        # with a byte-order mark and CRLF; Notepad's "UTF-8 with BOM" is read too.
        write(self.path('src', 'K\u00f6ln.fsh'), KIT)
        write(self.path('src', 'read me.txt'), b'read me')
        shown = '# made by pack show\nadd data\\zdata_01.big "K\u00f6ln.fsh"\nloose - "read me.txt"\n'
        for name, data in (('utf-16-le', b'\xff\xfe' + shown.replace('\n', '\r\n').encode('utf-16-le')),
                           ('utf-16-be', b'\xfe\xff' + shown.replace('\n', '\r\n').encode('utf-16-be')),
                           ('utf-8 with bom', b'\xef\xbb\xbf' + shown.encode('utf-8'))):
            with self.subTest(name):
                write(self.path('src', 'm.txt'), data)
                pack = w.win(self.path('files.data'))
                r = w.run(['pack', 'create', w.win(self.path('src', 'm.txt')), '-o', pack])
                self.assertEqual((r.returncode, r.stdout), (0, '%s: 2 records, 2 files\n' % pack), r.stderr)
                self.assertEqual([n for n, _ in read_big(self.path('files.data'))],
                                 ['install.exec', 'K\u00f6ln.fsh'.encode('cp1252').decode('latin-1'), 'read me.txt'])


if __name__ == '__main__':
    w.main()
