#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every program answers --version alike and reports a wrong command line alike: one line on
# standard error, "PROGRAM: MESSAGE (see 'PROGRAM --help')", nothing on standard output, exit 2.
#   commandline_test.sh VERSION PROGRAM...
set -uo pipefail
version=$1
shift
declare -A path
for program in "$@"; do
  path[$(basename "$program")]=$program
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
# check NAME CODE STDOUT STDERR ARG...: running NAME with ARG... exits CODE and prints exactly
# these two texts (each followed by a newline unless empty).
check() {
  local name=$1 code=$2 out=$3 err=$4
  shift 4
  if [ -z "${path[$name]:-}" ]; then
    return # not built here (telvo-config needs Qt)
  fi
  local got_code
  "${path[$name]}" "$@" >"$work/out" 2>"$work/err" </dev/null
  got_code=$?
  local want_out="" want_err=""
  [ -n "$out" ] && want_out=$out$'\n'
  [ -n "$err" ] && want_err=$err$'\n'
  if [ "$got_code" = "$code" ] && [ "$(cat "$work/out"; echo .)" = "$want_out." ] &&
    [ "$(cat "$work/err"; echo .)" = "$want_err." ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name $*: exit $got_code, out [$(cat "$work/out")], err [$(cat "$work/err")]" >&2
  fi
}

for name in telvoctl telvo-sim telvo-config; do
  check "$name" 0 "$name $version" "" --version
  check "$name" 0 "$name $version" "" -v
done
check telvoctl 2 "" "telvoctl: the command comes first, not '--frobnicate' (see 'telvoctl --help')" \
  --frobnicate
check telvo-sim 2 "" "telvo-sim: unknown option \"--frobnicate\" (see 'telvo-sim --help')" --frobnicate
check telvo-config 2 "" "telvo-config: unknown argument '--frobnicate' (see 'telvo-config --help')" \
  --frobnicate
check telvoctl 2 "" "telvoctl: missing command (see 'telvoctl --help')"
check telvoctl 2 "" "telvoctl: unknown command 'reed' (see 'telvoctl --help')" reed
check telvoctl 2 "" "telvoctl: read: unknown option '--bogus' (see 'telvoctl read --help')" \
  read --simulate --bogus
check telvo-sim 2 "" "telvo-sim: --seed needs a value (see 'telvo-sim --help')" --seed
check telvo-config 2 "" "telvo-config: --port needs the path of a serial port (see 'telvo-config --help')" \
  --port

echo "command lines: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
