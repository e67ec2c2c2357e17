"""Crashes in the middle of an install: the process is killed at every file
operation in turn (write, flush, rename, file creation), and with SIGKILL at
random moments of a larger install. Afterwards every archive, header index,
loose file and the file table is wholly as before or wholly as after, and the
next run copes with the temp files left behind."""
import os
import random
import signal
import subprocess
import time

import zorbintest as zt
from reliability import (GameCase, game_files, mixed_pack, repeatable_pack, temp_files,
                         torn_files)

# What the fault hook exits with when it kills the process.
KILLED = 137
# Far more operations than any install here makes.
MAX_OPS = 500


class KillAtEveryOperation(GameCase):

    def sweep(self, check_after_rerun):
        """Kills the install at operation 1, 2, ... until one completes.
        Returns the number of kill points."""
        before = game_files(self.template)
        after = self.clean_after()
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
                leftovers = temp_files(self.game)
                # verify still finds the game sound and names the leftovers
                # beside the archives (it looks in the folders of archives only,
                # not in those of loose files).
                verify = zt.run(['verify', '--game', self.game], cwd=self.work)
                self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
                for name in leftovers:
                    if os.path.dirname(name) == 'data':
                        self.assertIn(os.path.basename(name), verify.stdout + verify.stderr)
                rerun = self.install()
                self.assertEqual(rerun.returncode, 0, rerun.output)
                self.assertIn('Setup complete', rerun.output)
                # Leftovers are ignored, not touched; the rerun adds none.
                self.assertEqual(temp_files(self.game), leftovers)
                check_after_rerun(after)
        self.fail('the install never completed')

    def test_mixed_install(self):
        mixed_pack(os.path.join(self.work, 'files.data'))

        def archives_sound(after):
            # Adds of a rerun come on top of those already made, so only the
            # shape is known: every archive and the table open.
            check = zt.run(['verify', '--game', self.game], cwd=self.work)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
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
                rerun = self.install()
                self.assertEqual(rerun.returncode, 0, rerun.output)
                self.assertEqual(game_files(self.game), after)
        print('SIGKILL: %d runs over %.0f ms, %d interrupted, all clean'
              % (self.RUNS, clean_time * 1000, interrupted))


if __name__ == '__main__':
    zt.main()
