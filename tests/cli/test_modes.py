"""An install and its undo keep the mode (whatever the umask) and, for root,
the owner of every file they replace."""
import os
import stat

import zorbintest as zt

KIT = b'kit texture ' * 20


class Modes(zt.TempCase):
    def test_install_and_undo_keep_mode_and_owner(self):
        game = self.path('game')
        data = zt.make_game(game, {'zdata_01.big': [('kits\\home.fsh', b'old home')]})
        zt.write(os.path.join(data, 'fifa.fat'), b'old table')
        zt.write(os.path.join(game, 'readme.txt'), b'old readme')
        zt.make_pack(self.path('pack', 'files.data'),
                     [('kits\\home.fsh', 'data\\zdata_01.big', 1, 1), ('readme.txt', '', 0, 0)],
                     [('kits\\home.fsh', KIT), ('readme.txt', b'new readme')])
        # (file, mode)
        cases = [(os.path.join(data, 'zdata_01.big'), 0o664), (os.path.join(data, 'fifa.fat'), 0o640),
                 (os.path.join(game, 'readme.txt'), 0o444)]
        root = os.geteuid() == 0
        for path, mode in cases:
            os.chmod(path, mode)
            if root:
                os.chown(path, 65534, 65534)

        def check(step):
            for path, mode in cases:
                st = os.stat(path)
                self.assertEqual((step, path, stat.S_IMODE(st.st_mode)), (step, path, mode))
                if root:
                    self.assertEqual((step, path, st.st_uid, st.st_gid), (step, path, 65534, 65534))

        old = os.umask(0o022)
        try:
            result = zt.run(['install', '--game', game], cwd=self.path('pack'))
            self.assertEqual((zt.completed(result.stdout), result.returncode), ('complete', 0), result.stderr)
            self.assertEqual(zt.read(os.path.join(game, 'readme.txt')), b'new readme')
            check('install')
            result = zt.run(['undo', '--game', game])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(zt.read(os.path.join(game, 'readme.txt')), b'old readme')
            check('undo')
        finally:
            os.umask(old)


if __name__ == '__main__':
    zt.main()
