# Sourced by the GUI scripts: a private Wine prefix and a private X server.
#   gui_display           start Xvfb on a free display and export DISPLAY
#   gui_prefix <folder>   use (and on first use create) a 32-bit prefix there;
#                         call it after gui_display: the prefix's desktop
#                         process keeps the DISPLAY it was started with, and
#                         windows are left to no window manager when the
#                         display is our Xvfb
#   gui_cleanup           stop what gui_display started and this prefix's
#                         wineserver (run from an EXIT trap)

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
XVFB_PID=

gui_prefix() {
  export WINEPREFIX=$1
  export WINEARCH=win32  # a 32-bit prefix: the game's key is then the plain one
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "    creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # A wineserver left from an earlier run would keep its old display.
  wineserver -k >/dev/null 2>&1 || true
  # Wine draws the window frames itself: Xvfb has no window manager to do it.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  # Nor does Wine hand windows to a window manager: a window it gives one
  # (any with a caption or a system menu, or activated, as the progress dialog
  # and the message boxes) is hidden only after the manager has confirmed that
  # it was shown, and with none Wine waits 2 s for that at every close
  # ("wait_for_withdrawn_state ... wait timed out"). How the program closes its
  # windows does not matter; any hide waits. On a real display (the demo) the
  # desktop's window manager keeps them. ZORBIN_GUI_MANAGED=1 keeps them
  # managed under Xvfb too, with those waits (the benchmark of the window's
  # answers measures both ways).
  if [ -n "$XVFB_PID" ] && [ "${ZORBIN_GUI_MANAGED:-0}" != 1 ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
  fi
}

gui_display() {
  local fdfile
  fdfile=$(mktemp)
  # -displayfd: Xvfb picks a free display itself and writes its number.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  if [ ! -s "$fdfile" ]; then
    echo "Xvfb did not start" >&2
    rm -f "$fdfile"
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
}

gui_cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
