#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The style checks of CI: clang-format over every tracked C++ file (it must change nothing), then
# clang-tidy with .clang-tidy over the project's own sources, using the command lines of a built
# tree's compile_commands.json (the tree must be built: the window's sources need the headers the
# build generates). Works from any folder.
#   lint.sh [BUILD]   BUILD: the built tree (build/test, as scripts/test.sh builds it)
#   lint.sh --format  only the format check, without a build
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mapfile -t tracked < <(git ls-files -- '*.cpp' '*.h')
echo "clang-format: ${#tracked[@]} files"
if ! clang-format --dry-run -Werror "${tracked[@]}"; then
  echo "FAILED: clang-format would change the files above (run clang-format -i on them)" >&2
  exit 1
fi
[ "${1:-}" = --format ] && exit 0

build=${1:-$root/build/test}
db=$build/compile_commands.json
[ -f "$db" ] || { echo "lint: no $db: build the tree first" >&2; exit 1; }
# The project's sources in the build, once each: not the build folder's generated files.
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" |
  grep "^$root/" | grep -v "^$(cd "$build" && pwd)/" | sort -u)
echo "clang-tidy: ${#sources[@]} files, $(nproc) at a time"
start=$SECONDS
# One file a call; xargs exits non-zero when any call finds something. Only the findings are
# shown, not clang-tidy's count of the warnings it suppressed in Qt's and the library's headers.
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>&1 |
  grep -v '^[0-9]* warnings\{0,1\} generated\.$' || status=${PIPESTATUS[1]}
if [ "$status" -ne 0 ]; then
  echo "FAILED: clang-tidy found the problems above" >&2
  exit 1
fi
echo "clang-tidy: passed in $((SECONDS - start)) s"
