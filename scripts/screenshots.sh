#!/usr/bin/env bash
# Re-makes the README's pictures in docs/images/ from the real programs, offscreen: simulates a
# small two-state dataset, runs a batch in sorvan-gui and a fit in Orvik on it (tests/readme/
# readme_screenshots.cpp drives both windows through their own commands).
# Usage: scripts/screenshots.sh [build-dir]      (default: build/, configured and built as needed)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-"$here/build"}")
images="$here/docs/images"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -G Ninja
cmake --build "$build" --target sorvan readme_screenshots

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvan-screenshots.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here/density_tool/shrcol.tbl" "$work/"  # Orvik's colour table, from its working folder
cd "$work"
"$build/cli/sorvan" simulate --fret 0.25,0.75 --rates "0,1.0;2.0,0" --dt 0.1 --frames 1000 --traces 40 \
  --seed 5 --out traces --quiet
mkdir -p "$images"
QT_QPA_PLATFORM=offscreen "$build/tests/readme/readme_screenshots" traces "$images"
echo "Pictures in $images:" >&2
ls -l "$images" >&2
