"""Failing writes: an injected failure at every file operation in turn, a
really full disk (a small tmpfs), a read-only archive and a read-only data
folder. Each run ends in a message naming the file and the cause, never in
"Setup complete"; the failed install is rolled back, so the game is wholly as
before, and no temp file is left."""
import os
import re
import shutil
import subprocess

import zorbintest as zt
from reliability import (GameCase, game_files, history_files, mixed_pack, temp_files,
                         torn_files)

MAX_OPS = 500


def named_file(output, game):
    """The game file a failure message names ("...game/data\\zdata_01.big: cause"),
    relative to the game folder with "/" separators, or None."""
    match = re.search(re.escape(game) + r'/?([^:\n]*): ', output)
    if not match:
        return None
    return os.path.normpath(match.group(1).replace('\\', '/'))


class FailAtEveryOperation(GameCase):

    def test_a_failed_install_says_it_was_rolled_back(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        rolled = 'zorbin: the install was rolled back: the game is as it was before\n'
        for fault, said in (('fail:write:1@fifa.fat', True), ('fail:any:1', False)):
            with self.subTest(fault=fault):
                self.reset_game()
                result = self.install({'ZORBIN_FAULT': fault})
                self.assertEqual(result.returncode, 1, result.output)
                self.assertEqual(rolled in result.output, said, result.output)

    def test_every_operation(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        before = game_files(self.template)
        after = self.clean_after()
        named = set()
        for n in range(1, MAX_OPS):
            self.reset_game()
            result = self.install({'ZORBIN_FAULT': 'fail:any:%d' % n})
            if result.returncode == 0:
                self.assertEqual(game_files(self.game), after)
                break
            with self.subTest(fail_at=n):
                self.assertEqual(result.returncode, 1, result.output)
                self.assertNotIn('Setup complete', result.output)
                self.assertIn('injected failure', result.output)
                name = named_file(result.output, self.game)
                self.assertIsNotNone(name, result.output)
                named.add(name)
                # The whole game is as it was: files written before the failure
                # were rolled back, and the history holds only the template's
                # own install.
                self.assertEqual(game_files(self.game), before, result.output)
                self.assertEqual(history_files(self.game), history_files(self.template))
                self.assertEqual(temp_files(self.game), [])
        else:
            self.fail('the install never completed')
        print('failures injected at %d operations, all reported; files named: %s'
              % (n - 1, ', '.join(sorted(named))))
        # Every kind of file the install writes was hit at some point.
        for name in ('data/zdata_01.big', 'data/zdata_01.bh', 'data/kits/new.txt',
                     'data/fifa.fat', 'zorbin-history/0002.big', 'zorbin-history/0002.journal'):
            self.assertIn(name, named)


def run_root(args):
    return subprocess.run(args, capture_output=True, text=True)


class UndoFirst:
    """Runs the clean-ups (unmounting, clearing flags) before the scratch folder
    is removed, which they would otherwise block."""

    def tearDown(self):
        self.doCleanups()
        super().tearDown()


class DiskFull(UndoFirst, zt.TempCase):
    """The game on a tmpfs too small for what the install writes."""

    SIZE = '256k'

    def setUp(self):
        super().setUp()
        self.mount = self.path('small-disk')
        os.makedirs(self.mount)
        result = run_root(['mount', '-t', 'tmpfs', '-o', 'size=' + self.SIZE, 'tmpfs', self.mount]) \
            if shutil.which('mount') else None
        if result is None or result.returncode != 0:
            self.skipTest('cannot mount a tmpfs here (needs root): %s'
                          % (result.stderr.strip() if result else 'no mount program'))
        self.addCleanup(run_root, ['umount', '-l', self.mount])
        self.game = os.path.join(self.mount, 'game')
        zt.make_game(self.game, {'zdata_01.big': [('kit.fsh', b'k' * 100_000)]})
        zt.write(os.path.join(self.game, 'data', 'fifa.fat'), b'old table')
        self.work = self.path('work')

    def test_no_space(self):
        cases = [
            # what, record, entry, file the message must name
            ('archive', ('kit.fsh', 'data\\zdata_01.big', 1, 1), ('kit.fsh', b'n' * 200_000)),
            ('loose file', ('big.dat', 'data\\', 0, 0), ('big.dat', b'b' * 300_000)),
        ]
        before = zt.snapshot(self.game)
        for what, record, entry in cases:
            with self.subTest(what):
                zt.make_pack(os.path.join(self.work, 'files.data'), [record], [entry])
                result = zt.run(['install', '--game', self.game], cwd=self.work)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, 1, output)
                # Refused before anything is written, with the space needed and free.
                self.assertRegex(output, r'Not enough free space .*needs [0-9.]+ MB.* [0-9.]+ MB are free')
                self.assertNotIn('Setup complete', output)
                self.assertEqual(zt.snapshot(self.game), before)  # no temp file either


def make_read_only(path):
    """Makes a file or folder unwritable even for root: the immutable flag, or
    else a read-only bind mount, or else (not root) the permission bits. Returns
    an undo function, or None when nothing works here."""
    attempts = []
    if shutil.which('chattr'):
        attempts.append((['chattr', '+i', path], ['chattr', '-i', path]))
    if shutil.which('mount'):
        attempts.append(([['mount', '--bind', path, path],
                          ['mount', '-o', 'remount,ro,bind', path]], ['umount', '-l', path]))
    for apply, undo in attempts:
        steps = apply if isinstance(apply[0], list) else [apply]
        done = []
        for step in steps:
            if run_root(step).returncode != 0:
                break
            done.append(step)
        if len(done) == len(steps) and not writable(path):
            return lambda undo=undo: run_root(undo)
        if done:
            run_root(undo)
    if os.geteuid() != 0:
        mode = os.stat(path).st_mode
        os.chmod(path, 0o555 if os.path.isdir(path) else 0o444)
        return lambda: os.chmod(path, mode)
    return None


def writable(path):
    try:
        if os.path.isdir(path):
            probe = os.path.join(path, '.zorbin-probe')
            with open(probe, 'wb'):
                pass
            os.remove(probe)
        else:
            with open(path, 'ab'):
                pass
        return True
    except OSError:
        return False


class ReadOnly(UndoFirst, GameCase):

    def check_refused(self, path, name):
        undo = make_read_only(path)
        if undo is None:
            self.skipTest('cannot make %s read-only here' % path)
        self.addCleanup(undo)
        before = zt.snapshot(self.game)
        result = self.install()
        self.assertEqual(result.returncode, 1, result.output)
        self.assertNotIn('Setup complete', result.output)
        self.assertEqual(named_file(result.output, self.game), name, result.output)
        # The cause, as the system words it, follows the file's name.
        self.assertRegex(result.output, r'(Operation not permitted|Read-only file system|'
                                        r'Permission denied|Device or resource busy)')
        self.assertEqual(zt.snapshot(self.game), before)

    def test_read_only_archive(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        self.reset_game()
        self.check_refused(os.path.join(self.game, 'data', 'zdata_01.big'), 'data/zdata_01.big')

    def test_read_only_data_folder(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        self.reset_game()
        self.check_refused(os.path.join(self.game, 'data'), 'data/zdata_01.big')


if __name__ == '__main__':
    zt.main()
