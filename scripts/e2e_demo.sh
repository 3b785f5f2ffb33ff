#!/usr/bin/env bash
# The whole job on data whose answer is known: simulate traces from a kinetic model, fit every
# trace (sorvan fit), map the transitions and fit their rates (sorvan tdp), fit one kinetic model
# to all traces at once (sorvan kinetics), then compare the rates of both methods with the true
# ones.
#
# Usage: scripts/e2e_demo.sh [--model two|cyclic] [--build DIR] [--work DIR] [--no-setup]
#   --model two     2 states, E 0.25/0.75, k12 = 1.0, k21 = 2.0 s^-1, dt 0.1 s, 100 traces x 1000 frames
#                   (the default)
#   --model cyclic  3 states, E 0.2/0.5/0.8, k12 0.8, k23 0.6, k31 0.4, the other pairs 0.1 s^-1,
#                   dt 0.05 s, 150 traces x 1500 frames
#   --build DIR     build folder (default: build/); set up and built first unless --no-setup
#   --work DIR      where the traces and results go (default: a new temporary folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
work=""
model=two
setup=1
while (($#)); do
  case "$1" in
    --model) model=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --no-setup) setup=0; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "e2e_demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

case "$model" in
  two)
    states=2; fret=0.25,0.75; rates="0,1.0;2.0,0"; dt=0.1; frames=1000; traces=100 ;;
  cyclic)
    states=3; fret=0.2,0.5,0.8; rates="0,0.8,0.1;0.1,0,0.6;0.4,0.1,0"; dt=0.05; frames=1500; traces=150 ;;
  *) echo "e2e_demo.sh: --model is two or cyclic, not $model" >&2; exit 2 ;;
esac

if ((setup)); then "$here/scripts/setup.sh" "$build"; fi
sorvan="$build/cli/sorvan"
[ -x "$sorvan" ] || { echo "e2e_demo.sh: $sorvan is missing; build first or drop --no-setup" >&2; exit 1; }
[ -n "$work" ] || work=$(mktemp -d "${TMPDIR:-/tmp}/sorvan-e2e.XXXXXX")
traces_dir="$work/traces"
mkdir -p "$work"

start=$SECONDS
echo "== 1. sorvan simulate: $traces traces of $frames frames, $states states" >&2
"$sorvan" simulate --fret "$fret" --rates "$rates" --dt "$dt" --frames "$frames" --traces "$traces" \
  --seed 1 --out "$traces_dir" | tee "$work/simulate.txt"

echo "== 2. sorvan fit --states $states (every trace)" >&2
shopt -s nullglob
trace_files=("$traces_dir"/trace[0-9][0-9][0-9][0-9].dat)
fit_status=0
"$sorvan" fit --states "$states" --quiet "${trace_files[@]}" >"$work/fit.txt" || fit_status=$?
if ((fit_status != 0)); then
  echo "sorvan fit failed for some traces (status $fit_status); see $work/fit.txt" >&2
fi

echo "== 3. sorvan tdp: map, cutoffs, Gaussian fits of ln p, rates" >&2
reports=("$traces_dir"/trace[0-9][0-9][0-9][0-9]report.dat)
"$sorvan" tdp --peaks "$states" --states "$states" --exposure "$dt" --png "$traces_dir/map.png" \
  "${reports[@]}" >"$work/tdp.txt"

echo "== 4. sorvan kinetics: one model of all traces, number of states by BIC, 95 % intervals" >&2
kinetics_status=0
"$sorvan" kinetics --dt "$dt" "${trace_files[@]}" >"$work/kinetics.txt" || kinetics_status=$?
if ((kinetics_status != 0)); then
  echo "sorvan kinetics failed (status $kinetics_status); see $work/kinetics.txt" >&2
fi
seconds=$((SECONDS - start))

echo
echo "Rates (s^-1): true = the model; realised = jumps / time in state in these simulated traces;"
echo "map = sorvan tdp (exp of the fitted centre of ln p, divided by dt); global = sorvan kinetics (one"
echo "model of all traces, a frame averages the states it saw) with its 95 % interval; errors against true."
# Joins the rate table that simulate printed with the pair lines of log.dat and the [rates]
# section of kinetics.txt.
awk -v log_file="$traces_dir/log.dat" -v kinetics_file="$traces_dir/kinetics.txt" '
  function error(rate, truth) { return truth > 0 ? sprintf("%+.1f %%", 100 * (rate - truth) / truth) : "-" }
  BEGIN {
    while ((getline line < log_file) > 0) {
      if (line ~ /^[0-9]+->[0-9]+/) { split(line, f, " "); map[f[1]] = f[2] }
    }
    while ((getline line < kinetics_file) > 0) {
      if (line ~ /^\[/) { in_rates = line ~ /^\[rates\]/; continue }
      if (in_rates && line ~ /^[0-9]+->[0-9]+/) { split(line, f, " "); global[f[1]] = f[2]; low[f[1]] = f[3]; high[f[1]] = f[4] }
    }
    printf "%-10s %6s %9s %9s %9s %9s %17s %9s\n", "Transition", "true", "realised", "map", "error", "global", "95 % interval", "error"
  }
  /^[0-9]+->[0-9]+/ {
    pair = $1; truth = $2; realised = $3
    m = pair in map ? sprintf("%9.4g %9s", map[pair], error(map[pair], truth)) : sprintf("%9s %9s", "-", "-")
    if (pair in global) {
      interval = low[pair] == "-" ? "-" : sprintf("%#.3g..%#.3g", low[pair], high[pair])
      g = sprintf("%9.4g %17s %9s", global[pair], interval, error(global[pair], truth))
    } else {
      g = sprintf("%9s %17s %9s", "-", "-", "-")
    }
    printf "%-10s %6g %9.4g %s %s\n", pair, truth, realised, m, g
  }' "$work/simulate.txt"
[ -f "$traces_dir/kinetics.txt" ] &&
  echo "sorvan kinetics found $(sed -n 's/^states *\([0-9]*\) (\(.*\))$/\1 states (\2)/p' "$traces_dir/kinetics.txt"); the model has $states."
echo
echo "Map of the transitions: $traces_dir/map.png"
echo "Fitted rates (log.dat):  $traces_dir/log.dat"
echo "Global model:            $traces_dir/kinetics.txt, kinetics.json, kinetics.png"
echo "Truth:                   $traces_dir/truth.json"
echo "Simulate, fit, map and global model took $seconds s (after the build)."
((fit_status == 0)) || exit "$fit_status"
exit "$kinetics_status"
