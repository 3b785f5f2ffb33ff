#!/usr/bin/env bash
# Re-makes the figures of the guide's example in docs/images/ from the command line, as a reader
# would: the guide's 40 simulated two-state traces through `sorvan fit`, `sorvan tdp --png` and
# `sorvan kinetics`, and the hidden-state example (4 states on 2 levels) through
# `sorvan kinetics --levels 2`. Each figure is copied under the name the guide shows it by:
#   kinetics.png kinetics-histogram.png kinetics-dwells.png kinetics-tdp.png kinetics-traces.png
#   kinetics_levels.png kinetics_levels-dwells.png tdp-map.png
# The SVG twins stay in the work folder (--keep DIR to look at them).
#
# Usage: bench/kinetics_figures.sh [--build DIR] [--images DIR] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
images="$here/docs/images"
keep=""
while (($#)); do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --images) images=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=$(realpath -m "$2"); shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "kinetics_figures.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
sorvan="$build/cli/sorvan"
[ -x "$sorvan" ] || { echo "kinetics_figures.sh: no $sorvan: build the sorvan target first" >&2; exit 1; }
work=${keep:-$(mktemp -d "${TMPDIR:-/tmp}/sorvan-figures.XXXXXX")}
[[ -n "$keep" ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work" "$images"
cp "$here/density_tool/shrcol.tbl" "$work/"  # the map's colour table, from the working folder
cd "$work"

# The guide's traces and its commands.
"$sorvan" simulate --fret 0.25,0.75 --rates "0,1.0;2.0,0" --dt 0.1 --frames 1000 --traces 40 \
  --seed 5 --out traces --quiet
"$sorvan" fit --states 2 traces/trace????.dat > /dev/null
"$sorvan" tdp --peaks 2 --states 2 --exposure 0.1 --png "$images/tdp-map.png" traces/trace????report.dat > /dev/null
"$sorvan" kinetics --dt 0.1 --out guide traces/trace????.dat > /dev/null
for name in kinetics kinetics-histogram kinetics-dwells kinetics-tdp kinetics-traces; do
  cp "guide/$name.png" "$images/$name.png"
done

# The hidden-state example.
"$sorvan" simulate --fret 0.3,0.75 --level-of 1,1,2,2 \
  --rates "0,0.2,0.85,0;0.1,0,0,0.15;0.5,0,0,0.3;0,0.12,0.01,0" --dt 0.2 --frames 300 --traces 150 \
  --out hidden --quiet
"$sorvan" kinetics --dt 0.2 --states 4 --levels 2 --bootstrap 0 --jobs 2 --out hidden-fit hidden/trace????.dat \
  > /dev/null
cp hidden-fit/kinetics.png "$images/kinetics_levels.png"
cp hidden-fit/kinetics-dwells.png "$images/kinetics_levels-dwells.png"

echo "Figures in $images (SVG twins in $work/guide and $work/hidden-fit):" >&2
ls -l "$images" >&2
