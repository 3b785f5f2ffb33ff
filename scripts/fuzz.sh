#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for the given number of seconds over a scratch copy of the committed seed corpus.
# Usage: scripts/fuzz.sh [seconds-per-target] [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-"$here/build-fuzz"}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # the targets run from their scratch corpus folders

need=(clang libclang-rt-14-dev)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CXX=clang++ CC=clang cmake -S "$here" -B "$build" -G Ninja -DSORVAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
# target:corpus folder under tests/fuzz/corpus
targets=(trace_reader:trace colour_table:colour_table report_loader:report
         plain_trace:trace text_table:text_table traces_file:traces_file smd_layout:smd_layout)
cmake --build "$build" --target "${targets[@]/%:*/_fuzz}"

status=0
for pair in "${targets[@]}"; do
  target=${pair%%:*}; corpus_name=${pair#*:}
  work=$(mktemp -d)
  cp "$here/tests/fuzz/corpus/$corpus_name"/* "$work"/
  echo "== $target for ${seconds}s" >&2
  if ! (cd "$work" && "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "$work" 2>&1 | tail -n 15); then
    status=1
  fi
  # a crash leaves crash-*/timeout-*/oom-* beside the corpus: keep them for the developer
  if ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* >/dev/null 2>&1; then
    echo "$target found a failing input; kept in $work" >&2
    status=1
  else
    rm -rf "$work"
  fi
done
exit $status
