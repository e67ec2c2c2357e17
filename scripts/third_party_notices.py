#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt: the copyright notices and full licence texts
of every library whose code ends up in zorbin's programs, taken from the
libraries' own headers and the Debian packages' copyright files on this
machine (the packages the builds use).

  scripts/third_party_notices.py           rewrite THIRD-PARTY-NOTICES.txt
  scripts/third_party_notices.py --check   exit 1 when it differs
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OUTPUT = os.path.join(ROOT, 'THIRD-PARTY-NOTICES.txt')
DOC = '/usr/share/doc'


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def debian_licence(package, name):
    """The text of a `License: name` paragraph of a Debian copyright file."""
    lines = read(os.path.join(DOC, package, 'copyright')).splitlines()
    # The paragraph with the text, not a Files paragraph that only names it.
    start = next(i for i, line in enumerate(lines[:-1])
                 if line == 'License: ' + name and lines[i + 1].startswith(' ')) + 1
    out = []
    for line in lines[start:]:
        if not line.startswith(' ') and not line.startswith('\t'):
            break
        line = line[1:]
        out.append('' if line.strip() == '.' else line.rstrip())
    return '\n'.join(out).strip('\n')


def between(text, first, last):
    start = text.index(first)
    end = text.index(last, start) + len(last)
    return text[start:end]


def c_comment(text):
    return '\n'.join(re.sub(r'^ ?\* ?', '', line).rstrip() for line in text.splitlines())


def sections():
    xxhash = c_comment(between(read('/usr/include/xxhash.h'), 'Copyright (C)', 'POSSIBILITY OF SUCH DAMAGE.'))
    stb = between(read('/usr/include/stb/stb_image_write.h'), 'This software is available under 2 licenses',
                  'USE OR OTHER DEALINGS IN THE SOFTWARE.')
    cli11 = read('/usr/include/CLI/CLI.hpp').splitlines()[:3]
    gcc = read(os.path.join(DOC, 'libstdc++6', 'copyright'))
    exception = between(gcc, 'GCC RUNTIME LIBRARY EXCEPTION', 'requirements of the license of GCC.')
    return [
        ('CLI11 (command-line parsing)', 'zorbin, zorbin-cli.exe',
         '\n'.join(line[3:] for line in cli11) + '\n\n' + debian_licence('libcli11-dev', 'BSD-3-clause')),
        ('xxHash (content hashes, XXH3)', 'zorbin, zorbin.exe, zorbin-cli.exe', xxhash),
        ('JSON for Modern C++ (nlohmann/json)', 'zorbin, zorbin.exe, zorbin-cli.exe',
         'Copyright (c) 2013-2022 Niels Lohmann <https://nlohmann.me>\n'
         'Copyright (c) 2009 Florian Loitsch (to_chars)\n'
         'Copyright (c) 2008-2009 Bjoern Hoehrmann <bjoern@hoehrmann.de> (UTF-8 decoder)\n\n'
         'MIT License\n\n' + debian_licence('nlohmann-json3-dev', 'Expat')),
        ('LibYAML (reading Lutris\'s game files)', 'zorbin',
         'Copyright (c) 2006-2020 Kirill Simonov\n\nMIT License\n\n' + debian_licence('libyaml-dev', 'Expat')),
        ('stb_image_write, stb_truetype, stb_image, stb_image_resize and stb_dxt (PNG files, the '
         'contact sheet\'s letters, reading and scaling pictures, DXT blocks)', 'zorbin, zorbin-cli.exe', stb),
        ('DejaVu Sans Condensed (the contact sheet\'s letters, compiled in as a font file)',
         'zorbin, zorbin-cli.exe', read(os.path.join(ROOT, 'src', 'fsh', 'fonts', 'LICENSE-DejaVu.txt')).strip('\n')),
        ('The GCC runtime libraries (libstdc++, libgcc)',
         'zorbin (libstdc++ linked in), zorbin.exe and zorbin-cli.exe (both linked in)',
         'Copyright (C) Free Software Foundation, Inc.\n\n'
         'Licensed under the GNU General Public License, version 3 or (at your option)\n'
         'any later version, with version 3.1 of the GCC Runtime Library Exception,\n'
         'which allows programs compiled with GCC to carry these libraries under\n'
         'terms of their own choice. Both texts follow.\n\n' + exception + '\n\n' +
         read('/usr/share/common-licenses/GPL-3').strip('\n')),
        ('MinGW-w64 (the Windows C runtime start-up code and winpthreads)', 'zorbin.exe, zorbin-cli.exe',
         'The Debian package\'s copyright file of mingw-w64, which covers the runtime\n'
         'and winpthreads linked into the Windows programs, in full:\n\n' +
         read(os.path.join(DOC, 'mingw-w64-common', 'copyright')).strip('\n')),
    ]


def text():
    out = ['Third-party notices for zorbin',
           '==============================',
           '',
           'zorbin itself is under the MIT licence (LICENSE). Its programs hold code of',
           'the libraries below, each under its own licence, whose notices and texts',
           'are reproduced here as those licences ask of copies in binary form.',
           '']
    parts = sections()
    for n, (name, where, _) in enumerate(parts, 1):
        out.append('%d. %s: in %s' % (n, name, where))
    for n, (name, _, body) in enumerate(parts, 1):
        title = '%d. %s' % (n, name)
        out += ['', '', title, '-' * len(title), '', body]
    return '\n'.join(out) + '\n'


def main():
    new = text()
    if sys.argv[1:] == ['--check']:
        if read(OUTPUT) != new:
            sys.exit('%s differs from the libraries\' notices on this machine' % OUTPUT)
        print('THIRD-PARTY-NOTICES.txt agrees with the libraries\' notices on this machine')
        return
    with open(OUTPUT, 'w', encoding='utf-8') as f:
        f.write(new)
    print('wrote %s' % os.path.relpath(OUTPUT))


if __name__ == '__main__':
    main()
