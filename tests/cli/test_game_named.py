"""The game a command changes is always named, with the prefixes that also hold
it; when none is found, every command gives the same one-line reason and what
to do; a registry folder that is missing or holds no game is no game."""
import os

import zorbintest as zt
from test_launchers import GAME, LauncherCase, system_reg
from zorbintest import make_game, write

NOT_FOUND = '[zorbin]\nerror! fifa not found!!\n'
WHERE_ALL = ' (`zorbin where --all` lists every prefix)\n'


class Named(LauncherCase):
    def found(self, prefix, origin):
        return 'game found in the Wine prefix %s (%s): %s\\\n' % (prefix, origin, GAME)

    def test_every_command_names_the_game_and_the_other_prefixes(self):
        # (name, set-up returning (env, args, expected lines))
        def home_wine_alone():
            home = self.prefix('.wine')
            return {}, [], self.found(home, '~/.wine')

        def home_wine_and_a_bottle():
            home = self.prefix('.wine')
            bottle = os.path.realpath(self.prefix('.local/share/bottles/bottles/Gaming'))
            return {}, [], (self.found(home, '~/.wine') +
                            'the game is also in another Wine prefix:\n'
                            '  %s (Bottles (Gaming)): %s\\\n'
                            '(--wine-prefix DIR chooses another)\n' % (bottle, GAME))

        def wineprefix_and_home_wine():
            home = self.prefix('.wine')
            env = self.prefix('elsewhere')
            return {'WINEPREFIX': env}, [], (self.found(env, '$WINEPREFIX') +
                                             'the game is also in another Wine prefix:\n'
                                             '  %s (~/.wine): %s\\\n'
                                             '(--wine-prefix DIR chooses another)\n' % (home, GAME))

        def named_prefix():
            self.prefix('.wine')
            chosen = self.prefix('chosen')
            return {}, ['--wine-prefix', chosen], self.found(chosen, '--wine-prefix')

        cases = [('~/.wine alone', home_wine_alone), ('~/.wine and a bottle', home_wine_and_a_bottle),
                 ('$WINEPREFIX and ~/.wine', wineprefix_and_home_wine), ('--wine-prefix', named_prefix)]
        for name, set_up in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                env, args, lines = set_up()
                for command in ('install', 'history', 'undo'):
                    result = self.run_home([command] + args, env=env)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertEqual(result.stderr, lines, command)
                for command in ('verify', 'where'):
                    result = self.run_home([command] + args, env=env)
                    self.assertTrue(result.stdout.startswith(lines), result.stdout)


class NotFound(LauncherCase):
    def win64_key_in_the_wrong_view(self):
        prefix = self.prefix('.wine', game_dir=None)
        text = system_reg().replace('#arch=win32', '#arch=win64')
        text += '[Software\\\\EA SPORTS\\\\FIFA 2005] 1700000000\n"Install Dir"="C:\\\\Games\\\\FIFA 2005"\n'
        write(os.path.join(prefix, 'system.reg'), text)
        make_game(os.path.join(prefix, 'drive_c', 'Games', 'FIFA 2005'), {'zdata_01.big': []})
        return {}, [], ('the Wine prefix %s (~/.wine): the key is missing; the prefix is 64-bit and the '
                        'key is only in its 64-bit view, [Software\\EA SPORTS\\FIFA 2005], which the '
                        '32-bit game does not read (run the game\'s setup again, or give --game DIR); '
                        'no other Wine prefix holds the game' % prefix)

    def test_each_cause_has_its_why_line_in_every_command(self):
        cases = [
            ('nothing installed',
             lambda: ({}, [], 'the Wine prefix %s (~/.wine): the key is missing; no other Wine prefix '
                              'holds the game' % self.prefix('.wine', game_dir=None))),
            ('$WINEPREFIX empty while a bottle holds the game', lambda: self.empty_env_prefix(True)),
            ('$WINEPREFIX missing while a bottle holds the game', lambda: self.empty_env_prefix(False)),
            ('--wine-prefix names drive_c', lambda: self.named('drive_c')),
            ('--wine-prefix names the game folder', lambda: self.named('drive_c/Games/FIFA 2005')),
            ('the key in the 64-bit view', self.win64_key_in_the_wrong_view),
            ('a value too long', lambda: self.value_of('C:\\' + 'x' * 260,
                                                       'the value is longer than 254 characters in code page 1252')),
            ('a folder that is gone', lambda: self.value_of(
                'C:\\Games\\Gone', 'the registry names C:\\Games\\Gone\\, which does not exist: '
                                   'was the game moved or uninstalled?')),
            ('an empty folder', lambda: self.value_of(
                'C:\\Games\\Empty', 'the registry names C:\\Games\\Empty\\, which holds no '
                                    'data\\zdata_NN.big: was the game moved or uninstalled?', 'Games/Empty')),
        ]
        for name, set_up in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                env, args, why = set_up()
                line = 'why: ' + why + WHERE_ALL
                before = zt.snapshot(self.home)
                result = self.run_home(['install'] + args, env=env)
                self.assertEqual((result.stdout, result.stderr, result.returncode), (NOT_FOUND, line, 1))
                verify = self.run_home(['verify'] + args, env=env)
                self.assertEqual(verify.returncode, 1)
                self.assertIn('problem: the game was not found (the installer says "error! fifa not '
                              'found!!")\n' + line, verify.stdout)
                for command in ('undo', 'history'):
                    result = self.run_home([command] + args, env=env)
                    self.assertEqual((result.stdout, result.returncode), ('', 1))
                    self.assertEqual(result.stderr, 'zorbin: the game was not found (the installer says '
                                                    '"error! fifa not found!!")\n' + line)
                # Nothing is made anywhere, not even the history in an empty folder.
                self.assertEqual(zt.snapshot(self.home), before)
                self.assertFalse([d for d, _, _ in os.walk(self.home) if 'zorbin-history' in d])

    def empty_env_prefix(self, make_it):
        bottle = os.path.realpath(self.prefix('.local/share/bottles/bottles/Gaming'))
        env = self.path('env prefix')
        if make_it:
            os.makedirs(env)
        return {'WINEPREFIX': env}, [], (
            'the Wine prefix %s ($WINEPREFIX): there is no %s/system.reg (is %s a Wine prefix?); '
            'the game is in the Wine prefix %s (Bottles (Gaming)): %s\\ (give --wine-prefix %s)'
            % (env, env, env, bottle, GAME, bottle))

    def named(self, inside):
        prefix = self.prefix('pfx')
        folder = os.path.join(prefix, inside)
        if 'Games' in inside:
            advice = '%s is the game folder, not a Wine prefix (give --game %s)' % (folder, folder)
        else:
            advice = '%s is a folder inside the Wine prefix %s (give --wine-prefix %s)' % (
                folder, os.path.realpath(prefix), os.path.realpath(prefix))
        return {}, ['--wine-prefix', folder], (
            'the Wine prefix %s (--wine-prefix): there is no %s/system.reg: %s' % (folder, folder, advice))

    def value_of(self, value, reason, make_empty=None):
        prefix = self.prefix('.wine', game_dir=value, make_game_folder=False)
        if make_empty:
            os.makedirs(os.path.join(prefix, 'drive_c', make_empty, 'data'))
        return {}, [], 'the Wine prefix %s (~/.wine): %s; no other Wine prefix holds the game' % (prefix, reason)


if __name__ == '__main__':
    zt.main()
