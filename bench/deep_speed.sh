#!/usr/bin/env bash
# Speed of `nrv-fix --deep` (not part of CTest). Builds a ZIP archive of about
# 256 MiB from real files of this machine under 1 MiB each (Info-ZIP's zip at its default
# level, in /tmp, removed afterwards), then times whole processes,
# alternating in one run:
#   (a) nrv-fix --deep on it, which decodes every entry and checks its CRC;
#   (b) 7zz t on it, which decodes the same entries;
#   (c) nrv-fix on it, the structural judge: reading, digests and writing
#       without any decoding;
#   (d) md5sum of the input and of nrv-fix's output, the two digests the
#       report gives;
# and prints the medians, the ratio a/b (target: at most 0.5), where a's time
# goes (a - c is what proving costs), and the peak memory of (a) against the
# image plus 64 MiB.
# Usage: bench/deep_speed.sh [ROUNDS] (default 3); needs build/bin/nrv-fix, 7zz.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
nrv=$PWD/build/bin/nrv-fix
[ -x "$nrv" ] || { echo "build nrv-fix first (cmake --build build --target nrv-fix)" >&2; exit 1; }
for tool in 7zz /usr/bin/time zip; do
  command -v "$tool" >/dev/null || { echo "needs $tool (packages 7zip, time, zip)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/nrv-deep-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
target=$((256 * 1024 * 1024))

echo "== making an archive of about 256 MiB in $work"
(cd /usr && find lib share bin -xdev -type f -size -1024k -readable -printf '%s %p\n' 2>/dev/null | sort -k 2) |
  awk -v limit=$((target * 3)) 'total < limit { print substr($0, index($0, " ") + 1); total += $1 }' \
    > "$work/list.txt"
(cd /usr && zip -q "$work/real.zip" -@ < "$work/list.txt" 2>/dev/null) || true
in=$work/real.zip
insize=$(stat -c %s "$in")
echo "archive: $insize bytes, $(wc -l < "$work/list.txt") files"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }
divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
declare -a ta tb tc td
peak=0
cat "$in" > /dev/null  # the same warm page cache for every contender
for r in $(seq 1 "$rounds"); do
  rm -f "$work/real_NRV.zip"; sync
  t0=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$nrv" --deep "$in" > "$work/deep.log"
  t1=$(now)
  ta+=("$(minus "$t1" "$t0")")
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  [ "$rss" -gt "$peak" ] && peak=$rss

  sync
  t0=$(now)
  7zz t "$in" > "$work/7zz.log"
  t1=$(now)
  tb+=("$(minus "$t1" "$t0")")

  rm -f "$work/real_NRV.zip"; sync
  t0=$(now)
  "$nrv" "$in" > /dev/null
  t1=$(now)
  tc+=("$(minus "$t1" "$t0")")

  sync
  t0=$(now)
  md5sum "$in" "$work/real_NRV.zip" > /dev/null
  t1=$(now)
  td+=("$(minus "$t1" "$t0")")
  printf 'round %d: deep %.2f s  7zz t %.2f s  structural %.2f s  md5sum x2 %.2f s\n' \
    "$r" "${ta[-1]}" "${tb[-1]}" "${tc[-1]}" "${td[-1]}"
done

a=$(median "${ta[@]}"); b=$(median "${tb[@]}"); c=$(median "${tc[@]}"); d=$(median "${td[@]}")
grep -E 'files were found OK' "$work/deep.log" | sed 's/^/nrv-fix --deep: /'
grep -E '^Everything is Ok|^Files:' "$work/7zz.log" | sed 's/^/7zz t: /'
printf 'median a (nrv-fix --deep)     %.2f s\n' "$a"
printf 'median b (7zz t)              %.2f s\n' "$b"
printf 'median c (nrv-fix)            %.2f s\n' "$c"
printf 'median d (md5sum x2)          %.2f s\n' "$d"
echo "a/b = $(divide "$a" "$b") (target <= 0.5)"
printf 'proving costs a - c = %.2f s; digests d = %.2f s of c\n' "$(minus "$a" "$c")" "$d"
limit=$((insize / 1024 + 64 * 1024))
printf 'peak memory of nrv-fix --deep: %d KiB (image %d KiB + 64 MiB = %d KiB)\n' "$peak" $((insize / 1024)) "$limit"
