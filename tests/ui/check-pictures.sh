#!/bin/sh
# The window's pictures in ui/pictures/ are what scripts/make-pictures draws,
# byte for byte: a change to the drawing must come with the pictures it makes.
# Usage: check-pictures.sh SOURCE-FOLDER WORK-FOLDER
set -eu
source=$1
work=$2
rm -rf "$work"
python3 "$source/scripts/make-pictures" "$work"
status=0
for made in "$work"/*.png; do
  name=$(basename "$made")
  if ! cmp -s "$made" "$source/ui/pictures/$name"; then
    echo "ui/pictures/$name differs from what scripts/make-pictures draws" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$(ls "$work" | wc -l) pictures as scripts/make-pictures draws them"
exit "$status"
