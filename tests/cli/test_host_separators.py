"""Paths in messages on Linux: a host folder joined with the game's names is
shown with "/" throughout, the game's own names (entries in an archive, the
registry's folder) as the game writes them."""
import zorbintest as zt
from zorbintest import make_game, make_pack

KIT = b'kit texture ' * 20


class HostSeparators(zt.TempCase):
    @zt.needs_test_hooks
    def test_a_failed_write_names_the_archive_with_one_separator(self):
        game = self.path('biggame')
        make_game(game, {'zdata_01.big': [('kits\\home.fsh', b'old')]})
        make_pack(self.path('files.data'), [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0)],
                  [('kits\\new.fsh', KIT)])
        result = zt.run(['install', '--game', game], cwd=self.tmp,
                        env={'ZORBIN_FAULT': 'fail:write:1@zdata_01'})
        self.assertEqual(result.returncode, 1)
        said = result.stdout + result.stderr
        self.assertIn('Cannot write the archive %s/data/zdata_01.big: ' % game, said)
        self.assertNotIn('\\', said.replace('[zorbin]', ''))

    def test_a_leftover_temp_file_is_named_with_one_separator(self):
        game = self.path('biggame')
        make_game(game, {'zdata_01.big': [('kits\\home.fsh', b'old')]})
        make_pack(self.path('files.data'), [('kits\\new.fsh', 'data\\zdata_01.big', 1, 0)],
                  [('kits\\new.fsh', KIT)])
        zt.write(self.path('biggame', 'data', 'zdata_01.big.zorbin-tmp-1a2b-3'), b'x')
        verify = zt.run(['verify', '--game', game], cwd=self.tmp)
        self.assertEqual(verify.returncode, 0, verify.stdout)
        self.assertIn('note: leftover temp file of an interrupted write (harmless): '
                      '%s/data/zdata_01.big.zorbin-tmp-1a2b-3\n' % game, verify.stdout)

    def test_a_missing_entry_names_its_archive_with_one_separator(self):
        game = self.path('biggame')
        make_game(game, {'zdata_01.big': [('kits\\home.fsh', b'old')]})
        make_pack(self.path('files.data'), [('kits\\new.fsh', 'data\\zdata_01.big', 1, 1)],
                  [('kits\\new.fsh', KIT)])
        verify = zt.run(['verify', '--game', game], cwd=self.tmp)
        self.assertEqual(verify.returncode, 1)
        # The pack's entry is a name of the game: as the game writes it.
        self.assertIn('"%s/data/zdata_01.big" has no entry "kits\\new.fsh" to replace' % game, verify.stdout)


if __name__ == '__main__':
    zt.main()
