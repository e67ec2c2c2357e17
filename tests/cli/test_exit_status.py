"""The exit status tells what happened whatever the words: an unknown option
is a usage error that names it, and output that standard output did not take
(a full disk) is a failure, not a short listing."""
import os
import subprocess

import zorbintest as zt


class ExitStatus(zt.TempCase):
    def test_an_unknown_option_is_named(self):
        cases = [
            (['--bogus'], "zorbin: unknown option '--bogus'"),
            (['-x'], "zorbin: unknown option '-x'"),
            (['--bogus=1', 'install'], "zorbin: unknown option '--bogus'"),
            (['big', '--bogus'], "zorbin big: unknown option '--bogus'"),
            (['install', '--bogus'], '--bogus'),
        ]
        for args, said in cases:
            with self.subTest(args):
                r = zt.run(args, cwd=self.tmp)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(said, r.stderr)
                self.assertNotIn('A subcommand is required', r.stderr)

    def test_a_full_standard_output_is_a_failure(self):
        archive = self.path('k.big')
        with open(archive, 'wb') as f:
            f.write(zt.make_big([('kits\\a.fsh', b'a' * 100)] * 1 + [('b%04d' % i, b'b') for i in range(2000)]))
        cases = [
            ['big', 'list', archive],   # more than a buffer's worth
            ['big', 'list', '--names', 'k.big'],
            ['--version'],
            ['--help'],
            ['key', 'a.o'],
        ]
        for args in cases:
            with self.subTest(args), open('/dev/full', 'wb') as full:
                p = subprocess.run([zt.ZORBIN] + args, cwd=self.tmp, stdout=full, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(b'zorbin: cannot write to standard output', p.stderr)
        # The same commands into a pipe that takes everything succeed.
        self.assertEqual(zt.run(['big', 'list', archive]).returncode, 0)


if __name__ == '__main__':
    zt.main()
