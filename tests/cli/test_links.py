"""Links in the game folder. The player's own arrangement (the data folder
moved to another disk, a link left in its place) is part of the game for
install, history and undo. Links that someone else planted give zorbin no
reach beyond what their maker had: root on another user's game works as that
user, a lock file that is a link is never opened, and a folder swapped for a
link while an install runs is not written through. The commands that only
look (verify, history) leave every byte and time stamp of the game as it was.

The cases with another user need root (as CI runs): that user's files are made
by chown to an unused uid, with no account needed."""
import os
import shutil
import signal
import stat
import subprocess

import zorbintest as zt
from reliability import GameCase, game_files, mixed_pack

OWNER = 4242  # no account: only the number matters
HELD = 'zorbin-test: held at '


def tree_state(folder):
    """{relative path: (kind, bytes or link target, mode, owner, mtime)} of
    everything under `folder`, the folder's own entry included."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in [''] + dirs + files if root == folder else dirs + files:
            full = os.path.join(root, name) if name else root
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                body = os.readlink(full)
            elif stat.S_ISREG(st.st_mode):
                body = zt.read(full)
            else:
                body = None
            state[os.path.relpath(full, folder)] = (stat.S_IFMT(st.st_mode), body, stat.S_IMODE(st.st_mode),
                                                    st.st_uid, st.st_mtime_ns)
    return state


class DataOnAnotherDisk(GameCase):
    """The player moved data/ elsewhere and left a link: install, history,
    undo and undo N all act on the files behind it."""

    def setUp(self):
        super().setUp()
        mixed_pack(os.path.join(self.work, 'files.data'))
        zt.make_pack(os.path.join(self.work, 'second.data'), [('boot.fsh', 'data\\zdata_02.big', 1, 1)],
                     [('boot.fsh', b'second boot')])
        self.reset_game()
        self.disk = self.path('disk2')
        os.makedirs(self.disk)
        shutil.move(os.path.join(self.game, 'data'), os.path.join(self.disk, 'data'))
        os.symlink(os.path.join(self.disk, 'data'), os.path.join(self.game, 'data'))

    def files(self):
        """The game's files, those behind the link included."""
        files = game_files(self.game)
        files.update({'data/' + k: v for k, v in zt.snapshot(os.path.join(self.disk, 'data')).items()})
        return files

    def run_in_work(self, *args):
        result = zt.run(list(args) + ['--game', self.game], cwd=self.work)
        result.output = result.stdout + result.stderr
        return result

    def test_install_history_undo_through_a_data_link(self):
        before = self.files()
        for case in ('undo', 'undo N'):
            with self.subTest(case=case):
                result = self.run_in_work('install', '--again')
                self.assertEqual(zt.completed(result.stdout), 'complete', result.output)
                installed = self.files()
                self.assertNotEqual(installed, before)
                self.assertTrue(os.path.islink(os.path.join(self.game, 'data')))
                listing = self.run_in_work('history')
                self.assertEqual(listing.returncode, 0, listing.output)
                self.assertNotIn('DAMAGED', listing.output)
                self.assertNotIn('outside the game', listing.output)
                if case == 'undo':
                    result = self.run_in_work('undo')
                else:
                    number = listing.stdout.split()[0].lstrip('#')
                    result = self.run_in_work('undo', number)
                self.assertEqual(result.returncode, 0, result.output)
                self.assertEqual(self.files(), before)
                self.assertTrue(os.path.islink(os.path.join(self.game, 'data')))

    def test_the_newest_undone_after_two_installs_through_a_data_link(self):
        first = self.run_in_work('install')
        self.assertEqual(zt.completed(first.stdout), 'complete', first.output)
        after_first = self.files()
        second = self.run_in_work('install', 'second.data')
        self.assertEqual(zt.completed(second.stdout), 'complete', second.output)
        result = self.run_in_work('undo')
        self.assertEqual(result.returncode, 0, result.output)
        self.assertEqual(self.files(), after_first)


