"""verify answers as install will: on the same game and pack, "ok" when the
install completes, and otherwise a problem in the words install's failure
uses. Each case is set up, verified (which writes nothing), then installed."""
import os
import struct

import zorbintest as zt
from zorbintest import make_big, make_game, make_pack, snapshot, write

Z01 = 'data\\zdata_01.big'
KIT = b'kit texture ' * 20
# The BIG format's limit: offsets and sizes are signed 32-bit numbers.
BIG_LIMIT = 2 ** 31 - 1


def write_sparse_big(path, name, total):
    """A BIG archive of `total` bytes: one entry of zero bytes, the file sparse."""
    header = 16 + 8 + len(name) + 9
    size = total - header
    with open(path, 'wb') as f:
        f.write(b'BIGF' + struct.pack('<I', header + size) + struct.pack('>II', 1, header))
        f.write(struct.pack('>II', header, size) + name.encode('latin-1') + b'\0' + b'L253\0\0\0\0')
        f.truncate(total)


class VerifyAgreesWithInstall(zt.TempCase):

    def setUp(self):
        super().setUp()
        self.game = self.path('game')
        self.work = self.path('work')
        self.data = make_game(self.game, {'zdata_01.big': [('kits\\home.fsh', b'old home')]})
        self.folder = self.game + '/'
        self.pack_file = os.path.join(self.work, 'files.data')

    def pack(self, records, entries=(('a.fsh', KIT),)):
        make_pack(self.pack_file, records, entries)

    def run_both(self, extra=(), env=None):
        before = snapshot(self.tmp)
        verify = zt.run(['verify', '--game', self.game] + list(extra), cwd=self.work, env=env)
        self.assertEqual(snapshot(self.tmp), before, 'verify wrote something')
        install = zt.run(['install', '--game', self.game] + list(extra), cwd=self.work, env=env)
        return verify, install

    def installed_once(self):
        self.pack([('a.fsh', Z01, 1, 0)])
        result = zt.run(['install', '--game', self.game], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def history_damaged(self):
        self.installed_once()
        write(os.path.join(self.game, 'zorbin-history', '0001.journal'), b'cut off')

    def archive_near_the_limit(self):
        # 100 bytes below the limit; the pack adds an entry of 240 (KIT) and
        # the directory grows by its name.
        write_sparse_big(os.path.join(self.data, 'zdata_02.big'), 'big.dat', BIG_LIMIT - 100)
        self.pack([('a.fsh', 'data\\zdata_02.big', 1, 0)])

    def test_verify_answers_as_install_does(self):
        too_large = (BIG_LIMIT - 100) + len('a.fsh') + 9 + len(KIT)
        cases = [
            # (name, set-up, extra arguments, the text both say (in the game folder
            # {folder}), or None when both succeed)
            ('a good pack', lambda: self.pack([('a.fsh', Z01, 1, 0)]), [], None),
            ('a read-only archive', lambda: (self.pack([('kits\\home.fsh', Z01, 1, 1)], [('kits\\home.fsh', KIT)]),
                                             os.chmod(os.path.join(self.data, 'zdata_01.big'), 0o444)),
             [], None),
            ('the newest pack again', self.installed_once, [],
             'is already the newest install in {folder}'),
            ('the newest pack with --again', self.installed_once, ['--again'], None),
            ('a damaged newest history entry', self.history_damaged, ['--again'],
             'zorbin-history\\0001: the history entry is damaged: '),
            ('a ZIP', lambda: write(self.pack_file, b'PK\3\4 zip'), [],
             'files.data: this is a ZIP archive: unpack it, the pack is the files.data inside'),
            ('no install.exec', lambda: write(self.pack_file, make_big([('a.fsh', KIT)])), [],
             'files.data: it has no install.exec'),
            ('a replace miss', lambda: self.pack([('a.fsh', Z01, 1, 1)]), [],
             '"{folder}data/zdata_01.big" has no entry "a.fsh" to replace'),
            ('a loose file over a folder', lambda: (os.makedirs(os.path.join(self.data, 'a.fsh')),
                                                    self.pack([('a.fsh', 'data\\', 0, 0)])),
             [], '"{folder}data/a.fsh" is a folder, not a file'),
            ('a folder for the header index', lambda: (os.makedirs(os.path.join(self.data, 'zdata_01.bh')),
                                                       self.pack([('a.fsh', Z01, 1, 0)])),
             [], '"{folder}data/zdata_01.bh" is a folder, not a file'),
            ('a folder for the file table', lambda: (os.makedirs(os.path.join(self.data, 'fifa.fat')),
                                                     self.pack([('a.fsh', Z01, 1, 0)])),
             [], '"{folder}data/fifa.fat" is a folder, not a file'),
            ('a loose file without its folder', lambda: self.pack([('a.fsh', 'data\\kits\\', 0, 0)]), [],
             'the folder "{folder}data/kits/" for the loose file does not exist'),
            ('an archive past 2 GiB', self.archive_near_the_limit, [],
             '{folder}data/zdata_02.big: the archive would be %d bytes, past the %d bytes (2 GiB) a BIG '
             'archive can address' % (too_large, BIG_LIMIT)),
        ]
        # The archive near the limit is sparse: the free space is not what is tried.
        env = {'ZORBIN_TEST_FREE_BYTES': str(2 ** 40)}
        for name, set_up, extra, text in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                set_up()
                verify, install = self.run_both(extra, env)
                said = install.stdout + install.stderr
                if text is None:
                    self.assertEqual((verify.returncode, install.returncode), (0, 0), verify.stdout + said)
                    self.assertTrue(verify.stdout.endswith('ok: an install would succeed\n'), verify.stdout)
                    continue
                self.assertEqual((verify.returncode, install.returncode), (1, 1), verify.stdout + said)
                text = text.format(folder=self.folder)
                problems = [l for l in verify.stdout.splitlines() if l.startswith('problem: ')]
                self.assertEqual(len(problems), 1, verify.stdout)
                self.assertIn(text, problems[0])
                self.assertIn(text, said)
                self.assertIn('1 problem: an install would not succeed', verify.stdout)

    def test_a_refused_install_of_the_newest_pack_changes_nothing(self):
        self.installed_once()
        before = snapshot(self.game)
        verify, install = self.run_both()
        self.assertEqual(snapshot(self.game), before)
        # One sentence, word for word, in both.
        sentence = install.stderr.split('zorbin: ', 1)[1].rstrip('\n')
        self.assertIn('problem: ' + sentence + '\n', verify.stdout)
        self.assertIn('Use --again to do so, or `zorbin undo` first.', sentence)


if __name__ == '__main__':
    zt.main()
