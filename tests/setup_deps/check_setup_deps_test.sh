#!/usr/bin/env bash
# The set-up check must name what is missing: a package dropped from the list, and a dependency
# that no package owns. Runs against the real build folder, so it sees what the build used.
# Usage: check_setup_deps_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
check=$src/scripts/check_setup_deps.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

expect() {  # expect NAME WANTED_EXIT WANTED_TEXT -- command...
  local name=$1 want_rc=$2 want_text=$3; shift 4
  local out rc
  out=$("$@" 2>&1); rc=$?
  if [ "$rc" -ne "$want_rc" ] || ! grep -qF -- "$want_text" <<<"$out"; then
    echo "FAIL $name: exit $rc (wanted $want_rc), output lacks '$want_text':"; echo "$out" | head -20
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# case: a package the build uses, taken out of the list (CLI11 is a header library nothing else pulls in)
sed -E 's/\blibcli11-dev\b//' "$src/scripts/setup.sh" > "$scratch/no-cli11.sh"
expect "package left out" 1 "package libcli11-dev is used but scripts/setup.sh does not install it" -- \
  "$check" "$build" "$scratch/no-cli11.sh"

# case: the fault that once shipped: Qt Charts' config needs Qt OpenGL, which nothing listed pulled in
sed -E 's/\blibqt6opengl6-dev\b//' "$src/scripts/setup.sh" > "$scratch/no-opengl.sh"
if grep -q '^Qt6OpenGL_DIR' "$build/CMakeCache.txt"; then
  expect "dependency of a dependency" 1 "package libqt6opengl6-dev" -- "$check" "$build" "$scratch/no-opengl.sh"
fi

# case: a package config that no Debian package owns (a vendored or fetched library)
mkdir -p "$scratch/fake-build" "$scratch/vendored/cmake"
echo '# vendored' > "$scratch/vendored/cmake/VendoredConfig.cmake"
echo "Vendored_DIR:PATH=$scratch/vendored/cmake" > "$scratch/fake-build/CMakeCache.txt"
expect "not from a package" 1 "VendoredConfig.cmake: no Debian package owns it" -- \
  "$check" "$scratch/fake-build" "$src/scripts/setup.sh"

# case: nothing to judge
expect "no cache" 2 "cannot tell" -- "$check" "$scratch/nowhere"

exit $((failures > 0))
