"""Ctrl-C (SIGINT, SIGTERM) during an install and an undo, sent by a real
signal from outside. The fault hook "hold" stops the program at a chosen file
operation and says so on standard error; the test sends the signal then, so
each case is exact, without timing. An install stopped anywhere ends with
status 130, the game byte for byte as before, no temp file and no history entry
of its own; a second Ctrl-C waits for the roll-back. An undo stopped before it
restores a file changes nothing (130); once it has begun restoring, it is
completed."""
import os
import signal
import subprocess

import zorbintest as zt
from reliability import GameCase, game_files, history_files, mixed_pack, temp_files

STOPPED = 130
HELD = 'zorbin-test: held at '


class StopCase(GameCase):
    # Archives of some megabytes, so that a copy is many blocks long.
    scale = 15000

    def setUp(self):
        super().setUp()
        mixed_pack(os.path.join(self.work, 'files.data'), self.scale)

    def start(self, command, fault):
        env = dict(os.environ, ZORBIN_FAULT=fault)
        env.pop('WINEPREFIX', None)
        return subprocess.Popen([zt.ZORBIN, command, '--game', self.game], cwd=self.work, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, encoding='latin-1')

    def press(self, process, signals):
        """Sends one signal at each hold, in order; returns (status, stdout,
        stderr, the paths held at)."""
        held = []
        for sig in signals:
            line = process.stderr.readline()
            if not line.startswith(HELD):
                process.kill()
                self.fail('no hold, got: %r %s' % (line, process.stderr.read()))
            held.append(line[len(HELD):].strip())
            process.send_signal(sig)
        out, err = process.communicate(timeout=120)
        return process.returncode, out, err, held

    def assert_as_before(self, before, history_before):
        self.assertEqual(game_files(self.game), before)
        self.assertEqual(temp_files(self.game), [])
        self.assertEqual(history_files(self.game), history_before)


class StopAnInstall(StopCase):

    def stop_install(self, fault, signals):
        self.reset_game()
        before, history_before = game_files(self.game), history_files(self.game)
        status, out, err, held = self.press(self.start('install', fault), signals)
        self.assertEqual(status, STOPPED, out + err)
        self.assertNotIn('Setup complete', out)
        self.assertIn('stopped: the install was rolled back', err)
        self.assert_as_before(before, history_before)
        return held

    def test_sigint_in_the_middle_of_an_archive_copy(self):
        # Held at the third block of the first archive's temp file. The copy
        # stops within one block: a further write to that archive would end
        # the process (137) instead of the clean stop.
        held = self.stop_install('hold:write:3@zdata_01.big,kill:write:1@zdata_01.big', [signal.SIGINT])
        self.assertTrue(held[0].endswith('zdata_01.big'), held)
        self.assertGreater(os.path.getsize(os.path.join(self.template, 'data', 'zdata_01.big')), 8 << 20)

    def test_sigterm_after_two_archives_are_in_place(self):
        # zdata_01 and zdata_02 with their .bh and a loose file are already
        # replaced: the roll-back restores them.
        held = self.stop_install('hold:write:2@zdata_03.big', [signal.SIGTERM])
        self.assertTrue(held[0].endswith('zdata_03.big'), held)

    def test_sigint_while_the_history_is_written(self):
        self.stop_install('hold:write:1@zorbin-history', [signal.SIGINT])

    def test_a_second_sigint_waits_for_the_roll_back(self):
        # The second hold is in the roll-back (an install removes nothing):
        # the second Ctrl-C comes while files are being put back.
        held = self.stop_install('hold:write:2@zdata_03.big,hold:remove:1',
                                 [signal.SIGINT, signal.SIGINT])
        self.assertEqual(len(held), 2)

    def test_the_pack_installs_cleanly_after_a_stop(self):
        after = self.clean_after()
        self.stop_install('hold:write:2@zdata_02.big', [signal.SIGINT])
        again = self.install()
        self.assertEqual(again.returncode, 0, again.output)
        self.assertEqual(game_files(self.game), after)
        self.assertEqual(temp_files(self.game), [])


class StopAnUndo(StopCase):

    def installed(self):
        self.reset_game()
        before, history_before = game_files(self.game), history_files(self.game)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.output)
        return before, history_before

    def test_before_the_first_file_is_restored_nothing_changes(self):
        self.installed()
        after, history_after = game_files(self.game), history_files(self.game)
        # Held while the journal is about to say "undoing".
        status, out, err, _ = self.press(self.start('undo', 'hold:create:1@.journal'), [signal.SIGINT])
        self.assertEqual(status, STOPPED, out + err)
        self.assertIn('stopped before the undo changed anything', err)
        self.assert_as_before(after, history_after)
        undo = zt.run(['undo', '--game', self.game])
        self.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)

    def test_once_restoring_the_undo_completes(self):
        before, history_before = self.installed()
        # Held at the first write of the restored zdata_03.big, and again at the
        # next one: the undo went on copying after both presses.
        status, out, err, held = self.press(
            self.start('undo', 'hold:write:1@zdata_03.big,hold:write:1@zdata_03.big'),
            [signal.SIGINT, signal.SIGINT])
        self.assertTrue(held[0].endswith('zdata_03.big'), held)
        self.assertEqual(status, 0, out + err)
        self.assertIn('undid the install of work/files.data', out)
        self.assertIn('so it was completed', err)
        self.assert_as_before(before, history_before)


if __name__ == '__main__':
    zt.main()
