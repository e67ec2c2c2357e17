"""zorbin history: every line of an entry starts in one column, also once the
numbers grow to two digits."""
import os
import re

import zorbintest as zt


class Listing(zt.TempCase):
    def test_lines_line_up(self):
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old')]})
        zt.make_pack(self.path('pack', 'files.data'), [('kit.fsh', 'data\\zdata_01.big', 1, 1)],
                     [('kit.fsh', b'new')])
        for _ in range(10):
            result = zt.run(['install', '--again', '--game', game], cwd=self.path('pack'))
            self.assertEqual(result.returncode, 0, result.stderr)
        listing = zt.run(['history', '--game', game]).stdout.splitlines()
        self.assertEqual(len(listing), 30, listing)
        for head, archives, undo in zip(listing[0::3], listing[1::3], listing[2::3]):
            column = re.match(r'#\d+ +', head).end()
            self.assertEqual(column, 5, head)
            self.assertEqual(archives, ' ' * column + 'archives: data\\zdata_01.big')
            self.assertTrue(undo.startswith(' ' * column + 'undo now: '), undo)


if __name__ == '__main__':
    zt.main()
