#!/usr/bin/env bash
# Tests the Windows program in a real window: checks zorbin.exe's import table,
# then runs zorbin_gui_driver.exe under Wine in a private Xvfb; the driver starts
# zorbin.exe for each scenario and drives it like a player (driver.cpp says
# what it checks). Screenshots end up as PNG files in <build>/gui-screenshots/.
# The driver starts zorbin.exe with ZORBIN_TEST_PAUSE_MS set, which makes the
# program hold each change of its progress dialog for a moment so the driver
# can read and photograph it (src/app/window_install_ui.h).
# ZORBIN_GUI_BIG_ENTRY_MB sets the size of the long scenarios' big entry (MiB,
# default 1024), ZORBIN_GUI_MANAGED=1 leaves the windows to Wine's window
# management (wine_env.sh); scripts/bench uses both.
#
#   tests/gui/run_gui_tests.sh [windows build folder, default build-win] [scenario...]
#
# Needs wine (32-bit), Xvfb, the MinGW binutils; ImageMagick for the PNGs.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-win}" && pwd)
shift || true
EXE=$BUILD/zorbin.exe
DRIVER=$BUILD/zorbin_gui_driver.exe
for f in "$EXE" "$DRIVER"; do
  [ -f "$f" ] || { echo "missing $f: build the Windows program first" >&2; exit 1; }
done

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "--- zorbin.exe: a 32-bit GUI program that needs only DLLs Windows ships"
headers=$(i686-w64-mingw32-objdump -p "$EXE")
grep -q 'file format pei-i386' <<<"$headers" || fail "zorbin.exe is not a 32-bit PE file"
grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers" || fail "zorbin.exe is not a GUI program"
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ -n "$dlls" ] || fail "no import table found"
system_dlls='^(KERNEL32|USER32|GDI32|COMCTL32|ADVAPI32|SHLWAPI|SHELL32|MSVCRT|MSIMG32|OLE32|COMDLG32)\.DLL$'
for dll in $dlls; do
  tr '[:lower:]' '[:upper:]' <<<"$dll" | grep -Eq "$system_dlls" || fail "zorbin.exe imports $dll"
  echo "ok  : imports $dll"
done
grep -aq 'requireAdministrator' "$EXE" || fail "the manifest does not ask for administrator rights"
echo "ok  : the manifest asks for administrator rights"

source "$HERE/wine_env.sh"
trap gui_cleanup EXIT
# The display first: the prefix's desktop process keeps the DISPLAY it starts with.
gui_display
gui_prefix "$BUILD/gui-wineprefix"
echo "--- zorbin.exe in a window (Wine $(wine --version 2>/dev/null), display $DISPLAY)"

SHOTS=$BUILD/gui-screenshots
rm -rf "$SHOTS" "$BUILD/gui-work"
mkdir -p "$SHOTS" "$BUILD/gui-work"
status=0
(cd "$BUILD" && timeout 600 wine "$DRIVER" "$(winepath -w "$EXE")" "$(winepath -w "$BUILD/gui-work")" \
  "$(winepath -w "$SHOTS")" "$@") || status=$?

if command -v convert >/dev/null; then
  for bmp in "$SHOTS"/*.bmp; do
    [ -f "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
  done
fi
echo "screenshots: $SHOTS"
ls "$SHOTS"
[ "$status" -eq 0 ] || fail "the GUI driver reported failures (exit $status)"
