#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang in a build folder of their own and runs each for the
# given number of seconds (30 when none is given), starting from the seed corpus in
# tests/fuzz/corpus. Inputs the fuzzer finds are kept in the build folder, never in the sources.
# Exits non-zero when a target crashes; its reproducer is left in <build>/artifacts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
build=${TELVO_FUZZ_BUILD:-$root/build/fuzz}
targets=(fuzz_scan_frames fuzz_config_csv fuzz_sim_parser)

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

passed=0
failed=0
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  seeds=$root/tests/fuzz/corpus/${target#fuzz_}
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/$target.log
  echo "Fuzzing $target for ${seconds}s"
  if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$target-" "$corpus" "$seeds" >"$log" 2>&1; then
    passed=$((passed + 1))
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done)' "$log" | tail -1 || true
  else
    failed=$((failed + 1))
    echo "$target failed; the end of its log ($log):"
    tail -40 "$log"
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
