"""One zorbin at a time per game folder. A first run is stopped, holding the
game's lock, at a chosen file operation by the fault hook "hold" (it says so on
standard error and waits for Ctrl-C); a second run is started then, so each
case is exact, without timing. The second run says which process holds the
game, changes nothing and ends with status 75; the first then carries on."""
import os
import signal
import subprocess

import zorbintest as zt
from reliability import GameCase, game_files, history_files, mixed_pack

BUSY = 75
HELD = 'zorbin-test: held at '


class TwoRuns(GameCase):

    def setUp(self):
        super().setUp()
        mixed_pack(os.path.join(self.work, 'files.data'))
        self.reset_game()

    def hold(self, command, fault):
        env = dict(os.environ, ZORBIN_FAULT=fault)
        env.pop('WINEPREFIX', None)
        first = subprocess.Popen([zt.ZORBIN, command, '--game', self.game], cwd=self.work, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, encoding='latin-1')
        line = first.stderr.readline()
        if not line.startswith(HELD):
            first.kill()
            self.fail('no hold, got: %r %s' % (line, first.stderr.read()))
        return first

    def second(self, first, command):
        """Runs `command` while `first` is held; checks that it is refused
        with nothing changed."""
        files, history = zt.snapshot(self.game), history_files(self.game)
        result = zt.run([command, '--game', self.game], cwd=self.work)
        self.assertEqual(result.returncode, BUSY, result.stdout + result.stderr)
        # The holder is named by its program and number.
        self.assertIn('another zorbin (%s, process %d, since ' % (os.path.basename(zt.ZORBIN), first.pid),
                      result.stderr)
        self.assertIn('nothing was changed', result.stderr)
        self.assertNotIn('Setup complete', result.stdout)
        self.assertEqual(zt.snapshot(self.game), files)
        self.assertEqual(history_files(self.game), history)

    def release(self, first):
        first.send_signal(signal.SIGINT)
        out, err = first.communicate(timeout=120)
        return first.returncode, out + err

    def test_a_held_install_keeps_every_other_command_out(self):
        before = game_files(self.game)
        # Held at the first rename: one archive of the install is in place.
        first = self.hold('install', 'hold:rename:1')
        try:
            for command in ('install', 'verify', 'undo', 'history'):
                with self.subTest(second=command):
                    self.second(first, command)
        finally:
            status, output = self.release(first)
        # Ctrl-C at the hold: the install is rolled back as a stop, untouched by
        # the runs in between.
        self.assertEqual(status, 130, output)
        self.assertEqual(game_files(self.game), before)

    def test_a_held_undo_keeps_an_install_out(self):
        before = game_files(self.game)
        self.assertEqual(self.install().returncode, 0)
        # Held at the first restore: the undo then completes, whatever is pressed.
        first = self.hold('undo', 'hold:rename:1')
        try:
            self.second(first, 'install')
        finally:
            status, output = self.release(first)
        self.assertEqual(status, 0, output)
        self.assertEqual(game_files(self.game), before)

    def test_the_lock_goes_with_its_process(self):
        # A run killed while it holds the game leaves no lock behind.
        killed = self.install({'ZORBIN_FAULT': 'kill:rename:1'})
        self.assertEqual(killed.returncode, 137, killed.output)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.output)
        self.assertIn('Setup complete', result.output)


if __name__ == '__main__':
    zt.main()
