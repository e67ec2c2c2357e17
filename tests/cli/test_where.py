"""zorbin where: the game folder a Wine prefix's registry gives, or why none."""
import os

import zorbintest as zt

GAME = 'C:\\Program Files\\EA SPORTS\\FIFA 2005'


class Where(zt.TempCase):
    def prefix(self, values, win64=False, make_folder=True):
        drive_c = self.path('drive_c')
        if make_folder:
            zt.make_game(os.path.join(drive_c, 'program files', 'ea sports', 'fifa 2005'),
                         {'zdata_01.big': []})
        zt.make_wine_prefix(self.path('prefix'), drive_c, values, win64=win64)
        return self.path('prefix')

    def where(self, prefix, via_env=False):
        if via_env:
            return zt.run(['where'], env={'WINEPREFIX': prefix})
        return zt.run(['where', '--wine-prefix', prefix])

    def test_found(self):
        cases = [
            # (name, value text after '=', win64, folder shown)
            ('win32', '"%s"' % zt.reg_escape(GAME), False, GAME + '\\'),
            ('win64', '"%s"' % zt.reg_escape(GAME + '\\'), True, GAME + '\\'),
            ('expand_sz', 'str(2):"%s"' % zt.reg_escape(GAME), False, GAME + '\\'),
            ('\\x escape', '"C:\\\\Program Files\\\\EA SPORTS\\\\FIFA \\x0032005"', False, GAME + '\\'),
        ]
        for name, raw, win64, shown in cases:
            for via_env in (False, True):
                with self.subTest(name, via_env=via_env):
                    self.tearDown()
                    self.setUp()
                    result = self.where(self.prefix({'Install Dir': raw}, win64), via_env)
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertIn('game folder: %s (' % shown, result.stdout)
                    self.assertIn('$WINEPREFIX' if via_env else '--wine-prefix', result.stdout)
                    key = 'Software\\Wow6432Node\\EA SPORTS' if win64 else 'Software\\EA SPORTS'
                    self.assertIn(key, result.stdout)
                    self.assertIn('system.reg', result.stdout)
                    self.assertIn('/dosdevices/c:/program files/ea sports/fifa 2005 (exists)',
                                  result.stdout)
                    host = os.path.join(self.path('drive_c'), 'program files', 'ea sports', 'fifa 2005')
                    self.assertIn('which is:    %s\n' % host, result.stdout)

    def test_not_found_says_why(self):
        cases = [
            ('no key', None, 'the key is missing'),
            ('no value', {'Version': '"1.0"'}, 'the key has no value "Install Dir"'),
            ('dword', {'Install Dir': 'dword:0000002a'}, 'the value is of type 4, not a string'),
            ('too long', {'Install Dir': '"%s"' % ('C' * 255)}, 'the value is longer than 254 characters'),
            ('empty', {'Install Dir': '""'}, 'the value is empty'),
        ]
        for name, values, reason in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                result = self.where(self.prefix(values))
                self.assertEqual(result.returncode, 1)
                self.assertIn('game folder: not found: ' + reason, result.stdout)
        # 254 characters are accepted whole.
        self.tearDown()
        self.setUp()
        result = self.where(self.prefix({'Install Dir': '"%s"' % ('C' * 254)}, make_folder=False))
        self.assertIn('game folder: %s\\ (' % ('C' * 254), result.stdout)

    def test_values_spelled_as_wine_reads_them(self):
        # (name, value, where the game lies below the scratch folder, set-up of the prefix)
        cases = [
            ('rooted: on C:', '\\Games\\FIFA 2005', 'drive_c/Games/FIFA 2005', None),
            ('UNC share', '\\\\nas\\games\\FIFA 2005', 'share/FIFA 2005', 'unc'),
            ('long UNC', '\\\\?\\UNC\\nas\\games\\FIFA 2005', 'share/FIFA 2005', 'unc'),
            ('a host path', '\\\\?\\unix%s\\host\\FIFA 2005', 'host/FIFA 2005', None),
            ('no dosdevices', 'C:\\Games\\FIFA 2005', 'drive_c/Games/FIFA 2005', 'bare'),
        ]
        for name, value, where, kind in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                if '%s' in value:
                    value = value % self.tmp.replace('/', '\\')
                zt.make_game(self.path(*where.split('/')), {'zdata_01.big': []})
                prefix = self.path('prefix')
                zt.make_wine_prefix(prefix, self.path('drive_c'), {'Install Dir': '"%s"' % zt.reg_escape(value)})
                if kind == 'unc':
                    os.makedirs(os.path.join(prefix, 'dosdevices', 'unc', 'nas'))
                    os.symlink(self.path('share'), os.path.join(prefix, 'dosdevices', 'unc', 'nas', 'games'))
                if kind == 'bare':
                    os.remove(os.path.join(prefix, 'dosdevices', 'c:'))
                    os.rmdir(os.path.join(prefix, 'dosdevices'))
                    os.symlink(self.path('drive_c'), os.path.join(prefix, 'drive_c'))
                result = self.where(prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertIn('game folder: %s\\ (REG_SZ)' % value, result.stdout)
                real = self.path(*where.split('/'))
                self.assertTrue('which is:    %s\n' % real in result.stdout or
                                'host folder: %s (exists)\n' % real in result.stdout, result.stdout)

    def test_no_registry_file(self):
        os.makedirs(self.path('empty prefix'))
        result = self.where(self.path('empty prefix'))
        self.assertEqual(result.returncode, 1)
        self.assertIn('there is no %s' % self.path('empty prefix', 'system.reg'), result.stdout)

    def test_folder_that_does_not_exist(self):
        result = self.where(self.prefix({'Install Dir': '"%s"' % zt.reg_escape(GAME)}, make_folder=False))
        self.assertEqual(result.returncode, 1)
        self.assertIn('game folder: %s\\ (' % GAME, result.stdout)
        self.assertIn('(does not exist)', result.stdout)


if __name__ == '__main__':
    zt.main()
