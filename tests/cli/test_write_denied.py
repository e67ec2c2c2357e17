"""A game folder this user may not write in: the install stops before writing
and its why: line names the host folder and whose it is. Root writes through
permission bits, so as root the program is run as nobody."""
import os
import shutil
import subprocess
import unittest

import zorbintest as zt

NOBODY = 65534


@unittest.skipUnless(os.geteuid() == 0 and shutil.which('setpriv'), 'needs root and setpriv')
class WriteDenied(zt.TempCase):
    def test_the_folder_and_its_owner_are_named(self):
        os.chmod(self.tmp, 0o755)
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old kit')]})
        zt.make_pack(self.path('pack', 'files.data'), [('kit.fsh', 'data\\zdata_01.big', 1, 1)],
                     [('kit.fsh', b'new kit')])
        why = ('why: the folder %s belongs to root and nobody may not write in it: '
               'run the command as root, or give yourself write access to it')

        def as_nobody(*args):
            return subprocess.run(
                ['setpriv', '--reuid=%d' % NOBODY, '--regid=%d' % NOBODY, '--clear-groups', zt.ZORBIN]
                + list(args) + ['--game', game], cwd=self.path('pack'), capture_output=True, text=True,
                stdin=subprocess.DEVNULL, timeout=60)

        before = zt.snapshot(self.tmp)
        result = as_nobody('install')
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn('Permission denied', result.stderr)
        self.assertEqual(result.stderr.splitlines()[-1], why % game)
        self.assertEqual(zt.snapshot(self.tmp), before)

        # The same words when undo cannot put a file back.
        installed = zt.run(['install', '--game', game], cwd=self.path('pack'))
        self.assertEqual(installed.returncode, 0, installed.stderr)
        before = zt.snapshot(self.tmp)
        result = as_nobody('undo')
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stderr.splitlines()[-1], why % os.path.join(game, 'zorbin-history'))
        self.assertEqual(zt.snapshot(self.tmp), before)

    def test_roots_folder_in_the_players_game_is_given_back_not_run_as_root(self):
        # Root running zorbin works as the game folder's owner: telling the
        # player to run it as root would not help.
        os.chmod(self.tmp, 0o755)
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old kit')]})
        zt.make_pack(self.path('pack', 'files.data'), [('read me.txt', 'data\\', 0, 0)],
                     [('read me.txt', b'hello')])
        os.chown(game, NOBODY, NOBODY)
        data = os.path.join(game, 'data')
        result = subprocess.run(
            ['setpriv', '--reuid=%d' % NOBODY, '--regid=%d' % NOBODY, '--clear-groups', zt.ZORBIN, 'install',
             '--game', game], cwd=self.path('pack'), capture_output=True, text=True, stdin=subprocess.DEVNULL,
            timeout=60)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("why: the folder %s belongs to root, inside a folder of nobody's (a command run as root "
                         "made it): give it to nobody with: sudo chown -R nobody '%s'\n" % (data, data), result.stderr)
        self.assertNotIn('run the command as', result.stderr)


if __name__ == '__main__':
    zt.main()
