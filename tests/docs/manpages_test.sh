#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders each manual page with man and groff, which must print no warning, and checks that it
# documents every option and command that its program's --help lists.
#   manpages_test.sh MAN_DIR PROGRAM...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/helpoptions.sh"
pages=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for program in "$@"; do
  name=$(basename "$program")
  page=$pages/$name.1
  if [ ! -f "$page" ]; then
    fail "$name has no manual page $page"
    continue
  fi
  man --warnings -l "$page" >"$work/$name.txt" 2>"$work/$name.man-warnings" ||
    fail "man could not render $page"
  groff -ww -man -Tutf8 -z "$page" 2>"$work/$name.groff-warnings" || fail "groff failed on $page"
  for warnings in "$work/$name.man-warnings" "$work/$name.groff-warnings"; do
    [ ! -s "$warnings" ] || fail "$page renders with warnings: $(cat "$warnings")"
  done
  text=$work/$name.plain
  col -b <"$work/$name.txt" >"$text"
  grep -qE "^ +$name - .+" "$text" || fail "$page has no NAME line for $name"

  # The help texts to hold the page to: telvoctl has one per command as well.
  "$program" --help >"$work/$name.help"
  if [ "$name" = telvoctl ]; then
    for command in $(help_commands <"$work/$name.help"); do
      grep -qE "^ +$command( |$)" "$text" || fail "$page does not describe the command $command"
      "$program" "$command" --help >>"$work/$name.help"
    done
  fi
  for option in $(help_options <"$work/$name.help"); do
    grep -qF -- "$option" "$text" || fail "$page does not mention $option"
  done
done

echo "$# manual pages: $failures failures"
[ "$failures" -eq 0 ]
