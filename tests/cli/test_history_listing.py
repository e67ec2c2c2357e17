"""zorbin history: every line of an entry starts in one column, also once the
numbers grow to two digits."""
import datetime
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

    def test_times_are_local_with_their_offset(self):
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old')]})
        zt.make_pack(self.path('pack', 'files.data'), [('kit.fsh', 'data\\zdata_01.big', 1, 1)],
                     [('kit.fsh', b'new')])
        self.assertEqual(zt.run(['install', '--game', game], cwd=self.path('pack')).returncode, 0)
        kept = [l for l in zt.read(os.path.join(game, 'zorbin-history', '0001.journal')).decode().splitlines()
                if l.startswith('time ')][0][5:]
        utc = datetime.datetime.strptime(kept, '%Y-%m-%dT%H:%M:%SZ').replace(tzinfo=datetime.timezone.utc)
        for zone, offset in (('UTC', '+00:00'), ('Asia/Kolkata', '+05:30'), ('America/New_York', None)):
            with self.subTest(zone=zone):
                env = {'TZ': zone}
                listing = zt.run(['history', '--game', game], env=env).stdout
                one = zt.run(['history', '1', '--game', game], env=env).stdout
                shown = re.match(r'#1  (\S+)  ', listing).group(1)
                self.assertEqual(re.match(r'#1  (\S+)  ', one).group(1), shown)
                self.assertRegex(shown, r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$')
                if offset:
                    self.assertTrue(shown.endswith(offset), shown)
                self.assertEqual(datetime.datetime.fromisoformat(shown), utc)


if __name__ == '__main__':
    zt.main()
