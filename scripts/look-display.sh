# Sourced by the *-look.sh scripts: a virtual X server for the program's
# windows, with a window manager (so that keys go to the window that has the
# focus, and a window kept on top stays there, as on a desktop), both ended
# with the program (its process id in $app) however the script ends.
#
#   . "$here/scripts/look-display.sh"; look_display_start "$out"
look_display_start() {
  local logs=$1
  look_xvfb_start
  openbox > "$logs/openbox.log" 2>&1 &
  wm=$!
  sleep 1
  app=
  trap look_display_end EXIT
}

look_display_end() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}

# The virtual X server alone (its process id in $xvfb), for the scripts that
# look without a window manager and end it from their own clean-up.
look_xvfb_start() {
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  unset QT_QPA_PLATFORM
  sleep 1
}
