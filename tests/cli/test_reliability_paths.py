"""No pack writes outside the game folder, not even for a moment: packs whose
loose-file paths name a folder instead of a file are refused before anything
is written. Each install is killed at its first write, so a temp file made
anywhere would be left behind to see."""
import os

import zorbintest as zt


class LooseFileNamingAFolder(zt.TempCase):

    def test_refused_and_nothing_written(self):
        cases = [
            # (record target, pack entry name): joined, they name a folder
            ('', ''),
            ('', '.'),
            ('data\\', ''),
            ('data\\', '.'),
            ('data\\kits\\.', ''),
            ('data/', ''),
        ]
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old')]})
        os.makedirs(os.path.join(game, 'data', 'kits'))
        work = self.path('work')
        for target, name in cases:
            with self.subTest(target=target, name=name):
                zt.make_pack(os.path.join(work, 'files.data'), [(name, target, 0, 0)],
                             [(name, b'pack bytes')])
                before = zt.snapshot(self.tmp)
                result = zt.run(['install', '--game', game], cwd=work,
                                env={'ZORBIN_FAULT': 'kill:write:1'})
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, 1, output)
                self.assertIn('it names a folder, not a file', output)
                self.assertEqual(zt.snapshot(self.tmp), before)


if __name__ == '__main__':
    zt.main()
