#!/usr/bin/env bash
# The three timed targets of the kinetics command, whole processes timed from outside by farm-bench
# (median of the runs; cpu = user + system; peak resident memory):
#   level2-n3    the shared kinSoft level-2 set (150 traces, 82,594 frames), --states 3 --bootstrap 0
#                --select none, one job pinned to one core                          (target: 0.25 s)
#   level2-auto  the same set with default options (N by BIC, intervals), 2 jobs     (target: 0.5 s)
#   large        1,000 x 10,000 simulated frames, 3 states in a line, --states 3 with intervals,
#                2 jobs                                                        (target: 20 s, 1 GB)
# With --vs SORVAN each set also runs that build in turn (A B A B ...) and prints the paired ratio.
#
# Usage: bench/kinetics_targets.sh [--build DIR] [--sets "level2-n3 level2-auto large"] [--runs R]
#                                  [--large-runs R] [--vs OTHER_SORVAN] [--data DIR] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
sets="level2-n3 level2-auto large"
runs=11
large_runs=1
vs=""
data="$here/../shared/benchmarks/kinsoft/level2"
keep=""
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --large-runs) large_runs=$2; shift 2 ;;
    --vs) vs=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "kinetics_targets.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
sorvan="$build/cli/sorvan"
work=${keep:-$(mktemp -d)}
[[ -n "$keep" ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
ls "$data"/*.txt > "$work/level2.txt"

# bench NAME RUNS WARMUP PIN TIMEOUT -- sorvan kinetics arguments (the program is added, A and B alike)
bench() {
  local name=$1 count=$2 warmup=$3 pin=$4 timeout=$5
  shift 6
  local other=()
  [[ -n "$vs" ]] && other=(--vs "$vs kinetics $* --out $work/$name-vs")
  echo "== $name: sorvan kinetics $*"
  farm-bench -n "$count" --warmup "$warmup" ${pin:+--pin "$pin"} --timeout "$timeout" "${other[@]}" -- \
    "$sorvan" kinetics "$@" --out "$work/$name"
}

for set in $sets; do
  case "$set" in
    level2-n3)
      bench level2-n3 "$runs" 1 0 300 -- --states 3 --bootstrap 0 --select none --jobs 1 --list "$work/level2.txt" ;;
    level2-auto)
      bench level2-auto "$runs" 1 0,1 600 -- --jobs 2 --list "$work/level2.txt" ;;
    large)
      [[ -f "$work/large/truth.json" ]] ||
        "$sorvan" simulate --fret 0.2,0.5,0.8 --rates "0,1.0,0;0.8,0,1.2;0,1.5,0" --dt 0.1 --traces 1000 \
          --frames 10000 --seed 7 --out "$work/large" --quiet
      ls "$work"/large/trace*.dat > "$work/large.txt"
      bench large "$large_runs" 0 0,1 3600 -- --dt 0.1 --states 3 --jobs 2 --list "$work/large.txt" ;;
    *) echo "kinetics_targets.sh: unknown set $set" >&2; exit 2 ;;
  esac
done
