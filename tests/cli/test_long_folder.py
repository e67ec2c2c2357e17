"""A game folder longer than the 254 characters the game takes is refused
before anything is written; up to that length zorbin's own files fit."""
import os

import zorbintest as zt


class LongFolder(zt.TempCase):
    def folder(self, characters):
        folder = self.path('long')
        while len(folder) < characters - 60:
            folder = os.path.join(folder, 'g' * 50)
        return os.path.join(folder, 'g' * (characters - len(folder) - 1))

    def test_up_to_254_characters(self):
        zt.make_pack(self.path('pack', 'files.data'), [('kit.fsh', 'data\\zdata_01.big', 1, 1)],
                     [('kit.fsh', b'new')])
        for characters, fits in ((240, True), (254, True), (255, False), (300, False)):
            with self.subTest(characters):
                game = self.folder(characters)
                self.assertEqual(len(game), characters)
                zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old')]})
                before = zt.snapshot(game)
                result = zt.run(['install', '--game', game], cwd=self.path('pack'))
                if fits:
                    self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0),
                                     result.stderr)
                    self.assertEqual(zt.run(['undo', '--game', game]).returncode, 0)
                    continue
                self.assertEqual((result.stdout, result.returncode), ('', 1))
                self.assertEqual(result.stderr, 'zorbin: the game folder %s/ is %d characters long, and the '
                                 'game takes a folder of at most 254. Nothing was written.\n' % (game, characters))
                self.assertEqual((zt.snapshot(game), os.listdir(game)), (before, ['data']))
                verify = zt.run(['verify', '--game', game], cwd=self.path('pack'))
                self.assertIn('problem: the game folder %s/ is %d characters long' % (game, characters),
                              verify.stdout)


if __name__ == '__main__':
    zt.main()
