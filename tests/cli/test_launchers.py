"""Finding the game from Linux: the prefixes of the common launchers in a fake
home, the prefix's code page and names outside ASCII, named packs, and --game
folders that are not the game."""
import os

import zorbintest as zt
from zorbintest import make_pack, make_game, read_big, write

KIT = b'kit texture ' * 20
NOTE = b'readme of the kit pack'
GAME = 'C:\\Games\\FIFA 2005'


def reg_text(text):
    """A string as Wine writes it in system.reg: ASCII as it is, every other
    character as a \\x escape of its UTF-16 code (\\xdc, \\x418)."""
    out = ''
    for ch in text:
        if ch in '\\"':
            out += '\\' + ch
        elif 0x20 <= ord(ch) < 0x7f:
            out += ch
        else:
            out += '\\x%x' % ord(ch)
    return out


def link_value(target):
    """hex(6) bytes of a registry link, split over lines as Wine does."""
    data = ','.join('%02x' % b for b in target.encode('utf-16-le'))
    lines, line = [], ''
    for item in data.split(','):
        if len(line) > 60:
            lines.append(line + ',\\')
            line = '  ' + item
        else:
            line = item if not line else line + ',' + item
    return '\n'.join(lines + [line])


def system_reg(game_dir=None, acp=None):
    """A system.reg as wineboot writes it: the code pages under ControlSet001,
    CurrentControlSet as a link to it, and the game's key when game_dir is set."""
    lines = ['WINE REGISTRY Version 2', ';; All keys relative to \\\\Machine', '',
             '#arch=win32', '']
    if acp is not None:
        lines += ['[System\\\\ControlSet001\\\\Control\\\\Nls\\\\CodePage] 1700000000',
                  '#time=1da0000000000000', '"1250"="c_1250.nls"', '"1251"="c_1251.nls"',
                  '"ACP"="%d"' % acp, '"MACCP"="10000"', '"OEMCP"="%d"' % (866 if acp == 1251 else 437),
                  '']
    lines += ['[System\\\\CurrentControlSet] 1700000000', '#time=1da0000000000000', '#link',
              '"SymbolicLinkValue"=hex(6):' + link_value('\\Registry\\Machine\\System\\ControlSet001'),
              '']
    if game_dir is not None:
        lines += ['[Software\\\\EA SPORTS\\\\FIFA 2005] 1700000000', '#time=1da0000000000000',
                  '"Install Dir"="%s"' % reg_text(game_dir), '"Language"="English"', '']
    return '\n'.join(lines) + '\n'


def host_of(windows):
    """The folder below drive_c for a C:\\ path, as it is on disk (UTF-8)."""
    assert windows[:3] == 'C:\\'
    return windows[3:].replace('\\', '/').rstrip('/')


class LauncherCase(zt.TempCase):
    def setUp(self):
        super().setUp()
        self.home = self.path('home')
        os.makedirs(self.home)
        self.pack_dir = self.path('pack')
        os.makedirs(self.pack_dir)
        make_pack(os.path.join(self.pack_dir, 'files.data'),
                  [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0)], [('kits\\new.fsh', KIT)])

    def prefix(self, folder, game_dir=GAME, acp=None, make_game_folder=True):
        """A Wine prefix at home/folder whose registry names game_dir (none when
        None) and whose drive_c holds that game when make_game_folder."""
        prefix = os.path.join(self.home, folder)
        drive_c = os.path.join(prefix, 'drive_c')
        os.makedirs(os.path.join(prefix, 'dosdevices'), exist_ok=True)
        os.makedirs(drive_c, exist_ok=True)
        os.symlink('../drive_c', os.path.join(prefix, 'dosdevices', 'c:'))
        write(os.path.join(prefix, 'system.reg'), system_reg(game_dir, acp).encode('ascii'))
        if game_dir is not None and make_game_folder:
            make_game(os.path.join(drive_c, host_of(game_dir)),
                      {'zdata_01.big': [('kits\\home.fsh', b'old')]})
        return prefix

    def data_of(self, prefix, game_dir=GAME):
        return os.path.join(prefix, 'drive_c', host_of(game_dir), 'data')

    def run_home(self, args, cwd=None, env=None):
        full = {'HOME': self.home}
        full.update(env or {})
        return zt.run(args, cwd=cwd or self.pack_dir, env=full)


def utf8(text):
    """zorbintest reads output as Latin-1; this gives the UTF-8 text back."""
    return text.encode('latin-1').decode('utf-8')


