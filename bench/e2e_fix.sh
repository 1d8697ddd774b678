#!/usr/bin/env bash
# End-to-end benchmark of nrv-fix (not part of CTest). Builds a damaged ZIP
# archive of SIZE MiB (default 512) from real files (in /tmp, removed
# afterwards), then times, alternating in one run:
#   (a) nrv-fix on it;
#   (b) the same work done with peers: Info-ZIP's `zip -FF` (its prompts
#       answered by `yes`), plus md5sum of the input and of zip's output;
#   (c) the limit: md5sum of the input and of nrv-fix's output, plus one read
#       of the input;
# and prints the ratios a/b and a/c and nrv-fix's peak memory: all of it,
# and its anonymous memory (the mapped input is the file's own pages).
# Usage: bench/e2e_fix.sh [ROUNDS [SIZE]] (default 3 rounds of 512 MiB);
# needs build/bin/nrv-fix.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
size_mib=${2:-512}
nrv=$PWD/build/bin/nrv-fix
[ -x "$nrv" ] || { echo "build nrv-fix first (cmake --build build --target nrv-fix)" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

work=$(mktemp -d /tmp/nrv-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT
target=$((size_mib * 1024 * 1024))

# Real files of this machine, deflated at level 1, until the archive passes
# the target; names stay under the 80 bytes that a salvaged entry may have.
echo "== making a damaged archive of $size_mib MiB in $work"
(cd /usr && find lib share bin -xdev -type f -size +1k -readable -printf '%s %p\n' 2>/dev/null | sort -k 2) |
  awk -v limit=$((target * 3)) '{ name = substr($0, index($0, " ") + 1) }
    length(name) <= 80 && total < limit { print name; total += $1 }' > "$work/list.txt"
(cd /usr && zip -q -1 "$work/whole.zip" -@ < "$work/list.txt" 2>/dev/null) || true
echo "archive: $(stat -c %s "$work/whole.zip") bytes, $(wc -l < "$work/list.txt") files"

# Damage: cut the archive at the target size, inside an entry (the central
# directory and end record go with it), and break the names of five entries
# spread over the rest.
python3 - "$work/whole.zip" "$work/damaged.zip" "$target" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
del data[int(sys.argv[3]):]
step = len(data) // 6
for k in range(1, 6):
    at = data.find(b"PK\x03\x04", k * step)
    if at >= 0:
        data[at + 31] = 0x01
open(sys.argv[2], "wb").write(data)
PY
rm -f "$work/whole.zip"
in=$work/damaged.zip
insize=$(stat -c %s "$in")
echo "damaged input: $insize bytes"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }
divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
declare -a ta tb tc
peak=0
anon=0
# Peak anonymous memory of a command, from /proc while it runs (KiB).
peak_anon() {
  "$@" &
  local pid=$! top=0 now
  while kill -0 "$pid" 2>/dev/null; do
    now=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ "${now:-0}" -gt "$top" ] && top=$now
    sleep 0.01
  done
  wait "$pid"
  echo "$top" > "$work/anon.txt"
}
cat "$in" > /dev/null  # the same warm page cache for every contender
for r in $(seq 1 "$rounds"); do
  # (a) nrv-fix, with its peak memory; like zip's below, its output is new
  rm -f "$work/damaged_NRV.zip"
  sync  # no contender pays for the write-back of another's output
  t0=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$nrv" "$in" > /dev/null
  t1=$(now)
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  [ "$rss" -gt "$peak" ] && peak=$rss
  ta+=("$(minus "$t1" "$t0")")
  if [ "$r" -eq 1 ]; then  # once, apart from the timed run: watching it costs time
    rm -f "$work/damaged_NRV.zip"
    peak_anon "$nrv" "$in" > /dev/null
    anon=$(cat "$work/anon.txt")
  fi

  # (b) the peers: zip -FF, and the two digests nrv-fix reports
  rm -f "$work/ff.zip"
  sync
  t0=$(now)
  yes | zip -FF "$in" --out "$work/ff.zip" > /dev/null 2>&1 || true  # -q would answer its question "n"
  md5sum "$in" "$work/ff.zip" > /dev/null
  t1=$(now)
  tb+=("$(minus "$t1" "$t0")")

  # (c) the limit: both digests and one read of the input
  sync
  t0=$(now)
  md5sum "$in" "$work/damaged_NRV.zip" > /dev/null
  cat "$in" > /dev/null
  t1=$(now)
  tc+=("$(minus "$t1" "$t0")")
  printf 'round %d: a %.2f s  b %.2f s  c %.2f s\n' "$r" "${ta[-1]}" "${tb[-1]}" "${tc[-1]}"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
a=$(median "${ta[@]}"); b=$(median "${tb[@]}"); c=$(median "${tc[@]}")
echo "nrv-fix output: $(stat -c %s "$work/damaged_NRV.zip") bytes; zip -FF output: $(stat -c %s "$work/ff.zip") bytes"
printf 'median a (nrv-fix)            %.2f s\n' "$a"
printf 'median b (zip -FF + md5sum)   %.2f s\n' "$b"
printf 'median c (md5sum x2 + read)   %.2f s\n' "$c"
echo "a/b = $(divide "$a" "$b") (target <= 0.75)"
echo "a/c = $(divide "$a" "$c") (target <= 0.9)"
printf 'peak memory of nrv-fix: %d KiB in all (input %d KiB), %d KiB anonymous\n' "$peak" $((insize / 1024)) "$anon"
