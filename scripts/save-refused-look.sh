#!/usr/bin/env bash
# Shows Orvane on a virtual X server, with a window manager (openbox) that
# keeps the Information window on top as a desktop does, refusing a layer's
# save inside Save Project: the sample counties open, a county's SID74 is
# changed in the Information window (Identify, "Edit enabled"), which is
# moved over the middle of the main window; another program puts a new
# table in place of the layer's; File > Save Project is clicked. The box
# that tells the refusal, and that the project was not written, must be
# seen: above the Information window, not behind it.
#
# Screenshots go to the output folder: 01-edited, then 02-refused with the
# box. The script looks at the window manager's stacking order and says
# PASS or FAIL (exit status 1).
#
#   scripts/save-refused-look.sh [output folder]   (default /tmp/orvane-save-refused)
# BUILD names the build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
out=${1:-/tmp/orvane-save-refused}
if ! command -v openbox > /dev/null; then
  echo "openbox is not installed: no window manager keeps a window on top" >&2
  exit 2
fi
mkdir -p "$out"
work="$out/work"
rm -rf "$work"
mkdir -p "$work"
cp "$here/samples/sids.shp" "$here/samples/sids.shx" "$here/samples/sids.dbf" "$work/"
cat > "$work/nc.gpr" <<GPR
[R0001GIS]
BackgroundColor=\$F4EEE6
IncrementalPaint=YES
Units=DEGREEDECIMAL

[R0001GIS Layer1]
Name=counties
Path=sids.shp
Area.Color=\$C6F4FF
Area.OutlineColor=\$808080
Area.OutlineWidth=-1
Label.Field=NAME
Label.Font.Name=Arial
Label.Font.Size=7
GPR
cp "$build/bin/orvane" "$work/orvane"
printf '[Options]\r\nmasterkey=\r\ncbsa=\r\nmapproject=%s\r\n\r\n' "$work/nc.gpr" > "$work/orvane.INI"
cp "$here/samples/gpredits.txt" "$work/gpredits.txt"

. "$here/scripts/look-display.sh"
look_display_start "$out"

log="$out/look.log"
: > "$log"
note() { echo "$(date +%T.%N | cut -c1-12) $*" | tee -a "$log"; }
shot() { import -window root "$out/$1.png"; note "shot $1"; }

"$work/orvane" > "$out/orvane.log" 2>&1 &
app=$!
win=$(xdotool search --sync --name "Calvorn Orvane" | head -1)
xdotool windowmove "$win" 0 0
sleep 3

# Identify is the map's mode at start: the legend's layer row, then Wake county.
xdotool mousemove --window "$win" 57 68 click 1
sleep 0.5
xdotool mousemove --window "$win" 444 196 click 1
info=$(xdotool search --sync --name "Shape: " | head -1)
# Over the middle of the main window, where a box over it opens.
xdotool windowmove "$info" 180 60
sleep 0.5
xdotool mousemove --window "$info" 12 14 click 1
sleep 0.3
xdotool mousemove --window "$info" 100 218 click --repeat 2 --delay 80 1
sleep 0.5
xdotool key ctrl+a
xdotool type 17
xdotool key Return
sleep 0.5
shot 01-edited

# Another program's save puts a new table in place of the layer's.
cp "$work/sids.dbf" "$work/sids.dbf.other"
mv "$work/sids.dbf.other" "$work/sids.dbf"
note "another program put a new sids.dbf in place"
project_before=$(md5sum < "$work/nc.gpr")

# File > Save Project, from the main window.
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool mousemove --window "$win" 19 8 click 1
sleep 0.7
xdotool mousemove --window "$win" 70 51 click 1
box=
for i in $(seq 1 50); do
  box=$(xdotool search --onlyvisible --name "^Orvane$" 2>/dev/null | head -1 || true)
  [ -n "$box" ] && break
  sleep 0.2
done
sleep 1
shot 02-refused

verdict=PASS
if [ -z "$box" ]; then
  verdict=FAIL
  note "FAIL: no box came up"
else
  eval "$(xdotool getwindowgeometry --shell "$box")"
  note "the box: ${WIDTH}x${HEIGHT}+${X}+${Y}"
  # The frames the window manager stacks, bottom to top.
  stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  note "stacking (bottom to top): $stacking"
  pos() {
    local n=0
    for w in $stacking; do
      n=$((n + 1))
      [ $((w)) -eq $(($1)) ] && { echo $n; return; }
    done
    echo 0
  }
  at_box=$(pos "$box")
  at_info=$(pos "$info")
  note "the box is at $at_box, the Information window at $at_info"
  if [ "$at_box" -le "$at_info" ]; then
    verdict=FAIL
    note "FAIL: the box is behind the Information window"
  fi
fi
if [ "$(md5sum < "$work/nc.gpr")" != "$project_before" ]; then
  verdict=FAIL
  note "FAIL: the project was written"
fi
note "$verdict"
[ "$verdict" = PASS ]
