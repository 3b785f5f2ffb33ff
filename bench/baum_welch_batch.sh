#!/usr/bin/env bash
# Times `sorvan fit --method baum-welch` on a batch of 3-state traces of 3000 frames with
# --jobs 2 (wall, user and system seconds), and prints the mean iterations per trace.
#
# Usage: bench/baum_welch_batch.sh [build-dir] [traces]     (defaults: build, 1000)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
count=${2:-1000}
sorvan="$build/cli/sorvan"
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvan-bw-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Three states (FRET 0.2, 0.5, 0.8), rates in s^-1, 0.1 s frames, no bleaching: 3000 frames each.
"$sorvan" simulate --states 3 --fret 0.2,0.5,0.8 --rates "0,0.8,0.1;0.1,0,0.6;0.4,0.1,0" --dt 0.1 \
  --frames 3000 --traces "$count" --seed 7 --out "$work/traces" --quiet

TIMEFORMAT='wall %R s, user %U s, system %S s'
echo "$count traces (3 states, 3000 frames), --method baum-welch --jobs 2:"
time "$sorvan" fit --states 3 --method baum-welch --jobs 2 "$work"/traces/trace*.dat >"$work/out.txt" 2>"$work/err.txt"
awk '/ iterations, / {for (i = 1; i <= NF; ++i) if ($i == "iterations,") {s += $(i - 1); n++}}
     END {printf "%d traces fitted, %.1f iterations per trace on average\n", n, s / n}' "$work/out.txt"
