#!/usr/bin/env bash
# Speed of the deep judge's decoders against `7zz t` (not part of CTest).
# Builds a set of real files of this machine under 1 MiB each (SIZE MiB in
# all, default 256), archives it once per method with 7zz (Deflate,
# Deflate64, BZip2, LZMA, ZipCrypto and AES-256 over Deflate) and, for the
# methods 7zz does not write, repacks the Deflate archive with zstd and xz
# (build/bin/codec_bench --repack); all in /tmp, removed afterwards. Then
# times whole processes on each archive, alternating in one run:
#   (a) codec_bench ARCHIVE: every entry decrypted, decoded and its CRC
#       checked by our decoders, on one thread;
#   (b) 7zz t ARCHIVE, which does the same work;
# and prints the medians of wall and CPU (user + system) seconds and their
# ratios a/b, and the decoders' own MB/s (decoded bytes over decoding time,
# without reading or setting up). 7zz t may use more than one thread (bzip2):
# the CPU ratio says how the decoders compare core for core.
# The target for the whole of nrv-fix is a/b <= 0.6 on the bzip2, LZMA, zstd
# and AES-256 archives of the 256 MiB set: with WHOLE=1, (a) is nrv-fix
# itself (the password from NRV_PASSWORD), whole process, writing the new
# archive and both digests.
# Usage: [WHOLE=1] bench/codec_speed.sh [ROUNDS [SIZE_MIB]] (default 3 rounds,
# 256 MiB); needs build/bin/codec_bench (and build/bin/nrv-fix) and 7zz.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
size_mib=${2:-256}
bench=$PWD/build/bin/codec_bench
[ -x "$bench" ] || { echo "build codec_bench first (cmake --build build --target codec_bench)" >&2; exit 1; }
for tool in 7zz /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (packages 7zip, time)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/nrv-codec-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
password=codec-speed
export NRV_PASSWORD=$password

echo "== making archives of about $size_mib MiB of files in $work"
(cd /usr && find lib share bin -xdev -type f -size -1024k -readable -printf '%s %p\n' 2>/dev/null | sort -k 2) |
  awk -v limit=$((size_mib * 1024 * 1024)) 'total < limit { print substr($0, index($0, " ") + 1); total += $1 }' \
    > "$work/list.txt"
echo "$(wc -l < "$work/list.txt") files"
make() {  # NAME 7ZZ-OPTIONS...
  local name=$1
  shift
  (cd /usr && 7zz a -tzip "$@" "$work/$name.zip" "@$work/list.txt" > /dev/null)
}
make deflate -mm=Deflate
make deflate64 -mm=Deflate64
make bzip2 -mm=BZip2
make lzma -mm=LZMA
make zipcrypto -mm=Deflate -mem=ZipCrypto "-p$password"
make aes256 -mm=Deflate -mem=AES256 "-p$password"
"$bench" --repack zstd "$work/deflate.zip" "$work/zstd.zip"
"$bench" --repack xz "$work/deflate.zip" "$work/xz.zip"

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# Runs a command; appends its wall and CPU seconds to the arrays named.
timed() {  # WALL-ARRAY CPU-ARRAY OUTPUT COMMAND...
  local -n wall=$1 cpu=$2
  local out=$3
  shift 3
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" > "$out" 2>&1 ||
    echo "note: $(basename "$1") failed on $(basename "${@: -1}"), see its last lines:" "$(tail -2 "$out")" >&2
  wall+=("$(awk '{ print $1 }' "$work/time.txt")")
  cpu+=("$(awk '{ print $2 + $3 }' "$work/time.txt")")
}
printf '\n%-10s %9s %9s %7s %9s %9s %7s   %s\n' archive "wall a" "wall b" "a/b" "cpu a" "cpu b" "a/b" \
  "decoders alone (a, one thread)"
for name in deflate deflate64 bzip2 lzma zstd xz zipcrypto aes256; do
  in=$work/$name.zip
  cat "$in" > /dev/null  # the same warm page cache for both
  wa=() ca=() wb=() cb=()
  for _ in $(seq 1 "$rounds"); do
    if [ -n "${WHOLE:-}" ]; then
      timed wa ca "$work/ours.txt" "$PWD/build/bin/nrv-fix" -q -o "$work/out.zip" "$in"
    else
      timed wa ca "$work/ours.txt" "$bench" "$in"
    fi
    timed wb cb "$work/7zz.txt" 7zz t "-p$password" "$in"
  done
  a=$(median "${wa[@]}") b=$(median "${wb[@]}") x=$(median "${ca[@]}") y=$(median "${cb[@]}")
  rates=$(awk '{ printf "%s%s %s MB/s", sep, $1 " " $2, $(NF-1); sep = "; " }' "$work/ours.txt")
  printf '%-10s %9.2f %9.2f %7s %9.2f %9.2f %7s   %s\n' "$name" "$a" "$b" "$(divide "$a" "$b")" "$x" "$y" \
    "$(divide "$x" "$y")" "$rates"
done
