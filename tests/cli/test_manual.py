"""The manual page (doc/zorbin.1) and the bash completion (doc/zorbin.bash)
know every command and every option that `--help` lists, and no other."""
import os
import re

import zorbintest as zt

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'doc')


def subcommands(words):
    out = zt.run(words + ['--help']).stdout
    listed = out.split('\nSubcommands:\n', 1)
    if len(listed) < 2:
        return []
    return re.findall(r'^  (\S+) ', listed[1], re.M)


def long_options(words):
    out = zt.run(words + ['--help']).stdout
    found = set()
    for spelling in re.findall(r'^  (-\S+)', out, re.M):  # "-C,--directory", "--as,--name"
        found |= {name for name in spelling.split(',') if name.startswith('--')}
    return found - {'--help'}


class Manual(zt.TempCase):
    def commands(self):
        found = []
        for top in subcommands([]):
            found.append([top])
            found += [[top, sub] for sub in subcommands([top])]
        return found

    def test_every_command_and_option_is_in_the_manual_and_the_completion(self):
        with open(os.path.join(DOC, 'zorbin.1')) as f:
            manual = f.read().replace('\\-', '-').replace('\\fB', '').replace('\\fR', '').replace('\\fI', '')
        with open(os.path.join(DOC, 'zorbin.bash')) as f:
            completion = f.read()
        commands = self.commands()
        self.assertGreater(len(commands), 20)
        for words in commands:
            with self.subTest(words):
                self.assertIn(words[-1], manual)
                self.assertRegex(completion, r'\b%s\b' % re.escape(words[-1]))
                options = long_options(words)
                self.assertEqual(sorted(o for o in options if o not in manual), [], 'not in the manual')
                self.assertEqual(sorted(o for o in options if o not in completion), [], 'not completed')
        # No option the program does not have.
        known = set().union(*(long_options(w) for w in commands)) | {'--help', '--version'}
        for option in set(re.findall(r'(?<![\w-])--[a-z][\w-]*', manual + completion)):
            self.assertIn(option, known)


if __name__ == '__main__':
    zt.main()
