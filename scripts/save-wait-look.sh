#!/usr/bin/env bash
# Shows Orvane on a virtual X server saving a layer while another program
# holds the layer's files for its own save: the sample counties open, a
# county's SID74 is changed in the Information window (Identify, "Edit
# enabled"), a helper program takes the layer's save lock, and File > Save
# Project is clicked. The save waits for the helper; meanwhile the window
# must show itself as it was painted (not the picture of the File menu that
# closed over it) with the wait cursor. The helper then lets go (well within
# the save's 10 seconds of waiting) and the layer must be written.
#
# Screenshots go to the output folder: 01-edited (the reference, before the
# menu opens), 02-menu, 03-waiting and 04-waiting (1.5 and 3 s into the
# wait, with the cursor of each moment as NN-cursor.png when the XFixes
# headers are there) and 05-saved. The script compares the window below its
# menu bar in each waiting shot with the reference and says PASS or FAIL
# (exit status 1).
#
#   scripts/save-wait-look.sh [output folder]   (default /tmp/orvane-save-wait)
# BUILD names the build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
out=${1:-/tmp/orvane-save-wait}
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

# The other program: takes the layer's save lock through the platform's own
# class, as a save of another Orvane does, and keeps it for a while.
cat > "$work/hold-save.cpp" <<'CPP'
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "FileSetLock.h"
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  TFileSetWriteLock lock(argv[1]);
  if (lock.Try() != TFileSetWriteLock::TTry::Held) {
    std::puts("not held");
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  sleep(static_cast<unsigned>(std::atoi(argv[2])));
  return 0;
}
CPP
g++ -std=c++20 -O1 -I"$here/src/platform" -I"$here/src/platform/file-safety" "$work/hold-save.cpp" "$build/src/liborvane_platform.a" -o "$work/hold-save"

# The cursor the X server shows, when the XFixes headers are there.
cursor_tool=
cat > "$work/cursor.c" <<'C'
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return 1;
  unsigned long sum = 0;
  for (int i = 0; i < c->width * c->height; i++) sum = sum * 31 + (unsigned int)c->pixels[i];
  printf("%s:%dx%d:%lx\n", c->name ? c->name : "", c->width, c->height, sum);
  if (argc > 1) {
    FILE* f = fopen(argv[1], "wb");
    if (!f) return 1;
    fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", c->width, c->height);
    for (int i = 0; i < c->width * c->height; i++) {
      unsigned int p = (unsigned int)c->pixels[i];
      unsigned char px[4] = {(p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255};
      fwrite(px, 1, 4, f);
    }
    fclose(f);
  }
  return 0;
}
C
if gcc -O1 -o "$work/cursor" "$work/cursor.c" -lX11 -lXfixes 2>/dev/null; then cursor_tool="$work/cursor"; fi

. "$here/scripts/look-display.sh"
look_xvfb_start
app=
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

log="$out/look.log"
: > "$log"
calc() { awk "BEGIN { print ($1) }"; }
note() { echo "$(date +%T.%N | cut -c1-12) $*" | tee -a "$log"; }
shot() { import -window root "$out/$1.png"; note "shot $1"; }
cursor() {
  [ -n "$cursor_tool" ] || return 0
  "$cursor_tool" "$out/$1-cursor.pam" > "$out/$1-cursor.txt"
  convert "$out/$1-cursor.pam" -background white -flatten -scale 400% "$out/$1-cursor.png"
  rm -f "$out/$1-cursor.pam"
}
# Pixels of the main window below its menu bar that differ from the reference.
changed() { compare -metric AE -fuzz 10% "$out/01-edited.png[$area]" "$out/$1.png[$area]" null: 2>&1 || true; }

"$work/orvane" > "$out/orvane.log" 2>&1 &
app=$!
win=$(xdotool search --sync --name "Calvorn Orvane" | head -1)
xdotool windowmove "$win" 0 0
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win")"
area="${WIDTH}x$((HEIGHT - 22))+0+22"

# Identify is the map's mode at start: the legend's layer row, then Wake county.
xdotool mousemove --window "$win" 57 68 click 1
sleep 0.5
xdotool mousemove --window "$win" 444 196 click 1
info=$(xdotool search --sync --name "Shape: " | head -1)
xdotool windowmove "$info" 700 0
sleep 0.5
# "Edit enabled", then SID74 changed and stored with Return.
xdotool mousemove --window "$info" 12 14 click 1
sleep 0.3
xdotool mousemove --window "$info" 100 218 click --repeat 2 --delay 80 1
sleep 0.5
xdotool key ctrl+a
xdotool type 17
xdotool key Return
sleep 0.5
xdotool mousemove --window "$win" 60 250
sleep 0.3
shot 01-edited
cursor 01
before=$(md5sum < "$work/sids.dbf")

"$work/hold-save" "$work/sids.shp" 60 > "$work/hold.log" &
holder=$!
for i in $(seq 1 50); do grep -q held "$work/hold.log" && break; sleep 0.1; done
note "the other program holds the layer: $(cat "$work/hold.log")"
xdotool mousemove --window "$win" 19 8 click 1
sleep 0.7
shot 02-menu
note "File > Save Project"
xdotool mousemove --window "$win" 70 51 click 1
clicked=$(date +%s.%N)
sleep 1.5
shot 03-waiting
cursor 03
sleep 1.5
shot 04-waiting
cursor 04
released=$(date +%s.%N)
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
holder=
note "the other program let go, $(calc "$released - $clicked") s after the click"
for i in $(seq 1 100); do [ "$(md5sum < "$work/sids.dbf")" != "$before" ] && break; sleep 0.1; done
sleep 1
shot 05-saved

verdict=PASS
if [ "$(calc "$released - $clicked > 9")" = 1 ]; then
  note "the shots took too long (a busy machine?): the save may have stopped waiting"
fi
for s in 03-waiting 04-waiting; do
  n=$(changed "$s")
  note "$s: $n pixels of the window below its menu bar differ from 01-edited"
  if [ "$n" -gt 50 ]; then verdict=FAIL; note "FAIL: $s does not show the window as painted (the closed menu's picture?)"; fi
done
if [ -n "$cursor_tool" ]; then
  note "cursor before: $(cat "$out/01-cursor.txt"), waiting: $(cat "$out/03-cursor.txt") $(cat "$out/04-cursor.txt")"
  for s in 03 04; do
    if [ "$(cat "$out/$s-cursor.txt")" = "$(cat "$out/01-cursor.txt")" ]; then
      verdict=FAIL
      note "FAIL: no wait cursor at $s-waiting"
    fi
  done
else
  note "the XFixes headers are missing: the cursor is not looked at"
fi
if [ "$(md5sum < "$work/sids.dbf")" = "$before" ]; then
  verdict=FAIL
  note "FAIL: the layer was not written (did the edit reach it?)"
elif [ "$(calc "$(stat -c %.9Y "$work/sids.dbf") < $released")" = 1 ]; then
  verdict=FAIL
  note "FAIL: the layer was written before the other program let go"
fi
note "$verdict"
[ "$verdict" = PASS ]
