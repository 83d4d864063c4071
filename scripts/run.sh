#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building the programs needs (not the tools of the tests, fuzzing, benchmarks or
# the Windows build), builds them, and starts the configuration tool on the simulated gyro.
# Without a display it runs a read on the simulated gyro in the terminal instead. Any further
# arguments go to the program. Works from any folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TELVO_RUN_BUILD:-$root/build/run}

"$root/scripts/setup-deps.sh" run

(cd "$root" && cmake --preset release -B "$build" >/dev/null)
cmake --build "$build" -j "$(nproc)" --target telvo-config telvoctl telvo-sim

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/bin/telvo-config" --simulate "$@"
fi
echo "No display found: reading the simulated gyro in the terminal instead (telvoctl read --simulate)."
exec "$build/bin/telvoctl" read --simulate "$@"
