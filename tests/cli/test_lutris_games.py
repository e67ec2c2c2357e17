"""Lutris game files as Lutris writes them (letters beyond ASCII escaped, long
values folded over lines), and a game moved inside a Lutris prefix: the
answer names that prefix, not ~/.wine."""
import os

import zorbintest as zt
from test_launchers import GAME, KIT, LauncherCase, utf8
from zorbintest import read_big, write


class LutrisGames(LauncherCase):
    def lutris_file(self, name, prefix_text):
        write(os.path.join(self.home, '.config/lutris/games', name + '.yml'),
              ('game:\n  exe: /somewhere/fifa2005.exe\n  prefix: %s\nsystem: {}\n'
               'wine:\n  version: lutris-7.2\n' % prefix_text).encode('ascii'))

    def test_escaped_letters_and_folded_lines_are_read(self):
        long_name = 'a very long folder name that goes well past the eighty columns of one line'
        cases = [
            # PyYAML writes a letter beyond ASCII as \xFC in double quotes.
            ('escaped', 'Games/Fu\u00dfball M\u00fcnchen',
             lambda path: '"%s"' % path.replace('\u00df', '\\xDF').replace('\u00fc', '\\xFC')),
            # ... and folds a value past 80 columns onto the next line.
            ('folded', 'Games/' + long_name + '/FIFA 2005',
             lambda path: path.replace(' of one line', '\n    of one line')),
            ('escaped and folded', 'Games/' + long_name + '/M\u00fcnchen',
             lambda path: '"%s"' % path.replace('\u00fc', '\\xFC').replace(' of one line', '\\\n    \\ of one line')),
        ]
        for name, folder, written in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                prefix = os.path.realpath(self.prefix(folder))
                self.lutris_file('fifa', written(prefix))
                where = self.run_home(['where'])
                self.assertEqual(where.returncode, 0, where.stdout)
                self.assertIn('wine prefix: %s (Lutris (fifa))' % prefix, utf8(where.stdout))
                result = self.run_home(['install'])
                self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)
                self.assertIn(('kits\\new.fsh', KIT), read_big(os.path.join(self.data_of(prefix), 'zdata_01.big')))

    def test_a_game_moved_inside_a_lutris_prefix_is_told_of_that_prefix(self):
        for home_wine in ('no ~/.wine', '~/.wine without the game'):
            with self.subTest(home_wine):
                self.tearDown()
                self.setUp()
                if home_wine != 'no ~/.wine':
                    self.prefix('.wine', game_dir=None)
                prefix = os.path.realpath(self.prefix('Games/fifa-2005', make_game_folder=False))
                self.lutris_file('fifa-2005', prefix)
                told = ('the Wine prefix %s (Lutris (fifa-2005)): the registry names %s\\, which does not exist: '
                        'was the game moved or uninstalled?' % (prefix, GAME))
                result = self.run_home(['install'])
                self.assertEqual((result.stdout, result.returncode), ('[zorbin]\nerror! fifa not found!!\n', 1))
                self.assertIn(told, result.stderr)
                self.assertNotIn('.wine', result.stderr)
                where = self.run_home(['where'])
                self.assertEqual(where.returncode, 1)
                self.assertIn('wine prefix: %s (Lutris (fifa-2005))' % prefix, where.stdout)
                self.assertIn('host folder: %s/dosdevices/c:/Games/FIFA 2005 (does not exist)' % prefix, where.stdout)

    def test_a_named_empty_prefix_points_to_the_one_that_names_the_moved_game(self):
        empty = self.prefix('empty', game_dir=None)
        prefix = os.path.realpath(self.prefix('Games/fifa-2005', make_game_folder=False))
        self.lutris_file('fifa-2005', prefix)
        result = self.run_home(['install'], env={'WINEPREFIX': empty})
        self.assertEqual(result.returncode, 1)
        self.assertIn('the Wine prefix %s ($WINEPREFIX): the key is missing; the Wine prefix %s (Lutris (fifa-2005)): '
                      'the registry names %s\\, which does not exist' % (empty, prefix, GAME), result.stderr)


if __name__ == '__main__':
    zt.main()
