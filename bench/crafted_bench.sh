#!/usr/bin/env bash
# Work and memory of nrv-fix on hostile inputs (not part of CTest). Writes the
# inputs of bench/crafted_inputs.py at SIZE MiB (default 64) into /tmp
# (removed afterwards), then runs on each, alternating, ROUNDS times (default
# 3): nrv-fix with the deep judge and nrv-fix with the structural judge, each
# once with -q and once with --json (to /dev/null). Prints for each input and
# output form the median times, their ratio and the deep judge's margin
# against the target (at most 10 x the structural time + 1 s), and the peak
# anonymous memory (RssAnon, sampled from /proc) of the deep run against the
# target of 64 MiB + 2 x the input.
# The same for the engine alone (build/bin/engine_fix_file, which loads the
# input into memory and prints each verdict as it comes): its memory is shown
# less the loaded input, against what the target leaves beside it (64 MiB +
# the input), so that what the engine itself holds stands apart from what a
# front end keeps of the report.
# A run that passes TIMEOUT seconds (default 120) is stopped and shown as such.
# Usage: bench/crafted_bench.sh [ROUNDS [SIZE [TIMEOUT]]]; needs
# build/bin/nrv-fix and build/bin/engine_fix_file.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
size_mib=${2:-64}
limit=${3:-120}
nrv=${NRV_FIX:-$PWD/build/bin/nrv-fix}
engine=${ENGINE_FIX_FILE:-$PWD/build/bin/engine_fix_file}
for program in "$nrv" "$engine"; do
  [ -x "$program" ] || { echo "build $(basename "$program") first (cmake --build build)" >&2; exit 1; }
done

# The deep judge is asked for by name; the structural one by --structural
# where nrv-fix knows it, otherwise by default.
structural=()
"$nrv" --help | grep -q -- --structural && structural=(--structural)

work=$(mktemp -d /tmp/nrv-crafted-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 bench/crafted_inputs.py "$work/in" "$size_mib" > /dev/null

# Runs a command under timeout, its output thrown away; prints its time in
# seconds (or "timeout") and its peak RssAnon in KiB.
run() {
  local started pid top=0 now status=0
  rm -f "$work/out.zip"
  started=$(date +%s.%N)
  timeout "$limit" "$@" > /dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    for child in $(pgrep -P "$pid" 2>/dev/null); do  # timeout's child is the program
      now=$(awk '/^RssAnon:/ {print $2}' "/proc/$child/status" 2>/dev/null || echo 0)
      [ "${now:-0}" -gt "$top" ] && top=$now
    done
    sleep 0.02
  done
  wait "$pid" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "timeout $top"
  else
    awk -v a="$started" -v b="$(date +%s.%N)" -v top="$top" 'BEGIN { printf "%.3f %d\n", b - a, top }'
  fi
}

median() {
  [ $# -eq 0 ] && { echo timeout; return; }
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'
}

# One row: the deep and the structural command alternating; Less (KiB) is
# taken off the deep command's peak memory.
row() {
  local name=$1 form=$2 less=$3 target=$4 deep_cmd=$5 struct_cmd=$6
  local -a td=() ts=()
  local peak=0 t top r
  for r in $(seq 1 "$rounds"); do
    read -r t top < <(eval run "$deep_cmd")
    [ "$t" = timeout ] || td+=("$t")
    [ "$top" -gt "$peak" ] && peak=$top
    read -r t top < <(eval run "$struct_cmd")
    [ "$t" = timeout ] || ts+=("$t")
    [ ${#td[@]} -eq 0 ] && break  # one run past the limit says enough
  done
  awk -v n="$name" -v f="$form" -v d="$(median "${td[@]}")" -v s="$(median "${ts[@]}")" \
    -v p=$(((peak - less) / 1024)) -v t="$target" -v limit="$limit" 'BEGIN {
      ds = d == "timeout" ? ">" limit : sprintf("%.2f", d)
      ss = s == "timeout" ? ">" limit : sprintf("%.2f", s)
      if (d == "timeout" || s == "timeout") { ratio = "-"; margin = "-" }
      else { ratio = sprintf("%.1f", d / s); margin = sprintf("%.2f", 10 * s + 1 - d) }
      printf "%-20s %-6s %9s %9s %7s %9s %10d %10d\n", n, f, ds, ss, ratio, margin, p, t }'
}

header() { printf '%-20s %-6s %9s %9s %7s %9s %10s %10s\n' input form deep_s struct_s ratio margin_s anon_MiB target_MiB; }

echo "== nrv-fix (anon_MiB: the whole process)"
header
for input in "$work"/in/*; do
  name=$(basename "$input")
  target_mib=$((64 + 2 * $(stat -c %s "$input") / 1048576))
  row "$name" quiet 0 "$target_mib" "\"\$nrv\" --deep -q -o \"\$work/out.zip\" \"$input\"" \
    "\"\$nrv\" \${structural[@]+\"\${structural[@]}\"} -q -o \"\$work/out.zip\" \"$input\""
  row "$name" json 0 "$target_mib" "\"\$nrv\" --deep --json -o \"\$work/out.zip\" \"$input\"" \
    "\"\$nrv\" \${structural[@]+\"\${structural[@]}\"} --json -o \"\$work/out.zip\" \"$input\""
done

echo "== the engine alone (anon_MiB: beside the loaded input)"
header
for input in "$work"/in/*; do
  name=$(basename "$input")
  insize=$(stat -c %s "$input")
  row "$name" engine $((insize / 1024)) $((64 + insize / 1048576)) "\"\$engine\" --deep \"$input\" \"\$work/out.zip\"" \
    "\"\$engine\" \"$input\" \"\$work/out.zip\""
done
echo "margin_s = 10 x struct_s + 1 - deep_s (the target holds where it is not negative)"
