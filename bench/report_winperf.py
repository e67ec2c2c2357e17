"""The rows of results.md for the Windows programs against their floors and the
preview's memory: bench_report.py calls rows() with its own helpers."""
import os


def rows(raw, hyperfine_rounds, hyperfine, read, ms, mb, verdict):
    out = []
    exists = lambda name: os.path.exists(os.path.join(raw, name))

    # 8b. zorbin-cli.exe against a plain Win32 copy of the same two archives.
    if exists('wine-floor-1.json'):
        t = hyperfine_rounds('wine-floor')
        start, copier_start = t['wine --version'][0], t['win_copier start-up'][0]
        # The undo replaces the installed archives, and its floor is their copy
        # over them: a rename over a file's last name frees its blocks.
        floors = {'install': ('win_copier of 2 archives', "2 archives"),
                  'undo': ('win_copier over the installed archives', "2 installed archives over themselves")}
        for what in ('install', 'undo'):
            floor, copied = floors[what] if floors[what][0] in t else floors['install']
            copier = t[floor]
            work = copier[0] - copier_start
            z = t[f'wine {what}']
            bare = (z[0] - start) / work if work > 0 else float('inf')
            whole = z[0] / copier[0]
            out.append(('7', f"`zorbin-cli.exe {what}` under Wine vs win_copier, a plain Win32 copy of the "
                             f"{copied} (1 MiB blocks, FlushFileBuffers, MoveFileEx), runs in turns; "
                             f"ratio without each program's start-up ({start * 1e3:.0f} and "
                             f"{copier_start * 1e3:.0f} ms), whole processes {whole:.2f} ×",
                        f"`zorbin-cli.exe {what}` {ms(z)}", f"win_copier {ms(copier)}",
                        f"{bare:.2f} ×", "≤ 1.25 ×", verdict(bare <= 1.25)))

    # 7c. Packs of many entries against cp + sync of what they change.
    if exists('entries-1.json'):
        t = hyperfine_rounds('entries')
        for n in (1, 100, 1000):
            z = t[f'install of {n} entries']
            base = t['cp + sync of 1 archive' if n == 1 else 'cp + sync of 2 archives']
            ratio = z[0] / base[0]
            out.append(('2', f"install of a pack of {n} entr{'y' if n == 1 else 'ies'} of 4 kB ({'added' if n == 1 else 'half added, half replacing'}"
                             ") vs `cp` + `sync` of the archive(s) it changes, runs in turns",
                        f"`zorbin install` {ms(z)}", f"`cp` + `sync` {ms(base)}", f"{ratio:.2f} ×",
                        "≤ 1.1 ×" if n == 1000 else "(for context)",
                        verdict(ratio <= 1.1) if n == 1000 else ""))

    # 11b. The Windows program's click to its final box against the console
    # program's install of the same pack.
    if exists('gui-click.txt'):
        values, lines = {}, []
        for line in read('gui-click.txt').splitlines():
            key, _, value = line.partition(' ')
            values.setdefault(key, []).append(float(value))
            lines.append((key, float(value)))
        med = lambda xs: sorted(xs)[len(xs) // 2]
        gui, cli = med(values['gui']), med(values['cli'])
        ratio = gui / cli
        spread = lambda xs: f"{min(xs):.0f}–{max(xs):.0f}"
        # A round is two lines, in either order: its own ratio sees one state
        # of the machine, which a load that comes and goes changes between rounds.
        rounds = [dict(lines[i:i + 2]) for i in range(0, len(lines) - 1, 2)]
        paired = med([r['gui'] / r['cli'] for r in rounds if 'gui' in r and 'cli' in r])
        out.append(('7', "`zorbin.exe`: the click on Install to the final box, vs `zorbin-cli.exe install` of "
                         f"the same pack into the same game under the same Wine (the click timed by the GUI driver; "
                         f"the console program's run less its start-up, the median of 3 `--version` runs; each install "
                         f"right after the game's archives and the pack were read and a sync, the click once the GUI's new Wine session has settled (5 s); "
                         f"{len(values['gui'])} runs in turns, medians; from {spread(values['gui'])} and "
                         f"{spread(values['cli'])} ms; the median of the rounds' own ratios {paired:.2f} ×)",
                    f"{gui:.0f} ms", f"{cli:.0f} ms", f"{ratio:.2f} ×", "≤ 1.1 ×", verdict(ratio <= 1.1)))

    # 9b. The contact sheet's peak memory.
    if exists('rss-sheet.txt'):
        kb, archive, canvas = (int(x) for x in read('rss-sheet.txt').split())
        peak = kb * 1024
        out.append(('9', f"peak resident memory of `zorbin preview --sheet` of an archive of {mb(archive)} "
                         f"(a sheet of {canvas / 2**20:.1f} MiB of pixels)",
                    f"{peak / 2**20:.1f} MiB", "64 MiB", f"{peak / 2**26:.2f} of the limit", "< 64 MiB",
                    verdict(peak < 64 * 2**20)))
    return out
