#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build-asan"}
"$here/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DSORVAN_SANITIZE=ON -DSORVAN_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp"
# Tests labelled slow check the accuracy of whole fits on large simulated sets: the normal build runs
# them; under the sanitizers they would take an hour and reach no code the other tests do not.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE slow
