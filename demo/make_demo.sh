#!/usr/bin/env bash
# Makes a fresh demo under OUT (wiped first, so running it twice is fine):
#   OUT/game/   a small game folder: data/zdata_01..03.big, some entries
#               RefPack-compressed, and the data/fifa.fat built from them
#   OUT/pack/   files.data, the kit pack made from demo/pack/manifest.txt and
#               the pictures it names
# Then `cd OUT/pack && zorbin install --game OUT/game` installs it.
#
# usage: demo/make_demo.sh ZORBIN OUT
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 ZORBIN OUT" >&2
  exit 2
fi
ZORBIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
OUT=$2
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case "$OUT" in
  "" | / | . | ..) echo "$0: refusing to wipe '$OUT'" >&2; exit 2 ;;
esac

rm -rf -- "$OUT"
mkdir -p "$OUT/game/data" "$OUT/pack" "$OUT/stage"
OUT=$(cd "$OUT" && pwd)
STAGE=$OUT/stage

# entry ARCHIVE NAME TEXT [compress]: one entry of a game archive, as a file
# under the archive's staging folder (big create names it by its path).
entry() {
  local file="$STAGE/$1/$2"
  mkdir -p "$(dirname "$file")"
  if [ "${4:-}" = compress ]; then
    printf '%s\n' "$3" "$3" "$3" "$3" > "$STAGE/plain"
    "$ZORBIN" refpack compress "$STAGE/plain" "$file" >/dev/null
  else
    printf '%s\n' "$3" > "$file"
  fi
}

entry zdata_01 kits/t001_home.fsh "FSH placeholder: team 001 home kit"
entry zdata_01 kits/t001_away.fsh "FSH placeholder: team 001 away kit"
entry zdata_02 kits/t002_home.fsh "FSH placeholder: team 002 home kit, the old one" compress
entry zdata_02 kits/t002_away.fsh "FSH placeholder: team 002 away kit" compress
entry zdata_03 stadium/s01_pitch.fsh "FSH placeholder: stadium 01 pitch texture" compress
entry zdata_03 data/teams.txt "001 Demo United; 002 Placeholder Rovers; 101 Zorbin Athletic"

for n in 01 02 03; do
  "$ZORBIN" big create "$OUT/game/data/zdata_$n.big" "$STAGE/zdata_$n" >/dev/null
done
"$ZORBIN" fat build "$OUT/game/data" "$OUT/game/data/fifa.fat" >/dev/null
rm -rf -- "$STAGE"
mkdir -p "$STAGE"

# The pack's sources, with the kit of two images (a shirt and its crest)
# made from its pictures first; the manifest encodes the other two itself.
cp -R "$HERE/pack" "$STAGE/pack"
mkdir -p "$STAGE/pack/kits"
"$ZORBIN" fsh create -o "$STAGE/pack/kits/t002_home.fsh" --format 4444 \
  "$STAGE/pack/art/t002/kit.png" "$STAGE/pack/art/t002/crst.png" >/dev/null
"$ZORBIN" pack create "$STAGE/pack/manifest.txt" -o "$OUT/pack/files.data" >/dev/null
rm -rf -- "$STAGE"
echo "demo: game folder $OUT/game, pack $OUT/pack/files.data"
