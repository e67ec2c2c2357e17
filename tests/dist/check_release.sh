#!/usr/bin/env bash
# Checks the release files that scripts/dist made in dist/: checksums, the
# contents of both archives, and each program started from the unpacked
# archives. The Linux program must run on glibc 2.31 (Debian 11) and later,
# which is checked on the symbol versions it asks for, since no old system is
# at hand: every GLIBC_ version at most 2.31, libstdc++ linked in, and only
# libraries that every glibc system has. Windows programs run under Wine;
# zorbin.exe, a windowed program that prints nothing, shows its version in its
# version resource and must bring up its main window from the unpacked zip.
# Both archives carry the licences; the programs are hardened; the code page
# tables are Windows' own; the source tarball builds, with its version, and
# installs.
#
#   tests/dist/check_release.sh   (after scripts/dist)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
DIST=$ROOT/dist
source "$ROOT/scripts/lib.sh"
wine_locale

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok  : $*"; }

VERSION=$("$ROOT/scripts/version")
ZIP=$DIST/zorbin-$VERSION-windows.zip
TAR=$DIST/zorbin-$VERSION-linux-x86_64.tar.gz
SRC=$DIST/zorbin-$VERSION.tar.gz
[ -f "$ZIP" ] && [ -f "$TAR" ] && [ -f "$SRC" ] && [ -f "$DIST/SHA256SUMS" ] ||
  fail "dist/ does not hold the release files of $VERSION: run scripts/dist"

