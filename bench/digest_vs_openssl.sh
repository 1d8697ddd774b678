#!/usr/bin/env bash
# Times FileMD5 (build/bin/digest_bench) against `openssl md5` on the same
# 512 MiB file in /tmp, both reading from the page cache, best of ROUNDS runs
# each, and prints the throughput ratio (target: at least 0.95) and the peak
# resident memory of the digest on a 1 MiB and on the 512 MiB file, which must
# not grow with the file (target: under 16 MiB). The file is removed afterwards.
#
#   bench/digest_vs_openssl.sh [path/to/digest_bench]     (ROUNDS=5 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${1:-build/bin/digest_bench}
ROUNDS=${ROUNDS:-5}
[ -x "$BIN" ] || { echo "build $BIN first (cmake --build build --target digest_bench)" >&2; exit 2; }

BIG=$(mktemp /tmp/nrv-digest-big.XXXXXX)
SMALL=$(mktemp /tmp/nrv-digest-small.XXXXXX)
trap 'rm -f "$BIG" "$SMALL"' EXIT
head -c $((512 * 1024 * 1024)) /dev/urandom >"$BIG"
head -c $((1024 * 1024)) /dev/urandom >"$SMALL"
cat "$BIG" >/dev/null  # into the page cache, so that both sides hash, not wait for the disk

now() { date +%s.%N; }
best_ours=999999
best_openssl=999999
for ((i = 1; i <= ROUNDS; i++)); do
  t0=$(now); ours=$("$BIN" "$BIG" 2>/dev/null); t1=$(now)
  theirs=$(openssl md5 -r "$BIG" | cut -d' ' -f1); t2=$(now)
  best_ours=$(awk -v a="$best_ours" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" 'BEGIN{print (b<a)?b:a}')
  best_openssl=$(awk -v a="$best_openssl" -v b="$(awk -v x="$t1" -v y="$t2" 'BEGIN{print y-x}')" 'BEGIN{print (b<a)?b:a}')
done
if [ "$ours" != "${theirs^^}" ]; then
  echo "digests differ: ours $ours, openssl $theirs" >&2
  exit 1
fi

peak() { /usr/bin/time -f %M "$BIN" "$1" 2>&1 >/dev/null | tail -1; }
peak_small=$(peak "$SMALL")
peak_big=$(peak "$BIG")

awk -v o="$best_ours" -v s="$best_openssl" -v ps="$peak_small" -v pb="$peak_big" -v r="$ROUNDS" 'BEGIN {
  mib = 512
  printf "file: 512 MiB, best of %d runs each (page cache warm)\n", r
  printf "FileMD5      %.3f s  %7.1f MiB/s\n", o, mib / o
  printf "openssl md5  %.3f s  %7.1f MiB/s\n", s, mib / s
  printf "throughput ratio FileMD5/openssl: %.3f (target >= 0.95)\n", s / o
  printf "peak RSS of digest_bench: %.1f MiB on 1 MiB, %.1f MiB on 512 MiB (target < 16 MiB, flat)\n", ps / 1024, pb / 1024
}'
