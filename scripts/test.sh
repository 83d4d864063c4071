#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test and the style checks (scripts/lint.sh). Works from any folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TELVO_TEST_BUILD:-$root/build/test}
jobs=$(nproc)

"$root/scripts/setup-deps.sh" test

# The format check first: it needs no build and fails in a second.
"$root/scripts/lint.sh" --format

(cd "$root" && cmake --preset asan -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# clang-tidy over the project's sources, with the command lines of this build.
"$root/scripts/lint.sh" "$build"

# The Debian packages, built as Release with Debian's hardening flags and checked by lintian
# and appstreamcli. It is also the optimised build: the optimiser sees warnings a debug build
# does not, and warnings are errors.
"$root/scripts/package.sh"

# Short fuzzing runs of the parsers that take outside bytes.
if [ -f "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" 30
fi

# The Windows build under Wine, against the same simulator build; it says "skipped: ..." and
# passes where the cross compiler or Wine cannot be had, and leaves no Wine process behind.
TELVO_SIM_BUILD=$build "$root/scripts/windows-check.sh"
