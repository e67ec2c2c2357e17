"""`history` and `undo` of the Linux program: a pack's name reaches the terminal
with its control characters escaped; an undo cut off part-way is finished by
the next undo, which takes back nothing more."""
import os
import shutil
import subprocess

import zorbintest as zt
from reliability import GameCase, game_files, mixed_pack


class Listing(GameCase):

    def test_a_pack_name_with_control_characters_is_shown_escaped(self):
        self.reset_game()
        name = 'kits\x1b[2J\x07.data'
        mixed_pack(os.path.join(self.work, name))
        result = zt.run(['install', '--game', self.game, name], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for command in ('history', 'undo'):
            with self.subTest(command=command):
                result = zt.run([command, '--game', self.game], cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn('kits\\x1B[2J\\x07.data', result.stdout)
                self.assertNotIn('\x1b', result.stdout + result.stderr)
                self.assertNotIn('\x07', result.stdout + result.stderr)


class HalfUndone(GameCase):

    @zt.needs_test_hooks
    def test_the_next_undo_finishes_it_and_stops_there(self):
        # Two installs; the undo of the second fails at each file operation in
        # turn. Whatever it left, one `undo` then brings the game to the state
        # after the first install, never further.
        mixed_pack(os.path.join(self.work, 'files.data'))
        self.reset_game()
        first = self.install()
        self.assertEqual(first.returncode, 0, first.output)
        after_first = game_files(self.game)
        zt.make_pack(os.path.join(self.work, 'second.data'),
                     [('kit_01.fsh', 'data\\zdata_01.big', 1, 1), ('new.txt', 'data\\kits\\', 0, 0)],
                     [('kit_01.fsh', b'second kit'), ('new.txt', b'second loose')])
        second = zt.run(['install', '--game', self.game, 'second.data'], cwd=self.work)
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        installed = self.path('installed')
        shutil.rmtree(installed, ignore_errors=True)
        shutil.copytree(self.game, installed, symlinks=True)
        halves = 0
        for n in range(1, 200):
            shutil.rmtree(self.game)
            shutil.copytree(installed, self.game, symlinks=True)
            failed = zt.run(['undo', '--game', self.game], cwd=self.work,
                            env={'ZORBIN_FAULT': 'fail:any:%d' % n})
            if failed.returncode == 0:
                self.assertEqual(game_files(self.game), after_first)
                break
            with self.subTest(fail_at=n):
                self.assertEqual(failed.returncode, 1, failed.stdout + failed.stderr)
                half = 'half-undone' in failed.stderr
                again = zt.run(['undo', '--game', self.game], cwd=self.work)
                self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
                self.assertEqual(game_files(self.game), after_first, again.stdout)
                if half:
                    halves += 1
                    self.assertIn('nothing more was undone', again.stdout)
        else:
            self.fail('the undo never completed')
        # Failures before the first restore leave the entry as it was; some
        # come later, with the game half-undone.
        self.assertGreater(halves, 0)


    @zt.needs_test_hooks
    def test_too_little_room_refuses_the_undo_before_it_begins(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        self.reset_game()
        self.assertEqual(self.install().returncode, 0)
        files = zt.snapshot(self.game)
        refused = zt.run(['undo', '--game', self.game], cwd=self.work, env={'ZORBIN_TEST_FREE_BYTES': '1000'})
        self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
        self.assertIn('too little free space', refused.stderr)
        self.assertIn('nothing was changed', refused.stderr)
        self.assertNotIn('half-undone', refused.stderr)
        self.assertEqual(zt.snapshot(self.game), files)


class Memory(zt.TempCase):

    def peak_kib(self, args, cwd):
        env = dict(os.environ)
        env.pop('WINEPREFIX', None)
        p = subprocess.Popen([zt.ZORBIN] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        err = p.stderr.read().decode('latin-1')
        p.stderr.close()
        self.assertEqual(p.returncode, 0, err)
        return usage.ru_maxrss

    def test_a_loose_file_over_a_150_mb_file_is_kept_in_blocks(self):
        # The install keeps the old file whole in its restore data, and the undo
        # puts it back: neither holds it in memory.
        game, work = self.path('game'), self.path('work')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'k' * 100)]})
        big = os.path.join(game, 'data', 'movie.dat')
        with open(big, 'wb') as f:
            for _ in range(150):
                f.write(os.urandom(1 << 20))
        os.makedirs(work)
        zt.make_pack(os.path.join(work, 'files.data'), [('movie.dat', 'data\\', 0, 0)],
                     [('movie.dat', b'small')])
        limit_kib = 64 * 1024 + os.path.getsize(os.path.join(work, 'files.data')) // 1024
        self.assertLess(self.peak_kib(['install', '--game', game], work), limit_kib)
        self.assertEqual(zt.read(big), b'small')
        self.assertLess(self.peak_kib(['undo', '--game', game], work), limit_kib)
        self.assertEqual(os.path.getsize(big), 150 << 20)

    def test_many_large_replaced_entries_come_back_byte_for_byte(self):
        # The restore data keeps the 40 replaced entries as ranges of the old
        # archive, between unchanged ones that the rewrite copies.
        game, work = self.path('game'), self.path('work')
        entries = [('kit_%02d.fsh' % i, os.urandom(1 << 20)) for i in range(60)]
        zt.make_game(game, {'zdata_01.big': entries, 'zdata_02.big': [('ball.fsh', b'b' * 100)]})
        before = zt.snapshot(game)
        replaced = [name for i, (name, _) in enumerate(entries) if i % 3 != 1]
        os.makedirs(work)
        zt.make_pack(os.path.join(work, 'files.data'), [(n, 'data\\zdata_01.big', 1, 1) for n in replaced],
                     [(n, n.encode() * 3) for n in replaced])
        r = zt.run(['install', '--game', game], cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr)
        now = dict(zt.read_big(os.path.join(game, 'data', 'zdata_01.big')))
        self.assertEqual(now['kit_00.fsh'], b'kit_00.fsh' * 3)
        self.assertEqual(now['kit_01.fsh'], entries[1][1])
        r = zt.run(['undo', '--game', game], cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(zt.snapshot(game), before)


if __name__ == '__main__':
    zt.main()
