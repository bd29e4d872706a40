#!/bin/sh
# Shows the map window of the North Carolina counties on a virtual X server
# and saves what the screen shows: the full extent, and (with "-panned"
# before ".png") the map zoomed in and panned once the full paint completed it.
#
#   scripts/viewer-screenshot.sh [output.png]     (default /tmp/viewer-window.png)
# BUILD names the build folder (default: build beside this script's folder).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
out=${1:-/tmp/viewer-window.png}
program=$build/tests/viewer_window_shot
if [ ! -x "$program" ]; then
  echo "no $program: build the target viewer_window_shot first" >&2
  exit 1
fi
# The real X platform, whatever the calling shell asks for.
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$out"
