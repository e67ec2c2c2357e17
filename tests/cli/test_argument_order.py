"""Arguments in an order the commands do not take are answered with the order
that works, as a usage error, and nothing is written."""
import os

import zorbintest as zt


class ArgumentOrder(zt.TempCase):
    def test_each_wrong_order_gets_the_right_one(self):
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old')]})
        zt.make_pack(self.path('files.data'), [], [])
        g = game
        cases = [
            # (arguments, the answer on standard error)
            (['install', 'files.data', g],
             'zorbin install: the pack comes first, the game folder after --game: '
             'zorbin install files.data --game %s' % g),
            (['install', g, 'files.data'],
             'zorbin install: the pack comes first, the game folder after --game: '
             'zorbin install files.data --game %s' % g),
            (['verify', g, 'files.data', '--force'],
             'zorbin verify: the pack comes first, the game folder after --game: '
             'zorbin verify files.data --game %s --force' % g),
            (['install', g],
             'zorbin install: %s is the game folder; it goes after --game, the pack (files.data in '
             'the current folder by default) before it: zorbin install --game %s' % (g, g)),
            (['--game', g, 'install'],
             'zorbin install: the command comes first, its options after it: '
             'zorbin install --game %s' % g),
            (['--game', g, 'install', 'files.data', '--again'],
             'zorbin install: the command comes first, its options after it: '
             'zorbin install --game %s files.data --again' % g),
            (['undo', 'files.data'],
             'zorbin undo: undo takes back the newest install and takes no pack: zorbin undo'),
            (['undo', g],
             'zorbin undo: undo takes back the newest install and takes no pack: '
             'zorbin undo --game %s' % g),
            (['history', 'files.data', '--game', g],
             'zorbin history: history lists the game\'s installs and takes no pack: '
             'zorbin history --game %s' % g),
            (['where', g], 'zorbin where: where takes no pack or folder: zorbin where'),
            # A number that is no install's is no pack: said as for `undo 0`.
            (['undo', '99999999999', '--game', g],
             'N: "99999999999" is no install number: installs are numbered from 1 up, as `zorbin history` '
             'lists them\nRun with --help for more information.'),
            (['history', '1.5', '--game', g],
             'N: "1.5" is no install number: installs are numbered from 1 up, as `zorbin history` '
             'lists them\nRun with --help for more information.'),
        ]
        before = zt.snapshot(self.tmp)
        for args, answer in cases:
            with self.subTest(' '.join(args)):
                result = zt.run(args, cwd=self.tmp)
                self.assertEqual((result.stdout, result.stderr, result.returncode), ('', answer + '\n', 2))
        self.assertEqual(zt.snapshot(self.tmp), before)
        # Names with spaces come back quoted, ready to be typed again.
        spaced = self.path('my game')
        os.rename(game, spaced)
        result = zt.run(['install', 'files.data', spaced], cwd=self.tmp)
        self.assertIn('zorbin install files.data --game "%s"\n' % spaced, result.stderr)
        # The right order works.
        result = zt.run(['install', 'files.data', '--game', spaced], cwd=self.tmp)
        self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)


if __name__ == '__main__':
    zt.main()
