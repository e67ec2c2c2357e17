"""A way on after an outside change: `history` says "undo now: no" whenever
`undo N` would refuse, and `forget N` drops install N and those before it,
leaving the game as it is and the later installs undoable."""
import os

import zorbintest as zt


class Forget(zt.TempCase):
    def setUp(self):
        super().setUp()
        self.game = self.path('game')
        zt.make_game(self.game, {'zdata_01.big': [('a.fsh', b'old a')], 'zdata_02.big': [('b.fsh', b'old b')]})
        for name, archive, entry in (('one', 'zdata_01.big', 'a.fsh'), ('two', 'zdata_02.big', 'b.fsh')):
            zt.make_pack(self.path(name, 'files.data'), [(entry, 'data\\' + archive, 1, 1)],
                         [(entry, b'new ' + name.encode())])

    def install(self, name):
        result = zt.run(['install', '--game', self.game], cwd=self.path(name))
        self.assertEqual(result.returncode, 0, result.stderr)

    def history(self):
        result = zt.run(['history', '--game', self.game])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def change_outside(self, archive):
        path = os.path.join(self.game, 'data', archive)
        with open(path, 'ab') as f:
            f.write(b'another tool')

    def test_the_listing_says_what_undo_n_says(self):
        self.install('one')
        self.install('two')
        self.change_outside('zdata_01.big')
        refused = zt.run(['undo', '1', '--game', self.game])
        self.assertEqual(refused.returncode, 1)
        self.assertIn('files were changed since the installs by something else', refused.stderr)
        listing = self.history()
        entries = listing.split('\n#')
        self.assertTrue(entries[0].startswith('#2 '), listing)
        self.assertIn('undo now: yes', entries[0])
        self.assertIn('undo now: no, files were changed since the installs by something else', entries[1])
        # The file it names is on a line of its own, in the entry's column.
        self.assertIn('\n        %s' % os.path.join(self.game, 'data', 'zdata_01.big').replace('/data/', '/data\\'),
                      entries[1])

    def test_forget_drops_it_and_those_before(self):
        self.install('one')
        self.install('two')
        self.change_outside('zdata_01.big')
        before = zt.snapshot(self.game)
        forgot = zt.run(['forget', '1', '--game', self.game])
        self.assertEqual(forgot.returncode, 0, forgot.stderr)
        self.assertIn('forgot install #1 of one/files.data', forgot.stdout)
        self.assertIn('the game stays as it is', forgot.stdout)
        after = zt.snapshot(self.game)
        self.assertEqual({k: v for k, v in after.items() if not k.startswith('zorbin-history')},
                         {k: v for k, v in before.items() if not k.startswith('zorbin-history')})
        listing = self.history()
        self.assertNotIn('#1 ', listing)
        self.assertIn('#2 ', listing)
        self.assertIn('undo now: yes', listing)
        undone = zt.run(['undo', '2', '--game', self.game])
        self.assertEqual(undone.returncode, 0, undone.stderr)
        self.assertEqual(zt.read(os.path.join(self.game, 'data', 'zdata_02.big')),
                         zt.make_big([('b.fsh', b'old b')]))

    def test_forget_the_newest_blocked_one_empties_the_history(self):
        self.install('one')
        self.install('two')
        self.change_outside('zdata_02.big')
        self.assertIn('undo now: no, ', self.history().split('\n#')[0])
        forgot = zt.run(['forget', '2', '--game', self.game])
        self.assertEqual(forgot.returncode, 0, forgot.stderr)
        self.assertIn('forgot install #2 of two/files.data (', forgot.stdout)
        self.assertIn('and the 1 install before it', forgot.stdout)
        self.assertIn('no installs in the history', self.history())

    def test_forget_refuses_what_is_not_there(self):
        self.install('one')
        for args, status, text in ((['forget', '7'], 1, 'holds no install #7'),
                                   (['forget'], 2, 'N is required'),
                                   (['forget', '0'], 2, '')):
            result = zt.run(args + ['--game', self.game])
            self.assertEqual(result.returncode, status, result.stderr)
            self.assertIn(text, result.stderr)
        self.assertIn('#1 ', self.history())


if __name__ == '__main__':
    zt.main()
