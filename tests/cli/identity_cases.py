"""One game file, however a pack spells it: the cases that the Linux program
(tests/cli/test_game_file_identity.py) and zorbin-cli.exe under Wine
(tests/wine/test_wine_cli.py) both pass. Each spelling of a folder or an
archive is installed, taken back newest first and from the middle, and made
the base of a later install, and each result is compared byte for byte with
the game that installing the same packs in their plain spelling gives (the
file table included)."""
import os
import shutil

import zorbintest as zt

Z01 = 'data\\zdata_01.big'
KITS = 'data\\kits\\'

# Spellings of a path that starts with "data\"; each names the same file.
SPELLINGS = [
    ('as written', lambda p: p),
    ('dot', lambda p: '.\\' + p),
    ('dot-dot', lambda p: 'data\\..\\' + p),
    ('doubled separator', lambda p: p.replace('\\', '\\\\', 1)),
    ('letter case', lambda p: p.upper()),
    ('slash', lambda p: p.replace('\\', '/')),
]
# ".." is refused whatever it leads to (the pack path rule): such a pack is
# refused with nothing written, as the plain pack's game is without it.
REFUSED = {'dot-dot'}


def make_template(folder):
    """Three archives, a kits folder with a loose file, a readme; no table
    (the first install writes one)."""
    zt.make_game(folder, {
        'zdata_01.big': [('kit_01.fsh', b'\x01' * 300), ('kit_02.fsh', b'\x02' * 200)],
        'zdata_02.big': [('ball.fsh', b'\x03' * 250)],
        'zdata_03.big': [('stadium.fsh', b'\x05' * 400)],
    })
    zt.write(os.path.join(folder, 'data', 'kits', 'old.txt'), b'old loose file')
    zt.write(os.path.join(folder, 'readme.txt'), b'game readme')


def game_files(game):
    """{relative path: bytes} of the game's files, through links, the install
    history and temp files left out."""
    files = {}
    for root, _, names in os.walk(game, followlinks=True):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), game).replace(os.sep, '/')
            if rel.startswith('zorbin-history/') or '.zorbin-tmp-' in name:
                continue
            files[rel] = zt.read(os.path.join(root, name))
    return files


# The packs, by name: (records, entries); `sp` spells the paths of the one
# whose spelling is tried.
def pack_a(sp):
    return [('a_kit.fsh', 'data\\zdata_02.big', 1, 0)], [('a_kit.fsh', b'A kit')]


def pack_b(sp):
    return ([('b_kit.fsh', sp(Z01), 1, 0), ('kit_02.fsh', sp(Z01), 1, 1), ('b.txt', sp(KITS), 0, 0)],
            [('b_kit.fsh', b'B kit'), ('kit_02.fsh', b'B kit 2'), ('b.txt', b'B loose')])


def pack_c(sp):
    return ([('c_kit.fsh', Z01, 1, 0), ('stadium.fsh', 'data\\zdata_03.big', 1, 1), ('c.txt', KITS, 0, 0)],
            [('c_kit.fsh', b'C kit'), ('stadium.fsh', b'C stadium'), ('c.txt', b'C loose')])


def pack_twice(sp):
    """One new loose file written twice (under two spellings, by two entries
    of the pack) and one archive added to under two spellings."""
    return ([('kits\\new.txt', 'data\\', 0, 0), ('new.txt', sp(KITS), 0, 0),
             ('d1.fsh', Z01, 1, 0), ('d2.fsh', sp(Z01), 1, 0)],
            [('kits\\new.txt', b'first write'), ('new.txt', b'second write'),
             ('d1.fsh', b'D one'), ('d2.fsh', b'D two')])


def pack_twice_plain(sp):
    """What pack_twice gives, in one spelling: the later write of the loose file."""
    return ([('new.txt', KITS, 0, 0), ('d1.fsh', Z01, 1, 0), ('d2.fsh', Z01, 1, 0)],
            [('new.txt', b'second write'), ('d1.fsh', b'D one'), ('d2.fsh', b'D two')])


def pack_e(sp):
    return [('old.txt', KITS, 0, 0)], [('old.txt', b'E loose')]


def pack_f(sp):
    return [('old.txt', sp(KITS), 0, 0)], [('old.txt', b'F loose')]


PLAIN = SPELLINGS[0][1]


