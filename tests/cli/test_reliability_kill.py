"""Crashes in the middle of an install: the process is killed at every file
operation in turn (write, flush, rename, file creation), and with SIGKILL at
random moments of a larger install; and at every operation of an undo and of
the roll-back of an interrupted install. After each kill every file is wholly
as before or wholly as after; `verify` writes nothing and says what is left to
finish, the next install or undo brings the whole game to one of the two states
and removes the temp files of the killed run,
and installing again then equals one uninterrupted install byte for byte."""
import os
import random
import shutil
import signal
import subprocess
import time

import zorbintest as zt
from reliability import (GameCase, game_files, history_files, mixed_pack, repeatable_pack,
                         temp_files, torn_files)

# What the fault hook exits with when it kills the process.
KILLED = 137
# Far more operations than any install here makes.
MAX_OPS = 500


def finish_interrupted(case):
    """What `verify` (which writes nothing) says was cut off, finished by an
    undo, which then stops there."""
    verify = zt.run(['verify', '--game', case.game], cwd=case.work)
    case.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
    if 'was cut off' not in verify.stdout:
        return
    undo = zt.run(['undo', '--game', case.game], cwd=case.work)
    case.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)
    case.assertIn('nothing more was undone', undo.stdout)


class KillAtEveryOperation(GameCase):

    def sweep(self, check_after_rerun):
        """Kills the install at operation 1, 2, ... until one completes.
        Returns the number of kill points."""
        before = game_files(self.template)
        after = self.clean_after()
        self.after_history = history_files(self.game)
        for n in range(1, MAX_OPS):
            self.reset_game()
            result = self.install({'ZORBIN_FAULT': 'kill:any:%d' % n})
            if result.returncode == 0:
                self.assertIn('Setup complete', result.output)
                self.assertEqual(game_files(self.game), after)
                return n - 1
            with self.subTest(kill_at=n):
                self.assertEqual(result.returncode, KILLED, result.output)
                self.assertNotIn('Setup complete', result.output)
                self.assertEqual(torn_files(self.game, before, after), [])
                # verify writes nothing: it says what the next run finishes.
                seen = zt.snapshot(self.game)
                verify = zt.run(['verify', '--game', self.game], cwd=self.work)
                self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
                self.assertEqual(zt.snapshot(self.game), seen)
                if 'was cut off' in verify.stdout:
                    # The next undo rolls the cut-off install back, and stops there.
                    undo = zt.run(['undo', '--game', self.game], cwd=self.work)
                    self.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)
                    self.assertIn('rolled back the interrupted install', undo.stdout)
                    self.assertIn('nothing more was undone', undo.stdout)
                    self.assertEqual(game_files(self.game), before)
                    self.assertEqual(temp_files(self.game), [])
                    self.assertEqual(history_files(self.game), history_files(self.template))
                now = game_files(self.game)
                self.assertIn(now, (before, after))
                if now == after:
                    # Killed after the install was complete: it stays.
                    self.assertEqual(len(history_files(self.game)), len(self.after_history))
                    continue
                rerun = self.install()
                self.assertEqual(rerun.returncode, 0, rerun.output)
                self.assertIn('Setup complete', rerun.output)
                self.assertEqual(temp_files(self.game), [])
                check_after_rerun(after)
        self.fail('the install never completed')

    def test_mixed_install(self):
        mixed_pack(os.path.join(self.work, 'files.data'))

        def archives_sound(after):
            # The roll-back leaves nothing of the killed run: the rerun is
            # one clean install, adds made once.
            self.assertEqual(game_files(self.game), after)
            for name in ('zdata_01.big', 'zdata_02.big', 'zdata_03.big'):
                zt.read_big(os.path.join(self.game, 'data', name))
            zt.read_fat(os.path.join(self.game, 'data', 'fifa.fat'))

        points = self.sweep(archives_sound)
        print('mixed install: %d kill points, all clean' % points)
        self.assertGreater(points, 20)

    def test_repeatable_install_recovers_exactly(self):
        repeatable_pack(os.path.join(self.work, 'files.data'))

        def exactly_after(after):
            self.assertEqual(game_files(self.game), after)

        points = self.sweep(exactly_after)
        print('repeatable install: %d kill points, all clean' % points)
        self.assertGreater(points, 15)


