"""zorbin preview and the images of zorbin pack show: textures of packs and
archives as PNG files and contact sheets."""
import os
import pty
import struct
import subprocess
import zlib

import zorbintest as zt
from zorbintest import make_fsh, write


def read_png(path):
    """(width, height, colour type, rows of pixel bytes) of an 8-bit,
    non-interlaced PNG, unfiltered here so the pixels can be compared."""
    raw = zt.read(path)
    assert raw[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat, header = 8, b'', None
    while pos < len(raw):
        length, kind = struct.unpack('>I4s', raw[pos:pos + 8])
        chunk = raw[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', chunk)
        elif kind == b'IDAT':
            idat += chunk
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, interlace) == (8, 0), header
    bpp = {6: 4, 2: 3}[colour]
    data, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = data[y * (stride + 1)], bytearray(data[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, colour, rows


# Two pixels stored B G R A, and what they are as R G B A.
ARGB = bytes([0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x01])
RGBA = bytes([0x30, 0x20, 0x10, 0x40, 0x80, 0x00, 0xFF, 0x01])
ONE_IMAGE = make_fsh([('kit', [(0x7D, 2, 1, ARGB)])])
# Two images, an 8-bit one with its palette attached, and the file stored
# RefPack-compressed in its archive.
TWO_IMAGES = zt.refpack_literals(make_fsh([
    ('home', [(0x7B, 2, 1, bytes([1, 0])), (0x24, 2, 1, bytes([1, 2, 3, 4, 5, 6]))]),
    ('away', [(0x78, 1, 1, bytes([0x00, 0xF8]))]),
]))


class Preview(zt.TempCase):
    def archive(self, entries):
        path = self.path('zdata_05.big')
        write(path, zt.make_big(entries))
        return path

    def test_a_glob_writes_every_image_of_the_matching_fsh_entries(self):
        archive = self.archive([('kits\\a.fsh', ONE_IMAGE), ('kits\\B.FSH', TWO_IMAGES),
                                ('kits\\notes.txt', b'text'), ('other\\c.fsh', ONE_IMAGE)])
        out = self.path('out')
        result = zt.run(['preview', archive, 'KITS/*', '-C', out])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('3 images of 2 .fsh entries written to', result.stdout)
        self.assertEqual(sorted(zt.snapshot(out)), [os.path.join('kits', n) for n in
                                                     ('B.FSH.1.png', 'B.FSH.2.png', 'a.fsh.png')])
        self.assertEqual(read_png(os.path.join(out, 'kits', 'a.fsh.png')), (2, 1, 6, [RGBA]))
        self.assertEqual(read_png(os.path.join(out, 'kits', 'B.FSH.1.png')),
                         (2, 1, 6, [bytes([6, 5, 4, 255, 3, 2, 1, 255])]))
        self.assertEqual(read_png(os.path.join(out, 'kits', 'B.FSH.2.png')), (1, 1, 6, [bytes([255, 0, 0, 255])]))

    def test_a_damaged_entry_is_named_and_the_others_are_still_written(self):
        cut = ONE_IMAGE[:-3]
        no_palette = make_fsh([('kit', [(0x7B, 1, 1, b'\0')])])
        archive = self.archive([('a.fsh', cut), ('b.fsh', ONE_IMAGE), ('c.fsh', no_palette),
                                ('d.fsh', b'FSH placeholder')])
        out = self.path('out')
        result = zt.run(['preview', archive, '-C', out])
        self.assertEqual(result.returncode, 1)
        self.assertIn('%s: a.fsh: cut short: the header gives 48 bytes, the file has 45' % archive, result.stderr)
        self.assertIn('%s: c.fsh: image 0 "kit" (8-bit indexed, 1 x 1): an 8-bit image without a palette'
                      % archive, result.stderr)
        self.assertIn('%s: d.fsh: not a shape file' % archive, result.stderr)
        self.assertIn('3 .fsh entries could not be shown', result.stderr)
        self.assertEqual(sorted(zt.snapshot(out)), ['b.fsh.png'])

    def test_names_that_pick_nothing_or_would_land_outside_write_nothing(self):
        archive = self.archive([('a.fsh', ONE_IMAGE), ('..\\evil.fsh', ONE_IMAGE)])
        out = self.path('out')
        cases = [
            (['nope.fsh'], 'no entry is named "nope.fsh"'),
            (['*.txt'], 'no .fsh entry matches "*.txt"'),
            ([], 'entry 1 "..\\evil.fsh" is refused'),
        ]
        for names, message in cases:
            with self.subTest(names):
                result = zt.run(['preview', archive] + names + ['-C', out])
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))
        self.assertFalse(os.path.exists(self.path('evil.fsh.png')))

    def test_names_equal_but_for_case_give_one_file_the_first(self):
        other = make_fsh([('kit', [(0x7F, 1, 1, b'abc')])])
        archive = self.archive([('Kits\\a.fsh', ONE_IMAGE), ('kits\\A.FSH', other)])
        out = self.path('out')
        result = zt.run(['preview', archive, '-C', out])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('entry 1 "kits\\A.FSH" skipped: it has the file name of entry 0', result.stderr)
        self.assertEqual(list(zt.snapshot(out)), [os.path.join('Kits', 'a.fsh.png')])
        self.assertEqual(read_png(os.path.join(out, 'Kits', 'a.fsh.png'))[3], [RGBA])

    def test_names_are_bytes_of_the_code_page_and_files_get_the_hosts_names(self):
        # kits\Köln.fsh as the game holds it: the o umlaut is the byte F6.
        koeln = 'kits\\K\u00f6ln.fsh'
        archive = self.archive([(koeln, ONE_IMAGE), ('kits\\Z\u00fcrich.fsh', ONE_IMAGE[:-3]),
                                ('kits\\a.fsh', ONE_IMAGE)])
        def shown(text):  # UTF-8 output, as run() reads it
            return text.encode('utf-8').decode('latin-1')
        for names in (['KITS/K\u00f6ln.fsh'], ['kits\\K\u00f6ln.*'], ['kits\\*']):
            with self.subTest(names):
                out = self.path('out', str(len(os.listdir(self.tmp))))
                result = zt.run(['preview', archive] + names + ['-C', out])
                self.assertEqual(sorted(zt.snapshot(out))[0], os.path.join('kits', 'K\u00f6ln.fsh.png'))
                self.assertEqual(read_png(os.path.join(out, 'kits', 'K\u00f6ln.fsh.png')), (2, 1, 6, [RGBA]))
        self.assertEqual(result.returncode, 1)
        self.assertIn('%s: kits\\%s: cut short' % (archive, shown('Z\u00fcrich.fsh')), result.stderr)

        # A name the code page cannot hold (in 932, 0x81 starts a two-byte
        # character that "." cannot end) is refused, named as the program
        # prints names.
        write(archive, zt.make_big([('kits\\a.fsh', ONE_IMAGE), ('kits\\\x81.fsh', ONE_IMAGE)]))
        result = zt.run(['preview', archive, '--codepage', '932', '-C', self.path('refused')])
        self.assertEqual(result.returncode, 1)
        self.assertIn('entry 1 "kits\\\\x81.fsh" is refused: its name is no text of code page 932', result.stderr)
        self.assertFalse(os.path.exists(self.path('refused')))
        # In 1252 it is the control U+0081, as Windows reads it.
        result = zt.run(['preview', archive, '-C', self.path('1252')])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(os.path.join('kits', '\x81.fsh.png'), zt.snapshot(self.path('1252')))
        # In code page 437 the same byte is a letter (u umlaut).
        result = zt.run(['preview', archive, '--codepage', '437', '-C', self.path('437')])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(os.path.join('kits', '\u00fc.fsh.png'), zt.snapshot(self.path('437')))

        # The sheet draws the name in its own letters: the o umlaut of 1252
        # (F6) and of 437 (94) give the same picture, an entry named with
        # the escape typed out another.
        sheets = []
        for name, page in ((koeln, '1252'), ('kits\\K\x94ln.fsh', '437'), ('kits\\K\\xF6ln.fsh', '1252')):
            write(archive, zt.make_big([(name, ONE_IMAGE)]))
            sheets.append(self.path('sheet%d.png' % len(sheets)))
            result = zt.run(['preview', archive, '--codepage', page, '--sheet', sheets[-1]])
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_png(sheets[0]), read_png(sheets[1]))
        self.assertNotEqual(read_png(sheets[0]), read_png(sheets[2]))

        pack = self.path('files.data')
        zt.make_pack(pack, [('a.fsh', 'data\\zdata_01.big', 1, 0)], [(koeln, ONE_IMAGE)])
        result = zt.run(['pack', 'show', pack])
        self.assertIn('#   kits\\%s: "kit" 2 x 1 A8R8G8B8\n' % shown('K\u00f6ln.fsh'), result.stdout)

    def test_progress_on_a_terminal(self):
        archive = self.archive([('t%02d.fsh' % i, ONE_IMAGE) for i in range(20)])
        master, slave = pty.openpty()
        proc = subprocess.run([zt.ZORBIN, 'preview', archive, '-C', self.path('out')], stderr=slave,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        os.close(slave)
        # One read may return only the first of the writes: read until the
        # closed terminal says there is no more (EIO on Linux).
        chunks = []
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        drawn = b''.join(chunks).decode('latin-1')
        os.close(master)
        self.assertEqual(proc.returncode, 0)
        self.assertIn('\r%s: 16/20 entries' % archive, drawn)
        self.assertTrue(drawn.rstrip('\r\n').endswith('20/20 entries'), drawn)

    def test_the_contact_sheet_shows_every_image_and_writes_nothing_else(self):
        archive = self.archive([('kits\\a.fsh', ONE_IMAGE), ('kits\\b.fsh', TWO_IMAGES)])
        sheet = self.path('sheet.png')
        result = zt.run(['preview', archive, '--sheet', sheet], cwd=self.tmp)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('3 images of 2 .fsh entries on the contact sheet', result.stdout)
        width, height, colour, rows = read_png(sheet)
        self.assertEqual(colour, 2)
        self.assertGreater(width, 3 * 128)
        self.assertGreater(height, 128)
        # The first picture is the 2 x 1 image enlarged to 128 x 64, centred in
        # its cell under the title: its left half is the first pixel (alpha
        # 0x40) over the ground's darker grey (153) there.
        x, y = (176 - 128) // 2 + 10, 28 + 8 + (128 - 64) // 2 + 10
        self.assertEqual(rows[y][3 * x:3 * x + 3], bytes([127, 123, 119]))
        self.assertEqual(sorted(os.listdir(self.tmp)), ['sheet.png', 'zdata_05.big'])

    def test_a_packs_sheet_tags_adds_and_replaces_and_shows_the_game_kit_replaced(self):
        game = self.path('game')
        write(os.path.join(game, 'data', 'zdata_01.big'), zt.make_big([('kits\\home.fsh', TWO_IMAGES)]))
        pack = self.path('files.data')
        zt.make_pack(pack, [('kits\\home.fsh', 'data\\zdata_01.big', 1, 1),
                            ('kits\\third.fsh', 'data\\zdata_01.big', 1, 0)],
                     [('kits\\home.fsh', ONE_IMAGE), ('kits\\third.fsh', ONE_IMAGE)])
        sheets = {}
        for name, extra in (('pack', []), ('game', ['--game', game])):
            sheets[name] = self.path(name + '.png')
            result = zt.run(['preview', pack, '--sheet', sheets[name]] + extra)
            self.assertEqual(result.returncode, 0, result.stderr)
            # The game's kits are shown, not counted.
            self.assertIn('2 images of 2 .fsh entries on the contact sheet', result.stdout)
        # Two pictures side by side; with the game, its two images of the
        # replaced kit after the new one: four.
        self.assertEqual(read_png(sheets['pack'])[0], 2 * 176)
        self.assertEqual(read_png(sheets['game'])[0], 4 * 176)
        # Each picture's tag at its cell's top left: adds and replaces differ.
        rows = read_png(sheets['pack'])[3]
        tags = {bytes(rows[31][3 * x:3 * x + 3]) for x in (5, 176 + 5)}
        self.assertEqual(len(tags), 2, tags)

    def test_a_shape_file_of_its_own(self):
        texture = self.path('art', 't01_home.fsh')
        write(texture, TWO_IMAGES)
        out = self.path('out')
        result = zt.run(['preview', texture, '-C', out, '--sheet', self.path('sheet.png')])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, '%s: 2 images of 1 .fsh file written to %s and on the contact sheet %s\n'
                         % (texture, out, self.path('sheet.png')))
        self.assertEqual(sorted(zt.snapshot(out)), ['t01_home.fsh.1.png', 't01_home.fsh.2.png'])
        write(texture, ONE_IMAGE[:-3])
        result = zt.run(['preview', texture, '-C', out])
        self.assertEqual(result.returncode, 1)
        self.assertIn('zorbin: %s: cut short' % texture, result.stderr)
        result = zt.run(['preview', texture, 'kit'])
        self.assertEqual(result.returncode, 2)
        self.assertIn('is a shape file, not an archive', result.stderr)

    def test_a_sheet_shows_at_most_400_images_and_says_so(self):
        archive = self.archive([('t%03d.fsh' % i, ONE_IMAGE) for i in range(401)])
        sheet = self.path('sheet.png')
        result = zt.run(['preview', archive, '--sheet', sheet])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('401 images of 401 .fsh entries on the contact sheet', result.stdout)
        self.assertIn('the contact sheet shows the first 400 images; 1 more are left off', result.stderr)
        # Eight across, 50 rows: the IHDR's width and height.
        self.assertEqual(struct.unpack('>II', zt.read(sheet)[16:24]), (8 * 176, 28 + 50 * 172))

    def test_pack_show_lists_the_images(self):
        pack = self.path('files.data')
        zt.make_pack(pack, [('a.fsh', 'data\\zdata_01.big', 1, 0)],
                     [('a.fsh', ONE_IMAGE), ('kits\\b.fsh', TWO_IMAGES), ('bad.fsh', b'SHPI')])
        result = zt.run(['pack', 'show', pack])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        start = lines.index('# images in 3 .fsh entries:')
        self.assertEqual(lines[start + 1:], [
            '#   a.fsh: "kit" 2 x 1 A8R8G8B8',
            '#   kits\\b.fsh: "home" 2 x 1 8-bit indexed',
            '#   kits\\b.fsh: "away" 1 x 1 R5G6B5',
            '#   bad.fsh: damaged: cut short: 4 bytes hold no whole header',
        ])

    def test_help_tells_how_files_are_named(self):
        result = zt.run(['preview', '--help'])
        self.assertEqual(result.returncode, 0)
        self.assertIn('kits\\t01_home.fsh gives DIR/kits/t01_home.fsh.png', result.stdout)
        self.assertIn('--sheet', result.stdout)


if __name__ == '__main__':
    zt.main()
