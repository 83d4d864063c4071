#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sources telvoctl's bash completion and checks the candidates it offers for partial command
# lines: commands, each command's options, calibration steps, serial ports and files. Then holds
# it to telvoctl's own help: every command and every option of every command must be offered.
#   completion_test.sh COMPLETION_FILE TELVOCTL
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/helpoptions.sh"
completion=$1
telvoctl=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$completion" || {
  echo "FAIL: $completion does not load" >&2
  exit 1
}
complete -p telvoctl | grep -q -- "-F _telvoctl" || {
  echo "FAIL: the completion is not registered for telvoctl" >&2
  exit 1
}

# A folder of adapters in place of /dev, and one of files to complete.
dev=$work/dev
mkdir -p "$dev/serial/by-id" "$work/files/dir"
touch "$dev/ttyUSB0" "$dev/ttyUSB1" "$dev/ttyACM0" "$dev/ttyS0" \
  "$dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0"
_telvoctl_port_globs=("$dev"/ttyUSB* "$dev"/ttyACM* "$dev"/rfcomm* "$dev"/serial/by-id/*)
touch "$work/files/a.csv" "$work/files/B.CSV" "$work/files/notes.txt" "$work/files/my gyro.csv"
cd "$work/files"

# candidates WORD...: the completion's candidates for the last word, sorted, one a line.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _telvoctl
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort
}

passed=0
failed=0
# expect "WORDS" CANDIDATE...: the line (its words split at "|") offers exactly these.
expect() {
  local line=$1
  shift
  local -a words
  IFS='|' read -r -a words <<<"$line"
  [[ $line == *'|' ]] && words+=("")
  local got want
  got=$(candidates "${words[@]}")
  want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '${line//|/ }': offered [$(echo $got)], expected [$(echo $want)]" >&2
  fi
}

expect 'telvoctl|' ports read write defaults show calibrate get set diff verify help --help \
  --version
expect 'telvoctl|--v' --version
expect 'telvoctl|wr' write
expect 'telvoctl|help|ca' calibrate
expect 'telvoctl|read|--simulate|-' --trace --timeout -o --output --format --verify -h --help
expect 'telvoctl|read|--port|x|--' --trace --timeout --output --format --verify --help
expect 'telvoctl|read|-o|x|--simulate|' --trace --timeout --verify -h --help
expect 'telvoctl|write|--c' --clamp
expect 'telvoctl|write|--simulate|--partial|--' --trace --timeout --clamp --help
expect 'telvoctl|show|--' --clamp --csv --format --help
expect 'telvoctl|defaults|-' -o --output --format -h --help
expect 'telvoctl|calibrate|--simulate|f' forward
expect 'telvoctl|calibrate|--port|x|' up down left right forward back 0 1 2 3 4 5
expect 'telvoctl|calibrate|--port|x|-' --trace -h --help
expect 'telvoctl|read|--simulate|--trace|--t' --timeout
# Formats, and --format, --csv and -o exclude each other.
expect 'telvoctl|read|--simulate|--format|' table csv json
expect 'telvoctl|show|--format|=|j' json
expect 'telvoctl|show|a.csv|--csv|--' --clamp --help
expect 'telvoctl|read|--simulate|--format|json|--' --trace --timeout --verify --help
expect 'telvoctl|ports|-' --json -h --help
# Setting names: get takes them, set each with its "=" and then the value as typed.
expect 'telvoctl|get|--simulate|gyro-gain.' gyro-gain.aileron gyro-gain.elevator gyro-gain.rudder
expect 'telvoctl|set|--port|x|hover-o' hover-offset.elevator= hover-offset.rudder=
expect 'telvoctl|set|--port|x|aux1|=|'
expect 'telvoctl|set|--port|x|aux1|=|o'
expect 'telvoctl|get|--simulate|-' --trace --timeout --verify -h --help
expect 'telvoctl|set|--simulate|-' --trace --timeout -h --help
# diff: files, the defaults and the gyro; verify: files.
expect 'telvoctl|diff|' a.csv B.CSV dir 'my gyro.csv' - gyro defaults
expect 'telvoctl|diff|a.csv|g' gyro
expect 'telvoctl|diff|a.csv|gyro|--p' --port
expect 'telvoctl|verify|--simulate|' a.csv B.CSV dir 'my gyro.csv' -
# Ports: the adapters the system has, also after "--port=", which bash splits at "=".
expect "telvoctl|read|--port|" "$dev/ttyUSB0" "$dev/ttyUSB1" "$dev/ttyACM0" \
  "$dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0"
expect "telvoctl|read|--port|$dev/ttyU" "$dev/ttyUSB0" "$dev/ttyUSB1"
expect "telvoctl|write|--port|=|" "$dev/ttyUSB0" "$dev/ttyUSB1" "$dev/ttyACM0" \
  "$dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0"
expect "telvoctl|calibrate|--port|=|$dev/ttyA" "$dev/ttyACM0"
# A path that is no adapter's, such as telvo-sim's --link, completes as a file.
expect "telvoctl|read|--port|./no" ./notes.txt
# Configuration files: CSV files, folders and "-" for standard input or output.
expect 'telvoctl|write|--simulate|' a.csv B.CSV dir 'my gyro.csv' -
expect 'telvoctl|show|m' 'my gyro.csv'
expect 'telvoctl|read|--simulate|-o|' a.csv B.CSV dir 'my gyro.csv' -
expect 'telvoctl|defaults|--output|=|a' a.csv
expect 'telvoctl|write|--simulate|--|-' -
expect 'telvoctl|read|--timeout|'

# Everything telvoctl's help lists is offered.
help=$("$telvoctl" --help)
for command in $(help_commands <<<"$help"); do
  if candidates telvoctl "${command:0:2}" | grep -qx -- "$command"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: the command $command is not offered" >&2
  fi
  for option in $("$telvoctl" "$command" --help | help_options); do
    if candidates telvoctl "$command" "$option" | grep -qx -- "$option"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAIL: telvoctl $command --help lists $option; the completion does not offer it" >&2
    fi
  done
done

# The setting names offered are those 'telvoctl get --help' lists.
listed=$("$telvoctl" get --help | sed -n '/^Settings/,/^$/p' | sed -nE 's/^  ([a-z][^ ]*) .*/\1/p' |
  LC_ALL=C sort)
offered=$(candidates telvoctl get --simulate "")
if [ -n "$listed" ] && [ "$listed" = "$offered" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL: the setting names offered [$(echo $offered)] are not those get --help lists" \
    "[$(echo $listed)]" >&2
fi

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
