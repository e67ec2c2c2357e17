"""Every line that names a pack or a game file spells the name as the terminal
does (UTF-8), however the install holds it (bytes of the game's code page):
the message, the line that explains it and the notes alike."""
import zorbintest as zt


def shown(text):
    """How zt.run hands back the UTF-8 of `text`."""
    return text.encode('utf-8').decode('latin-1')


class NamesShown(zt.TempCase):
    def test_a_pack_in_a_folder_named_in_the_code_page(self):
        cases = [
            # folder, code page, what the pack holds, what the explanation says
            ('K\u00f6ln', 1252, b'hello', 'not a BIG archive'),
            ('\u041c\u043e\u0441\u043a\u0432\u0430', 1251, b'hello', 'not a BIG archive'),
            ('K\u00f6ln', 1252, zt.make_big([('kit.fsh', b'x')]), 'it has no install.exec'),
        ]
        game = self.path('game')
        zt.make_game(game, {'zdata_01.big': [('kit.fsh', b'old')]})
        for folder, code_page, pack, why in cases:
            with self.subTest(folder=folder, code_page=code_page, why=why):
                path = self.path(folder, 'files.data')
                zt.write(path, pack)
                result = zt.run(['install', '--game', game, '--codepage', str(code_page), path])
                self.assertNotEqual(result.returncode, 0)
                lines = [line for line in result.stderr.splitlines() if line.startswith('why: ')]
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith('why: ' + shown(path) + ': '), lines[0])
                self.assertIn(why, lines[0])
                # No byte of the code page reaches the terminal as it is.
                raw = folder.encode('cp%d' % code_page).decode('latin-1')
                self.assertNotIn(raw, result.stdout + result.stderr)


if __name__ == '__main__':
    zt.main()