class IdentityTable:
    """Mixed into a test case that provides zorbin(args) for the program under
    test (its result has returncode, stdout and stderr) and game_option(path),
    the --game argument for a host folder. The packs are made in self.work,
    the game is self.game."""

    def start(self):
        self.template = self.path('template')
        self.game = self.path('game')
        self.work = self.path('work')
        os.makedirs(self.work, exist_ok=True)
        make_template(self.template)
        self.references = {}

    def reset(self, template=None):
        shutil.rmtree(self.game, ignore_errors=True)
        if os.path.islink(self.game):
            os.unlink(self.game)
        shutil.copytree(template or self.template, self.game, symlinks=True)

    def on_game(self, command, *args):
        return self.zorbin([command, '--game', self.game_option(self.game)] + [str(a) for a in args])

    def install(self, pack, sp=PLAIN, expect_ok=True):
        name = pack.__name__ + '.data'
        records, entries = pack(sp)
        zt.make_pack(os.path.join(self.work, name), records, entries)
        result = self.on_game('install', name)
        if expect_ok:
            self.assertEqual((result.returncode, zt.completed(result.stdout)), (0, 'complete'),
                             result.stdout + result.stderr)
        return result

    def ok(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def reference(self, *packs):
        """The game after installing the packs in their plain spelling on the
        untouched game (worked out once)."""
        key = tuple(p.__name__ for p in packs)
        if key not in self.references:
            self.reset()
            for p in packs:
                self.install(p)
            self.references[key] = game_files(self.game)
        return self.references[key]

    def assert_sound_history(self, count):
        listing = self.ok(self.on_game('history'))
        self.assertNotIn('DAMAGED', listing.stdout)
        self.assertEqual(listing.stdout.count('undo now:'), count, listing.stdout)
        self.assertIn('undo now: yes', listing.stdout)

    def spellings(self):
        for name, sp in SPELLINGS:
            with self.subTest(spelling=name):
                yield name, sp

    # --- the cases ------------------------------------------------------------------

    def check_one_pack_naming_one_file_twice(self):
        untouched = game_files(self.template)
        expected = self.reference(pack_twice_plain)
        for name, sp in self.spellings():
            self.reset()
            records, entries = pack_twice(sp)
            zt.make_pack(os.path.join(self.work, 'twice.data'), records, entries)
            verify = self.on_game('verify', 'twice.data')
            if name in REFUSED:
                self.assertEqual(verify.returncode, 1)
                refused = self.install(pack_twice, sp, expect_ok=False)
                self.assertEqual(refused.returncode, 1)
                self.assertIn('unsafe', refused.stderr)
                self.assertEqual(game_files(self.game), untouched)
                continue
            self.ok(verify)
            if sp(KITS) != KITS:
                self.assertIn('note: record 0 "data\\kits\\new.txt" and record 1 "%snew.txt" name one file, '
                              'data\\kits\\new.txt: it is written once for each, and the later write is what '
                              'stays\n' % sp(KITS), verify.stdout)
                self.assertIn('note: record 2 "%s" and record 3 "%s" name one file, data\\zdata_01.big: each '
                              'record changes it in turn' % (Z01, sp(Z01)), verify.stdout)
            self.install(pack_twice, sp)
            self.assertEqual(game_files(self.game), expected)
            self.assert_sound_history(1)
            self.ok(self.on_game('undo'))
            self.assertEqual(game_files(self.game), untouched)

    def check_undo_from_the_middle(self):
        untouched = game_files(self.template)
        expected = self.reference(pack_a, pack_c)
        for name, sp in self.spellings():
            self.reset()
            self.install(pack_a)
            if name in REFUSED:
                self.assertEqual(self.install(pack_b, sp, expect_ok=False).returncode, 1)
                self.install(pack_c)
                self.assertEqual(game_files(self.game), expected)
                continue
            self.install(pack_b, sp)
            self.install(pack_c)
            self.assert_sound_history(3)
            said = self.ok(self.on_game('undo', 2))
            self.assertIn('undid install #2 of pack_b.data', said.stdout)
            self.assertEqual(game_files(self.game), expected)
            self.ok(self.on_game('undo'))
            self.ok(self.on_game('undo'))
            self.assertEqual(game_files(self.game), untouched)

    def check_a_later_install_builds_on_it_by_any_spelling(self):
        after_a = self.reference(pack_a)
        after_a_e = self.reference(pack_a, pack_e)
        for name, sp in self.spellings():
            self.reset()
            self.install(pack_a)
            self.install(pack_e)
            if name in REFUSED:
                self.assertEqual(self.install(pack_f, sp, expect_ok=False).returncode, 1)
                self.assertEqual(game_files(self.game), after_a_e)
                continue
            records, entries = pack_f(sp)
            zt.make_pack(os.path.join(self.work, 'pack_f.data'), records, entries)
            verify = self.ok(self.on_game('verify', 'pack_f.data'))
            self.assertIn('note: this pack would override 1 loose file of install #2 pack_e.data\n', verify.stdout)
            self.install(pack_f, sp)
            before = game_files(self.game)
            refused = self.on_game('undo', 2)
            self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
            self.assertIn('#3 pack_f.data: wrote data\\kits\\old.txt again, which #2 wrote', refused.stderr)
            self.assertEqual(game_files(self.game), before)
            self.ok(self.on_game('undo'))
            self.assertEqual(game_files(self.game), after_a_e)
            self.ok(self.on_game('undo', 2))
            self.assertEqual(game_files(self.game), after_a)

    def check_a_data_folder_that_is_a_link(self):
        """The player moved the data folder to another disk and left a link:
        the history accepts what the plan accepted."""
        expected = self.reference(pack_a, pack_c)
        untouched = game_files(self.template)
        linked = self.path('linked')
        other = self.path('other-disk')
        shutil.copytree(self.template, linked, symlinks=True)
        shutil.move(os.path.join(linked, 'data'), os.path.join(other, 'data'))
        os.symlink(os.path.join(other, 'data'), os.path.join(linked, 'data'))
        self.reset(linked)
        for pack in (pack_a, pack_b, pack_c):
            self.install(pack)
        self.assert_sound_history(3)
        self.ok(self.on_game('undo', 2))
        self.assertEqual(game_files(self.game), expected)
        self.assertTrue(os.path.islink(os.path.join(self.game, 'data')))
        self.assert_sound_history(2)
        self.ok(self.on_game('undo'))
        self.ok(self.on_game('undo'))
        self.assertEqual(game_files(self.game), untouched)
        self.assertTrue(os.path.islink(os.path.join(self.game, 'data')))