WORK=$(mktemp -d)
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "--- checksums"
(cd "$DIST" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(awk '{print $2}' "$DIST/SHA256SUMS" | sort)" = \
  "$(printf '%s\n' "$(basename "$ZIP")" "$(basename "$TAR")" "$(basename "$SRC")" | sort)" ] ||
  fail "SHA256SUMS does not list exactly the three archives"
ok "SHA256SUMS lists the three archives and matches"

echo "--- licences"
grep -q '^MIT License$' "$ROOT/LICENSE" && grep -q '^Copyright (c) 2026 the zorbin developers$' "$ROOT/LICENSE" ||
  fail "LICENSE is not the MIT licence of the zorbin developers"
python3 "$ROOT/scripts/third_party_notices.py" --check >/dev/null ||
  fail "THIRD-PARTY-NOTICES.txt is not what scripts/third_party_notices.py makes of this machine's libraries"
notices=$ROOT/THIRD-PARTY-NOTICES.txt
# Each library with its copyright line and the words of its licence.
while IFS='|' read -r library phrase; do
  grep -qF "$library" "$notices" || fail "THIRD-PARTY-NOTICES.txt does not name $library"
  grep -qF "$phrase" "$notices" || fail "THIRD-PARTY-NOTICES.txt lacks the licence of $library ('$phrase')"
done <<'LIST'
CLI11|Copyright (c) 2017-2021, University of Cincinnati, developed by Henry Schreiner
CLI11|Neither the name of the University nor the names of its contributors
xxHash|Copyright (C) 2012-2020 Yann Collet
JSON for Modern C++|Copyright (c) 2013-2022 Niels Lohmann
stb_image_write|ALTERNATIVE A - MIT License
GCC runtime|GCC RUNTIME LIBRARY EXCEPTION
GCC runtime|GNU GENERAL PUBLIC LICENSE
MinGW-w64|License: ZPL-2.1
MinGW-w64|Files: mingw-w64-libraries/winpthreads/*
LIST
ok "LICENSE (MIT) and THIRD-PARTY-NOTICES.txt (every library, up to date)"

echo "--- $(basename "$TAR")"
mkdir "$WORK/linux"
tar -C "$WORK/linux" -xzf "$TAR"
top=zorbin-$VERSION-linux-x86_64
[ "$(cd "$WORK/linux" && find . -type f | sort | tr '\n' ' ')" = \
  "./$top/LICENSE ./$top/README.txt ./$top/THIRD-PARTY-NOTICES.txt ./$top/zorbin " ] ||
  fail "unexpected contents: $(cd "$WORK/linux" && find . | sort | tr '\n' ' ')"
cmp -s "$WORK/linux/$top/LICENSE" "$ROOT/LICENSE" && cmp -s "$WORK/linux/$top/THIRD-PARTY-NOTICES.txt" "$notices" ||
  fail "the tarball's licences are not the tree's"
[ "$(tar -tvzf "$TAR" | awk '{print $1}' | sort | uniq | tr '\n' ' ')" = "-rw-r--r-- -rwxr-xr-x drwxr-xr-x " ] ||
  fail "the tarball's modes: $(tar -tvzf "$TAR" | awk '{print $1, $6}' | tr '\n' ' ')"
ok "holds $top/zorbin, README.txt, LICENSE and THIRD-PARTY-NOTICES.txt, modes 644/755"
LINUX_EXE=$WORK/linux/$top/zorbin
grep -q $'\r' "$WORK/linux/$top/README.txt" && fail "the Linux README has CR line ends"
grep -q "zorbin $VERSION" "$WORK/linux/$top/README.txt" || fail "the README does not name $VERSION"
ok "README.txt: LF line ends, names the version"
title=$(sed -n 1p "$WORK/linux/$top/README.txt")
[ "$(sed -n 2p "$WORK/linux/$top/README.txt")" = "$(printf '%*s' "${#title}" '' | tr ' ' '=')" ] ||
  fail "the README's title underline is not as long as its title"
ok "README.txt: the title's underline is as long as the title"

dynamic=$(objdump -T "$LINUX_EXE")
newest=$(grep -o '(GLIBC_[0-9.]*)' <<<"$dynamic" | tr -d '()' | sed 's/GLIBC_//' | sort -V | tail -1)
[ -n "$newest" ] || fail "no GLIBC symbol versions found: not a dynamic glibc program?"
if [ "$(printf '%s\n' "$newest" 2.31 | sort -V | tail -1)" != 2.31 ]; then
  grep -E "\(GLIBC_$newest\)" <<<"$dynamic" >&2
  fail "the Linux program needs glibc $newest (at most 2.31 allowed)"
fi
ok "newest glibc symbol version needed: $newest (at most 2.31)"
grep -Eq '\((GLIBCXX|CXXABI)_' <<<"$dynamic" && fail "the Linux program needs the shared libstdc++"
newest_gcc=$(grep -o '(GCC_[0-9.]*)' <<<"$dynamic" | tr -d '()' | sed 's/GCC_//' | sort -V | tail -1)
if [ -n "$newest_gcc" ] && [ "$(printf '%s\n' "$newest_gcc" 7.0.0 | sort -V | tail -1)" != 7.0.0 ]; then
  fail "the Linux program needs libgcc_s GCC_$newest_gcc (GCC 10's has up to 7.0.0)"
fi
ok "libstdc++ linked in; libgcc_s symbols up to GCC_${newest_gcc:-none}"
needed=$(objdump -p "$LINUX_EXE" | awk '$1 == "NEEDED" {print $2}')
for lib in $needed; do
  case $lib in
    libc.so.6 | libm.so.6 | libpthread.so.0 | libgcc_s.so.1 | ld-linux-x86-64.so.2) ;;
    *) fail "the Linux program needs $lib" ;;
  esac
done
ok "libraries needed: $(echo $needed)"
out=$("$LINUX_EXE" --version)
[ "$(head -1 <<<"$out")" = "zorbin $VERSION" ] || fail "zorbin --version says '$out', expected 'zorbin $VERSION' first"
for library in CLI11 xxHash 'JSON for Modern C++' stb_image_write GCC THIRD-PARTY-NOTICES.txt; do
  grep -qF "$library" <<<"$out" || fail "zorbin --version does not name $library"
done
ok "zorbin --version: $(head -1 <<<"$out"), and the libraries built in"

echo "--- hardening of the Linux program"
elf_header=$(readelf -h "$LINUX_EXE")
grep -Eq 'Type:[[:space:]]+DYN' <<<"$elf_header" || fail "the Linux program is not position-independent"
readelf -lW "$LINUX_EXE" | grep -q GNU_RELRO || fail "the Linux program has no RELRO segment"
dynamic_section=$(readelf -dW "$LINUX_EXE")
grep -Eq 'BIND_NOW|FLAGS.*[[:space:]]NOW' <<<"$dynamic_section" || fail "the Linux program is not linked with -z now"
grep -q '__stack_chk_fail' <<<"$dynamic" || fail "the Linux program has no stack protector"
grep -Eq '__[a-z_]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$dynamic")" ||
  fail "the Linux program calls no fortified function (_FORTIFY_SOURCE)"
ok "PIE, full RELRO (-z relro -z now), stack protector, fortified calls ($(grep -Eo '__[a-z_]+_chk' <<<"$dynamic" | sort -u | wc -l) kinds)"

echo "--- the code page tables are Windows' own"
python3 "$ROOT/scripts/code_page_tables.py" --check >/dev/null ||
  fail "src/text/code_page_tables.cpp is not what Wine's tables give"
# What the released program reads each byte of each single-byte code page as,
# against the table Wine ships (the bytes it leaves unassigned go to the
# private use area, which MultiByteToWideChar refuses: no character).
python3 - "$LINUX_EXE" "$WORK/codepages" <<'PY' || fail "the Linux program reads a code page otherwise than Windows"
import json, os, struct, subprocess, sys
exe, work = sys.argv[1], sys.argv[2]
os.makedirs(work)
for cp in (874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258):
    with open('/usr/share/wine/nls/c_%d.nls' % cp, 'rb') as f:
        table = struct.unpack_from('<256H', f.read(), 28)
    for b in range(0x80, 0x100):
        name = bytes([0x78, b])
        header = 16 + len(name) + 9 + 8
        big = (b'BIGF' + struct.pack('<I', header + 1) + struct.pack('>II', 1, header) +
               struct.pack('>II', header, 1) + name + b'\0' + b'L253\0\0\0\0' + b'x')
        path = os.path.join(work, 'a.big')
        with open(path, 'wb') as f:
            f.write(big)
        out = subprocess.run([exe, 'big', 'list', '--json', '--codepage', str(cp), path],
                             capture_output=True, text=True)
        entry = json.loads(out.stdout)['entries'][0]['name'] if out.returncode == 0 else None
        want = 'x' + chr(table[b]) if not 0xE000 <= table[b] <= 0xF8FF else None
        got = entry if entry is None or '\\x' not in entry else None
        if got != want:
            sys.exit('code page %d, byte %02X: zorbin reads %r, Windows %r' % (cp, b, got, want))
print('every byte of 10 code pages as Windows reads it')
PY
ok "code_page_tables.cpp agrees with Wine's tables, and the program reads every byte as Windows does"

# The README's first steps, run as written: in a home whose ~/.wine holds the
# game (the demo's, on Z:) and whose ~/Downloads holds the pack.
home=$WORK/home
mkdir -p "$home/Downloads" "$home/.wine/dosdevices"
"$ROOT/demo/make_demo.sh" "$LINUX_EXE" "$WORK/demo" >/dev/null
cp "$WORK/demo/pack/files.data" "$home/Downloads/files.data"
cp "$TAR" "$home/"
ln -s / "$home/.wine/dosdevices/z:"
game_value="Z:$(sed 's|/|\\\\|g' <<<"$WORK/demo/game")"
printf 'WINE REGISTRY Version 2\n\n[Software\\\\EA SPORTS\\\\FIFA 2005] 1700000000\n"Install Dir"="%s"\n' \
  "$game_value" >"$home/.wine/system.reg"
steps=$(awk '/^Linux/ { linux = 1 } linux && /^    / { print substr($0, 5); found = 1; next }
             found { exit }' "$WORK/linux/$top/README.txt")
[ -n "$steps" ] || fail "the README has no first steps for Linux"
out=$(cd "$home" && env -u WINEPREFIX HOME="$home" bash -euc "$steps" 2>&1) ||
  fail "the README's first steps fail: $out"
grep -q '^Setup complete$' <<<"$out" || fail "the README's first steps install nothing: $out"
ok "README.txt: the Linux first steps work as written ($(wc -l <<<"$steps") commands)"

echo "--- $(basename "$ZIP")"
mkdir "$WORK/windows"
unzip -q "$ZIP" -d "$WORK/windows"
listing=$(cd "$WORK/windows" && find . -type f | sort | tr '\n' ' ')
have_cli=0
case $listing in
  "./LICENSE.txt ./README.txt ./THIRD-PARTY-NOTICES.txt ./zorbin-cli.exe ./zorbin.exe ") have_cli=1 ;;
  "./LICENSE.txt ./README.txt ./THIRD-PARTY-NOTICES.txt ./zorbin.exe ")
    # Until the console program exists in the sources its absence is allowed.
    if grep -rqs --include=CMakeLists.txt 'zorbin-cli' "$ROOT/CMakeLists.txt" "$ROOT/src"; then
      fail "zorbin-cli.exe is missing from the zip"
    fi
    echo "SKIP: zorbin-cli.exe: no such program in this tree yet; the zip is checked without it" ;;
  *) fail "unexpected contents: $listing" ;;
esac
ok "holds $listing"
for text in LICENSE THIRD-PARTY-NOTICES; do
  source_text=$ROOT/$text; [ "$text" = LICENSE ] || source_text=$ROOT/$text.txt
  [ "$(tr -d '\r' <"$WORK/windows/$text.txt")" = "$(cat "$source_text")" ] &&
    [ "$(grep -c $'\r$' "$WORK/windows/$text.txt")" = "$(wc -l <"$WORK/windows/$text.txt")" ] ||
    fail "the zip's $text.txt is not the tree's with CRLF line ends"
done
ok "LICENSE.txt and THIRD-PARTY-NOTICES.txt: the tree's, CRLF line ends"
# zip keeps the Unix modes, which unzip restores: the same whatever the
# builder's umask.
modes=$(zipinfo "$ZIP" | awk '/^[-d]/ {print $1, $NF}')
while read -r mode name; do
  case $name in
    *.exe) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [ "$mode" = "$want" ] || fail "the zip holds $name as $mode, not $want"
done <<<"$modes"
ok "zip entry modes: programs 755, texts 644"
readme=$WORK/windows/README.txt
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CRLF"
for phrase in SmartScreen "Unknown publisher" "certutil -hashfile zorbin-$VERSION-windows.zip SHA256" SHA256SUMS; do
  grep -qF "$phrase" "$readme" || fail "README.txt does not tell players about '$phrase'"
done
ok "README.txt: what the unsigned-program warnings mean and how to check the checksum"
grep -q "zorbin $VERSION" "$readme" || fail "the README does not name $VERSION"
ok "README.txt: CRLF line ends, names the version"

pe_check() {  # file, subsystem number, what
  local headers
  headers=$(i686-w64-mingw32-objdump -p "$1")
  grep -q 'file format pei-i386' <<<"$headers" || fail "$(basename "$1") is not a 32-bit PE file"
  grep -Eq "^Subsystem[[:space:]]+0*$2[[:space:]]" <<<"$headers" || fail "$(basename "$1") is not a $3 program"
  ok "$(basename "$1"): 32-bit $3 program"
}
pe_check "$WORK/windows/zorbin.exe" 2 windowed
# Address-space randomisation and no execution from data pages (a 32-bit
# program has no high-entropy addresses); the stack protector's and the
# fortified calls' handlers are linked in (libssp's messages).
for exe in "$WORK/windows/"*.exe; do
  characteristics=$(i686-w64-mingw32-objdump -p "$exe" | sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p')
  grep -q DYNAMIC_BASE <<<"$characteristics" && grep -q NX_COMPAT <<<"$characteristics" ||
    fail "$(basename "$exe") is not marked DYNAMIC_BASE and NX_COMPAT"
  grep -aq 'stack smashing detected' "$exe" || fail "$(basename "$exe") has no stack protector"
done
ok "Windows programs: DYNAMIC_BASE, NX_COMPAT, stack protector"
# The version resource: what Explorer shows under Properties > Details.
resource_version=$(python3 - "$WORK/windows/zorbin.exe" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
key = 'ProductVersion\0'.encode('utf-16-le')
at = data.find(key)
if at < 0:
    sys.exit('no ProductVersion in the version resource')
at += len(key)
at += (-at) % 4  # the value starts on a 32-bit boundary
end = at
while data[end:end + 2] != b'\0\0':
    end += 2
print(data[at:end].decode('utf-16-le'))
PY
)
[ "$resource_version" = "$VERSION" ] || fail "zorbin.exe's version resource says '$resource_version'"
ok "zorbin.exe version resource: $resource_version"

if [ "$have_cli" = 1 ]; then
  pe_check "$WORK/windows/zorbin-cli.exe" 3 console
  out=$(cd "$WORK/windows" && wine_run ./zorbin-cli.exe --version | tr -d '\r')
  [ "$(head -1 <<<"$out")" = "zorbin $VERSION" ] ||
    fail "zorbin-cli.exe --version says '$out', expected 'zorbin $VERSION' first"
  for library in CLI11 xxHash GCC MinGW-w64 winpthreads THIRD-PARTY-NOTICES.txt; do
    grep -qF "$library" <<<"$out" || fail "zorbin-cli.exe --version does not name $library"
  done
  ok "zorbin-cli.exe --version (Wine): $(head -1 <<<"$out"), and the libraries built in"
fi

# zorbin.exe from the unpacked zip, in a private X server: its main window
# (caption from its resources) must appear. No game is registered in this
# prefix, which the program only reports once Install is pressed.
source "$ROOT/tests/gui/wine_env.sh"
gui_display
gui_prefix "$ROOT/build-dist-win/gui-wineprefix"
caption=$(sed -n 's/^CAPTION "\(.*\)"$/\1/p' "$ROOT/src/app/zorbin.rc" | head -1)
(cd "$WORK/windows" && exec wine ./zorbin.exe >/dev/null 2>&1) &
app_pid=$!
seen=0
for _ in $(seq 300); do  # at most a minute: the first start of a prefix is slow
  if xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\""; then seen=1; break; fi
  sleep 0.2
done
[ "$seen" = 1 ] || fail "zorbin.exe from the zip showed no window \"$caption\""
ok "zorbin.exe (Wine) from the unpacked zip opens its window \"$caption\""
wineserver -k >/dev/null 2>&1 || true
wait "$app_pid" || true

echo "--- $(basename "$SRC")"
# The sources as a packager gets them: they build, know their version without
# a history, and install under DESTDIR.
mkdir "$WORK/source"
tar -C "$WORK/source" -xzf "$SRC"
tree=$WORK/source/zorbin-$VERSION
[ "$(cat "$tree/VERSION")" = "$VERSION" ] || fail "the source tarball's VERSION says '$(cat "$tree/VERSION")'"
for f in LICENSE THIRD-PARTY-NOTICES.txt README.md doc/zorbin.1 doc/zorbin.bash scripts/code_page_tables.py; do
  [ -f "$tree/$f" ] || fail "the source tarball lacks $f"
done
cmake -S "$tree" -B "$WORK/source-build" -DCMAKE_BUILD_TYPE=Release -DZORBIN_TESTS=OFF >"$WORK/configure.log" 2>&1 ||
  { cat "$WORK/configure.log" >&2; fail "the source tarball does not configure"; }
grep -q "zorbin version $VERSION\$" "$WORK/configure.log" || fail "the source tarball configures as $(grep 'zorbin version' "$WORK/configure.log")"
cmake --build "$WORK/source-build" -j "$JOBS" --target zorbin >"$WORK/build.log" 2>&1 ||
  { tail -30 "$WORK/build.log" >&2; fail "the source tarball does not build"; }
[ "$("$WORK/source-build/zorbin" --version | head -1)" = "zorbin $VERSION" ] ||
  fail "the program built from the source tarball says $("$WORK/source-build/zorbin" --version | head -1)"
DESTDIR=$WORK/destdir cmake --install "$WORK/source-build" --prefix /usr >/dev/null
installed=$(cd "$WORK/destdir" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./usr/bin/zorbin ./usr/share/bash-completion/completions/zorbin ./usr/share/doc/zorbin/LICENSE \
./usr/share/doc/zorbin/README.md ./usr/share/doc/zorbin/THIRD-PARTY-NOTICES.txt ./usr/share/man/man1/zorbin.1 " ] ||
  fail "DESTDIR=... cmake --install installs: $installed"
ok "builds as zorbin $VERSION without a history; cmake --install under DESTDIR gives bin, man page, completion, doc"
# A tree made by git archive fills VERSION in itself.
mkdir "$WORK/archive"
git -C "$ROOT" archive HEAD | tar -C "$WORK/archive" -xf -
archived=$("$WORK/archive/scripts/version")
described=$(git -C "$ROOT" describe --tags --match 'v[0-9]*' 2>/dev/null || true)
expected=${described#v}
[ -n "$expected" ] || expected=0.1.0-g$(git -C "$ROOT" rev-parse --short HEAD)
[ "$archived" = "$expected" ] || fail "a git archive tree has the version '$archived', expected '$expected'"
ok "a git archive tree has the version $archived"

echo "--- no test hooks in the release programs"
if grep -q 'ZORBIN_TEST_HOOKS' "$ROOT/CMakeLists.txt"; then
  for exe in "$LINUX_EXE" "$WORK/windows/"*.exe; do
    if grep -aq -e ZORBIN_FAULT -e ZORBIN_TEST_PAUSE_MS "$exe"; then
      fail "$(basename "$exe") still reads a test hook variable"
    fi
  done
  ok "no test hook variable is read by the release programs"
else
  echo "SKIP: this tree has no ZORBIN_TEST_HOOKS option yet; the release builds pass it OFF"
fi
echo "--- release files of $VERSION pass"
