#!/usr/bin/env bash
# Checks that a fresh Debian machine running scripts/setup.sh gets every package this build uses.
#
# A build can only be trusted to work elsewhere if everything it touched came from the packages
# setup.sh installs, or from what they depend on. "Touched" is read from the configured and built
# tree itself: the CMake package configs (*_DIR in CMakeCache.txt), the compiler and build tools,
# every header the compiler read (ninja's dependency log) and every library on a link line. Files
# CMake merely looked for and found (an optional GLU, CTest's valgrind) do not count. Each file's owner comes from dpkg's own file lists; a file that no package owns
# (vendored, fetched, built by hand) fails the check as well.
#
# Usage: scripts/check_setup_deps.sh BUILD_DIR [SETUP_SCRIPT]
# Exit 0: complete; 1: something is missing (each file and its package printed); 2: cannot tell.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check_setup_deps.sh BUILD_DIR [SETUP_SCRIPT]}
setup=${2:-$here/scripts/setup.sh}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "cannot tell: no build folder $1" >&2; exit 2; }
cache=$build/CMakeCache.txt
[ -f "$cache" ] || { echo "cannot tell: $cache is missing (configure first)" >&2; exit 2; }
[ -f "$setup" ] || { echo "cannot tell: $setup is missing" >&2; exit 2; }
command -v dpkg-query >/dev/null && command -v apt-cache >/dev/null ||
  { echo "cannot tell: this is not a Debian system (no dpkg-query/apt-cache)" >&2; exit 2; }

# The packages=( ... ) list of the set-up script, comments removed.
listed=$(awk '/packages=\(/{f=1} f{print} f&&/\)/{exit}' "$setup" | sed 's/#.*//; s/packages=(//; s/)//' |
         tr -s ' \t' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' | sort -u)
[ -n "$listed" ] || { echo "cannot tell: no packages=( ... ) list in $setup" >&2; exit 2; }
for p in $listed; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { echo "cannot tell: $p, listed in $setup, is not installed here; run $setup first" >&2; exit 2; }
done

# What a fresh machine ends up with: the list and its hard dependencies, recursively.
closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances $listed 2>/dev/null |
          grep -vE '^ |^<' | sed 's/:.*//' | sort -u)

# Every file the build used, outside the build and source trees.
used=$(mktemp)
trap 'rm -f "$used"' EXIT
{
  grep -E '^[A-Za-z0-9_]+_DIR:(PATH|INTERNAL)=/' "$cache" | sed 's/^[^=]*=//' | sort -u |
    while read -r d; do ls "$d"/*.cmake 2>/dev/null; done
  grep -E '^CMAKE_(CXX_COMPILER|C_COMPILER|MAKE_PROGRAM|AR|LINKER|RANLIB):FILEPATH=/' "$cache" | sed 's/^[^=]*=//'
  if [ -f "$build/build.ninja" ] && command -v ninja >/dev/null; then
    ninja -C "$build" -t deps 2>/dev/null | sed -n 's/^    //p'
    grep -E '^  LINK_LIBRARIES = ' "$build/build.ninja" "$build"/CMakeFiles/*.ninja 2>/dev/null |
      sed 's/^[^=]*= //' | tr ' ' '\n' | grep -E '^/'
  fi
} | grep -E '^/' | grep -vE "^($build|$here)(/|$)" | sort -u > "$used"

# Owner of each file from dpkg's file lists; symlinks and the merged /usr are tried too.
report=$(awk -v closure="$closure" -v usedlist="$used" '
  BEGIN { n = split(closure, c, "\n"); for (i = 1; i <= n; i++) inclosure[c[i]] = 1 }
  FILENAME != usedlist {
    if (FNR == 1) { pkg = FILENAME; sub(/.*\//, "", pkg); sub(/\.list$/, "", pkg); sub(/:.*/, "", pkg) }
    owner[$0] = pkg
    next
  }
  function find(f,   g) {
    if (f in owner) return owner[f]
    g = f; if (sub(/^\/usr\//, "/", g) && (g in owner)) return owner[g]
    g = "/usr" f; if (g in owner) return owner[g]
    return ""
  }
  {
    file = $0
    o = find(file)
    if (o == "") {
      real = ""; cmd = "readlink -f \"" file "\""; cmd | getline real; close(cmd)
      if (real != "") o = find(real)
    }
    if (o == "") print file ": no Debian package owns it (vendored or fetched?); everything the build uses must come from a package in scripts/setup.sh"
    else if (!(o in inclosure) && ++count[o] <= 5) missing[o] = missing[o] "\n    " file
  }
  END {
    for (o in missing) {
      more = count[o] > 5 ? "\n    and " (count[o] - 5) " more" : ""
      print "package " o " is used but scripts/setup.sh does not install it; add it to the packages list there. Files:" missing[o] more
    }
  }
' /var/lib/dpkg/info/*.list "$used")

if [ -n "$report" ]; then
  echo "$report"
  exit 1
fi
echo "every file the build uses ($(wc -l < "$used") files) comes from a package scripts/setup.sh installs"
