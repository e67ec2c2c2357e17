"""Taking back an install from the middle of the history: byte for byte what
installing the others gives, refused when a later install builds on it, and,
killed at every file operation, wholly before or wholly after once the next
run has finished it."""
import os
import shutil

import zorbintest as zt
from reliability import GameCase, game_files, history_files, temp_files, torn_files

KILLED = 137
MAX_OPS = 500

# Three packs that overlap: the second replaces what the first replaced and
# overrides nothing of its adds; the third overrides the second.
PACKS = [
    ('league.data',
     [('kit_01.fsh', 'data\\zdata_01.big', 1, 1), ('new_kit.fsh', 'data\\zdata_01.big', 1, 0),
      ('ball.fsh', 'data\\zdata_02.big', 1, 1), ('league.txt', 'data\\kits\\', 0, 0)],
     [('kit_01.fsh', b'L' * 900), ('new_kit.fsh', b'l' * 300), ('ball.fsh', zt.refpack_literals(b'lb' * 90)),
      ('league.txt', b'league')]),
    ('other-league.data',
     [('kit_01.fsh', 'data\\zdata_01.big', 1, 1), ('kit_02.fsh', 'data\\zdata_01.big', 1, 1),
      ('other_kit.fsh', 'data\\zdata_01.big', 1, 0), ('stadium.fsh', 'data\\zdata_03.big', 1, 1),
      ('other.txt', 'data\\kits\\', 0, 0)],
     [('kit_01.fsh', b'O' * 650), ('kit_02.fsh', b'o' * 420), ('other_kit.fsh', b'k' * 200),
      ('stadium.fsh', b's' * 1000), ('other.txt', b'other')]),
    ('kits-patch.data',
     [('kit_02.fsh', 'data\\zdata_01.big', 1, 1), ('patch_kit.fsh', 'data\\zdata_01.big', 1, 0),
      ('boot.fsh', 'data\\zdata_02.big', 1, 1)],
     [('kit_02.fsh', b'P' * 310), ('patch_kit.fsh', b'p' * 120), ('boot.fsh', b'b' * 80)]),
]


