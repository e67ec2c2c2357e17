"""Runs zorbin-cli.exe under Wine for the end-to-end tests of the Windows
console program: one 32-bit prefix for the whole suite (made on first use and
kept, like the unit tests' prefix), one wineserver kept running meanwhile, and
the game's registry key written with `wine reg`.

The fixtures (archives, packs, game folders) are those of tests/cli/zorbintest.py;
paths handed to the program are Windows paths on Wine's Z: drive."""
import os
import subprocess
import sys
import unittest

EXE = None     # set by main() from argv[1]
PREFIX = None  # $ZORBIN_WINE_CLI_PREFIX, or wine-cli-prefix beside the program

GAME_KEY = r'HKLM\Software\EA SPORTS\FIFA 2005'
ADMIN_HINT = 'access denied: run it from an administrator console'


def env(locale=None):
    """The environment of the program; `locale` ({name: value}) replaces the
    locale variables LANG, LC_ALL and LC_CTYPE (an empty one: none of them)."""
    e = dict(os.environ)
    e.update(WINEPREFIX=PREFIX, WINEARCH='win32', WINEDEBUG='-all',
             WINEDLLOVERRIDES='mscoree,mshtml=', DISPLAY='')
    if locale is not None:
        for name in ('LANG', 'LC_ALL', 'LC_CTYPE'):
            e.pop(name, None)
        e.update(locale)
    return e


def win(path):
    """The Windows name of a host path, on Wine's Z: drive."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def raw(args, cwd=None, locale=None):
    """Runs zorbin-cli.exe with stdout and stderr redirected: (status, stdout
    bytes, stderr bytes), line ends as written ("\\r\\n" in text mode)."""
    p = subprocess.run(['wine', EXE] + list(args), cwd=cwd, env=env(locale), capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=120)
    return p.returncode, p.stdout, p.stderr


class Result:
    def __init__(self, status, out, err):
        self.returncode = status
        # The program's names are bytes in the ANSI code page (1252 here).
        self.stdout = out.replace(b'\r\n', b'\n').decode('cp1252', 'replace')
        self.stderr = err.replace(b'\r\n', b'\n').decode('cp1252', 'replace')


def run(args, cwd=None, locale=None):
    return Result(*raw(args, cwd, locale))


def on_console(args, cwd=None):
    """Runs the program with a terminal as its standard streams, which Wine
    turns into a console: (status, everything the terminal received)."""
    master, slave = os.openpty()
    proc = subprocess.Popen(['wine', EXE] + list(args), cwd=cwd, env=env(), stdin=slave,
                            stdout=slave, stderr=slave)
    os.close(slave)
    seen = b''
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the other side is closed
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    return proc.wait(timeout=120), seen


def reg(*args):
    subprocess.run(['wine', 'reg'] + list(args), env=env(), check=True, capture_output=True,
                   stdin=subprocess.DEVNULL, timeout=120)


def set_game_folder(folder):
    """The game's setup as it writes the key: "Install Dir" = the folder."""
    reg('add', GAME_KEY, '/v', 'Install Dir', '/t', 'REG_SZ', '/d', folder, '/f')


def remove_game_key():
    subprocess.run(['wine', 'reg', 'delete', GAME_KEY, '/f'], env=env(), capture_output=True,
                   stdin=subprocess.DEVNULL, timeout=120)


def start():
    if not os.path.exists(os.path.join(PREFIX, 'system.reg')):
        print('creating the Wine prefix %s' % PREFIX, file=sys.stderr)
        os.makedirs(PREFIX, exist_ok=True)
        subprocess.run(['wineboot', '-i'], env=env(), capture_output=True, timeout=300)
        subprocess.run(['wineserver', '-w'], env=env(), timeout=300)
    # One server for the whole suite: each start of a program then costs a
    # fraction of a second instead of a server start.
    # (It fails, harmlessly, when a server of this prefix is running already.)
    subprocess.run(['wineserver', '-p'], env=env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    # The first program of a server session starts Wine's background services,
    # which keep the standard streams they were given open for as long as they
    # run: they must not get the pipes of a test.
    subprocess.run(['wine', 'cmd', '/c', 'exit'], env=env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def stop():
    subprocess.run(['wineserver', '-k'], env=env(), capture_output=True, timeout=60)


def main():
    global EXE, PREFIX
    EXE = os.path.abspath(sys.argv.pop(1))
    PREFIX = os.path.abspath(os.environ.get('ZORBIN_WINE_CLI_PREFIX') or
                             os.path.join(os.path.dirname(EXE), 'wine-cli-prefix'))
    start()
    try:
        unittest.main(verbosity=2)
    finally:
        stop()