class KillUndoAndRollBack(GameCase):

    def installed(self):
        """A copy of the game with the X-Y-X pack installed, in self.path('installed')."""
        xyx_pack(os.path.join(self.work, 'files.data'))
        after = self.clean_after()
        installed = self.path('installed')
        shutil.copytree(self.game, installed, symlinks=True)
        return after, installed

    def restart_from(self, folder):
        shutil.rmtree(self.game, ignore_errors=True)
        shutil.copytree(folder, self.game, symlinks=True)

    def test_kill_undo(self):
        before = game_files(self.template)
        after, installed = self.installed()
        for n in range(1, MAX_OPS):
            self.restart_from(installed)
            result = zt.run(['undo', '--game', self.game], cwd=self.work,
                            env={'ZORBIN_FAULT': 'kill:any:%d' % n})
            if result.returncode == 0:
                self.assertEqual(game_files(self.game), before)
                break
            with self.subTest(kill_at=n):
                self.assertEqual(result.returncode, KILLED, result.stdout + result.stderr)
                self.assertEqual(torn_files(self.game, before, after), [])
                listing = zt.run(['history', '--game', self.game], cwd=self.work)
                self.assertEqual(listing.returncode, 0, listing.stdout + listing.stderr)
                finish_interrupted(self)
                self.assertIn(game_files(self.game), (before, after))
                # A journal's temp file of an undo killed before it began is
                # left, harmless, to the next install or undo.
                self.assertEqual([t for t in temp_files(self.game) if not t.startswith('zorbin-history/')], [])
        else:
            self.fail('the undo never completed')
        print('undo: %d kill points, all clean' % (n - 1))
        self.assertGreater(n, 10)

    def test_kill_roll_back(self):
        before = game_files(self.template)
        after, _ = self.installed()
        # An install killed after its first archive is in place, then the
        # roll-back of it killed at every operation in turn.
        self.reset_game()
        first = None
        for n in range(1, MAX_OPS):
            self.reset_game()
            self.install({'ZORBIN_FAULT': 'kill:rename:%d' % n})
            if game_files(self.game).get('data/zdata_01.big') != before['data/zdata_01.big']:
                first = n
                break
        self.assertIsNotNone(first)
        interrupted = self.path('interrupted')
        shutil.copytree(self.game, interrupted, symlinks=True)
        for n in range(1, MAX_OPS):
            self.restart_from(interrupted)
            result = zt.run(['undo', '--game', self.game], cwd=self.work,
                            env={'ZORBIN_FAULT': 'kill:any:%d' % n})
            if result.returncode != KILLED:
                self.assertEqual(game_files(self.game), before)
                break
            with self.subTest(kill_at=n):
                # A roll-back only ever puts files back as they were.
                self.assertEqual(torn_files(self.game, before, game_files(interrupted)), [])
                finish_interrupted(self)
                self.assertEqual(game_files(self.game), before)
                self.assertEqual(temp_files(self.game), [])
                rerun = self.install()
                self.assertEqual(rerun.returncode, 0, rerun.output)
                self.assertEqual(game_files(self.game), after)
        else:
            self.fail('the roll-back never completed')
        print('roll-back: %d kill points, all clean' % (n - 1))


def xyx_pack(path):
    """Adds, replaces and loose files into three archives, one of them named
    twice with another in between (X, Y, X), and a new loose file."""
    zt.make_pack(path, [
        ('kit_01.fsh', 'data\\zdata_01.big', 1, 1),
        ('new_kit.fsh', 'data\\zdata_01.big', 1, 0),
        ('ball.fsh', 'data\\zdata_02.big', 1, 1),
        ('late.fsh', 'data\\zdata_01.big', 1, 0),
        ('stadium_2.fsh', 'data\\zdata_03.big', 1, 0),
        ('new.txt', 'data\\kits\\', 0, 0),
        ('old.txt', 'data\\kits\\', 0, 0),
    ], [('kit_01.fsh', b'k' * 800), ('new_kit.fsh', b'n' * 400), ('ball.fsh', b'b' * 200),
        ('late.fsh', b'l' * 300), ('stadium_2.fsh', b's' * 600), ('new.txt', b'new'),
        ('old.txt', b'replaced loose file')])


class SigkillAtRandomMoments(GameCase):
    # Entries of hundreds of kilobytes, so that a kill lands inside writes.
    scale = 600
    RUNS = 30

    def test_sigkill(self):
        repeatable_pack(os.path.join(self.work, 'files.data'), self.scale)
        before = game_files(self.template)
        after = self.clean_after()
        # Kill moments are spread over the length of a clean run, measured
        # warm and from process start, the way the kills below are timed.
        clean_time = None
        for _ in range(2):
            self.reset_game()
            start = time.monotonic()
            self.install()
            clean_time = min(clean_time or 1e9, time.monotonic() - start)
        rng = random.Random(20050)
        interrupted = 0
        for run in range(self.RUNS):
            self.reset_game()
            delay = rng.uniform(0, clean_time)
            env = dict(os.environ)
            env.pop('WINEPREFIX', None)
            proc = subprocess.Popen([zt.ZORBIN, 'install', '--game', self.game], cwd=self.work,
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    stdin=subprocess.DEVNULL)
            time.sleep(delay)
            proc.send_signal(signal.SIGKILL)
            code = proc.wait(timeout=120)
            if code == -signal.SIGKILL:
                interrupted += 1
            with self.subTest(run=run, delay=delay):
                self.assertEqual(torn_files(self.game, before, after), [])
                finish_interrupted(self)
                self.assertIn(game_files(self.game), (before, after))
                if game_files(self.game) == before:
                    rerun = self.install()
                    self.assertEqual(rerun.returncode, 0, rerun.output)
                self.assertEqual(game_files(self.game), after)
        print('SIGKILL: %d runs over %.0f ms, %d interrupted, all clean'
              % (self.RUNS, clean_time * 1000, interrupted))


if __name__ == '__main__':
    zt.main()
