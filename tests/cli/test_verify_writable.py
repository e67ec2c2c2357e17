"""verify looks at whether the install could write what it writes: a folder
that takes no new file and the free space (a fake figure,
ZORBIN_TEST_FREE_BYTES: a full disk cannot be made without a mount), but not a
read-only file it replaces: the install replaces it, keeping its mode.
install refuses too little space before writing anything, giving both figures."""
import os
import subprocess

import zorbintest as zt


class VerifyWhatTheInstallWrites(zt.TempCase):

    def setUp(self):
        super().setUp()
        self.game = self.path('game')
        self.work = self.path('work')
        zt.make_game(self.game, {'zdata_01.big': [('kit.fsh', b'old kit')]})
        os.makedirs(os.path.join(self.game, 'data', 'kits'))
        zt.make_pack(os.path.join(self.work, 'files.data'),
                     [('kit.fsh', 'data\\zdata_01.big', 1, 1), ('a.txt', 'data\\kits\\', 0, 0)],
                     [('kit.fsh', b'new kit'), ('a.txt', b'loose')])

    def verify(self, env=None):
        result = zt.run(['verify', '--game', self.game], cwd=self.work, env=env)
        return result.returncode, result.stdout + result.stderr

    @zt.needs_test_hooks
    def test_every_problem_at_once(self):
        archive = os.path.join(self.game, 'data', 'zdata_01.big')
        kits = os.path.join(self.game, 'data', 'kits')
        os.chmod(archive, 0o444)
        immutable = False
        if os.geteuid() == 0:
            # Root writes through permission bits; an immutable folder stops it.
            immutable = subprocess.run(['chattr', '+i', kits], capture_output=True).returncode == 0
        else:
            os.chmod(kits, 0o555)
        try:
            status, output = self.verify({'ZORBIN_TEST_FREE_BYTES': '1000'})
        finally:
            if immutable:
                subprocess.run(['chattr', '-i', kits], check=True)
            os.chmod(kits, 0o755)
            os.chmod(archive, 0o644)
        self.assertEqual(status, 1, output)
        # A read-only archive is none: the install replaces it, keeping its mode.
        self.assertNotIn('zdata_01.big', output)
        self.assertRegex(output, r'not enough free space in .*game/: it needs [0-9.]+ MB \(temp files '
                                 r'and the install history\), 0\.0 MB are free')
        if immutable or os.geteuid() != 0:
            self.assertIn('cannot write in the folder "%s' % self.game, output)
            self.assertIn('2 problems: an install would not succeed', output)
        else:
            print('as root without chattr +i: the folder case is not tried')

    @zt.needs_test_hooks
    def test_install_refuses_too_little_space_before_writing(self):
        before = zt.snapshot(self.tmp)
        result = zt.run(['install', '--game', self.game], cwd=self.work,
                        env={'ZORBIN_TEST_FREE_BYTES': '1000'})
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 1, output)
        self.assertRegex(output, r'Not enough free space for the install in .*: it needs [0-9.]+ MB '
                                 r'\(temp files and the install history\), 0\.0 MB are free\. '
                                 r'Nothing was written\.')
        self.assertEqual(zt.snapshot(self.tmp), before)
        status, output = self.verify()
        self.assertEqual(status, 0, output)


if __name__ == '__main__':
    zt.main()
