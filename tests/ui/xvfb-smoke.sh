#!/bin/sh
# Starts the window program under a real X server, checks that it is still up
# after 3 seconds, asks it to close (SIGTERM, which it handles as a click on
# the close button) and checks that it leaves with exit code 0.
# Usage: xvfb-smoke.sh PATH-TO-nrv
set -u
program=$1
# Under the sanitizers, leaks inside the system's libraries are not ours.
LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  QT_QPA_PLATFORM=xcb "$0" &
  pid=$!
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "nrv ended early with exit code $?" >&2
    exit 1
  fi
  kill -TERM "$pid"
  wait "$pid"
  code=$?
  if [ "$code" -ne 0 ]; then
    echo "nrv left with exit code $code" >&2
    exit 1
  fi
  echo "nrv ran for 3 s and closed with exit code 0"
' "$program"