class Launchers(LauncherCase):
    def lutris(self, name):
        prefix = self.prefix('Games/fifa-2005')
        write(os.path.join(self.home, '.config/lutris/games', name + '.yml'),
              'game:\n  exe: %s/drive_c/Games/FIFA 2005/fifa2005.exe\n  prefix: %s\n'
              'system: {}\nwine:\n  version: lutris-7.2\n' % (prefix, prefix))
        return prefix

    def lutris_new(self, name):
        prefix = self.prefix('Games/lutris-new')
        write(os.path.join(self.home, '.local/share/lutris/games', name + '.yml'),
              "game:\n  prefix: '%s'\n" % prefix)
        return prefix

    def steam_library(self, _):
        library = os.path.join(self.home, 'SteamLibrary')
        prefix = self.prefix('SteamLibrary/steamapps/compatdata/3000000001/pfx')
        write(os.path.join(self.home, '.local/share/Steam/steamapps/libraryfolders.vdf'),
              '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s/.local/share/Steam"\n\t}\n'
              '\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t\t"apps"\n\t\t{\n\t\t}\n\t}\n}\n'
              % (self.home, library))
        return prefix

    def heroic_config(self, name):
        prefix = self.prefix('elsewhere/heroic fifa')
        write(os.path.join(self.home, '.config/heroic/GamesConfig', name + '.json'),
              '{\n  "%s": {\n    "winePrefix": "%s",\n    "wineVersion": {"type": "wine"}\n  },\n'
              '  "version": "v0"\n}\n' % (name, prefix))
        return prefix

    # (launcher shown, set-up given a name)
    CASES = [
        ('Lutris (fifa-2005-17000)', lutris),
        ('Lutris (fifa-new)', lutris_new),
        ('Bottles (Gaming)', lambda self, _: self.prefix('.local/share/bottles/bottles/Gaming')),
        ('Bottles (Flat)', lambda self, _: self.prefix(
            '.var/app/com.usebottles.bottles/data/bottles/bottles/Flat')),
        ('Steam (Proton) app 4000000001', lambda self, _: self.prefix(
            '.steam/steam/steamapps/compatdata/4000000001/pfx')),
        ('Steam (Proton) app 4000000002', lambda self, _: self.prefix(
            '.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/4000000002/pfx')),
        ('Steam (Proton) app 4000000003', lambda self, _: self.prefix(
            'snap/steam/common/.local/share/Steam/steamapps/compatdata/4000000003/pfx')),
        ('Steam (Proton) app 3000000001', steam_library),
        ('Heroic (FIFA 2005)', lambda self, _: self.prefix('Games/Heroic/Prefixes/FIFA 2005')),
        ('Heroic (Fifa2005)', heroic_config),
        ('PlayOnLinux (FIFA2005)', lambda self, _: self.prefix('.PlayOnLinux/wineprefix/FIFA2005')),
    ]

    def test_each_launcher_alone_is_found_and_used(self):
        for shown, set_up in self.CASES:
            with self.subTest(shown):
                self.tearDown()
                self.setUp()
                # ~/.wine is there but without the game.
                self.prefix('.wine', game_dir=None)
                name = shown[shown.index('(') + 1:-1]
                prefix = os.path.realpath(set_up(self, name))
                line = 'game found in the Wine prefix %s (%s): %s\\\n' % (prefix, shown, GAME)
                where = self.run_home(['where'])
                self.assertEqual(where.returncode, 0, where.stdout)
                self.assertIn(line, where.stdout)
                self.assertIn('wine prefix: %s (%s)' % (prefix, shown), where.stdout)
                result = self.run_home(['install'])
                self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0),
                                 result.stderr)
                self.assertEqual(result.stderr, line)
                self.assertIn(('kits\\new.fsh', KIT), read_big(os.path.join(self.data_of(prefix), 'zdata_01.big')))

    def test_several_prefixes_holding_the_game_are_listed_and_nothing_is_written(self):
        bottle = os.path.realpath(self.prefix('.local/share/bottles/bottles/Gaming'))
        steam = self.prefix('.local/share/Steam/steamapps/compatdata/77/pfx')
        # ~/.steam/steam is a link to the same Steam: its prefix is listed once.
        os.makedirs(os.path.join(self.home, '.steam'))
        os.symlink(os.path.join(self.home, '.local/share/Steam'), os.path.join(self.home, '.steam/steam'))
        self.prefix('.PlayOnLinux/wineprefix/Empty', game_dir=None)
        self.prefix('.PlayOnLinux/wineprefix/Gone', make_game_folder=False)
        before = zt.snapshot(self.home)
        for args in (['install'], ['verify'], ['where']):
            with self.subTest(args[0]):
                result = self.run_home(args)
                self.assertEqual(result.returncode, 1)
                listing = result.stderr if args[0] == 'install' else result.stdout
                self.assertIn('2 Wine prefixes hold the game:\n'
                              '  %s (Bottles (Gaming)): %s\\\n'
                              '  %s (Steam (Proton) app 77): %s\\\n'
                              'choose one with --wine-prefix DIR\n'
                              % (bottle, GAME, os.path.realpath(steam), GAME), listing)
        self.assertEqual(zt.snapshot(self.home), before)
        chosen = self.run_home(['install', '--wine-prefix', steam])
        self.assertEqual((zt.completed(chosen.stdout), chosen.returncode), ('complete', 0))

        every = self.run_home(['where', '--all'])
        self.assertEqual(every.returncode, 0, every.stdout)
        out = every.stdout
        self.assertEqual(out.count('compatdata/77/pfx ('), 1, out)
        self.assertIn('%s (Bottles (Gaming), code page 1252)\n  game: yes: %s\\ -> ' % (bottle, GAME), out)
        self.assertIn('Empty (PlayOnLinux (Empty), code page 1252)\n  game: no: the key is missing\n', out)
        self.assertIn('Gone (PlayOnLinux (Gone), code page 1252)\n'
                      '  game: no, the folder does not exist: %s\\ -> ' % GAME, out)
        self.assertIn('4 Wine prefixes found, 2 with the game\n', out)

    def test_each_prefix_in_a_listing_is_shown_in_its_own_code_page(self):
        cyrillic = 'C:\\\u0418\u0433\u0440\u044b\\\u0424\u0418\u0424\u0410 2005'
        latin = 'C:\\Spiele\\FIFA 2005 \u00dc'
        bottle = os.path.realpath(self.prefix('.local/share/bottles/bottles/Cyr', game_dir=cyrillic, acp=1251))
        # Looked at last: its code page is not the one the first folder is in.
        pol = os.path.realpath(self.prefix('.PlayOnLinux/wineprefix/Lat', game_dir=latin, acp=1252))
        result = self.run_home(['where'])
        self.assertEqual(result.returncode, 1)
        self.assertIn('2 Wine prefixes hold the game:\n'
                      '  %s (Bottles (Cyr)): %s\\\n'
                      '  %s (PlayOnLinux (Lat)): %s\\\n' % (bottle, cyrillic, pol, latin),
                      utf8(result.stdout))

    def test_home_wine_and_wineprefix_come_first(self):
        bottle = os.path.realpath(self.prefix('.local/share/bottles/bottles/Gaming'))
        home_wine = self.prefix('.wine')
        result = self.run_home(['install'])
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0))
        self.assertEqual(result.stderr, 'game found in the Wine prefix %s (~/.wine): %s\\\n'
                         'the game is also in another Wine prefix:\n  %s (Bottles (Gaming)): %s\\\n'
                         '(--wine-prefix DIR chooses another)\n' % (home_wine, GAME, bottle, GAME))
        self.assertIn(('kits\\new.fsh', KIT), read_big(os.path.join(self.data_of(home_wine), 'zdata_01.big')))
        # $WINEPREFIX is used even without the game: no looking elsewhere.
        empty = self.prefix('empty', game_dir=None)
        result = self.run_home(['where'], env={'WINEPREFIX': empty})
        self.assertEqual(result.returncode, 1)
        self.assertIn('wine prefix: %s ($WINEPREFIX)' % empty, result.stdout)
        self.assertIn('game folder: not found: the key is missing', result.stdout)

    def test_nothing_anywhere(self):
        self.prefix('.local/share/bottles/bottles/Empty', game_dir=None)
        result = self.run_home(['where'])
        self.assertEqual(result.returncode, 1)
        self.assertIn('wine prefix: %s/.wine (~/.wine)' % self.home, result.stdout)
        self.assertIn('no other Wine prefix holds the game either', result.stdout)
        result = self.run_home(['install'])
        self.assertEqual((result.stdout, result.returncode), ('[zorbin]\nerror! fifa not found!!\n', 1))
        every = self.run_home(['where', '--all'])
        self.assertEqual(every.returncode, 1)
        self.assertIn('1 Wine prefix found, 0 with the game\n', every.stdout)


