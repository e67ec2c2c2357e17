"""Turns the raw measurements of scripts/bench into the Markdown table of
results.md.

usage: bench_report.py RAW_DIR OUT.md SCALE SEED SMOKE
"""
import json
import os
import platform
import re
import subprocess
import sys

raw, out_path, scale, seed, smoke = sys.argv[1:6]
smoke = smoke == '1'
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load(name):
    with open(os.path.join(raw, name)) as f:
        return json.load(f)


def read(name):
    with open(os.path.join(raw, name)) as f:
        return f.read().strip()


def hyperfine(name):
    """{command name: (median s, mean s, stddev s, runs)}"""
    result = {}
    for r in load(name)['results']:
        result[r['command']] = (r['median'], r['mean'], r['stddev'] or 0.0, len(r['times']))
    return result


def hyperfine_rounds(prefix):
    """The runs of `prefix`-1.json, `prefix`-2.json, ... (one hyperfine call a
    round, the commands taken in turns) as hyperfine() gives them."""
    times = {}
    n = 1
    while os.path.exists(os.path.join(raw, f'{prefix}-{n}.json')):
        for r in load(f'{prefix}-{n}.json')['results']:
            times.setdefault(r['command'], []).extend(r['times'])
        n += 1
    result = {}
    for command, t in times.items():
        t = sorted(t)
        mid = len(t) // 2
        median = t[mid] if len(t) % 2 else (t[mid - 1] + t[mid]) / 2
        mean = sum(t) / len(t)
        std = (sum((x - mean) ** 2 for x in t) / (len(t) - 1)) ** 0.5 if len(t) > 1 else 0.0
        result[command] = (median, mean, std, len(t))
    return result


def header_size(path):
    """The header size word of a BIG archive: its header and directory."""
    with open(path, 'rb') as f:
        return int.from_bytes(f.read(16)[12:16], 'big')