class UndoFromTheMiddle(GameCase):

    def install_packs(self, which):
        for i in which:
            name, records, entries = PACKS[i - 1]
            zt.make_pack(os.path.join(self.work, name), records, entries)
            result = zt.run(['install', '--game', self.game, name], cwd=self.work)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def copy_of(self, which):
        self.reset_game()
        self.install_packs(which)
        folder = self.path('after-' + '-'.join(map(str, which)))
        shutil.copytree(self.game, folder, symlinks=True)
        return folder

    def start_from(self, folder):
        shutil.rmtree(self.game, ignore_errors=True)
        shutil.copytree(folder, self.game, symlinks=True)

    def number(self, pack):
        """The history number of pack 1, 2 or 3: the fixture's own first install
        (the one that writes its table) comes before them."""
        return pack + len([k for k in history_files(self.template) if k.endswith('.journal')])

    def undo(self, *args, env=None):
        return zt.run(['undo', '--game', self.game] + [str(a) for a in args], cwd=self.work, env=env)

    def finish_interrupted(self):
        """What `verify` (which writes nothing) says was cut off, finished by
        `undo`, which then stops there. True when there was something."""
        verify = zt.run(['verify', '--game', self.game, 'league.data'], cwd=self.work)
        self.assertIn('pack: league.data', verify.stdout, verify.stderr)
        if 'was cut off' not in verify.stdout:
            return False
        undo = self.undo()
        self.assertEqual(undo.returncode, 0, undo.stdout + undo.stderr)
        self.assertIn('nothing more was undone', undo.stdout)
        return True

    def assert_clean(self):
        self.assertEqual([t for t in temp_files(self.game) if not t.startswith('zorbin-history/')], [])
        self.assertEqual([k for k in history_files(self.game) if k.endswith(('.new', '.plan'))], [])

    def test_kill_at_every_operation_of_undo_n(self):
        untouched = game_files(self.template)
        after = game_files(self.copy_of([1, 3]))
        installed = self.copy_of([1, 2, 3])
        before = game_files(installed)
        for n in range(1, MAX_OPS):
            self.start_from(installed)
            result = self.undo(self.number(2), env={'ZORBIN_FAULT': 'kill:any:%d' % n})
            if result.returncode == 0:
                self.assertIn('undid install #%d of other-league.data' % self.number(2), result.stdout)
                self.assertEqual(game_files(self.game), after)
                break
            with self.subTest(kill_at=n):
                self.assertEqual(result.returncode, KILLED, result.stdout + result.stderr)
                listing = zt.run(['history', '--game', self.game], cwd=self.work)
                self.assertEqual(listing.returncode, 0, listing.stdout + listing.stderr)
                self.finish_interrupted()
                listing = zt.run(['history', '--game', self.game], cwd=self.work)
                now = game_files(self.game)
                self.assertIn(now, (before, after))
                self.assert_clean()
                # Whichever state it is in, the history fits it: what is left
                # comes off, down to the untouched game.
                middle = '#%d  ' % self.number(2)
                if now == before:
                    self.assertIn(middle, listing.stdout)
                    self.assertEqual(self.undo(self.number(2)).returncode, 0)
                    self.assertEqual(game_files(self.game), after)
                else:
                    self.assertNotIn(middle, listing.stdout)
                for rest in (3, 1):
                    done = self.undo(self.number(rest))
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(game_files(self.game), untouched)
                self.assertEqual(history_files(self.game), history_files(self.template))
        else:
            self.fail('the undo never completed')
        print('undo 2 of 3: %d kill points, all clean' % (n - 1))
        self.assertGreater(n, 20)

    def test_a_failed_operation_leaves_it_undone_or_not_after_the_next_run(self):
        after = game_files(self.copy_of([1, 3]))
        installed = self.copy_of([1, 2, 3])
        before = game_files(installed)
        failures = 0
        for op in ('write', 'rename', 'create', 'remove', 'flush'):
            for n in range(1, MAX_OPS):
                self.start_from(installed)
                result = self.undo(self.number(2), env={'ZORBIN_FAULT': 'fail:%s:%d' % (op, n)})
                if result.returncode == 0:
                    self.assertEqual(game_files(self.game), after)
                    break
                failures += 1
                with self.subTest(fail=op, at=n):
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn('zorbin: ', result.stderr)
                    finished = self.finish_interrupted()
                    self.assert_clean()
                    # Failed once the game had begun to change: it says so,
                    # and the next undo finished it.
                    if 'had begun changing the game' in result.stderr:
                        self.assertTrue(finished)
                        self.assertEqual(game_files(self.game), after)
                    else:
                        self.assertEqual(game_files(self.game), before)
        print('undo 2 of 3: %d failed operations, all clean after the next run' % failures)
        self.assertGreater(failures, 20)

    def test_refused_when_a_later_install_builds_on_it_and_history_n(self):
        self.reset_game()
        self.install_packs([1, 2, 3])
        zt.make_pack(os.path.join(self.work, 'fix.data'), [('new_kit.fsh', 'data\\zdata_01.big', 1, 1)],
                     [('new_kit.fsh', b'fixed')])
        result = zt.run(['install', '--game', self.game, 'fix.data'], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        before = zt.snapshot(self.game)
        first, fix = self.number(1), self.number(4)
        refused = self.undo(first)
        self.assertEqual(refused.returncode, 1)
        self.assertIn('#%d fix.data: replaced new_kit.fsh in data\\zdata_01.big, which #%d added' % (fix, first),
                      refused.stderr)
        self.assertIn('Take those back first', refused.stderr)
        self.assertEqual(zt.snapshot(self.game), before)

        listing = zt.run(['history', '--game', self.game], cwd=self.work)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertIn('1 of its entries is overridden by #%d other-league.data; 1 of its entries is '
                      'overridden by #%d fix.data' % (self.number(2), fix), listing.stdout)
        self.assertIn('1 of its entries is overridden by #%d kits-patch.data' % self.number(3), listing.stdout)
        self.assertIn('undo now: no, later installs build on it (take them back first): #%d fix.data\n' % fix,
                      listing.stdout)
        one = zt.run(['history', '--game', self.game, str(first)], cwd=self.work)
        self.assertEqual(one.returncode, 0, one.stderr)
        self.assertIn('replaced kit_01.fsh   changed again by #%d other-league.data' % self.number(2), one.stdout)
        self.assertIn('added    new_kit.fsh   changed again by #%d fix.data' % fix, one.stdout)
        self.assertIn('created  data\\kits\\league.txt', one.stdout)
        missing = zt.run(['history', '--game', self.game, '9'], cwd=self.work)
        self.assertEqual(missing.returncode, 1)
        self.assertIn('no install #9', missing.stderr)


    def test_verify_names_the_installs_a_pack_overrides_and_second_adds(self):
        self.reset_game()
        self.install_packs([1, 2, 3])
        zt.make_pack(os.path.join(self.work, 'next.data'), [
            ('kit_01.fsh', 'data\\zdata_01.big', 1, 1), ('kit_02.fsh', 'data\\zdata_01.big', 1, 1),
            ('other.txt', 'data\\kits\\', 0, 0), ('new_kit.fsh', 'data\\zdata_01.big', 1, 0),
            ('fresh.fsh', 'data\\zdata_01.big', 1, 0)],
            [('kit_01.fsh', b'1'), ('kit_02.fsh', b'2'), ('other.txt', b'o'), ('new_kit.fsh', b'n'),
             ('fresh.fsh', b'f')])
        before = zt.snapshot(self.game)
        result = zt.run(['verify', '--game', self.game, 'next.data'], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn('note: this pack would override 1 entry and 1 loose file of install #%d other-league.data'
                      % self.number(2), result.stdout)
        self.assertIn('note: this pack would override 1 entry of install #%d kits-patch.data' % self.number(3),
                      result.stdout)
        self.assertIn('note: record 3 adds new_kit.fsh to data\\zdata_01.big, which already holds an entry of '
                      'that name: the game reads only the first one', result.stdout)
        self.assertNotIn('fresh.fsh', result.stdout)
        self.assertNotIn('league.data', result.stdout.replace('other-league.data', ''))
        self.assertEqual(zt.snapshot(self.game), before)


if __name__ == '__main__':
    zt.main()
