"""zorbin fsh create and pictures in manifests: shape files made from
pictures, read back through preview and pack show."""
import os
import struct

import zorbintest as zt
from test_preview import read_png
from zorbintest import make_fsh, make_png, read, write


def pixels(width, height, colour):
    return bytes(v for y in range(height) for x in range(width) for v in colour(x, y))


W, H = 13, 7


def opaque(width, height):
    return pixels(width, height, lambda x, y: (x * 19 % 256, y * 37 % 256, (x * y * 5) % 256, 255))


ANY = pixels(W, H, lambda x, y: (x * 19 % 256, y * 37 % 256, (x * y * 5) % 256, (x * 40 + y) % 256))
OPAQUE = pixels(W, H, lambda x, y: (x * 19 % 256, y * 37 % 256, (x * y * 5) % 256, 255))
FEW = pixels(W, H, lambda x, y: ((x // 3) * 60, y * 30, 90, 0 if x == 0 else 255))


def rgba_of_png(path):
    width, height, colour, rows = read_png(path)
    assert colour == 6
    return width, height, b''.join(rows)


class FshCreate(zt.TempCase):
    def picture(self, name, data, width=W, height=H):
        write(self.path(name), make_png(width, height, data))
        return self.path(name)

    def preview(self, fsh):
        out = self.path('out')
        result = zt.run(['preview', fsh, '-C', out])
        self.assertEqual(result.returncode, 0, result.stderr)
        return rgba_of_png(os.path.join(out, os.path.basename(fsh) + '.png'))

    def test_lossless_formats_come_back_pixel_for_pixel_through_preview(self):
        for fmt, data in (('8888', ANY), ('888', OPAQUE), ('8bit', FEW), ('8bit', OPAQUE)):
            with self.subTest(format=fmt):
                png = self.picture('t101_home.png', data)
                fsh = self.path('t101_home.fsh')
                result = zt.run(['fsh', 'create', '-o', fsh, '--format', fmt, png])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('%s: 1 image, ' % fsh, result.stdout)
                self.assertIn('"t101" 13 x 7', result.stdout)
                self.assertEqual(self.preview(fsh), (W, H, data))

    def test_names_mipmaps_and_directory_id_show_in_pack_show(self):
        png = self.picture('kit.png', opaque(16, 8), 16, 8)
        write(self.path('a=b.png'), read(png))  # a file with "=" in its own name
        fsh = self.path('k.fsh')
        result = zt.run(['fsh', 'create', '-o', fsh, '--format', 'dxt1', '--mipmaps', 'auto', '--dir-id', 'GIMX',
                         png + '=home', self.path('a=b.png')])
        self.assertEqual(result.returncode, 0, result.stderr)
        data = read(fsh)
        self.assertEqual(data[:4] + data[12:16], b'SHPIGIMX')
        self.assertEqual(result.stdout.splitlines()[1:], [
            '  "home" 16 x 8 DXT1, 3 mipmaps <- %s' % png,
            '  "a=b" 16 x 8 DXT1, 3 mipmaps <- %s' % self.path('a=b.png')])

    def test_like_takes_the_shape_of_an_old_file(self):
        # dxt1 with two mipmaps and a name block, an 8-bit image with its
        # palette; the file ends in an 8-byte name block chained from the last.
        old = bytearray(make_fsh([
            ('home', [(0x60, 8, 4, bytes(16 + 8 + 8)), (0x70, 0, 0, b'Home kit\0')]),
            ('gk', [(0x7B, 1, 1, b'\0'), (0x2A, 1, 1, bytes(4))]),
        ]))
        old[12:16] = b'G265'
        old[32 + 15] = 2 << 4  # two mipmaps: the top bits of the first image's position y
        old[len(old) - 20 + 1] = 20
        old += b'\x70\0\0\0gk\0\0'
        old[4:8] = struct.pack('<I', len(old))
        write(self.path('old.fsh'), bytes(old))
        show = zt.run(['preview', self.path('old.fsh'), '--sheet', self.path('s.png')])
        self.assertEqual(show.returncode, 0, show.stderr)
        fsh = self.path('new.fsh')
        result = zt.run(['fsh', 'create', '-o', fsh, '--like', self.path('old.fsh'),
                         self.picture('a.png', opaque(16, 8), 16, 8), self.picture('b.png', FEW)])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[1:], [
            '  "home" 16 x 8 DXT1, 2 mipmaps <- %s' % self.path('a.png'),
            '  "gk" 13 x 7 8-bit indexed <- %s' % self.path('b.png')])
        data = read(fsh)
        self.assertEqual(data[12:16], b'G265')
        self.assertIn(b'Home kit\0', data)
        self.assertTrue(data.endswith(b'\x70\0\0\0gk\0\0'))
        self.assertEqual(zt.run(['preview', fsh, '-C', self.path('out')]).returncode, 0)
        self.assertEqual(rgba_of_png(self.path('out', 'new.fsh.2.png')), (W, H, FEW))

    def test_damaged_or_unfit_pictures_are_refused_naming_them(self):
        good = make_png(W, H, OPAQUE)
        large = bytearray(good)
        large[16:20] = struct.pack('>I', 4097)
        cases = {
            'cut.png': (good[:len(good) // 2], 'cut.png: the picture is damaged'),
            'text.png': (b'just text', 'text.png: cannot be read as a picture'),
            'cut.psd': (b'8BPS\0\1' + bytes(20), 'cut.psd: '),
            'large.png': (bytes(large), 'large.png: the picture is 4097 x 7 pixels, larger than the 4096 x 4096'),
            'missing.png': (None, 'missing.png: '),
        }
        fsh = self.path('out.fsh')
        for name, (data, message) in cases.items():
            with self.subTest(picture=name):
                if data is not None:
                    write(self.path(name), data)
                result = zt.run(['fsh', 'create', '-o', fsh, self.path(name)])
                self.assertEqual(result.returncode, 1)
                self.assertIn('zorbin: ' + self.path(message), result.stderr)
                self.assertFalse(os.path.exists(fsh))

    def test_usage_errors(self):
        png = self.picture('a.png', OPAQUE)
        for args, message in ((['--format', 'dxt2'], 'not one of 8888, 888'),
                              (['--mipmaps', '16'], 'not a count from 0 to 15 or auto'),
                              (['--dir-id', 'G26'], 'is not 4 characters')):
            with self.subTest(args=args):
                result = zt.run(['fsh', 'create', '-o', self.path('o.fsh')] + args + [png])
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
        result = zt.run(['fsh', 'create', '-o', self.path('o.fsh'), png + '=homes'])
        self.assertEqual(result.returncode, 1)
        self.assertIn('"homes" is not 1 to 4 characters', result.stderr)

    def test_preview_of_a_loose_file_that_is_no_shape_file_says_so(self):
        png = self.picture('a.png', OPAQUE)
        result = zt.run(['preview', png])
        self.assertEqual(result.returncode, 1)
        self.assertIn('%s: neither a BIG archive nor a shape file' % png, result.stderr)
        self.assertIn('`zorbin fsh create` makes a shape file of a picture', result.stderr)
        self.assertNotIn('Bad ID', result.stderr)

    def test_preview_names_images_in_the_code_page(self):
        # A damaged image named with the byte E9 (e acute in 1252), and a
        # control character in another: the message is UTF-8 text.
        bad = bytearray(make_fsh([('gkx', [(0x7D, 9, 9, bytes(4))])]))
        bad[18] = 0xE9
        write(self.path('k.fsh'), bytes(bad))
        result = zt.run(['preview', self.path('k.fsh'), '-C', self.path('out')])
        self.assertEqual(result.returncode, 1)
        self.assertIn('image 0 "gk\u00e9"'.encode('utf-8').decode('latin-1'), result.stderr)
        # (0xAA is no character of 1253.)
        bad[16:20] = b'a\x01\xaa\0'
        write(self.path('k.fsh'), bytes(bad))
        result = zt.run(['preview', self.path('k.fsh'), '-C', self.path('out'), '--codepage', '1253'])
        self.assertIn('image 0 "a\\x01\\xAA"', result.stderr)


class ManifestPictures(zt.TempCase):
    def test_pictures_are_encoded_on_the_way_into_the_pack(self):
        write(self.path('art', 't101_home.png'), make_png(W, H, OPAQUE))
        write(self.path('art', 'more', 'gk.png'), make_png(W, H, FEW))
        write(self.path('art', 'more', 'readme.txt'), b'hello')
        write(self.path('art', 'sets', 't102_home.png'), make_png(8, 8, opaque(8, 8)))
        write(self.path('art', 'sets', 't102_away.png'), make_png(W, H, FEW))
        zt.run(['fsh', 'create', '-o', self.path('old.fsh'), '--format', '4444', '--mipmaps', '1',
                self.path('art', 't101_home.png') + '=away'])
        write(self.path('manifest.txt'), '\n'.join([
            r'add data\zdata_01.big art/t101_home.png as kits\t101_home.fsh format dxt1',
            r'add data\zdata_01.big art/t101_home.png as kits\t101_away.fsh like old.fsh',
            r'add data\zdata_01.big art/more as kits format 8bit mipmaps 1',
            r'replace data\zdata_02.big art/sets/t102*.png as kits format 8888',
            r'add data\zdata_01.big art/t101_home.png as kits\plain.fsh',
        ]) + '\n')
        pack = self.path('files.data')
        result = zt.run(['pack', 'create', self.path('manifest.txt'), '-o', pack])
        self.assertEqual(result.returncode, 0, result.stderr)
        show = zt.run(['pack', 'show', pack])
        self.assertEqual(show.returncode, 0, show.stderr)
        lines = show.stdout.splitlines()
        self.assertEqual(lines[1:8], [
            r'add data\zdata_01.big kits\t101_home.fsh',
            r'add data\zdata_01.big kits\t101_away.fsh',
            r'add data\zdata_01.big kits\gk.fsh',
            r'add data\zdata_01.big kits\readme.txt',
            r'replace data\zdata_02.big kits\t102_away.fsh',
            r'replace data\zdata_02.big kits\t102_home.fsh',
            r'add data\zdata_01.big kits\plain.fsh',
        ])
        self.assertEqual(lines[lines.index('# images in 6 .fsh entries:') + 1:], [
            r'#   kits\t101_home.fsh: "t101" 13 x 7 DXT1',
            r'#   kits\t101_away.fsh: "away" 13 x 7 A4R4G4B4, 1 mipmap',
            r'#   kits\gk.fsh: "gk" 13 x 7 8-bit indexed, 1 mipmap',
            r'#   kits\t102_away.fsh: "t102" 13 x 7 A8R8G8B8',
            r'#   kits\t102_home.fsh: "t102" 8 x 8 A8R8G8B8',
            r'#   kits\plain.fsh: "t101" 13 x 7 A8R8G8B8',
        ])
        # The listing reads back: its records made into a pack of the same
        # entries give the same script.
        out = self.path('x')
        self.assertEqual(zt.run(['big', 'extract', pack, '-C', out]).returncode, 0)
        write(os.path.join(out, 'again.txt'), show.stdout)
        again = self.path('again.data')
        result = zt.run(['pack', 'create', os.path.join(out, 'again.txt'), '-o', again])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(zt.read_big(again), zt.read_big(pack))
        # The 8-bit kit of few colours is the picture itself.
        self.assertEqual(zt.run(['preview', pack, r'kits\gk.fsh', '-C', self.path('png')]).returncode, 0)
        self.assertEqual(rgba_of_png(self.path('png', 'kits', 'gk.fsh.png')), (W, H, FEW))

    def test_picture_records_with_problems_are_named_by_line(self):
        write(self.path('art', 'a.png'), make_png(W, H, OPAQUE))
        write(self.path('art', 'bad.png'), b'\x89PNG\r\n\x1a\n broken')
        write(self.path('notes.txt'), b'text')
        write(self.path('manifest.txt'), '\n'.join([
            r'add data\zdata_01.big art/a.png as kits\a.fsh format dxt9',
            r'add data\zdata_01.big art/bad.png as kits\bad.fsh format dxt1',
            r'add data\zdata_01.big notes.txt as kits\n.fsh format dxt1',
            r'add data\zdata_01.big art/a.png as kits\a.fsh mipmaps 20',
            r'add data\zdata_01.big art/a.png as kits\b.fsh like missing.fsh',
            r'add data\zdata_01.big art/a.png as kits\c.fsh colour red',
        ]) + '\n')
        pack = self.path('files.data')
        result = zt.run(['pack', 'create', self.path('manifest.txt'), '-o', pack])
        self.assertEqual(result.returncode, 1)
        m = self.path('manifest.txt')
        for line, text in ((1, 'unknown format "dxt9"'), (2, 'art/bad.png: cannot be read as a picture'),
                           (3, 'are for a picture'), (4, 'mipmaps "20" is not a count'),
                           (5, 'missing.fsh'), (6, 'unknown option "colour"')):
            self.assertIn('%s: line %d: ' % (m, line), result.stderr)
            self.assertRegex(result.stderr, r'line %d: [^\n]*%s' % (line, text.replace('(', r'\(')))
        self.assertFalse(os.path.exists(pack))


if __name__ == '__main__':
    zt.main()
