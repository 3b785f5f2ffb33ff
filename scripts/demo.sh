#!/usr/bin/env bash
# Sets up, builds and fits the bundled example traces into a scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
"$here/scripts/setup.sh" "$build"
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvan-demo.XXXXXX")
cp "$here"/examples/*.dat "$work"/
echo "Fitting the example traces in $work" >&2
"$build/cli/sorvan" fit --states 2 "$work"/*.dat
