"""Names with accents through the pack authors' tools: host names (UTF-8 here)
become bytes of the game's code page (1252 unless --codepage says otherwise)
on the way in and host names again on the way out; manifests in UTF-8 or in
the code page; wildcards in a manifest; the quote rule; every problem at once."""
import json
import os
import subprocess

import zorbintest as zt
from zorbintest import make_big, read, read_big, write

KOELN = 'Trikot K\u00f6ln.fsh'        # as the host names it (UTF-8 on disk)
KOELN_BYTES = b'Trikot K\xf6ln.fsh'   # as the game holds it (code page 1252)


def run_bytes(args, cwd=None):
    return subprocess.run([zt.ZORBIN] + list(args), capture_output=True, cwd=cwd,
                          stdin=subprocess.DEVNULL, timeout=120)


def big_names(path):
    """The entry names of an archive as bytes."""
    return [n.encode('latin-1') for n, _ in read_big(path)]


class HostNames(zt.TempCase):
    def setUp(self):
        super().setUp()
        # The folder's own path has an accent too, as C:\Users\Jürgen\ does.
        self.src = self.path('J\u00fcrgen', 'src')
        write(os.path.join(self.src, 'kits', KOELN), b'koeln')
        write(os.path.join(self.src, '\u20acuro.txt'), b'euro')

    def test_big_create_and_add_store_code_page_bytes_and_extract_writes_host_names(self):
        archive = self.path('a.big')
        r = zt.run(['big', 'create', archive, self.src])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(archive), [b'kits\\' + KOELN_BYTES, b'\x80uro.txt'])  # byte order

        # A file named directly and a folder, both with accents.
        write(self.path('more', 'M\u00fcnchen.fsh'), b'muenchen')
        write(self.path('extra', 'Z\u00fcrich.fsh'), b'zuerich')
        r = zt.run(['big', 'add', archive, os.path.join('more', 'M\u00fcnchen.fsh'), 'extra'],
                   cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(archive)[2:], [b'more\\M\xfcnchen.fsh', b'extra\\Z\xfcrich.fsh'])
        # Listed as the letters they are, in the terminal's UTF-8.
        self.assertIn('more\\M\u00fcnchen.fsh'.encode('utf-8'), run_bytes(['big', 'list', archive]).stdout)

        r = zt.run(['big', 'replace', archive, os.path.join('J\u00fcrgen', 'src', 'kits', KOELN),
                    '--as', 'kits\\' + KOELN], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)

        out = self.path('out')
        r = zt.run(['big', 'extract', archive, 'KITS\\trikot k\u00f6ln.fsh', '-C', out])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(os.path.join(out, 'kits', KOELN)), b'koeln')

    def test_a_name_the_code_page_cannot_hold_is_refused_naming_it(self):
        write(os.path.join(self.src, '\u0444\u043e\u0440\u043c\u0430.txt'), b'cyrillic')
        archive = self.path('a.big')
        r = zt.run(['big', 'create', archive, self.src])
        self.assertEqual(r.returncode, 1)
        self.assertIn('\u0444\u043e\u0440\u043c\u0430.txt: the name has a character that code page 1252',
                      r.stderr.encode('latin-1').decode('utf-8'))
        self.assertFalse(os.path.exists(archive))
        # In the Cyrillic code page that name is one like any other, and "€" is the byte 88
        # (where "ö" would be refused).
        os.remove(os.path.join(self.src, 'kits', KOELN))
        r = zt.run(['big', 'create', '--codepage', '1251', archive, self.src])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b'\xf4\xee\xf0\xec\xe0.txt', big_names(archive))
        self.assertIn(b'\x88uro.txt', big_names(archive))

    def test_pack_create_folder_record_and_list_json(self):
        write(os.path.join(self.src, 'm.txt'), 'add data\\zdata_01.big kits as data\\kits\n')
        pack = self.path('files.data')
        r = zt.run(['pack', 'create', os.path.join(self.src, 'm.txt'), '-o', pack])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(pack), [b'install.exec', b'data\\kits\\' + KOELN_BYTES])
        r = run_bytes(['big', 'list', '--json', pack])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([e['name'] for e in json.loads(r.stdout)['entries']],
                         ['install.exec', 'data\\kits\\' + KOELN])

    def test_list_json_reads_byte_80_as_the_euro_sign(self):
        archive = self.path('e.big')
        write(archive, make_big([('\x80.txt', b'e'), ('\x81.txt', b'?')]))
        r = run_bytes(['big', 'list', '--json', archive])
        self.assertEqual(r.returncode, 0, r.stderr)
        # 81 is no letter of 1252: Windows reads it as the control U+0081, and
        # so does zorbin (JSON writes it as \u0081).
        self.assertIn(b'"\\u0081.txt"', r.stdout)
        self.assertEqual([e['name'] for e in json.loads(r.stdout)['entries']], ['\u20ac.txt', '\x81.txt'])

    def test_key_hashes_the_code_page_bytes(self):
        # The key an install's table gives the entry is the key `key` prints.
        data = self.path('game', 'data')
        write(os.path.join(data, 'zdata_01.big'), make_big([('data\\kits\\' + KOELN_BYTES.decode('latin-1'), b'k')]))
        r = zt.run(['fat', 'build', data, os.path.join(data, 'fifa.fat')])
        self.assertEqual(r.returncode, 0, r.stderr)
        r = zt.run(['fat', 'dump', '--json', os.path.join(data, 'fifa.fat')])
        self.assertEqual(r.returncode, 0, r.stderr)
        table_key = json.loads(r.stdout)['entries'][0]['key']
        r = run_bytes(['key', 'data\\kits\\' + KOELN])
        self.assertEqual((r.returncode, r.stdout.decode().strip()), (0, table_key))
        self.assertNotEqual(run_bytes(['key', '--codepage', '850', 'data\\kits\\' + KOELN]).stdout.decode().strip(),
                            table_key)


