#!/usr/bin/env python3
"""The engine's rooms keep their order and no header includes itself round.

Each room (a folder of src/) may include only rooms before it in ROOMS; the
front ends may include any room and each other's headers only as FRONT_ENDS
allows. Tests are not held to the order: a test of the history installs a
pack first. A cycle of headers is named with
the files on it."""
import os
import re
import sys

ROOMS = ['text', 'platform', 'big', 'fat', 'fsh', 'wine', 'pack', 'plan', 'history', 'install', 'author']
# A front end and the folders (besides the rooms) it may include.
FRONT_ENDS = {'cli': [], 'tools': ['cli'], 'app': []}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)


def main(src):
    problems = []
    headers = {}
    for room in sorted(os.listdir(src)):
        folder = os.path.join(src, room)
        if not os.path.isdir(folder) or room not in ROOMS + list(FRONT_ENDS) + ['testsupport']:
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(('.h', '.cpp')):
                continue
            text = open(os.path.join(folder, name), encoding='utf-8', errors='replace').read()
            included = INCLUDE.findall(text)
            if name.endswith('.h'):
                headers[room + '/' + name] = [d + '/' + f for d, f in included]
            is_test = name.endswith('_test.cpp') or room == 'testsupport'
            for other, _ in included:
                if other == room or is_test:
                    continue
                if room in ROOMS:
                    allowed = ROOMS[:ROOMS.index(room)]
                elif room in FRONT_ENDS:
                    allowed = ROOMS + FRONT_ENDS[room]
                else:
                    allowed = ROOMS
                if other not in allowed:
                    problems.append('%s/%s includes %s/: %s may use only %s' %
                                    (room, name, other, room, ', '.join(allowed) or 'itself'))
    # Cycles among headers, by a depth-first walk.
    state = {}

    def walk(header, path):
        state[header] = 'open'
        for nxt in headers.get(header, []):
            if state.get(nxt) == 'open':
                problems.append('headers include each other round: ' + ' -> '.join(path[path.index(nxt):] + [nxt]))
            elif nxt not in state:
                walk(nxt, path + [nxt])
        state[header] = 'done'

    for header in sorted(headers):
        if header not in state:
            walk(header, [header])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'src')))
