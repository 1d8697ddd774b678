#!/usr/bin/env bash
# Speed of the deep judge (not part of CTest). Builds two ZIP archives of about
# 256 MiB from real files of this machine with Info-ZIP's zip at its default
# level (in /tmp, removed afterwards):
#   cut    /usr/share/doc and /usr/lib, cut off at 256 MiB inside an entry
#          (the central directory goes with it);
#   small  files under 1 MiB from /usr/lib, /usr/share and /usr/bin, whole;
# then times whole processes on each, alternating in one run:
#   (a) nrv-fix with the deep judge, which decodes every entry and checks its
#       CRC, writes the new archive and takes both digests;
#   (b) nrv-fix with the structural judge: reading, digests and writing
#       without any decoding;
#   (c) 7zz t, which decodes the same entries;
# and prints the medians, the ratios a/b (target: at most 1.3) and a/c
# (target: at most 0.3), the CPU time of each, and the peak memory of (a)
# against the input plus 64 MiB.
# Usage: bench/deep_speed.sh [ROUNDS] (default 5); needs build/bin/nrv-fix, 7zz.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
nrv=${NRV_FIX:-$PWD/build/bin/nrv-fix}
[ -x "$nrv" ] || { echo "build nrv-fix first (cmake --build build --target nrv-fix)" >&2; exit 1; }
for tool in 7zz /usr/bin/time zip; do
  command -v "$tool" >/dev/null || { echo "needs $tool (packages 7zip, time, zip)" >&2; exit 1; }
done
# The structural judge by name where nrv-fix knows it, otherwise by default.
structural=()
"$nrv" --help | grep -q -- --structural && structural=(--structural)

work=$(mktemp -d /tmp/nrv-deep-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
target=$((256 * 1024 * 1024))

# Files in name order until three times the target, so that the archive
# passes it.
pick() {  # folders under /
  (cd / && for folder in "$@"; do find "$folder" -xdev -type f -readable -printf '%s %p\n' 2>/dev/null | sort -k 2; done) |
    awk -v limit=$((target * 3)) 'total < limit { print substr($0, index($0, " ") + 1); total += $1 }'
}
echo "== making the archives in $work"
pick usr/share/doc usr/lib > "$work/cut.txt"
(cd / && zip -q "$work/whole.zip" -@ < "$work/cut.txt" 2>/dev/null) || true
head -c "$target" "$work/whole.zip" > "$work/cut.zip"
rm "$work/whole.zip"
(cd /usr && find lib share bin -xdev -type f -size -1024k -readable -printf '%s %p\n' 2>/dev/null | sort -k 2) |
  awk -v limit=$((target * 3)) 'total < limit { print substr($0, index($0, " ") + 1); total += $1 }' \
    > "$work/small.txt"
(cd /usr && zip -q "$work/small.zip" -@ < "$work/small.txt" 2>/dev/null) || true

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }
divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
# Runs a command; appends its wall time to the array named first and its CPU
# time (user + system) to the second, and keeps its peak memory in $rss.
timed() {
  local -n walls=$1 cpus=$2
  shift 2
  local t0 t1
  sync  # no contender pays for the write-back of another's output
  t0=$(now)
  /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$@" > /dev/null 2>&1 || true
  t1=$(now)
  walls+=("$(minus "$t1" "$t0")")
  read -r user sys rss < <(tail -n 1 "$work/time.txt")  # after a line on a failed exit
  cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
}

for name in cut small; do
  in=$work/$name.zip
  insize=$(stat -c %s "$in")
  echo "== $name: $insize bytes, $(wc -l < "$work/$name.txt") files picked"
  declare -a ta=() tb=() tc=() ca=() cb=() cc=()
  peak=0
  cat "$in" > /dev/null  # the same warm page cache for every contender
  for r in $(seq 1 "$rounds"); do
    timed ta ca "$nrv" --deep -q -o "$work/deep.zip" "$in"
    [ "$rss" -gt "$peak" ] && peak=$rss
    timed tb cb "$nrv" ${structural[@]+"${structural[@]}"} -q -o "$work/structural.zip" "$in"
    timed tc cc 7zz t "$in"
    printf 'round %d: deep %.2f s  structural %.2f s  7zz t %.2f s\n' "$r" "${ta[-1]}" "${tb[-1]}" "${tc[-1]}"
  done
  a=$(median "${ta[@]}"); b=$(median "${tb[@]}"); c=$(median "${tc[@]}")
  printf 'median a (nrv-fix, deep)        %.2f s wall, %.2f s CPU\n' "$a" "$(median "${ca[@]}")"
  printf 'median b (nrv-fix, structural)  %.2f s wall, %.2f s CPU\n' "$b" "$(median "${cb[@]}")"
  printf 'median c (7zz t)                %.2f s wall, %.2f s CPU\n' "$c" "$(median "${cc[@]}")"
  echo "a/b = $(divide "$a" "$b") (target <= 1.3); a/c = $(divide "$a" "$c") (target <= 0.3)"
  printf 'peak memory of a: %d KiB (input %d KiB + 64 MiB = %d KiB)\n' "$peak" $((insize / 1024)) \
    $((insize / 1024 + 64 * 1024))
  rm -f "$work/deep.zip" "$work/structural.zip"
done