class Manifests(zt.TempCase):
    def setUp(self):
        super().setUp()
        write(self.path('kits', KOELN), b'koeln')
        write(self.path('kits', 'T101_home.fsh'), b'home')
        write(self.path('kits', 't101_away.fsh'), b'away')
        write(self.path('kits', 't102.fsh'), b'other')

    def create(self, manifest_bytes, name='m.txt'):
        write(self.path(name), manifest_bytes)
        pack = self.path(name + '.data')
        r = zt.run(['pack', 'create', self.path(name), '-o', pack])
        return r, pack

    def test_utf8_with_and_without_bom_and_code_page_manifests_give_one_pack(self):
        text = ('# K\u00f6ln, with a single backslash inside the quotes\n'
                'add data\\zdata_01.big "kits\\%s" as "data\\kits\\%s"\n'
                'loose - kits/t102.fsh as "\u20ac.txt"\n' % (KOELN, KOELN))
        packs = []
        for name, data in [('utf8', text.encode('utf-8')), ('bom', b'\xef\xbb\xbf' + text.encode('utf-8')),
                           ('legacy', text.encode('cp1252'))]:
            r, pack = self.create(data, name)
            self.assertEqual(r.returncode, 0, r.stderr)
            packs.append(read(pack))
        self.assertEqual(packs[0], packs[1])
        self.assertEqual(packs[0], packs[2])
        self.assertEqual(big_names(self.path('utf8.data')),
                         [b'install.exec', b'data\\kits\\' + KOELN_BYTES, b'\x80.txt'])
        r = run_bytes(['pack', 'show', self.path('utf8.data')])
        self.assertIn(('add data\\zdata_01.big "data\\\\kits\\\\%s"' % KOELN).encode('utf-8'), r.stdout)

    def test_wildcards_in_file_match_ignoring_case_sorted(self):
        r, pack = self.create(b'add data\\zdata_01.big kits/t101*.FSH\n'
                              b'add data\\zdata_02.big kits\\t10?.fsh as data\\kits\n'
                              b'add data\\zdata_03.big ./k*/t102* as more\n'
                              b'add data\\zdata_03.big ./kits/t102*\n')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(big_names(pack), [b'install.exec', b'kits\\t101_away.fsh', b'kits\\T101_home.fsh',
                                           b'data\\kits\\t102.fsh', b'more\\kits\\t102.fsh', b'kits\\t102.fsh'])
        r, pack = self.create(b'add data\\zdata_01.big kits/*.bmp\n', 'none.txt')
        self.assertEqual(r.returncode, 1)
        self.assertIn('line 1: FILE "kits/*.bmp" matches no file', r.stderr)
        self.assertFalse(os.path.exists(pack))

    def test_a_syntax_error_and_a_missing_file_are_both_reported(self):
        r, pack = self.create(b'add data\\zdata_01.big "unclosed\n'
                              b'add data\\zdata_01.big kits/missing.fsh\n'
                              b'add data\\zdata_01.big kits/t102.fsh\n')
        self.assertEqual(r.returncode, 1)
        self.assertIn('m.txt: line 1: a quoted field has no closing quote', r.stderr)
        self.assertIn('m.txt: line 2: ', r.stderr)
        self.assertIn('missing.fsh', r.stderr)
        self.assertIn('2 problems; nothing was written', r.stderr)
        self.assertLess(r.stderr.index('line 1:'), r.stderr.index('line 2:'))
        self.assertFalse(os.path.exists(pack))

    def test_a_loose_file_into_a_folder_the_game_lacks_is_a_warning(self):
        r, pack = self.create('loose - kits/t102.fsh as K\u00f6ln\\readme.txt\n'
                              'loose data\\ kits/t102.fsh as fine.txt\n'.encode('utf-8'))
        self.assertEqual(r.returncode, 0, r.stderr)
        stderr = r.stderr.encode('latin-1').decode('utf-8')  # names shown in the terminal's UTF-8
        self.assertEqual(stderr.count('warning:'), 1, stderr)
        self.assertIn('line 1: the loose file "K\u00f6ln\\readme.txt" goes into the folder "K\u00f6ln\\"', stderr)
        self.assertTrue(os.path.exists(pack))


if __name__ == '__main__':
    zt.main()
