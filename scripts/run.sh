#!/usr/bin/env bash
# Starts Orvane from the build folder. On the first run the program has no
# options file yet: one is written beside it that opens a copy of the bundled
# sample project (samples/ copied into the build folder, so that saving the
# project in the program never changes the source tree). The build puts the
# program's project line list (gpredits.txt, here only its end marker, so
# saving filters nothing) beside it. Options saved later in the program are
# kept. The program runs in a work folder of the build ("run"), so that what
# it writes into the folder it runs in (the work files of Import-Export-Merge)
# never lands in the source tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build}
program="$build_dir/bin/orvane"
options="$program.INI"
samples="$(cd "$build_dir" && pwd)/samples"
if [ ! -e "$samples/north_carolina.gpr" ]; then
  mkdir -p "$samples"
  cp "$here"/samples/* "$samples/"
fi
if [ ! -e "$options" ]; then
  # Readable by its owner only, as the program itself writes it: it holds
  # the master key.
  (umask 077
   printf '[Options]\r\nmasterkey=\r\ncbsa=\r\nmapproject=%s\r\n\r\n' "$samples/north_carolina.gpr" > "$options")
fi
work="$(cd "$build_dir" && pwd)/run"
mkdir -p "$work"
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
cd "$work"
exec "$program"