class CodePages(LauncherCase):
    def test_latin_folder_in_a_1252_prefix(self):
        game = 'C:\\Spiele\\FIFA 2005 \u00dc\\'
        prefix = self.prefix('.wine', game_dir=game, acp=1252)
        elsewhere = self.path('downloads', 'Trikots \u00e4 2005.data')
        make_pack(elsewhere, [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0),
                              ('Liesmich \u00fc.txt'.encode('cp1252').decode('latin-1'), 'data\\', 0, 0)],
                  [('kits\\new.fsh', KIT), ('Liesmich \u00fc.txt'.encode('cp1252').decode('latin-1'), NOTE)])
        where = self.run_home(['where'])
        self.assertEqual(where.returncode, 0, where.stdout)
        self.assertIn('code page: 1252\n', where.stdout)
        self.assertIn(utf8(where.stdout).count('game folder: %s (REG_SZ)' % game), (1,))
        result = self.run_home(['install', elsewhere])
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)
        data = os.path.join(prefix, 'drive_c', 'Spiele', 'FIFA 2005 \u00dc', 'data')
        self.assertEqual(zt.read(os.path.join(data, 'Liesmich \u00fc.txt')), NOTE)
        self.assertIn(('kits\\new.fsh', KIT), read_big(os.path.join(data, 'zdata_01.big')))
        verify = self.run_home(['verify', '--again', elsewhere])
        self.assertEqual(verify.returncode, 0, verify.stdout)
        self.assertIn('game folder: %s (registry, Wine prefix ' % game, utf8(verify.stdout))

    def test_cyrillic_folder_and_pack_names_in_a_1251_prefix(self):
        game = 'C:\\\u0418\u0433\u0440\u044b\\\u0424\u0418\u0424\u0410 2005'
        prefix = self.prefix('.local/share/bottles/bottles/\u0418\u0433\u0440\u044b', game_dir=game, acp=1251)
        loose = '\u0444\u043e\u0440\u043c\u0430.txt'   # "форма.txt"
        narrow = loose.encode('cp1251').decode('latin-1')
        make_pack(os.path.join(self.pack_dir, 'files.data'),
                  [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0),
                   (narrow, 'data\\', 0, 0)], [('kits\\new.fsh', KIT), (narrow, NOTE)])
        where = self.run_home(['where'])
        self.assertEqual(where.returncode, 0, where.stdout)
        self.assertIn('code page: 1251\n', where.stdout)
        self.assertIn('game folder: %s\\ (REG_SZ)' % game, utf8(where.stdout))
        result = self.run_home(['install'])
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)
        self.assertIn('game found in the Wine prefix', result.stderr)
        data = os.path.join(prefix, 'drive_c', '\u0418\u0433\u0440\u044b', '\u0424\u0418\u0424\u0410 2005', 'data')
        self.assertEqual(sorted(os.listdir(data)), sorted(['fifa.fat', loose, 'zdata_01.big', 'zdata_01.bh']))
        self.assertEqual(zt.read(os.path.join(data, loose)), NOTE)
        # The same pack with --game: the code page is that of the prefix the folder is in.
        game_host = os.path.dirname(data)
        result = self.run_home(['install', '--again', '--game', game_host])
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)
        self.assertEqual(sorted(os.listdir(data)), sorted(['fifa.fat', loose, 'zdata_01.big', 'zdata_01.bh']))

    def test_a_name_the_code_page_cannot_hold_is_an_error(self):
        game = 'C:\\\u0418\u0433\u0440\u044b'
        prefix = self.prefix('.wine', game_dir=game)   # no ACP: 1252
        where = self.run_home(['where'])
        self.assertEqual(where.returncode, 1)
        self.assertIn('game folder: not found: the value "%s" has characters that code page 1252' % game,
                      utf8(where.stdout))
        where = self.run_home(['where', '--codepage', '1251'])
        self.assertEqual(where.returncode, 0, where.stdout)
        self.assertIn('code page: 1251\n', where.stdout)

        # 0x81 starts a two-byte character of code page 932 (which has Cyrillic
        # too), and "." cannot end one: refused, nothing written, no '?' on disk.
        make_pack(os.path.join(self.pack_dir, 'files.data'),
                  [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0), ('bad\x81.txt', 'data\\', 0, 0)],
                  [('kits\\new.fsh', KIT), ('bad\x81.txt', NOTE)])
        data = self.data_of(prefix, game)
        before = zt.snapshot(data)
        result = self.run_home(['install', '--codepage', '932'])
        self.assertEqual(result.returncode, 1)
        self.assertIn('bad\\x81.txt', result.stdout + result.stderr)
        self.assertIn('code page 932', result.stdout + result.stderr)
        # The plan finds the name before anything is written.
        self.assertEqual(zt.snapshot(data), before)
        self.assertFalse([n for n in os.listdir(data) if '?' in n or 'bad' in n])

    def test_the_pack_path_is_a_host_path(self):
        # The game never sees where the pack lies: a folder (or pack name) the
        # prefix's code page cannot hold is no problem.
        prefix = self.prefix('.wine', acp=1252)
        data = self.data_of(prefix)
        for name in ('\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438/files.data',   # Загрузки
                     '\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438/\u00fc kits 2005.data'):
            with self.subTest(name):
                pack = self.path(*name.split('/'))
                make_pack(pack, [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0)], [('kits\\new.fsh', KIT)])
                verify = self.run_home(['verify', '--again', pack])
                self.assertEqual(verify.returncode, 0, verify.stdout)
                result = self.run_home(['install', '--again', pack])
                self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0),
                                 result.stderr)
                self.assertIn(('kits\\new.fsh', KIT), read_big(os.path.join(data, 'zdata_01.big')))
                history = self.run_home(['history'])
                self.assertIn(os.path.basename(pack), utf8(history.stdout))
        # Its failures name it as the host does.
        pack = self.path('\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438', 'kits.zip')
        write(pack, b'PK\3\4 zip')
        result = self.run_home(['install', pack])
        self.assertEqual(utf8(result.stderr).splitlines()[-1], 'why: %s: this is a ZIP archive: unpack it, '
                         'the pack is the files.data inside' % pack)

    def test_unknown_code_page_is_a_usage_error(self):
        for value in ('12345', 'abc'):
            result = self.run_home(['where', '--codepage', value])
            self.assertEqual(result.returncode, 2, value)


