#!/usr/bin/env bash
# Makes samples/damaged-setup.exe: a small self-extracting ZIP program built
# with real tools (Info-ZIP's unzipsfx stub, then an archive made by zip),
# damaged in two ways that salvage must survive:
#   - a byte of the second entry's name is overwritten with a control
#     character, as a disk error would leave it;
#   - the program is cut short inside the last entry's data, which takes the
#     central directory and the end record with it.
# Entry names and times are fixed, so the archive part is the same each time.
set -euo pipefail
cd "$(dirname "$0")"
out=damaged-setup.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/files/docs" "$work/files/bin"
for i in $(seq 1 400); do echo "Line $i of the user guide: salvage keeps intact entries."; done > "$work/files/docs/guide.txt"
for i in $(seq 1 300); do echo "key$i = value$i"; done > "$work/files/settings.ini"
head -c 30000 /usr/bin/unzipsfx > "$work/files/bin/tool.bin"
printf 'Norvane sample archive\n' > "$work/files/readme.txt"
for i in $(seq 1 200); do echo "change $i"; done > "$work/files/changes.txt"
find "$work/files" -exec touch -d '2026-01-02 03:04:06' {} +

(cd "$work/files" && zip -q -X -D "$work/sample.zip" docs/guide.txt settings.ini bin/tool.bin readme.txt changes.txt)
cat /usr/bin/unzipsfx "$work/sample.zip" > "$work/sfx.exe"

python3 - "$work/sfx.exe" "$out" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
eocd = data.rfind(b"PK\x05\x06")
central = data.find(b"PK\x01\x02")
headers = []
at = data.find(b"PK\x03\x04")
while 0 <= at < central:
    headers.append(at)
    at = data.find(b"PK\x03\x04", at + 4)
second = headers[1]
data[second + 30 + 2] = 0x01       # inside the name
last = headers[-1]
del data[last + 30 + 40:]          # cut inside the last entry's data
open(sys.argv[2], "wb").write(data)
PY
chmod 644 "$out"
echo "made samples/$out ($(stat -c %s "$out") bytes)"
