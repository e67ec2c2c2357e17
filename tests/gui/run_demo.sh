#!/usr/bin/env bash
# Runs the Windows program on a game folder and a pack under Wine, in a prefix
# whose registry points at the game:
#
#   tests/gui/run_demo.sh <demo folder with game/ and pack/> [windows build folder]
#
# With a display (DISPLAY set) the window opens there for you to click Install.
# Without one (or with ZORBIN_GUI_HEADLESS=1) it runs in a private Xvfb and
# zorbin_gui_driver.exe clicks Install, prints the final message and saves
# screenshots in <build>/gui-screenshots/demo-*.png.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
DEMO=$(cd "${1:?usage: run_demo.sh <demo folder> [windows build folder]}" && pwd)
BUILD=$(cd "${2:-$ROOT/build-win}" && pwd)
EXE=$BUILD/zorbin.exe
[ -d "$DEMO/game" ] && [ -f "$DEMO/pack/files.data" ] || { echo "$DEMO needs game/ and pack/files.data" >&2; exit 1; }
[ -f "$EXE" ] || { echo "missing $EXE: build the Windows program first" >&2; exit 1; }

source "$HERE/wine_env.sh"
headless=${ZORBIN_GUI_HEADLESS:-}
[ -n "${DISPLAY:-}" ] || headless=1
trap gui_cleanup EXIT
# The display first: the prefix's desktop process keeps the DISPLAY it starts with.
[ -z "$headless" ] || gui_display
gui_prefix "$BUILD/gui-demo-wineprefix"
game=$(winepath -w "$DEMO/game")
wine reg add 'HKLM\SOFTWARE\EA SPORTS\FIFA 2005' /v 'Install Dir' /t REG_SZ /d "$game" /f >/dev/null
echo "==> Install Dir = $game"

if [ -z "$headless" ]; then
  echo "==> wine zorbin.exe   (in $DEMO/pack; click Install, close the window when done)"
  cd "$DEMO/pack"
  wine "$EXE"
  exit 0
fi

SHOTS=$BUILD/gui-screenshots
mkdir -p "$SHOTS"
echo "==> wine zorbin.exe   (in $DEMO/pack, display $DISPLAY; the test driver clicks Install)"
status=0
(cd "$DEMO/pack" && wine "$BUILD/zorbin_gui_driver.exe" --demo "$(winepath -w "$EXE")" \
  "$(winepath -w "$DEMO/pack")" "$(winepath -w "$SHOTS")") || status=$?
if command -v convert >/dev/null; then
  for bmp in "$SHOTS"/demo-*.bmp; do
    [ -f "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
  done
fi
echo "==> screenshots: $SHOTS/demo-main-window.png, $SHOTS/demo-message.png"
exit "$status"
