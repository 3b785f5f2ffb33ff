#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, simulates a 2-state dataset
# whose rates are known, fits every trace, maps the transitions, fits the rates and prints true
# against recovered rates. Options are those of scripts/e2e_demo.sh (for example --model cyclic).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec "$here/scripts/e2e_demo.sh" "$@"
