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
import subprocess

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
        self.assertRegex(r.stdout, r'\Azorbin [0-9][^\s]*\n\Z')
        r = w.run(['--help'])
        self.assertEqual(r.returncode, 0)
        for command in ('install', 'verify', 'where', 'pack', 'big', 'refpack', 'fat', 'key'):
            self.assertIn('\n  %s ' % command, r.stdout)
        r = w.run(['install', '--help'])
        self.assertEqual(r.returncode, 0)
        self.assertIn('--game', r.stdout)
        self.assertNotIn('wine', r.stdout.lower())
        self.assertEqual(w.run(['install', '--wine-prefix', self.tmp]).returncode, 2)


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
        self.assertEqual((r.returncode, zt.completed(r.stdout), r.stderr), (0, 'complete', ''))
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
        r = w.run(['where'])
        self.assertEqual(r.returncode, 1)
        self.assertIn('game folder: not found: the key is missing', r.stdout)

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
        self.assertTrue(r.stderr.startswith('[zorbin-cli]\n'), r.stderr)
        self.assertIn('fifa.fat: ' + w.ADMIN_HINT, r.stderr)
        self.assertEqual(zt.snapshot(game), before)  # nothing written

        # A tool whose write is refused says the same.
        write(self.path('d', 'zdata_01.big'), make_big([('a.o', b'12345')]))
        os.makedirs(self.path('out.fat'))
        r = w.run(['fat', 'build', w.win(self.path('d')), w.win(self.path('out.fat'))])
        self.assertEqual(r.returncode, 1)
        self.assertIn('zorbin: ' + w.ADMIN_HINT + '\n', r.stderr)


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
        # The same pack again is refused without --again: its adds would be doubled.
        r = w.run(['install'], cwd=self.pack_dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn('--again', r.stderr)

        r = w.run(['history'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r'#1  \S+  files\.data \([0-9a-f]{12}\)  1 added, 1 replaced, 1 loose file\n')
        self.assertIn('archives: data\\zdata_01.big', r.stdout)
        self.assertIn('undo now: yes', r.stdout)

        r = w.run(['undo'])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn('undid the install of files.data', r.stdout)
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


if __name__ == '__main__':
    w.main()
