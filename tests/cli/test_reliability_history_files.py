"""The history's own files as another program (or a newer zorbin) may leave
them: an entry of a newer format is named as such, never as damage; an entry
numbered beyond the last number stops every install and undo without a
wrapped-round number; a `zorbin-history` that is a file is named by `verify`
as by `install`; a pack cannot be made that writes into the history. And
`undo N`: a file it cannot replace is found before it changes anything, and
Ctrl-C while it stages the later entries is a clean stop (130)."""
import os
import shutil
import signal
import subprocess

import zorbintest as zt
from reliability import GameCase, game_files, history_files, temp_files
from test_reliability_undo_any import PACKS

STOPPED = 130
HELD = 'zorbin-test: held at '
NEWER = 'made by a newer zorbin (format 2): use that version'


class HistoryFiles(GameCase):

    def installed(self, which=(1, 2, 3)):
        self.reset_game()
        for i in which:
            name, records, entries = PACKS[i - 1]
            zt.make_pack(os.path.join(self.work, name), records, entries)
            result = zt.run(['install', '--game', self.game, name], cwd=self.work)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def history(self):
        return os.path.join(self.game, 'zorbin-history')

    def newest(self):
        """The number of the newest entry zorbin numbered."""
        return max(int(n.split('.')[0]) for n in os.listdir(self.history())
                   if n.endswith('.journal') and len(n.split('.')[0]) < 10)

    def plant(self, stem, text):
        zt.write(os.path.join(self.history(), stem + '.journal'), text)
        zt.write(os.path.join(self.history(), stem + '.big'), zt.make_big([('0\\whole', b'x')]))

    def test_a_newer_format_is_named_as_such_by_every_command(self):
        self.installed((1,))
        self.plant('%04d' % (self.newest() + 1), b'zorbin-history 2\nstate done\nshelf 1\ncheck 00\n')
        before = zt.snapshot(self.game)
        listing = zt.run(['history', '--game', self.game], cwd=self.work)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertIn(NEWER, listing.stdout)
        verify = zt.run(['verify', '--game', self.game, 'league.data', '--again'], cwd=self.work)
        self.assertIn('problem: ', verify.stdout)
        for command in (['install', '--again', 'league.data'], ['undo'], ['undo', '1']):
            with self.subTest(command=command[0]):
                result = zt.run([command[0], '--game', self.game] + command[1:], cwd=self.work)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(NEWER, result.stdout + result.stderr)
        for output in (listing.stdout, verify.stdout):
            self.assertNotIn('DAMAGED', output)
            self.assertNotIn('damaged', output)
        self.assertEqual(zt.snapshot(self.game), before)

    def test_a_number_beyond_the_last_wraps_nothing_round(self):
        for stem in ('2147483647', '99999999999999999999'):
            with self.subTest(stem=stem):
                self.installed((1,))
                first = self.newest()
                self.plant(stem, b'zorbin-history 1\nstate done\ncheck 00\n')
                before = zt.snapshot(self.game)
                for command in (['install', '--again', 'league.data'], ['undo']):
                    result = zt.run([command[0], '--game', self.game] + command[1:], cwd=self.work)
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(stem + '.journal', result.stdout + result.stderr)
                    self.assertIn('beyond 999999999', result.stdout + result.stderr)
                self.assertEqual(zt.snapshot(self.game), before)
                self.assertEqual(self.newest(), first)
                listing = zt.run(['history', '--game', self.game], cwd=self.work)
                self.assertIn('#%s  DAMAGED' % stem, listing.stdout)
                os.remove(os.path.join(self.history(), stem + '.journal'))

    def test_verify_says_what_install_says_of_a_history_that_is_a_file(self):
        self.reset_game()
        zt.make_pack(os.path.join(self.work, 'files.data'), [('kit_01.fsh', 'data\\zdata_01.big', 1, 1)],
                     [('kit_01.fsh', b'new kit')])
        shutil.rmtree(self.history())
        zt.write(self.history(), b'not a folder')
        before = zt.snapshot(self.game)
        verify = zt.run(['verify', '--game', self.game], cwd=self.work)
        self.assertEqual(verify.returncode, 1, verify.stdout)
        self.assertIn('problem: cannot lock the game folder', verify.stdout)
        self.assertIn('zorbin-history is a file, not a folder', verify.stdout)
        self.assertNotIn('ok: an install would succeed', verify.stdout)
        install = self.install()
        self.assertEqual(install.returncode, 1, install.output)
        self.assertIn('cannot lock the game folder', install.output)
        self.assertEqual(zt.snapshot(self.game), before)

    def test_no_pack_is_made_that_writes_into_the_history(self):
        self.reset_game()
        zt.write(os.path.join(self.work, 'readme.txt'), b'read me')
        spellings = ['zorbin-history\\', 'ZORBIN-HISTORY\\', '.\\zorbin-history\\', 'zorbin-history/',
                     '.\\\\Zorbin-History\\.\\', 'ZORBIN~1\\']
        for target in spellings:
            with self.subTest(target=target):
                manifest = os.path.join(self.work, 'manifest.txt')
                zt.write(manifest, ('loose "%s" readme.txt\n' % target.replace('\\', '\\\\')).encode())
                made = zt.run(['pack', 'create', manifest, '-o', os.path.join(self.work, 'made.data')])
                self.assertEqual(made.returncode, 1, made.stdout + made.stderr)
                self.assertIn("install history's folder", made.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.work, 'made.data')))
        # With a game, the install and verify refuse the same record.
        zt.make_pack(os.path.join(self.work, 'files.data'), [('readme.txt', 'zorbin-history\\', 0, 0)],
                     [('readme.txt', b'read me')])
        os.makedirs(self.history(), exist_ok=True)
        before = zt.snapshot(self.game)
        verify = zt.run(['verify', '--game', self.game], cwd=self.work)
        self.assertEqual(verify.returncode, 1, verify.stdout)
        self.assertIn("install history's folder", verify.stdout)
        install = self.install()
        self.assertEqual(install.returncode, 1, install.output)
        self.assertEqual(zt.snapshot(self.game), before)

    def test_undo_n_refuses_an_unreplaceable_file_before_it_changes_anything(self):
        self.installed()
        # Written by the install taken back (undo N) and by the newest one.
        index = os.path.join(self.game, 'data', 'zdata_01.bh')
        self.assertTrue(os.path.exists(index))
        if shutil.which('chattr') is None or subprocess.run(['chattr', '+i', index],
                                                            capture_output=True).returncode != 0:
            self.skipTest('the immutable flag cannot be set here (chattr +i needs root and a file system that has it)')
        self.addCleanup(subprocess.run, ['chattr', '-i', index])
        before = zt.snapshot(self.game)
        for args in ([str(self.newest() - 1)], []):
            with self.subTest(args=args):
                result = zt.run(['undo', '--game', self.game] + args, cwd=self.work)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn('nothing was changed', result.stderr)
                self.assertIn('zdata_01.bh: it is immutable or append-only', result.stderr.lower())
                self.assertIn('why: ', result.stderr)
                self.assertNotIn('run the command as', result.stderr)
                self.assertNotIn('half-undone', result.stderr)
                self.assertEqual(zt.snapshot(self.game), before)
        subprocess.run(['chattr', '-i', index])
        done = zt.run(['undo', '--game', self.game, str(self.newest() - 1)], cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_ctrl_c_while_undo_n_stages_the_later_entries(self):
        self.installed()
        before, history_before = game_files(self.game), history_files(self.game)
        env = dict(os.environ, ZORBIN_FAULT='hold:write:1@.big.new')
        env.pop('WINEPREFIX', None)
        process = subprocess.Popen([zt.ZORBIN, 'undo', '--game', self.game, str(self.newest() - 1)],
                                   cwd=self.work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, encoding='latin-1')
        line = process.stderr.readline()
        if not line.startswith(HELD):
            process.kill()
            self.fail('no hold, got: %r %s' % (line, process.stderr.read()))
        self.assertIn('.big.new', line)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, STOPPED, out + err)
        self.assertIn('stopped before the undo changed anything', err)
        self.assertEqual(game_files(self.game), before)
        self.assertEqual(history_files(self.game), history_before)
        self.assertEqual(temp_files(self.game), [])


if __name__ == '__main__':
    zt.main()
