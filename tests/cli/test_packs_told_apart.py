"""Every pack is called files.data: the history, verify and undo name each by
its folder too, and say where it was installed from."""
import os

import zorbintest as zt


class PacksToldApart(zt.TempCase):
    def test_two_files_data_in_two_folders(self):
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old')]})
        for league in ('kits-bundesliga', 'kits-serie-a'):
            zt.make_pack(self.path(league, 'files.data'), [('kit.fsh', 'data\\zdata_01.big', 1, 1)],
                         [('kit.fsh', league.encode())])
        for league in ('kits-bundesliga', 'kits-serie-a'):
            # One from its own folder, one named from elsewhere.
            args = ['install', '--game', game] if league == 'kits-bundesliga' else \
                ['install', os.path.join('..', league, 'files.data'), '--game', game]
            cwd = self.path(league) if league == 'kits-bundesliga' else self.path('kits-bundesliga')
            result = zt.run(args, cwd=cwd)
            self.assertEqual(result.returncode, 0, result.stderr)

        listing = zt.run(['history', '--game', game]).stdout
        self.assertRegex(listing, r'#2  \S+  kits-serie-a/files\.data \(')
        self.assertRegex(listing, r'#1  \S+  kits-bundesliga/files\.data \(')
        self.assertIn('1 of its entries is overridden by #2 kits-serie-a/files.data', listing)

        one = zt.run(['history', '1', '--game', game]).stdout.splitlines()
        self.assertRegex(one[0], r'#1  \S+  kits-bundesliga/files\.data \(')
        self.assertEqual(one[1], '  pack: ' + self.path('kits-bundesliga', 'files.data'))
        two = zt.run(['history', '2', '--game', game]).stdout.splitlines()
        self.assertEqual(two[1], '  pack: ' + self.path('kits-serie-a', 'files.data'))

        verify = zt.run(['verify', '--game', game, '--again'], cwd=self.path('kits-bundesliga')).stdout
        self.assertIn('of install #2 kits-serie-a/files.data', verify)

        undone = zt.run(['undo', '--game', game])
        self.assertEqual(undone.returncode, 0, undone.stderr)
        self.assertIn('kits-serie-a/files.data', undone.stdout)

    def test_one_verb_for_entries_and_loose_files(self):
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('a.fsh', b'old a'), ('b.fsh', b'old b')]})
        for league in ('one', 'two'):
            zt.make_pack(self.path(league, 'files.data'),
                         [('a.fsh', 'data\\zdata_01.big', 1, 1), ('b.fsh', 'data\\zdata_01.big', 1, 1),
                          ('readme.txt', '', 0, 0)],
                         [('a.fsh', league.encode()), ('b.fsh', league.encode()), ('readme.txt', b'hi')])
            self.assertEqual(zt.run(['install', '--game', game], cwd=self.path(league)).returncode, 0)
        listing = zt.run(['history', '--game', game]).stdout
        self.assertIn('2 of its entries and 1 of its loose files are overridden by #2 two/files.data', listing)


if __name__ == '__main__':
    zt.main()
