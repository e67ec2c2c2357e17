"""One game file, however a pack spells it, for the Linux program: the table
of identity_cases.py (each spelling of a folder and an archive through
install, undo, undo N, "builds on" and the file table), a data folder that
is a link to another disk, and what verify and pack show say of two records
that name one file."""
import os

import zorbintest as zt
from identity_cases import IdentityTable, KITS, REFUSED, SPELLINGS, Z01, game_files


class LinuxProgram(IdentityTable, zt.TempCase):

    def setUp(self):
        super().setUp()
        self.start()

    def zorbin(self, args):
        return zt.run(args, cwd=self.work)

    def game_option(self, path):
        return path


class Spellings(LinuxProgram):

    def test_one_pack_naming_one_file_twice(self):
        self.check_one_pack_naming_one_file_twice()

    def test_undo_from_the_middle(self):
        self.check_undo_from_the_middle()

    def test_a_later_install_builds_on_it_by_any_spelling(self):
        self.check_a_later_install_builds_on_it_by_any_spelling()

    def test_a_data_folder_that_is_a_link(self):
        self.check_a_data_folder_that_is_a_link()

    def test_pack_show_names_both_spellings(self):
        for name, sp in SPELLINGS[1:]:
            if name in REFUSED:
                continue
            with self.subTest(spelling=name):
                pack = os.path.join(self.work, 'twice.data')
                zt.make_pack(pack, [('new.txt', KITS, 0, 0), ('new.txt', sp(KITS), 0, 0),
                                    ('a.fsh', Z01, 1, 0)], [('new.txt', b'n'), ('a.fsh', b'a')])
                shown = zt.run(['pack', 'show', pack])
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn('\n# record 0 "data\\kits\\new.txt" and record 1 "%snew.txt" name one file, '
                              'data\\kits\\new.txt: it is written once for each, and the later write is what '
                              'stays\n' % sp(KITS), shown.stdout)
                self.assertEqual(shown.stdout.count('name one file'), 1, shown.stdout)


class LooseHeaderIndex(LinuxProgram):
    """A pack that writes a loose .bh of an archive it also adds to: whichever
    record comes last, `undo N` of it gives what installing the others gives,
    and a later install that writes the archive (and so its index anew) does
    not build on it."""

    def test_undo_n_gives_back_a_loose_header_index(self):
        bh = ('zdata_03.bh', 'data\\', 0, 0)
        add = ('b.fsh', 'data\\zdata_03.big', 1, 0)
        entries = [('zdata_03.bh', b'a loose index'), ('b.fsh', b'B')]

        def pack_a(sp):
            return [('a.fsh', 'data\\zdata_03.big', 1, 0)], [('a.fsh', b'A')]

        def pack_c(sp):
            return [('c.fsh', 'data\\zdata_03.big', 1, 0)], [('c.fsh', b'C')]

        expected = self.reference(pack_a, pack_c)
        for order, records in [('index first', [bh, add]), ('index last', [add, bh]), ('index only', [bh])]:
            with self.subTest(order=order):
                def pack_b(sp):
                    return records, entries
                self.reset()
                for pack in (pack_a, pack_b, pack_c):
                    self.install(pack)
                self.ok(self.on_game('undo', 2))
                self.assertEqual(game_files(self.game), expected)


if __name__ == '__main__':
    zt.main()