def env(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition('=')
            values[key] = value.strip('"')
    return values


def ms(t):
    return f"{t[0] * 1e3:.1f} ms (mean {t[1] * 1e3:.1f} ± {t[2] * 1e3:.1f}, {t[3]} runs)"


def mb(n):
    return f"{n / 1e6:.1f} MB"


def verdict(ok):
    if smoke:
        return '(smoke)'
    return 'met' if ok else '**missed**'


LZ4 = re.compile(r'^\s*-(\d+)\s+(\d+)\s+\(([\d.]+)\)\s+([\d.]+) MB/s\s+([\d.]+) MB/s')


def lz4(name):
    m = LZ4.match(read(name))
    if not m:
        sys.exit(f"cannot read lz4's figures in {name}")
    return {'packed': int(m.group(2)), 'compress': float(m.group(4)) * 1e6,
            'decode': float(m.group(5)) * 1e6}


def codec():
    """{benchmark: (bytes per second, counters)}, the median where repeated."""
    found = {}
    for b in load('codec.json')['benchmarks']:
        name = b.get('run_name', b['name'])
        aggregate = b.get('aggregate_name', '')
        if aggregate not in ('', 'median'):
            continue
        if aggregate == 'median' or name not in found:
            found[name] = b
    return found


game_dir = os.path.dirname(raw)
game = env(os.path.join(game_dir, f'game-{scale}-{seed}', 'game.env'))
rows = []

# 1. File table vs cat.
fat = hyperfine('fat.json')
zf, cat = fat['zorbin fat build'], fat['cat 18 archives']
share = zf[0] / cat[0]
rows.append(('1', f"file table of the game ({game['GAME_ENTRIES']} entries, "
                  f"{mb(int(game['GAME_BYTES']))}), page cache warm",
             f"`zorbin fat build` {ms(zf)}", f"`cat` of the 18 archives {ms(cat)}",
             f"{share * 100:.1f} %", "≤ 3 %", verdict(share <= 0.03)))

# 1. The same rebuild by the Windows build under Wine, against the Linux build,
# both timed inside the process (fat_bench): the median of three medians each.
if os.path.exists(os.path.join(raw, 'fat-wine.txt')):
    def medians(name):
        values = sorted(float(line.split()[1]) for line in read(name).splitlines() if line.strip())
        return values[len(values) // 2], len(values)
    (win, n), (lin, _) = medians('fat-wine.txt'), medians('fat-linux.txt')
    ratio = win / lin
    rows.append(('1', "file table of the game by the Windows build under Wine (Wine's start-up "
                      "not counted; `fat_bench`, in-process)",
                 f"Windows build {win:.1f} ms (median of {n} sets)",
                 f"the Linux build {lin:.1f} ms", f"{ratio:.1f} ×", "≤ 3 ×", verdict(ratio <= 3)))

# 7 (the hash). The content hash in the 32-bit Windows build under Wine: its
# SSE2 code against XXH3's plain loop as the i686 default target compiles it
# (hash_bench, in memory; the median of three runs of nine passes each).
def hash_speeds(name):
    runs = [dict(zip(line.split()[::2], map(float, line.split()[1::2])))
            for line in read(name).splitlines() if line.strip()]
    return {k: sorted(r[k] for r in runs)[len(runs) // 2] for k in runs[0]}


if os.path.exists(os.path.join(raw, 'hash-wine.txt')):
    win, lin = hash_speeds('hash-wine.txt'), hash_speeds('hash-linux.txt')
    times = win['vector'] / win['scalar']
    rows.append(('7', "content hash (XXH3-128, in memory, `hash_bench`) in the 32-bit Windows build "
                      "under Wine: its SSE2 code vs the plain loop the i686 default target would run",
                 f"SSE2 {win['vector']:.1f} GB/s (the code picked on this CPU {win['chosen']:.1f} GB/s; "
                 f"the Linux build {lin['chosen']:.1f} GB/s)",
                 f"plain loop {win['scalar']:.1f} GB/s", f"{times:.2f} ×", "SSE2 (≥ 1.5 ×)",
                 verdict(times >= 1.5)))

# 2. Install vs cp + sync.
inst = hyperfine_rounds('install')
zi, cp = inst['zorbin install'], inst['cp + sync of 2 archives']
add_size = os.path.getsize(os.path.join(game_dir, f'game-{scale}-{seed}', 'pristine', 'data',
                                        game['ADD_ARCHIVE']))
rep_size = os.path.getsize(os.path.join(game_dir, f'game-{scale}-{seed}', 'pristine', 'data',
                                        game['REPLACE_ARCHIVE']))
times = zi[0] / cp[0]
rows.append(('2', f"install vs `cp` + `sync`: the pack ({game['PACK_FILES']} files, "
                  f"{mb(int(game['PACK_BYTES']))}: 60 added to {game['ADD_ARCHIVE']} ({mb(add_size)}), 60 "
                  f"replaced in {game['REPLACE_ARCHIVE']} ({mb(rep_size)}), loose files, file table; "
                  f"runs in turns)",
             f"`zorbin install` {ms(zi)}",
             f"`cp` of the 2 archives + `sync` {ms(cp)}", f"{times:.2f} ×", "≤ 1.05 ×",
             verdict(times <= 1.05)))

# 3. Peak resident memory at two scales.
rss = []
for line in read('rss.txt').splitlines():
    s, kb, pack, total, a, r = line.split()
    rss.append((s, int(kb) * 1024, int(pack), int(total), int(a), int(r)))
limit_ok = True
for s, peak, pack, total, a, r in rss:
    limit = 64 * 2**20 + pack
    limit_ok &= peak <= limit
    rows.append(('3', f"peak resident memory of the install, scale {s} (game {mb(total)}, "
                      f"changed archives {mb(a)} + {mb(r)})",
                 f"{peak / 2**20:.1f} MiB", f"64 MiB + pack {pack / 2**20:.1f} MiB",
                 f"{peak / limit:.2f} of the limit", "≤ 64 MiB + pack",
                 verdict(peak <= limit)))
big, small = rss[0][1], rss[1][1]
growth = big / small
rows.append(('3', f"the same at both scales (archives {rss[1][4] + rss[1][5]:,} → "
                  f"{rss[0][4] + rss[0][5]:,} bytes)",
             f"{big / 2**20:.1f} MiB", f"{small / 2**20:.1f} MiB", f"{growth:.2f} ×",
             "≈ 1 × (≤ 1.1 ×)", verdict(growth <= 1.1)))

# 3. Peak resident memory when the pack replaces far more than its own size.
if os.path.exists(os.path.join(raw, 'rss-many.txt')):
    lines_ = read('rss-many.txt').splitlines()
    pack, archive = (int(x) for x in lines_[0].split())
    limit = 64 * 2**20 + pack
    for line in lines_[1:]:
        who, kb = line.split()
        peak = int(kb) * 1024
        program = '`zorbin install`' if who == 'linux' else '`zorbin-cli.exe install` under Wine'
        rows.append(('3', f"peak resident memory of {program} of a pack of {mb(pack)} replacing all "
                          f"150 entries of an archive of {mb(archive)}",
                     f"{peak / 2**20:.1f} MiB", f"64 MiB + pack {pack / 2**20:.1f} MiB",
                     f"{peak / limit:.2f} of the limit", "≤ 64 MiB + pack", verdict(peak <= limit)))

# 6. The install history.
hist = hyperfine_rounds('history')
withh, without = hist['install with history'], hist['install without history']
cost = withh[0] / without[0]
rows.append(('6', "install of the pack with its history written vs the same install without "
                  "(one program, built with the test hooks; `ZORBIN_TEST_NO_HISTORY=1`; runs in turns)",
             f"with the history {ms(withh)}", f"without {ms(without)}", f"{cost:.2f} ×", "≤ 1.25 ×",
             verdict(cost <= 1.25)))
und = hyperfine_rounds('undo')
zu, cpu_ = und['zorbin undo'], und['cp + sync of 2 archives']
times = zu[0] / cpu_[0]
rows.append(('6', "undo of the pack's install (the 2 archives, their `.bh`, loose files, file table)",
             f"`zorbin undo` {ms(zu)}", f"`cp` of the 2 archives + `sync` {ms(cpu_)}",
             f"{times:.2f} ×", "≤ 1.1 ×", verdict(times <= 1.1)))
sized = hyperfine_rounds('history-size')
for what in ('install', 'undo'):
    empty, full = sized[f'{what}, history empty'], sized[f'{what}, 200 entries']
    ratio = full[0] / empty[0]
    rows.append(('6', f"{what} with 200 entries in the history vs none (runs in turns)",
                 f"200 entries {ms(full)}", f"none {ms(empty)}", f"{ratio:.2f} ×", "≤ 1.10 ×",
                 verdict(ratio <= 1.10)))
for what in ('history', 'verify'):
    if f'{what}, 1 entry' not in sized:
        continue
    one, full = sized[f'{what}, 1 entry'], sized[f'{what}, 200 entries']
    ratio = full[0] / one[0]
    rows.append(('6', f"`zorbin {what}` with 201 entries in the history vs 1 (runs in turns)",
                 f"201 entries {ms(full)}", f"1 entry {ms(one)}", f"{ratio:.2f} ×", "≤ 2 ×",
                 verdict(ratio <= 2)))
entry = sum(int(line.split()[0]) for line in read('history-files.txt').splitlines() if line.strip())
pristine = os.path.join(game_dir, f'game-{scale}-{seed}', 'pristine', 'data')
dirs = header_size(os.path.join(pristine, game['ADD_ARCHIVE'])) + \
    header_size(os.path.join(pristine, game['REPLACE_ARCHIVE']))
limit = int(game['PACK_BYTES']) + dirs + 1_000_000
rows.append(('6', "size of the history entry after one install (the files in `zorbin-history`)",
             f"{entry:,} bytes", f"pack {int(game['PACK_BYTES']):,} + directories {dirs:,} + 1 MB "
             f"= {limit:,} bytes", f"{entry / limit:.2f} of the limit",
             "≤ pack + directories + 1 MB", verdict(entry <= limit)))
uf = hyperfine_rounds('undo-first')
zf, zi = uf['zorbin undo of the first of ten'], uf['zorbin install of the pack']
times = zf[0] / zi[0]
peak = int(read('rss-undo-first.txt')) * 1024
rows.append(('6', "undo of the first of ten installs over the same two archives (nine later packs "
                  f"rewritten onto the game without it; peak memory {peak / 2**20:.1f} MiB)",
             f"`zorbin undo N` {ms(zf)}", f"one `zorbin install` of the pack {ms(zi)}",
             f"{times:.2f} ×", "≤ 1.5 ×", verdict(times <= 1.5)))
# 10b. The same undo and install by zorbin-cli.exe under Wine, each less
# Wine's start-up (the median of `zorbin-cli.exe --version`).
if os.path.exists(os.path.join(raw, 'wine-undo-first-1.json')):
    wu = hyperfine_rounds('wine-undo-first')
    start = wu['wine --version'][0]
    zf, zi = wu['wine undo of the first of ten'], wu['wine install of the pack']
    net_undo, net_install = zf[0] - start, zi[0] - start
    times = net_undo / net_install if net_install > 0 else float('inf')
    rows.append(('6', "undo of the first of ten installs over the same two archives by `zorbin-cli.exe` "
                      "under Wine, vs its install of the pack, runs in turns (Wine's start-up, "
                      f"`zorbin-cli.exe --version` {start * 1e3:.0f} ms, taken off both)",
                 f"`zorbin-cli.exe undo N` {net_undo * 1e3:.1f} ms (as run {ms(zf)})",
                 f"one `zorbin-cli.exe install` of the pack {net_install * 1e3:.1f} ms (as run {ms(zi)})",
                 f"{times:.2f} ×", "≤ 1.5 ×", verdict(0 < times <= 1.5)))
for line in read('rss-undo.txt').splitlines():
    s_, kb, pack, total, a, r = line.split()
    peak, pack = int(kb) * 1024, int(pack)
    limit = 64 * 2**20 + pack
    rows.append(('6', f"peak resident memory of the undo, scale {s_} (game {mb(int(total))}, "
                      f"changed archives {mb(int(a))} + {mb(int(r))})",
                 f"{peak / 2**20:.1f} MiB", f"64 MiB + pack {pack / 2**20:.1f} MiB",
                 f"{peak / limit:.2f} of the limit", "≤ 64 MiB + pack", verdict(peak <= limit)))

# 7. The Windows console program under Wine against the Linux program, Wine's
# start-up (the median of `zorbin-cli.exe --version`) taken off.
if os.path.exists(os.path.join(raw, 'wine-1.json')):
    w = hyperfine_rounds('wine')
    start = w['wine --version'][0]
    for what, name, lin, win in (
            ("install of the pack", "install", w['linux install'], w['wine install']),
            ("file table of the game", "fat build", w['linux fat build'], w['wine fat build'])):
        net = win[0] - start
        ratio = net / lin[0]
        rows.append(('7', f"{what} by `zorbin-cli.exe` under Wine (Wine's start-up, "
                          f"`zorbin-cli.exe --version` {start * 1e3:.0f} ms, taken off)",
                     f"`zorbin-cli.exe {name}` {net * 1e3:.1f} ms (as run {ms(win)})",
                     f"`zorbin {name}` {ms(lin)}", f"{ratio:.2f} ×", "≤ 2 ×", verdict(0 < ratio <= 2)))

# 11. The Windows program's main window while it installs into a 1.2 GiB
# archive: the longest of its answers to WM_NULL sent every 50 ms, from the
# click to the final box, with Wine's window management and without.
for managed, how in (('0', "windows not managed, as the GUI tests run"),
                     ('1', "windows managed by Wine, which waits 2 s at every hide without a window manager")):
    name = f'gui-answers-{managed}.txt'
    if not os.path.exists(os.path.join(raw, name)):
        continue
    text = read(name)
    longest = re.search(r'longest answer (\d+) ms', text)
    took = re.search(r'click to message box (\d+) ms', text)
    pings = re.search(r'every 50 ms: (\d+) pings', text)
    if not (longest and took and pings):
        continue
    rows.append(('11', f"the Windows program's main window during an install into a 1.2 GiB archive under Wine "
                       f"in Xvfb ({how}): the longest answer to WM_NULL sent every 50 ms ({pings.group(1)} pings)",
                 f"{longest.group(1)} ms", f"click to final box {took.group(1)} ms", "", "≤ 100 ms",
                 verdict(int(longest.group(1)) <= 100)))

# 4. Decoder vs lz4 -d.
c = codec()
for key, what, lz in (('decode/game', 'compressed entries of the game', 'lz4-game_decode.txt'),
                      ('decode/text', 'text corpus (C++ library headers)', 'lz4-text.txt')):
    b = c[key]
    ours = b['bytes_per_second']
    theirs = lz4(lz)['decode']
    rows.append(('4', f"RefPack decode, {what}, {mb(b['plain_bytes'])} of output",
                 f"{ours / 1e6:,.0f} MB/s", f"`lz4 -d` (level 1, `lz4 -b`) {theirs / 1e6:,.0f} MB/s",
                 f"{ours / theirs:.2f} ×", "≥ 0.5 ×", verdict(ours / theirs >= 0.5)))

# 5. Encoder, for context.
gz = hyperfine('gzip.json')
for key, what, base, gzname in (('compress/game', 'game entries', 'game_compress', 'gzip game'),
                                ('compress/text', 'text corpus', 'text', 'gzip text')):
    b = c[key]
    size = b['plain_bytes']
    l9 = lz4(f'lz4-9-{base}.txt')
    gsize = int(read(f'gzip-{base}.size'))
    gspeed = size / gz[gzname][0]
    rows.append(('5', f"RefPack encode (default settings), {what}, {mb(size)}",
                 f"{b['bytes_per_second'] / 1e6:,.1f} MB/s, ratio {b['ratio']:.3f}",
                 f"`lz4 -9` {l9['compress'] / 1e6:,.1f} MB/s, ratio {l9['packed'] / size:.3f}; "
                 f"`gzip -6` {gspeed / 1e6:,.1f} MB/s, ratio {gsize / size:.3f}",
                 "", "context", ""))

# 9. Previews: decoding every texture of an archive and writing it as PNG, vs
# ImageMagick turning the same pictures from PNG into PNG.
if os.path.exists(os.path.join(raw, 'preview.json')):
    pv, mg = hyperfine('preview.json'), hyperfine('mogrify.json')
    zp, cv, mgt = pv['zorbin preview'], pv['convert each PNG'], mg['mogrify']
    n = int(read('png-count.txt'))
    ratio = zp[0] / cv[0]

    def sec(t):
        return f"{t[0]:.2f} s (mean {t[1]:.2f} ± {t[2]:.2f}, {t[3]} runs)"
    rows.append(('9', f"previews: every texture of an archive ({n} .fsh files, "
                      f"{mb(int(read('texture-bytes.txt')))}, half RefPack-compressed; DXT1/3/5, 8-bit, "
                      f"16/24/32-bit) decoded and written as {n} PNG files ({mb(int(read('png-bytes.txt')))})",
                 f"`zorbin preview` {sec(zp)}, {zp[0] / n * 1e3:.1f} ms a picture",
                 f"ImageMagick `convert` of each of those PNG files to PNG {sec(cv)}, "
                 f"{cv[0] / n * 1e3:.1f} ms a picture",
                 f"{ratio:.2f} ×", "≤ 1 ×", verdict(ratio <= 1)))
    rows.append(('9', "the same pictures by ImageMagick in one process (`mogrify -format png`), for context",
                 f"`zorbin preview` {zp[0]:.2f} s", f"`mogrify` {mgt[0]:.2f} s (1 run)",
                 f"{zp[0] / mgt[0]:.2f} ×", "context", ""))

# 12. Kits from pictures: zorbin's encoders against ImageMagick's DDS encoder
# (dxt1, dxt5) and pngquant (8bit), time and closeness to the pictures.
if os.path.exists(os.path.join(raw, 'kits.json')):
    kt = hyperfine('kits.json')
    n = int(read('kits-count.txt'))
    psnrs = {}
    for line in read('kits-psnr.txt').splitlines():
        tool, value = line.split(None, 1)
        psnrs.setdefault(tool, []).append(float(value.split()[0]))

    def mean_psnr(tool):
        values = psnrs.get(tool, [])
        return sum(values) / len(values) if values else float('nan')
    for fmt, other, other_name, other_tool, psnr_goal in (
            ('dxt1', 'ImageMagick dxt1', "ImageMagick's DDS encoder", 'im-dxt1', 0.0),
            ('dxt5', 'ImageMagick dxt5', "ImageMagick's DDS encoder", 'im-dxt5', 0.0),
            ('8bit', 'pngquant', '`pngquant --speed 1`', 'pngquant', -1.0)):
        z, o = kt[f'zorbin {fmt}'], kt[other]
        zp, op = mean_psnr(f'zorbin-{fmt}'), mean_psnr(other_tool)
        ratio = z[0] / o[0]
        timed = fmt != '8bit'
        ok = zp - op >= psnr_goal and (ratio <= 1 or not timed)
        goal = ("PSNR ≥ baseline's, time ≤ 1 ×" if timed else "PSNR ≥ baseline's − 1 dB")
        rows.append(('12', f"kits from pictures, {fmt}: {n} photo-like pictures of 512 x 512, "
                           f"one process a picture; mean PSNR of the result against the picture",
                     f"`zorbin fsh create --format {fmt}` {zp:.2f} dB, {z[0]:.2f} s ({z[0] / n * 1e3:.0f} ms a picture)",
                     f"{other_name} {op:.2f} dB, {o[0]:.2f} s ({o[0] / n * 1e3:.0f} ms a picture)",
                     f"{zp - op:+.2f} dB, {ratio:.2f} ×", goal, verdict(ok)))

# The Windows programs against their floors, the contact sheet's memory.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_winperf  # noqa: E402
rows.extend(report_winperf.rows(raw, hyperfine_rounds, hyperfine, read, ms, mb, verdict))

try:
    commit = subprocess.run(['git', '-C', root, 'rev-parse', '--short', 'HEAD'],
                            capture_output=True, text=True).stdout.strip()
except OSError:
    commit = '?'
cpu = '?'
try:
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                cpu = line.split(':', 1)[1].strip()
                break
except OSError:
    pass
fs = subprocess.run(['findmnt', '-n', '-o', 'FSTYPE', '-T', game_dir],
                    capture_output=True, text=True).stdout.strip() or '?'

# The machine may be shared: its load when the run began and when it ended.
load = ''
try:
    with open('/proc/loadavg') as f:
        end = ' '.join(f.read().split()[:3])
    begin = read('load.txt') if os.path.exists(os.path.join(raw, 'load.txt')) else '?'
    load = f" Load average (1, 5, 15 min) {' '.join(begin.split()[:3])} at the start, {end} at the end."
except OSError:
    pass

rows.sort(key=lambda r: int(r[0]))
lines = [
    f"# zorbin benchmark{' (smoke run: tiny scale, figures meaningless)' if smoke else ''}",
    "",
    f"Game at scale {scale}, seed {seed}; commit {commit}; {os.cpu_count()} × {cpu}; "
    f"Linux {platform.release()}; {fs}. Times are medians. Ratios are zorbin over the baseline."
    f"{load}",
    "",
    "| # | measure | zorbin | baseline | ratio | goal | |",
    "|---|---|---|---|---|---|---|",
]
for r in rows:
    lines.append("| " + " | ".join(r) + " |")
lines.append("")
with open(out_path, 'w') as f:
    f.write("\n".join(lines))