class NothingWritten(GameCase):
    """verify and history: the game folder byte for byte and every time stamp
    as it was, with and without a history (no lock note, no probe file)."""

    def test_verify_and_history_write_nothing(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        cases = [('no history folder', True), ('a history with its lock', False)]
        for name, without_history in cases:
            for command in ('verify', 'history'):
                with self.subTest(game=name, command=command):
                    self.reset_game()
                    if without_history:
                        shutil.rmtree(os.path.join(self.game, 'zorbin-history'))
                    before = tree_state(self.game)
                    result = zt.run([command, '--game', self.game], cwd=self.work)
                    self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
                    self.assertEqual(tree_state(self.game), before, result.stdout + result.stderr)


class LockLink(GameCase):
    """zorbin-history/lock a link to a file elsewhere, even one of the same
    user: no command opens it, and the one it leads to stays as it was."""

    def test_a_lock_file_that_is_a_link_is_never_opened(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        self.reset_game()
        target = self.path('elsewhere.txt')
        zt.write(target, b'another file')
        lock = os.path.join(self.game, 'zorbin-history', 'lock')
        os.remove(lock)
        os.symlink(target, lock)
        for command, refused in (('install', True), ('undo', True), ('verify', False), ('history', False)):
            with self.subTest(command=command):
                before, stamp = game_files(self.game), os.stat(target).st_mtime_ns
                result = zt.run([command, '--game', self.game], cwd=self.work)
                output = result.stdout + result.stderr
                self.assertEqual(zt.read(target), b'another file', output)
                self.assertEqual(os.stat(target).st_mtime_ns, stamp, output)
                self.assertTrue(os.path.islink(lock))
                self.assertEqual(game_files(self.game), before, output)
                if refused:
                    self.assertNotEqual(result.returncode, 0, output)
                    self.assertIn('is a link', output)


class Race(GameCase):
    """A folder becomes a link while an install is held at its first write
    into it: the write is not redirected, and the install fails with the game
    as it was."""

    def test_a_folder_swapped_for_a_link_is_not_written_through(self):
        mixed_pack(os.path.join(self.work, 'files.data'))
        self.reset_game()
        before = game_files(self.game)
        history_before = sorted(os.listdir(os.path.join(self.game, 'zorbin-history')))
        elsewhere = self.path('elsewhere')
        shutil.copytree(os.path.join(self.game, 'data'), elsewhere)
        elsewhere_before = tree_state(elsewhere)
        release = self.path('release')
        env = dict(os.environ, ZORBIN_FAULT='hold:write:1@zdata_01.big', ZORBIN_TEST_RELEASE=release)
        env.pop('WINEPREFIX', None)
        run = subprocess.Popen([zt.ZORBIN, 'install', '--game', self.game], cwd=self.work, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, encoding='latin-1')
        line = run.stderr.readline()
        if not line.startswith(HELD):
            run.kill()
            self.fail('no hold, got: %r %s' % (line, run.stderr.read()))
        data = os.path.join(self.game, 'data')
        os.rename(data, data + '.moved')
        os.symlink(elsewhere, data)
        zt.write(release, b'')
        out, err = run.communicate(timeout=120)
        output = out + err
        self.assertNotEqual(run.returncode, 0, output)
        self.assertNotIn('Setup complete', output)
        self.assertIn('changed while zorbin was working', output)
        self.assertNotIn('could not be rolled back', output)
        # Nothing reached the folder the link leads to.
        self.assertEqual(tree_state(elsewhere), elsewhere_before, output)
        # The folder that was moved away holds the game as it was.
        os.remove(data)
        os.rename(data + '.moved', data)
        self.assertEqual(game_files(self.game), before, output)
        self.assertEqual(sorted(os.listdir(os.path.join(self.game, 'zorbin-history'))), history_before, output)


@__import__('unittest').skipUnless(os.geteuid() == 0, 'needs root: the cases are root on another user\'s game')
class RootOnAnotherUsersGame(GameCase):
    """Root runs zorbin on a game that belongs to user OWNER, who planted links
    to root's files. Nothing is written or copied outside the game, no secret
    becomes readable, the link's target is untouched, and the history is the
    owner's."""

    def setUp(self):
        super().setUp()
        # The owner must be able to reach the game and the pack.
        os.chmod(self.tmp, 0o755)
        os.chmod(self.work, 0o755)
        mixed_pack(os.path.join(self.work, 'files.data'))
        zt.make_pack(os.path.join(self.work, 'readme1.data'), [('readme1.txt', '', 0, 0)],
                     [('readme1.txt', b'the pack\'s readme')])
        for name in os.listdir(self.work):
            os.chmod(os.path.join(self.work, name), 0o644)
        # Root's own files, which the owner cannot read.
        self.secret = self.path('secret')
        os.makedirs(os.path.join(self.secret, 'kits'))
        os.chmod(self.secret, 0o700)
        zt.write(os.path.join(self.secret, 'secret.txt'), b'root only secret')
        os.chmod(os.path.join(self.secret, 'secret.txt'), 0o600)
        zt.write(os.path.join(self.secret, 'lockfile'), b'root only file')
        os.chmod(os.path.join(self.secret, 'lockfile'), 0o600)

    def owners_game(self, plant):
        """A fresh game owned by OWNER, with the links `plant` names."""
        self.reset_game()
        shutil.rmtree(os.path.join(self.game, 'zorbin-history'))
        links = {
            'kits': ('data/kits', os.path.join(self.secret, 'kits')),
            'readme1': ('readme1.txt', os.path.join(self.secret, 'secret.txt')),
            'lock': ('zorbin-history/lock', os.path.join(self.secret, 'lockfile')),
        }
        for name in plant:
            where, target = links[name]
            full = os.path.join(self.game, where)
            if os.path.isdir(full) and not os.path.islink(full):
                shutil.rmtree(full)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            os.symlink(target, full)
        for root, dirs, files in os.walk(self.game):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(name, OWNER, OWNER, follow_symlinks=False)

    def assert_owners_history(self, output):
        history = os.path.join(self.game, 'zorbin-history')
        if not os.path.isdir(history):
            return
        for root, dirs, files in os.walk(history):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                self.assertEqual(os.lstat(name).st_uid, OWNER, name + '\n' + output)

    def assert_no_secret_in_game(self, output):
        for root, _, files in os.walk(self.game):
            for name in files:
                full = os.path.join(root, name)
                if not os.path.islink(full):
                    self.assertNotIn(b'root only', zt.read(full), full + '\n' + output)

    def test_planted_links_give_nothing(self):
        cases = [
            # (links, pack, command)
            (['kits'], 'files.data', 'install'),
            # The link is replaced by the pack's file; what it led to is
            # neither read nor kept.
            (['readme1'], 'readme1.data', 'install'),
            (['lock'], 'files.data', 'install'),
            (['lock'], 'files.data', 'verify'),
            (['lock'], 'files.data', 'history'),
            (['kits', 'readme1', 'lock'], 'readme1.data', 'install'),
        ]
        for plant, pack, command in cases:
            with self.subTest(links=plant, command=command, pack=pack):
                self.owners_game(plant)
                secret_before = tree_state(self.secret)
                args = [command, '--game', self.game] + ([pack] if command != 'history' else [])
                result = zt.run(args, cwd=self.work)
                output = result.stdout + result.stderr
                self.assertEqual(tree_state(self.secret), secret_before, output)
                self.assert_owners_history(output)
                self.assert_no_secret_in_game(output)
                if command == 'install' and 'lock' in plant:
                    self.assertNotEqual(result.returncode, 0, output)
                    self.assertIn('link', output)
                if command == 'install' and 'kits' in plant:
                    self.assertNotEqual(result.returncode, 0, output)
                    self.assertNotIn('Setup complete', output)

    def owners_program(self):
        """The program, copied where the owner can run it: the build folder
        may lie in a folder only root can enter (a clone in mktemp -d)."""
        copy = os.path.join(self.tmp, 'zorbin-as-owner')
        if not os.path.exists(copy):
            shutil.copy(zt.ZORBIN, copy)
            os.chmod(copy, 0o755)
        return copy

    def test_the_owner_can_undo_what_root_installed(self):
        self.owners_game([])
        result = zt.run(['install', '--game', self.game], cwd=self.work)
        output = result.stdout + result.stderr
        self.assertEqual(zt.completed(result.stdout), 'complete', output)
        self.assertIn('works as that user', result.stderr)
        self.assert_owners_history(output)
        for root, dirs, files in os.walk(self.game):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                self.assertEqual(os.lstat(name).st_uid, OWNER, name)
        as_owner = subprocess.run([self.owners_program(), 'undo', '--game', self.game], cwd=self.work,
                                  capture_output=True, text=True, encoding='latin-1',
                                  stdin=subprocess.DEVNULL, user=OWNER, group=OWNER, extra_groups=[],
                                  env={k: v for k, v in os.environ.items() if k != 'WINEPREFIX'}, timeout=120)
        self.assertEqual(as_owner.returncode, 0, as_owner.stdout + as_owner.stderr)

    def test_a_history_root_made_says_how_to_give_it_back(self):
        self.owners_game([])
        history = os.path.join(self.game, 'zorbin-history')
        os.makedirs(history)
        zt.write(os.path.join(history, 'lock'), b'')
        os.chmod(history, 0o755)
        as_owner = subprocess.run([self.owners_program(), 'install', '--game', self.game], cwd=self.work,
                                  capture_output=True, text=True, encoding='latin-1',
                                  stdin=subprocess.DEVNULL, user=OWNER, group=OWNER, extra_groups=[],
                                  env={k: v for k, v in os.environ.items() if k != 'WINEPREFIX'}, timeout=120)
        output = as_owner.stdout + as_owner.stderr
        self.assertNotEqual(as_owner.returncode, 0, output)
        self.assertIn('belongs to', output)
        self.assertIn('sudo chown -R', output)


if __name__ == '__main__':
    zt.main()
