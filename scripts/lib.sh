# Shared by scripts/run and scripts/test: the packages zorbin needs, installed
# when missing, and the two builds.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian packages: native build and tests, the Windows cross build, Wine (32-bit)
# with a virtual X server for the Windows tests.
NATIVE_PACKAGES=(cmake make g++ pkg-config python3 libgtest-dev libgmock-dev googletest libcli11-dev
                 libxxhash-dev nlohmann-json3-dev libstb-dev libyaml-dev)
# scripts/bench: the tools it holds zorbin against (ImageMagick for the previews
# and DDS, pngquant for 8-bit pictures), and Google Benchmark.
BENCH_PACKAGES=(hyperfine time lz4 gzip libbenchmark-dev imagemagick pngquant)
WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 xvfb xauth
                  imagemagick)
# scripts/dist and its test: archivers, binutils (strip, objdump), xwininfo to
# see the Windows program's window appear.
DIST_PACKAGES=(zip unzip tar gzip coreutils binutils x11-utils)

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

ensure_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  # shellcheck disable=SC2086
  if [ "$(id -u)" -ne 0 ]; then
    echo "zorbin needs these Debian packages; as root run:" >&2
    case " $missing " in *":i386"*) echo "  dpkg --add-architecture i386 &&" >&2 ;; esac
    echo "  apt-get update && apt-get install -y $(echo $missing)" >&2
    exit 1
  fi
  case " $missing " in
    *":i386"*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
  esac
  echo "==> installing: $(echo $missing)"
  apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

build_native() {
  cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$ROOT/build" -j "$JOBS"
}

build_windows() {
  cmake -S "$ROOT" -B "$ROOT/build-win" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$ROOT/build-win" -j "$JOBS"
}

# Wine makes host file names of Windows names through the locale it runs in;
# in the C locale of a clean environment (env -i, a minimal container) it has
# none for letters beyond ASCII, and the Windows programs then refuse such
# names. Whatever is run under Wine from here on gets a UTF-8 locale when the
# caller's is not one (C.UTF-8 comes with Debian's libc). The Linux program
# does not depend on the locale and its tests run in the caller's.
wine_locale() {
  [ "$(locale charmap 2>/dev/null)" = UTF-8 ] && return 0
  export LC_ALL=C.UTF-8
}

# Runs a Windows program headless in zorbin's own Wine prefix (first start of a
# prefix takes a few seconds).
wine_run() {
  wine_locale
  export WINEPREFIX="${ZORBIN_WINEPREFIX:-$ROOT/build-win/wineprefix}"
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    DISPLAY= wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  DISPLAY= wine "$@"
}
