#!/usr/bin/env bash
# Shows Orvane on a virtual X server opening, through its own Open dialog,
# the sample project and then the counties whose table's header length was
# raised by 37 bytes (737 to 774: every value would be read 37 bytes off).
# The box that refuses the table must say so in words. Screenshots go to the
# output folder: 01-sample, 02-damaged-table.
#
#   scripts/damaged-table-look.sh [output folder]   (default /tmp/orvane-damaged-table)
# BUILD names the build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
out=${1:-/tmp/orvane-damaged-table}
mkdir -p "$out"
work="$out/work"
rm -rf "$work"
mkdir -p "$work/sample" "$work/damaged"
cp "$here"/samples/* "$work/sample/"
cp "$here/samples/sids.shp" "$here/samples/sids.shx" "$here/samples/sids.dbf" "$work/damaged/"
printf '\x06\x03' | dd of="$work/damaged/sids.dbf" bs=1 seek=8 conv=notrunc status=none
cp "$build/bin/orvane" "$build/bin/orvane-xls-reader" "$build/bin/gpredits.txt" "$work/"
printf '[Options]\r\nmasterkey=\r\ncbsa=\r\nmapproject=\r\n\r\n' > "$work/orvane.INI"

. "$here/scripts/look-display.sh"
look_display_start "$out"
shot() { import -window root "$out/$1.png"; echo "shot $1"; }

(cd "$work" && exec ./orvane) > "$out/orvane.log" 2>&1 &
app=$!
win=$(xdotool search --sync --name "Orvane" | head -1)
xdotool windowmove "$win" 0 0
sleep 2
open() {
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key alt+f
  sleep 0.7
  xdotool key o
  sleep 1.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 4
}
open "$work/sample/north_carolina.gpr"
shot 01-sample
open "$work/damaged/sids.shp"
shot 02-damaged-table
