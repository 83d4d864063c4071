#!/usr/bin/env bash
# The Windows build, checked on this machine: cross-builds the core and its tests with Debian's
# mingw-w64 compiler, runs the test programs under Wine, then runs the serial port tests against
# telvo-sim through a Wine COM port (the prefix's dosdevices/com5 is a link to the simulator's
# pseudo-terminal), so the real Win32 serial calls talk to the real simulator.
#
# Prints "skipped: ..." and exits 0 where the cross compiler or Wine cannot be had; exits non-zero
# when a test fails. Works from any folder.
#   TELVO_WIN_BUILD  the Windows build folder (build/windows)
#   TELVO_SIM_BUILD  the Linux build folder that has or gets bin/telvo-sim (build/test)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TELVO_WIN_BUILD:-$root/build/windows}
simBuild=${TELVO_SIM_BUILD:-$root/build/test}
jobs=$(nproc)
port=COM5

skip() {
  echo "skipped: $*"
  exit 0
}

if ! "$root/scripts/setup-deps.sh" g++-mingw-w64-x86-64-posix wine wine64; then
  echo "windows-check: could not install every package; using what is there" >&2
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  skip "Windows build: no mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix)"
command -v wine >/dev/null && command -v wineserver >/dev/null ||
  skip "Windows build: no Wine to run it"
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  skip "Windows build: no GoogleTest source in /usr/src/googletest (package googletest)"

echo "Cross-building the core and its tests into $build"
toolchain=()
# The toolchain counts only when the folder is first configured; later CMake warns it is unused.
[ -f "$build/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${toolchain[@]}" \
  -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$jobs"

# A prefix of our own in the build folder. No Mono or Gecko: their installers would ask on screen.
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
logs=$build/logs
mkdir -p "$logs"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  wineboot -i >"$logs/wineboot.log" 2>&1 || skip "Windows build: Wine does not start here (see $logs/wineboot.log)"
fi
# One server for every run, started here so that its output has a file of its own: a Wine server
# that opens a pseudo-terminal takes it as its terminal and reports the hang-up when the
# simulator stops.
wineserver -k >/dev/null 2>&1 || true
wineserver -p 30 >"$logs/wineserver.log" 2>&1

sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

failed=0
# Runs one Windows test program under Wine; its whole output goes to a log, shown on failure.
# With --no-skips a skipped test counts as a failure.
run_tests() {
  local noSkips=0
  if [ "$1" = --no-skips ]; then
    noSkips=1
    shift
  fi
  local name=$1
  shift
  local log=$logs/$name.log
  local status=0
  wine "$@" >"$log" 2>&1 || status=$?
  sed -i 's/\r$//' "$log" # Windows line ends
  local skipped
  skipped=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below:$/\1/p' "$log")
  skipped=${skipped:-0}
  if [ "$status" -ne 0 ] || { [ "$noSkips" -eq 1 ] && [ "$skipped" -ne 0 ]; }; then
    echo "FAILED: $name (exit status $status, $skipped skipped)"
    cat "$log"
    failed=1
  else
    local note=""
    [ "$skipped" -eq 0 ] || note=" ($skipped skipped)"
    echo "passed: $name: $(grep -E '^\[  PASSED  \]' "$log")$note"
  fi
}

echo "Running the core tests under Wine"
for program in "$build"/bin/*_tests.exe; do
  run_tests "$(basename "$program" .exe)" "$program"
done

echo "Running the serial port tests on $port against telvo-sim"
if [ ! -f "$simBuild/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$simBuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVO_SANITIZE=ON \
    -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$simBuild" --target telvo-sim -j "$jobs" >/dev/null
link=$WINEPREFIX/dosdevices/${port,,}
# The simulator serves until its standard input ends, which the coprocess pipe holds open.
coproc SIM { exec "$simBuild/bin/telvo-sim" --link "$link" 2>"$logs/telvo-sim.log"; }
sim_pid=$SIM_PID
read -r -t 30 -u "${SIM[0]}" pty || {
  echo "FAILED: telvo-sim did not start"
  cat "$logs/telvo-sim.log"
  exit 1
}
echo "telvo-sim serves $pty as $port"
TELVO_TEST_PORT=$port run_tests --no-skips link_tests-on-$port "$build/bin/link_tests.exe" \
  --gtest_filter='RealPort.*:SerialPort.*'

exit $failed
