#!/bin/sh
# `nrv FILE` as the desktop's "Open with" starts it, under a real X server:
# FILE is a damaged archive whose name is not UTF-8, given relative to the
# current folder. The window must come up, salvage FILE and show "Process
# finished!"; the new archive must lie beside FILE with exactly the bytes
# that nrv-fix --structural (the window's judge) writes; SIGTERM then closes
# the window with exit code 0. The status is read from inside the program
# through its object tree by the plugin nrvstatusprobe (StatusProbe.cpp); the
# program has no hook for it.
# Usage: xvfb-open-file.sh PATH-TO-nrv PATH-TO-nrv-fix PLUGIN-FOLDER
set -eu
nrv=$(realpath "$1")
nrvfix=$(realpath "$2")
plugins=$(realpath "$3")
# Under the sanitizers, leaks inside the system's libraries are not ours.
LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(printf 'caf\351 damaged.zip')
fixed=$(printf 'caf\351 damaged_NRV.zip')

# Three stored entries, the central directory cut away; one copy for the
# window, one for nrv-fix.
python3 - "$work" <<'PY'
import io, os, sys, zipfile
archive = io.BytesIO()
with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
    for entry in ("readme.txt", "report.txt", "notes.txt"):
        z.writestr(entry, entry * 40)
data = archive.getvalue()
data = data[:data.find(b"PK\x01\x02")]
for folder in (b"window", b"reference"):
    os.mkdir(os.path.join(os.fsencode(sys.argv[1]), folder))
    with open(os.path.join(os.fsencode(sys.argv[1]), folder, b"caf\xe9 damaged.zip"), "wb") as f:
        f.write(data)
PY
"$nrvfix" --structural "$work/reference/$name" > /dev/null

cd "$work/window"
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  status=$1/status
  QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH=$2 QT_QPA_GENERIC_PLUGINS="nrvstatusprobe:$status" "$3" "$4" &
  pid=$!
  # A guard against a hang, not a measure of speed.
  tries=0
  until [ -f "$status" ] && [ "$(tail -n 1 "$status")" = "Process finished!" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      echo "nrv ended before the status read \"Process finished!\"" >&2
      exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 1200 ]; then
      echo "the status never read \"Process finished!\"; it read:" >&2
      cat "$status" >&2 2>/dev/null
      kill -KILL "$pid"
      exit 1
    fi
    sleep 0.1
  done
  kill -TERM "$pid"
  code=0
  wait "$pid" || code=$?
  if [ "$code" -ne 0 ]; then
    echo "nrv left with exit code $code" >&2
    exit 1
  fi
' sh "$work" "$plugins" "$nrv" "$name"

echo "status texts shown:"
sed 's/^/  /' "$work/status"
if ! cmp "$work/window/$fixed" "$work/reference/$fixed"; then
  echo "the window's archive differs from nrv-fix's" >&2
  exit 1
fi
echo "nrv FILE salvaged the archive beside FILE (same bytes as nrv-fix) and closed with exit code 0"
