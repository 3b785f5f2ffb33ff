#!/usr/bin/env bash
# Runs the commands a page of the documentation (README.md or docs/*.md) shows, in order, in one
# shell in a scratch folder of its own, with the given build's programs first on PATH, and the build
# folder and the scripts reachable as ./build and ./scripts, the way a reader at the top of the
# source tree would paste them. Fails when a command fails or prints something other than what the
# page says it prints.
#
# Usage: tests/readme/run_readme_commands.sh PAGE.md BUILD_DIR BIN_DIR [BIN_DIR...]
#
# What a page marks (the first word of a fence is its language, the rest is ignored when shown):
#   ```sh run             the block runs; the test fails on the first command that exits non-zero
#   ```sh file=NAME       the block is written to NAME in the scratch folder (a script to try later)
#   ```console check      lines "$ command" run; what each prints (stdout and stderr) must equal
#                         the lines under it, trailing blanks aside; its exit status is not checked
# Other blocks (those that need a display, a cluster or another machine) are only shown.
# Every picture the page links (![...](path)) must exist.
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 PAGE.md BUILD_DIR BIN_DIR..." >&2; exit 2; }
readme=$(realpath "$1")
build_dir=$(realpath "$2")
shift 2
path_prefix=""
for dir in "$@"; do path_prefix+="$(realpath "$dir"):"; done
readme_dir=$(dirname "$readme")
page=$(basename "$readme")
source_dir=$(realpath "$(dirname "$0")/../..")

status=0
while IFS= read -r image; do
  if [ ! -f "$readme_dir/$image" ]; then
    echo "$page: the picture $image does not exist" >&2
    status=1
  fi
done < <(grep -o '!\[[^]]*\]([^)]*)' "$readme" | sed 's/.*](\(.*\))/\1/')

work=$(mktemp -d "${TMPDIR:-/tmp}/readme-commands.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One script from all marked blocks, in the page's order. Command and expected text travel in quoted
# here-documents, so nothing in them is expanded before it runs.
awk -v page="$page" '
  function flush_check() {
    if (cmd != "") {
      print "readme_check " cmd_line " 3<<'"'"'README_COMMAND'"'"' 4<<'"'"'README_OUTPUT'"'"'"
      print cmd
      print "README_COMMAND"
      printf "%s", expected
      print "README_OUTPUT"
    }
    cmd = ""; expected = ""
  }
  BEGIN { kind = "" }
  kind == "" && /^```/ {
    info = substr($0, 4)
    split(info, word, /[ \t]+/)
    if (word[1] == "sh" && info ~ /(^|[ \t])run([ \t]|$)/) {
      kind = "run"
      print "echo \"--- " page " line " NR "\" >&2"
    } else if (word[1] == "sh" && match(info, /file=[^ \t]+/)) {
      kind = "file"
      print "cat > " substr(info, RSTART + 5, RLENGTH - 5) " <<'"'"'README_FILE'"'"'"
    } else if (word[1] == "console" && info ~ /(^|[ \t])check([ \t]|$)/) {
      kind = "check"; cmd = ""; expected = ""
    } else {
      kind = "shown"
    }
    next
  }
  kind != "" && /^```[ \t]*$/ {
    if (kind == "file") print "README_FILE"
    if (kind == "check") flush_check()
    kind = ""
    next
  }
  kind == "run" || kind == "file" { print; next }
  kind == "check" {
    if (substr($0, 1, 2) == "$ ") { flush_check(); cmd = substr($0, 3); cmd_line = NR }
    else if (cmd != "") expected = expected $0 "\n"
    next
  }
  END { if (kind != "") { print "echo \"" page ": a code block is not closed\" >&2; exit 1" } }
' "$readme" > "$work/readme_commands.sh"

{ echo "page=\"$page\""; cat <<'EOF'
set -eo pipefail
# Runs one "$ command" of a console block (fd 3) and compares its output with the page's (fd 4).
readme_check() {
  local line=$1 command actual expected
  command=$(cat <&3)
  expected=$(sed 's/[ \t]*$//' <&4)
  echo "--- $page line $line: \$ $command" >&2
  actual=$( (eval "$command") 2>&1 | sed 's/[ \t]*$//' ) || true
  if [ "$actual" != "$expected" ]; then
    echo "$page line $line: \"$command\" printed something else; diff $page actual:" >&2
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
    return 1
  fi
}
EOF
} > "$work/prelude.sh"

mkdir "$work/run"
cd "$work/run"
ln -s "$build_dir" build
ln -s "$source_dir/scripts" scripts
# A reader's shell: the build's programs by their plain names, messages in English, a home and a
# temporary folder of its own (GNU parallel keeps a file in the home; scripts keep their results).
mkdir "$work/tmp"
if ! env PATH="$path_prefix$PATH" HOME="$work/run" TMPDIR="$work/tmp" LC_ALL=C.UTF-8 \
     bash -c 'source "$1"; source "$2"' readme "$work/prelude.sh" "$work/readme_commands.sh"; then
  echo "$page: a command failed (the last line above names its block)" >&2
  status=1
fi
exit $status
