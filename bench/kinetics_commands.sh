#!/usr/bin/env bash
# Whole `sorvan kinetics` commands, timed as a user waits for them (wall clock, process start
# included) with their peak resident memory, on simulated sets written once into a scratch folder:
#   typical  150 traces x 180 frames, 3 states in a line, --states 3 --bootstrap 0 (median of 11 runs)
#   large    1,000 traces x 10,000 frames, the same model, --states 3 with intervals (auto: sandwich)
#   bic      300 traces x 5,000 frames, N by BIC from 1..4, with intervals (auto: sandwich)
#
# Usage: bench/kinetics_commands.sh [--build DIR] [--sets "typical large bic"] [--jobs J] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
sets="typical large bic"
jobs=2
keep=""
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "kinetics_commands.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
sorvan="$build/cli/sorvan"
work=${keep:-$(mktemp -d)}
[[ -n "$keep" ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
line=(--fret 0.2,0.5,0.8 --rates "0,1.0,0;0.8,0,1.2;0,1.5,0" --dt 0.1)

simulate() {  # name traces frames
  [[ -f "$work/$1/truth.json" ]] || "$sorvan" simulate "${line[@]}" --traces "$2" --frames "$3" --seed 7 \
    --out "$work/$1" --quiet
}

# Prints "wall_s max_resident_MB" of one run of the command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" ||
    { cat "$work/stderr.txt" >&2; exit 1; }
  awk '{ printf "%.3f %.0f\n", $1, $2 / 1024 }' "$work/time.txt"
}

for set in $sets; do
  case "$set" in
    typical)
      simulate typical 150 180
      for run in $(seq 11); do
        measure "$sorvan" kinetics --dt 0.1 --states 3 --bootstrap 0 --jobs "$jobs" --out "$work/typical-out" \
          "$work"/typical/trace*.dat
      done | sort -n | awk '{ t[NR] = $1; m = $2 } END { printf "typical 150 x 180, --states 3 --bootstrap 0: median %.3f s (fastest %.3f), %d MB\n", t[6], t[1], m }' ;;
    large)
      simulate large 1000 10000
      ls "$work"/large/trace*.dat > "$work/large.txt"
      read -r wall mb < <(measure "$sorvan" kinetics --dt 0.1 --states 3 --jobs "$jobs" --out "$work/large-out" \
        --list "$work/large.txt")
      echo "large 1,000 x 10,000, --states 3, intervals $(grep -o '^intervals *[a-z]*' "$work/large-out/kinetics.txt" | awk '{print $2}'): $wall s, $mb MB" ;;
    bic)
      simulate bic 300 5000
      ls "$work"/bic/trace*.dat > "$work/bic.txt"
      read -r wall mb < <(measure "$sorvan" kinetics --dt 0.1 --max-states 4 --jobs "$jobs" --out "$work/bic-out" \
        --list "$work/bic.txt")
      echo "bic 300 x 5,000, N by BIC 1..4, intervals $(grep -o '^intervals *[a-z]*' "$work/bic-out/kinetics.txt" | awk '{print $2}'): $wall s, $mb MB" ;;
    *) echo "kinetics_commands.sh: unknown set $set" >&2; exit 2 ;;
  esac
done
