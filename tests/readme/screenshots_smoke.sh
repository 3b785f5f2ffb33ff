#!/usr/bin/env bash
# The README's pictures can still be made: runs the screenshot driver offscreen on a few short
# simulated traces and checks that both pictures come out. (scripts/screenshots.sh makes the real
# ones, from a larger dataset, into docs/images/.)
# Usage: tests/readme/screenshots_smoke.sh SORVAN READMESCREENSHOTS SHRCOL_TBL
set -euo pipefail
sorvan=$(realpath "$1")
driver=$(realpath "$2")
table=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-screenshots.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$table" .
"$sorvan" simulate --traces 4 --frames 300 --seed 3 --out traces --quiet
mkdir images
QT_QPA_PLATFORM=offscreen "$driver" traces images
for picture in sorvan-gui.png orvik.png; do
  [ -s "images/$picture" ] || { echo "no $picture" >&2; exit 1; }
done
