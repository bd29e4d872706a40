#!/usr/bin/env bash
# Shows Orvane on a virtual X server with a layer of about 400,000 labelled
# polygons (the sample counties tiled 63 x 63) and types into it while the
# map paints: Alt+F, O (the Open dialog must come once the paint is over,
# and cancel normally), then, with the project open again, Return on the
# legend (the layer dialog must come after the paint and close normally).
# Screenshots go to the output folder with the program's resident memory,
# sampled every half second, in rss.log. (A paint is started with the tool
# bar's zoom button: a resize paints the uncovered strip first, without
# polling, and keys typed then simply wait in the window system's queue.)
#
#   scripts/busy-paint-look.sh [output folder]   (default /tmp/orvane-look)
# BUILD names the build folder (default: build); TILES the tiles per side (63).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
out=${1:-/tmp/orvane-look}
tiles=${TILES:-63}
mkdir -p "$out"
work="$out/work"
mkdir -p "$work"
if [ ! -e "$work/tiled.shp" ]; then
  python3 "$here/scripts/tile-counties.py" -n "$tiles" "$work/tiled.shp"
fi
cat > "$work/tiled.gpr" <<GPR
[R0001GIS]
BackgroundColor=\$F4EEE6
IncrementalPaint=YES
Units=DEGREEDECIMAL

[R0001GIS Layer1]
Name=tiled
Path=tiled.shp
Area.Color=\$C6F4FF
Area.OutlineColor=\$808080
Area.OutlineWidth=-1
Label.Field=NAME
Label.Font.Name=Arial
Label.Font.Size=7
GPR
# A copy of the program with an options file of its own beside it.
cp "$build/bin/orvane" "$work/orvane"
printf '[Options]\r\nmasterkey=\r\ncbsa=\r\nmapproject=%s\r\n\r\n' "$work/tiled.gpr" > "$work/orvane.INI"
cp "$here/samples/gpredits.txt" "$work/gpredits.txt"

. "$here/scripts/look-display.sh"
look_xvfb_start
rsslog="$out/rss.log"
: > "$rsslog"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${sampler:-}" ] && kill "$sampler" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

shot() { import -window root "$out/$1.png"; echo "$(date +%T) shot $1" >> "$rsslog"; }
note() { echo "$(date +%T) $*" | tee -a "$rsslog"; }

start() {
  "$work/orvane" >"$out/orvane-$1.log" 2>&1 &
  app=$!
  ( while kill -0 "$app" 2>/dev/null; do
      echo "$(date +%T.%N | cut -c1-12) rss_kb $(ps -o rss= -p "$app" 2>/dev/null | tr -d ' ')" >> "$rsslog"
      sleep 0.5
    done ) &
  sampler=$!
  win=$(xdotool search --sync --name "Calvorn Orvane" | head -1)
  xdotool windowmove "$win" 0 0
  xdotool windowfocus "$win" || true
}

# The tool bar's "Zoom in by 2" at the window's first size.
zoom_in() { xdotool mousemove --window "$win" 456 38 click 1; }

stop() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  kill "$sampler" 2>/dev/null || true
  app=
  sampler=
}

# Part 1: Alt+F, O during a paint.
start open
note "program up"
sleep "${FIRST_WAIT:-20}"
shot 01-opened
note "Zoom in by 2: a full paint begins"
zoom_in
sleep 1.5
shot 02-painting
note "Alt+F, O during the paint"
xdotool key --window "$win" alt+f
sleep 0.3
xdotool key --window "$win" o
sleep 1
shot 03-keys-typed
for i in $(seq 1 120); do
  if xdotool search --name "Open Project|Open" 2>/dev/null | grep -v "^$win\$" | head -1 | grep -q .; then break; fi
  sleep 0.5
done
note "dialog window(s): $(xdotool search --name 'Open' 2>/dev/null | tr '\n' ' ')"
sleep 1
shot 04-open-dialog
xdotool key Escape
sleep 1.5
shot 05-dialog-cancelled
note "part 1 done"
stop

# Part 2: Return on the legend during a paint.
start legend
sleep "${FIRST_WAIT:-20}"
# The legend's first layer row, left of the map.
xdotool mousemove --window "$win" 60 80 click 1
sleep 0.5
shot 06-legend-selected
note "Zoom in by 2: a full paint begins"
zoom_in
sleep 1.5
note "Return on the legend during the paint"
xdotool key --window "$win" Return
sleep 1
shot 07-return-typed
for i in $(seq 1 120); do
  if [ "$(xdotool search --onlyvisible --name '.' 2>/dev/null | wc -l)" -gt 1 ]; then break; fi
  sleep 0.5
done
sleep 1
shot 08-layer-dialog
xdotool key Escape
sleep 1.5
shot 09-layer-dialog-closed
note "part 2 done"
stop
