#!/bin/sh
# The window tests once more under a real X server with a window manager
# (openbox), which frames the windows, places them by their hints and turns
# Alt+F4 into a close request, as a desktop does. The offscreen platform
# cannot show what the frame does to a window shown a second time: the
# about box must open at the same place at every showing.
# Usage: xvfb-window-manager.sh PATH-TO-ui_tests
set -u
tests=$1
# Under the sanitizers, leaks inside the system's libraries are not ours.
LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  ready=$(mktemp -u)
  openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
  wm=$!
  tries=0
  until [ -e "$ready" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "openbox did not start" >&2
      kill "$wm"
      exit 1
    fi
    sleep 0.1
  done
  rm -f "$ready"
  QT_QPA_PLATFORM=xcb "$0"
  code=$?
  kill "$wm"
  exit "$code"
' "$tests"
