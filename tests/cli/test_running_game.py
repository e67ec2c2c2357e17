"""The running game: a file an install or undo would replace that another
process of this user holds open (the game under Wine) stops it before it
writes anything, naming the file and the program."""
import os
import subprocess
import sys

import zorbintest as zt

HOLD = 'import sys\nf = open(sys.argv[1], "rb")\nprint("held", flush=True)\nsys.stdin.read()\n'


class RunningGame(zt.TempCase):
    def setUp(self):
        super().setUp()
        self.game = self.path('game')
        zt.make_game(self.game, {'zdata_01.big': [('kit.fsh', b'old')]})
        self.archive = os.path.join(self.game, 'data', 'zdata_01.big')
        zt.make_pack(self.path('pack', 'files.data'), [('kit.fsh', 'data\\zdata_01.big', 1, 1)],
                     [('kit.fsh', b'new')])

    def hold(self, path, program=None):
        """A process holding `path` open; `program`: the Windows program it
        runs, as a Wine process's first argument names it."""
        # This Python itself, not whatever `python3` is on PATH: a wrapper
        # script there (pyenv's) would start it again under its own name.
        args = ['bash', '-c', 'exec -a "$0" "$1" -c "$2" "$3"', program, sys.executable, HOLD, path] if program \
            else [sys.executable, '-c', HOLD, path]
        holder = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), 'held\n')
        return holder

    def test_install_refuses_and_names_the_program(self):
        for program, name in (('C:\\Games\\FIFA 2005\\fifa2005.exe', 'fifa2005.exe'), (None, None)):
            with self.subTest(program=program):
                holder = self.hold(self.archive, program)
                if name is None:
                    with open('/proc/%d/comm' % holder.pid) as f:
                        name = f.read().strip()
                before = zt.snapshot(self.game)
                result = zt.run(['install', '--game', self.game], cwd=self.path('pack'))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn('Cannot replace the file %s, so nothing was installed: another program has it '
                              'open (%s, process %d) - close it and try again.'
                              % (self.game + '/data\\zdata_01.big', name, holder.pid), result.stderr)
                self.assertEqual(zt.snapshot(self.game), before)
                holder.stdin.close()
                holder.wait()
        self.assertEqual(zt.run(['install', '--game', self.game], cwd=self.path('pack')).returncode, 0)

    def test_undo_and_verify_name_it_too(self):
        self.assertEqual(zt.run(['install', '--game', self.game], cwd=self.path('pack')).returncode, 0)
        holder = self.hold(self.archive, 'C:\\FIFA\\fifa2005.exe')
        before = zt.snapshot(self.game)
        for args in (['undo'], ['undo', '1']):
            result = zt.run(args + ['--game', self.game])
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn('another program has it open (fifa2005.exe, process %d)' % holder.pid, result.stderr)
            # The advice is the host's own text (output is read as Latin-1 here).
            self.assertIn('why: another program has it open \u2014 close the game and try again\n'
                          .encode().decode('latin-1'), result.stderr)
        self.assertEqual(zt.snapshot(self.game), before)
        listing = zt.run(['history', '--game', self.game]).stdout
        self.assertIn('undo now: no, ', listing)
        verify = zt.run(['verify', '--again', '--game', self.game], cwd=self.path('pack')).stdout
        self.assertIn('another program has it open (fifa2005.exe, process %d)' % holder.pid, verify)


if __name__ == '__main__':
    zt.main()
