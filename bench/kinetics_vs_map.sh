#!/usr/bin/env bash
# The map method (sorvan fit on every trace, then sorvan tdp) against the global model (sorvan
# kinetics) on four simulated sets whose rates are known, with the seconds each took. Prints one
# row per transition: true, realised (jumps / time in state in the traces), both methods' rates
# and their errors against true; the global model's 95 % interval; and, per set, the mean and
# largest error of each method.
#
# Usage: bench/kinetics_vs_map.sh [--build DIR] [--sets "two bleach line cyclic"] [--bootstrap B] [--jobs J]
#   two     2 states, E 0.25/0.75, k12 1, k21 2 s^-1, dt 0.1 s, 100 traces x 1000 frames (the demo)
#   bleach  the same, noisier (noise 15 % of the intensity) and bleaching after 40 s on average
#   line    4 states in a line, E 0.15/0.4/0.65/0.9, dt 0.1 s, 100 traces x 1000 frames
#   cyclic  3 states, cyclic with 0.1 s^-1 pairs, dt 0.05 s, 150 traces x 1500 frames (the demo's
#           --model cyclic)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
sets="two bleach line cyclic"
bootstrap=200
jobs=$(nproc)
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --bootstrap) bootstrap=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "kinetics_vs_map.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
sorvan="$build/cli/sorvan"
[ -x "$sorvan" ] || { echo "kinetics_vs_map.sh: $sorvan is missing; build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvan-kinetics-vs-map.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

for set in $sets; do
  extra=()
  case "$set" in
    two) states=2; fret=0.25,0.75; rates="0,1;2,0"; dt=0.1; frames=1000; traces=100 ;;
    bleach) states=2; fret=0.25,0.75; rates="0,1;2,0"; dt=0.1; frames=1000; traces=100
            extra=(--noise 150 --bleach 40) ;;
    line) states=4; fret=0.15,0.4,0.65,0.9; rates="0,1,0,0;0.8,0,0.7,0;0,1,0,0.9;0,0,0.6,0"; dt=0.1
          frames=1000; traces=100 ;;
    cyclic) states=3; fret=0.2,0.5,0.8; rates="0,0.8,0.1;0.1,0,0.6;0.4,0.1,0"; dt=0.05; frames=1500; traces=150 ;;
    *) echo "kinetics_vs_map.sh: unknown set $set" >&2; exit 2 ;;
  esac
  dir="$work/$set"
  "$sorvan" simulate --fret "$fret" --rates "$rates" --dt "$dt" --frames "$frames" --traces "$traces" \
    --seed 1 "${extra[@]}" --out "$dir" >"$work/$set-simulate.txt"
  files=("$dir"/trace[0-9][0-9][0-9][0-9].dat)
  start=$(now)
  "$sorvan" fit --states "$states" --quiet --jobs "$jobs" "${files[@]}" >/dev/null || true
  "$sorvan" tdp --peaks "$states" --states "$states" --exposure "$dt" "$dir"/trace[0-9][0-9][0-9][0-9]report.dat \
    >/dev/null 2>&1 || true
  map_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.1f", b - a}')
  start=$(now)
  "$sorvan" kinetics --dt "$dt" --bootstrap "$bootstrap" --jobs "$jobs" "${files[@]}" >/dev/null 2>"$work/$set-kinetics.err" ||
    { echo "sorvan kinetics failed on $set:"; cat "$work/$set-kinetics.err"; }
  global_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.1f", b - a}')
  chosen=$(sed -n 's/^states *\([0-9]*\).*/\1/p' "$dir/kinetics.txt")

  echo "== $set: ${#files[@]} traces, dt $dt s; map ${map_seconds} s, global ${global_seconds} s (--jobs $jobs, --bootstrap $bootstrap); BIC chose $chosen states (true $states)"
  awk -v log_file="$dir/log.dat" -v kinetics_file="$dir/kinetics.txt" '
    function error(rate, truth) { return 100 * (rate - truth) / truth }
    function magnitude(x) { return x < 0 ? -x : x }
    BEGIN {
      while ((getline line < log_file) > 0)
        if (line ~ /^[0-9]+->[0-9]+/) { split(line, f, " "); map[f[1]] = f[2] }
      while ((getline line < kinetics_file) > 0) {
        if (line ~ /^\[/) { in_rates = line ~ /^\[rates\]/; continue }
        if (in_rates && line ~ /^[0-9]+->[0-9]+/) { split(line, f, " "); global[f[1]] = f[2]; low[f[1]] = f[3]; high[f[1]] = f[4] }
      }
      printf "%-6s %6s %9s %9s %8s %9s %8s %17s\n", "pair", "true", "realised", "map", "error", "global", "error", "95 % interval"
    }
    /^[0-9]+->[0-9]+/ && $2 > 0 {
      pair = $1
      m = pair in map ? sprintf("%9.4g %+7.1f%%", map[pair], error(map[pair], $2)) : sprintf("%9s %8s", "-", "-")
      interval = low[pair] == "-" ? "-" : sprintf("%#.3g..%#.3g", low[pair], high[pair])
      g = pair in global ? sprintf("%9.4g %+7.1f%% %17s", global[pair], error(global[pair], $2), interval) : sprintf("%9s %8s %17s", "-", "-", "-")
      printf "%-6s %6g %9.4g %s %s\n", pair, $2, $3, m, g
      if (pair in map) { e = magnitude(error(map[pair], $2)); map_sum += e; map_n++; if (e > map_max) map_max = e }
      if (pair in global) { e = magnitude(error(global[pair], $2)); g_sum += e; g_n++; if (e > g_max) g_max = e }
    }
    END {
      printf "mean |error|: map %.1f %% (largest %.1f %%), global %.1f %% (largest %.1f %%)\n\n",
        map_n ? map_sum / map_n : 0, map_max, g_n ? g_sum / g_n : 0, g_max
    }' "$work/$set-simulate.txt"
done
