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
        # Each entry: its head, its archives, for all but the newest the line
        # saying that the newest overrides its entry, and whether it can be undone.
        entries = []
        for line in listing:
            if line.startswith('#'):
                entries.append([])
            entries[-1].append(line)
        self.assertEqual([len(e) for e in entries], [3] + [4] * 9, listing)
        for entry in entries:
            head, archives, undo = entry[0], entry[1], entry[-1]
            column = re.match(r'#\d+ +', head).end()
            self.assertEqual(column, 5, head)
            self.assertEqual(archives, ' ' * column + 'archives: data\\zdata_01.big')
            for middle in entry[2:-1]:
                self.assertEqual(middle, ' ' * column + '1 of its entries is overridden by #10 pack/files.data')
            self.assertTrue(undo.startswith(' ' * column + 'undo now: '), undo)


if __name__ == '__main__':
    zt.main()
