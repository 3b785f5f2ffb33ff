#!/usr/bin/env bash
# Times whole fits with `sorvan fit`: one 3-state trace of 5000 frames, then a batch of 50 such
# traces with --jobs 1 and with --jobs 2. Prints seconds, objective evaluations and the speed-up,
# and checks that both batches wrote byte-identical files.
#
# Usage: bench/fit_batch.sh [build-dir] [traces]     (defaults: build, 50)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
count=${2:-50}
sorvan="$build/cli/sorvan"
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvan-fit-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Three states (FRET 0.2, 0.5, 0.8), rates in s^-1, 0.1 s frames, no bleaching: 5000 frames each.
"$sorvan" simulate --states 3 --fret 0.2,0.5,0.8 --rates "0,0.8,0.1;0.1,0,0.6;0.4,0.1,0" --dt 0.1 \
  --frames 5000 --traces "$count" --seed 7 --out "$work/traces" --quiet
mkdir "$work/one" "$work/two" "$work/single"
cp "$work"/traces/*.dat "$work/one/"
cp "$work"/traces/*.dat "$work/two/"
cp "$work/traces/trace0001.dat" "$work/single/"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN {print a - b}'; }
evaluations() { sed -n 's/.*, \([0-9]*\) evaluations,.*/\1/p' "$1" | awk '{s += $1} END {print s}'; }

start=$(now); "$sorvan" fit --states 3 --jobs 1 "$work/single/trace0001.dat" >"$work/single.out"; end=$(now)
single=$(minus "$end" "$start")
printf 'one trace (3 states, 5000 frames): %.2f s wall, %s objective evaluations\n' "$single" "$(evaluations "$work/single.out")"

start=$(now); "$sorvan" fit --states 3 --jobs 1 "$work"/one/*.dat >"$work/one.out"; end=$(now)
one=$(minus "$end" "$start")
start=$(now); "$sorvan" fit --states 3 --jobs 2 "$work"/two/*.dat >"$work/two.out"; end=$(now)
two=$(minus "$end" "$start")
printf '%d traces, --jobs 1: %.2f s wall, %s objective evaluations\n' "$count" "$one" "$(evaluations "$work/one.out")"
printf '%d traces, --jobs 2: %.2f s wall, %s objective evaluations\n' "$count" "$two" "$(evaluations "$work/two.out")"
printf 'speed-up of 2 jobs: %.2f\n' "$(awk -v a="$one" -v b="$two" 'BEGIN {print a / b}')"

different=0
for f in "$work"/one/*path.dat "$work"/one/*dwell.dat "$work"/one/*report.dat; do
  cmp -s "$f" "$work/two/$(basename "$f")" || { echo "differs: $(basename "$f")"; different=1; }
done
[ "$different" -eq 0 ] && echo "result files of --jobs 1 and --jobs 2: byte-identical"
exit "$different"
