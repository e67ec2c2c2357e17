#!/usr/bin/env bash
# Checks the release files that scripts/dist made in dist/: checksums, the
# contents of both archives, and each program started from the unpacked
# archives. The Linux program must run on glibc 2.31 (Debian 11) and later,
# which is checked on the symbol versions it asks for, since no old system is
# at hand: every GLIBC_ version at most 2.31, libstdc++ linked in, and only
# libraries that every glibc system has. Windows programs run under Wine;
# zorbin.exe, a windowed program that prints nothing, shows its version in its
# version resource and must bring up its main window from the unpacked zip.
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
[ -f "$ZIP" ] && [ -f "$TAR" ] && [ -f "$DIST/SHA256SUMS" ] ||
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
  "$(printf '%s\n' "$(basename "$ZIP")" "$(basename "$TAR")" | sort)" ] || fail "SHA256SUMS does not list exactly both archives"
ok "SHA256SUMS lists both archives and matches"

echo "--- $(basename "$TAR")"
mkdir "$WORK/linux"
tar -C "$WORK/linux" -xzf "$TAR"
top=zorbin-$VERSION-linux-x86_64
[ "$(cd "$WORK/linux" && find . -type f | sort | tr '\n' ' ')" = "./$top/README.txt ./$top/zorbin " ] ||
  fail "unexpected contents: $(cd "$WORK/linux" && find . | sort | tr '\n' ' ')"
ok "holds $top/zorbin and $top/README.txt"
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
[ "$out" = "zorbin $VERSION" ] || fail "zorbin --version says '$out', expected 'zorbin $VERSION'"
ok "zorbin --version: $out"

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
  "./README.txt ./zorbin-cli.exe ./zorbin.exe ") have_cli=1 ;;
  "./README.txt ./zorbin.exe ")
    # Until the console program exists in the sources its absence is allowed.
    if grep -rqs --include=CMakeLists.txt 'zorbin-cli' "$ROOT/CMakeLists.txt" "$ROOT/src"; then
      fail "zorbin-cli.exe is missing from the zip"
    fi
    echo "SKIP: zorbin-cli.exe: no such program in this tree yet; the zip is checked without it" ;;
  *) fail "unexpected contents: $listing" ;;
esac
ok "holds $listing"
readme=$WORK/windows/README.txt
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CRLF"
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
  [ "$out" = "zorbin $VERSION" ] || fail "zorbin-cli.exe --version says '$out', expected 'zorbin $VERSION'"
  ok "zorbin-cli.exe --version (Wine): $out"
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