class GameFolder(LauncherCase):
    def test_a_folder_without_game_archives_is_refused_unless_forced(self):
        for layout in ('no data folder', 'data without archives'):
            with self.subTest(layout):
                self.tearDown()
                self.setUp()
                folder = self.path('not the game')
                os.makedirs(folder)
                if layout != 'no data folder':
                    write(os.path.join(folder, 'Data', 'zdata_x1.big'), b'x')
                before = zt.snapshot(folder)
                result = self.run_home(['install', '--game', folder])
                self.assertEqual((result.stdout, result.returncode), ('', 1))
                self.assertIn('not the game folder?', result.stderr)
                self.assertEqual(zt.snapshot(folder), before)
                verify = self.run_home(['verify', '--game', folder])
                self.assertEqual(verify.returncode, 1)
                self.assertIn('problem: the folder %s has no data/zdata_NN.big: not the game folder?'
                              % folder, verify.stdout)
        os.makedirs(os.path.join(folder, 'data'), exist_ok=True)
        forced = self.run_home(['install', '--game', folder, '--force'])
        self.assertNotIn('not the game folder', forced.stderr)
        # Upper-case names count as the game's, as on Windows.
        game = self.path('game')
        make_game(game, {'ZDATA_01.BIG': [('a', b'b')]}, 'DATA')
        result = self.run_home(['install', '--game', game])
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)

    def test_named_pack_anywhere(self):
        game = self.path('game')
        data = make_game(game, {'zdata_01.big': [('kits\\home.fsh', b'old')]})
        os.remove(os.path.join(self.pack_dir, 'files.data'))
        pack = self.path('elsewhere', 'my kits.big')
        make_pack(pack, [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0)], [('kits\\new.fsh', KIT)])
        verify = self.run_home(['verify', '--game', game, pack])
        self.assertEqual(verify.returncode, 0, verify.stdout)
        self.assertIn('pack: %s (1 records)' % pack, verify.stdout)
        result = self.run_home(['install', pack, '--game', game])
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)
        self.assertIn(('kits\\new.fsh', KIT), read_big(os.path.join(data, 'zdata_01.big')))
        # Without a name: files.data in the current folder, which is not there.
        result = self.run_home(['install', '--game', game])
        self.assertEqual((result.stdout, result.returncode), ('[zorbin]\nerror #0\n', 1))


if __name__ == '__main__':
    zt.main()
