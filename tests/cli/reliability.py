"""Shared by the reliability tests: a fixture game with several archives, loose
files and a file table, packs for it, and the check that every file of the game
is wholly as before or wholly as after an install."""
import os
import re
import shutil

import zorbintest as zt

TEMP_NAME = re.compile(r'\.zorbin-tmp-[0-9a-fA-F]+-[0-9a-fA-F]+$')


def is_temp(name):
    return TEMP_NAME.search(name) is not None


def make_fixture_game(game, scale=1):
    """Three zdata archives (one with a RefPack entry), a loose file, a kits
    folder, and a file table built by a first, empty install. `scale`
    multiplies the entry sizes, for installs that take long enough to be
    interrupted at random moments."""
    big = lambda n, c: bytes([c]) * (n * scale)
    zt.make_game(game, {
        'zdata_01.big': [('kit_01.fsh', big(700, 1)), ('kit_02.fsh', big(300, 2)),
                         ('face.fsh', zt.refpack_literals(b'face data ' * 20))],
        'zdata_02.big': [('ball.fsh', big(500, 3)), ('boot.fsh', big(100, 4))],
        'zdata_03.big': [('stadium.fsh', big(900, 5))],
    })
    os.makedirs(os.path.join(game, 'data', 'kits'))
    zt.write(os.path.join(game, 'data', 'kits', 'old.txt'), b'old loose file')
    zt.write(os.path.join(game, 'readme.txt'), b'game readme')
    # The game ships with a table; an empty install writes one from the archives.
    work = game + '.table'
    os.makedirs(work)
    zt.make_pack(os.path.join(work, 'files.data'), [], [])
    result = zt.run(['install', '--game', game], cwd=work)
    assert result.returncode == 0, result.stdout + result.stderr
    shutil.rmtree(work)


def mixed_pack(path, scale=1):
    """Adds, replaces and loose files over all three archives, with a stretch
    of records sharing one archive and a loose file replacing an existing one."""
    data = lambda n, c: bytes([c]) * (n * scale)
    zt.make_pack(path, [
        ('kit_01.fsh', 'data\\zdata_01.big', 1, 1),
        ('new_kit.fsh', 'data\\zdata_01.big', 1, 0),
        ('new.txt', 'data\\kits\\', 0, 0),
        ('ball.fsh', 'data\\zdata_02.big', 1, 1),
        ('stadium_2.fsh', 'data\\zdata_03.big', 1, 0),
        ('old.txt', 'data\\kits\\', 0, 0),
    ], [('kit_01.fsh', data(800, 11)), ('new_kit.fsh', data(400, 12)), ('new.txt', b'new'),
        ('ball.fsh', zt.refpack_literals(data(200, 13))), ('stadium_2.fsh', data(600, 14)),
        ('old.txt', b'replaced loose file')])


def repeatable_pack(path, scale=1):
    """Replaces and loose files only: running it again over its own result
    changes nothing, so a run after an interrupted one must end exactly where
    one clean run ends."""
    data = lambda n, c: bytes([c]) * (n * scale)
    zt.make_pack(path, [
        ('kit_01.fsh', 'data\\zdata_01.big', 1, 1),
        ('face.fsh', 'data\\zdata_01.big', 1, 1),
        ('new.txt', 'data\\kits\\', 0, 0),
        ('ball.fsh', 'data\\zdata_02.big', 1, 1),
        ('stadium.fsh', 'data\\zdata_03.big', 1, 1),
    ], [('kit_01.fsh', data(800, 21)), ('face.fsh', zt.refpack_literals(data(50, 22))),
        ('new.txt', b'new'), ('ball.fsh', data(450, 23)), ('stadium.fsh', data(950, 24))])


HISTORY = 'zorbin-history'


def game_files(game):
    """{relative path: bytes} of the game's files, temp files and the install
    history (whose journals carry the time of each install) left out."""
    return {k: v for k, v in zt.snapshot(game).items()
            if not is_temp(k) and not k.startswith(HISTORY + '/')}


def history_files(game):
    return sorted(k for k in zt.snapshot(game) if k.startswith(HISTORY + '/'))


def temp_files(game):
    return sorted(k for k in zt.snapshot(game) if is_temp(k))


def torn_files(game, before, after):
    """The game's files that are neither as before nor as after (a file absent
    on one side may also be absent now); empty when the state is clean."""
    now = game_files(game)
    torn = []
    for name in sorted(set(before) | set(after) | set(now)):
        if now.get(name) not in (before.get(name), after.get(name)):
            torn.append(name)
    return torn


class GameCase(zt.TempCase):
    """A fixture game in self.game, its pack in self.work, and copies of the
    untouched game to start each run from."""

    scale = 1

    def setUp(self):
        super().setUp()
        self.template = self.path('template')
        self.game = self.path('game')
        self.work = self.path('work')
        os.makedirs(self.work)
        make_fixture_game(self.template, self.scale)

    def reset_game(self):
        shutil.rmtree(self.game, ignore_errors=True)
        shutil.copytree(self.template, self.game, symlinks=True)

    def install(self, env=None):
        result = zt.run(['install', '--game', self.game], cwd=self.work, env=env)
        result.output = result.stdout + result.stderr
        return result

    def clean_after(self):
        """The game's files after one uninterrupted install of self.work's pack."""
        self.reset_game()
        result = self.install()
        self.assertEqual(result.returncode, 0, result.output)
        self.assertIn('Setup complete', result.output)
        return game_files(self.game)
