#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build, checked on this machine: cross-builds the core, telvoctl.exe, the window
# telvo-config.exe (with a static Qt) and their tests with Debian's mingw-w64 compiler, runs the
# test programs under Wine (the window's offscreen), then runs the serial port tests, the window's
# round and telvoctl.exe against telvo-sim through a Wine COM port (the prefix's dosdevices/com5
# is a link to the simulator's pseudo-terminal, and the registry lists COM5 as a driver would),
# so the real Win32 serial calls talk to the real simulator. telvoctl.exe is held to what the
# Linux telvoctl does on the same simulator. Then the window under Wine on a virtual display with
# the real windows platform, and the installer: installed silently, its programs run.
#
# Qt for Windows comes from TELVO_QT_WINDOWS (a prefix for CMAKE_PREFIX_PATH), else from the
# cache of scripts/build-qt-windows.sh, else from ../shared/qt6-windows (unpacked into that
# cache), else it is built from Debian's source (40 to 60 minutes).
#
# Prints "skipped: ..." and exits 0 where the cross compiler or Wine cannot be had; exits non-zero
# when a test fails. Leaves no Wine process behind. Works from any folder.
#   TELVO_WIN_BUILD  the Windows build folder (build/windows)
#   TELVO_SIM_BUILD  the Linux build folder that has or gets bin/telvo-sim and bin/telvoctl
#                    (build/test)
#   TELVO_QT_WINDOWS the Qt for Windows to build with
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

if ! "$root/scripts/setup-deps.sh" windows; then
  echo "windows-check: could not install every package; using what is there" >&2
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  skip "Windows build: no mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix)"
command -v wine >/dev/null && command -v wineserver >/dev/null ||
  skip "Windows build: no Wine to run it"
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  skip "Windows build: no GoogleTest source in /usr/src/googletest (package googletest)"

qtBuilder=$root/scripts/build-qt-windows.sh
shared=$root/../shared/qt6-windows
if [ -n "${TELVO_QT_WINDOWS:-}" ]; then
  qt=$TELVO_QT_WINDOWS
  echo "Qt for Windows: $qt (TELVO_QT_WINDOWS)"
elif qt=$("$qtBuilder" --prefix); then
  echo "Qt for Windows: $qt (cached)"
elif [ -d "$shared" ] && qt=$("$qtBuilder" --unpack "$shared"); then
  echo "Qt for Windows: $qt (unpacked from $(cd "$shared" && pwd))"
else
  echo "Qt for Windows: building it from Debian's source package qt6-base (40 to 60 minutes)"
  qt=$("$qtBuilder" | tail -n1)
fi
[ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] || {
  echo "FAILED: no Qt for Windows in $qt"
  exit 1
}

echo "Cross-building the core, telvoctl.exe, telvo-config.exe and their tests into $build"
# The toolchain and the Qt prefix count only when the folder is first configured; a folder made
# with another Qt starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$qt" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
toolchain=()
[ -f "$build/CMakeCache.txt" ] ||
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt")
# A compiler cache, where there is one, keeps a second run to minutes.
command -v ccache >/dev/null &&
  toolchain+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${toolchain[@]}" \
  -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$jobs"

# A prefix of our own in the build folder. No Mono or Gecko: their installers would ask on screen.
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
logs=$build/logs
mkdir -p "$logs"

sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
xvfb_pid=
cleanup() {
  stop_sim
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
  fi
}
# Set before anything starts Wine: wineboot leaves a server running too.
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
  wineboot -i >"$logs/wineboot.log" 2>&1 || skip "Windows build: Wine does not start here (see $logs/wineboot.log)"
fi
# One server for every run, started here so that its output has a file of its own: a Wine server
# that opens a pseudo-terminal takes it as its terminal and reports the hang-up when the
# simulator stops.
wineserver -k >/dev/null 2>&1 || true
wineserver -p 30 >"$logs/wineserver.log" 2>&1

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

# The window's tests draw offscreen; Wine hands the variable on to Windows programs.
export QT_QPA_PLATFORM=offscreen
echo "Running the tests under Wine"
for program in "$build"/bin/*_tests.exe "$build"/tests/pages/pages_tests.exe; do
  run_tests "$(basename "$program" .exe)" "$program"
done

echo "Running the serial port tests on $port against telvo-sim"
if [ ! -f "$simBuild/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$simBuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVO_SANITIZE=ON \
    -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$simBuild" --target telvo-sim telvoctl -j "$jobs" >/dev/null
link=$WINEPREFIX/dosdevices/${port,,}
linuxCtl=$simBuild/bin/telvoctl
windowsCtl=$build/bin/telvoctl.exe

# start_sim NAME OPTIONS...: starts telvo-sim with the options, serving on $port, its standard
# error in $logs/telvo-sim-NAME.log; sets sim_pid and pty. The simulator serves until its
# standard input ends, which the coprocess pipe holds open, or until stop_sim.
start_sim() {
  stop_sim
  sim_log=$logs/telvo-sim-$1.log
  shift
  coproc SIM { exec "$simBuild/bin/telvo-sim" --link "$link" "$@" 2>"$sim_log"; }
  sim_pid=$SIM_PID
  read -r -t 30 -u "${SIM[0]}" pty || {
    echo "FAILED: telvo-sim did not start"
    cat "$sim_log"
    exit 1
  }
}

# The registry's list of serial ports names COM5, as the driver of a real adapter would have it.
wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\TelvoSim' /t REG_SZ /d "$port" /f \
  >"$logs/reg.log" 2>&1

start_sim port-tests
echo "telvo-sim serves $pty as $port"
TELVO_TEST_PORT=$port run_tests --no-skips serial_tests-on-$port "$build/bin/serial_tests.exe" \
  --gtest_filter='RealPort.*:SerialPort.*'

# The window's round: Read shows the simulator's values, Write leaves the edits in it, a fresh
# window reads them back, and calibration step 3 reaches the simulator (its log shows the frame).
work=$build/telvoctl-check
rm -rf "$work"
mkdir -p "$work"
"$linuxCtl" defaults -o "$work/state.csv" >/dev/null
sed -i 's/^WING_TYPE,0/WING_TYPE,2/; s/^stabGain\[1\],80/stabGain[1],120/; s/^flagAux2EN,0/flagAux2EN,1/' \
  "$work/state.csv"
start_sim window --state "$work/state.csv" --log
TELVO_TEST_PORT=$port TELVO_TEST_DEVICE_STATE=$(winepath -w "$work/state.csv" 2>/dev/null) \
  run_tests --no-skips app_tests-on-$port "$build/bin/app_tests.exe" \
  --gtest_filter='SimRoundTest.ReadAndWriteOnAComPort*'
stop_sim
if ! grep -qE " in .* calibration command id 0x[0-9A-F]{2} value 0x03$" "$sim_log"; then
  echo "FAILED: the window's calibration step 3 is not in the simulator's log"
  failed=1
else
  echo "passed: the window's calibration step 3 reached telvo-sim on $port"
fi

# telvoctl.exe, end to end. Each run gets a time limit, so a hang fails instead of freezing the
# check; standard error loses the CR of Windows line ends.
echo "Running telvoctl.exe on $port against telvo-sim"
ctl_status=0
# ctl LIMIT NAME ARGS...: runs telvoctl.exe; output in $work/NAME.out and .err, status in ctl_status.
ctl() {
  local limit=$1 name=$2
  shift 2
  ctl_status=0
  timeout "$limit" wine "$windowsCtl" "$@" >"$work/$name.out" 2>"$work/$name.err" || ctl_status=$?
  sed -i 's/\r$//' "$work/$name.err"
}
ctl_failed() {
  echo "FAILED: telvoctl.exe $1 (exit status $ctl_status)"
  for stream in out err; do
    echo "--- $stream"
    cat "$work/$2.$stream"
  done
  failed=1
}

# The simulated gyro starts from values other than the defaults (state.csv, above), and saves
# what it holds at exit.
# A whole file (write refuses one with keys missing): the defaults with five values changed.
"$linuxCtl" defaults -o "$work/changed.csv" >/dev/null
sed -i 's/^WING_TYPE,0/WING_TYPE,1/; s/^INSTALL_DIR,0/INSTALL_DIR,2/; s/^dirGain\[0\],255/dirGain[0],0/; s/^stabGain\[2\],100/stabGain[2],150/; s/^flagAux1EN,0/flagAux1EN,1/' \
  "$work/changed.csv"
start_sim telvoctl --state "$work/state.csv" --save "$work/saved.csv" --log

ctl 60 read read --port "$port"
"$linuxCtl" read --port "$pty" >"$work/linux-read.out" 2>"$work/linux-read.err" || true
if [ "$ctl_status" -ne 0 ] || ! grep -q '^Wing Type  *Wing_Vtail_Ail$' "$work/read.out" ||
  ! cmp -s "$work/read.out" "$work/linux-read.out"; then
  ctl_failed "read --port $port: not the values the Linux telvoctl reads" read
  diff "$work/linux-read.out" "$work/read.out" || true
else
  echo "passed: telvoctl.exe read --port $port prints what telvoctl reads on Linux"
fi

ctl 60 calibrate calibrate --port "$port" forward
# The frame is in the line when telvoctl.exe ends; the simulator logs it in its own time.
logged=0
for _ in $(seq 50); do
  if grep -qE " in .* calibration command id 0x[0-9A-F]{2} value 0x04$" "$sim_log"; then
    logged=1
    break
  fi
  sleep 0.1
done
if [ "$ctl_status" -ne 0 ] || ! grep -q "^Calibrating step 4 (forward)" "$work/calibrate.out" ||
  [ "$logged" -ne 1 ]; then
  ctl_failed "calibrate --port $port forward: the simulator got no step 4" calibrate
else
  echo "passed: telvoctl.exe calibrate --port $port forward"
fi

ctl 60 write write --port "$port" "$work/changed.csv"
stop_sim # saves the values the simulated gyro holds
"$linuxCtl" show --csv "$work/changed.csv" >"$work/expected.csv"
if [ "$ctl_status" -ne 0 ] || ! cmp -s "$work/saved.csv" "$work/expected.csv"; then
  ctl_failed "write --port $port: the simulator does not hold the file over the defaults" write
  diff "$work/expected.csv" "$work/saved.csv" || true
else
  echo "passed: telvoctl.exe write --port $port leaves the file's values in the simulator"
fi

ctl 60 simulate read --simulate
"$linuxCtl" read --simulate >"$work/linux-simulate.out" 2>/dev/null || true
if [ "$ctl_status" -ne 0 ] || ! cmp -s "$work/simulate.out" "$work/linux-simulate.out"; then
  ctl_failed "read --simulate: not the values of the Linux telvoctl's simulated gyro" simulate
else
  echo "passed: telvoctl.exe read --simulate"
fi

# A port with nothing behind it: exit 3 and one line with the cause and the system's text for
# the Windows error code (FormatMessageA).
rm -f "$WINEPREFIX/dosdevices/com9"
ctl 60 missing read --port COM9
if [ "$ctl_status" -ne 3 ] || [ "$(wc -l <"$work/missing.err")" -ne 1 ] ||
  ! grep -qE '^telvoctl: COM9 does not exist: .* \(error [0-9]+: [^)]+\)$' "$work/missing.err"; then
  ctl_failed "read --port COM9: not exit 3 with the cause and the system's text" missing
else
  echo "passed: telvoctl.exe read --port COM9 exits 3: $(cat "$work/missing.err")"
fi

# A gyro that never answers: exit 1 once the 2 s are up, naming every missing value.
start_sim silent --stop-after 0
ctl 30 silent read --port "$port" --timeout 2
stop_sim
if [ "$ctl_status" -ne 1 ] ||
  ! grep -q "did not answer within 2 s; 26 of 26 values missing: wing-type (WING_TYPE, 0x80)" "$work/silent.err"; then
  ctl_failed "read --timeout 2 on a silent gyro: not exit 1 with the missing values" silent
else
  echo "passed: telvoctl.exe read on a silent gyro exits 1 after its time limit"
fi

# The system's list of ports (the registry entry above), with no probe that could miss COM33 and up.
ctl 30 ports ports
if [ "$ctl_status" -ne 0 ] || ! grep -qE "^$port( |$)" "$work/ports.out"; then
  ctl_failed "ports: $port is not listed" ports
else
  echo "passed: telvoctl.exe ports lists $port: $(tr '\n' ';' <"$work/ports.out")"
fi

# The window on a virtual display with the real windows platform; its picture goes to the logs
# (docs/windows-main-window.png is one of them). A fresh Wine server, so that Wine's desktop
# process starts on this display.
unset QT_QPA_PLATFORM
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && command -v import >/dev/null || {
  echo "FAILED: the window on a virtual display needs Xvfb, xwininfo and import (scripts/setup-deps.sh windows)"
  exit 1
}
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$logs/display" 2>"$logs/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$logs/display" ] && break
  sleep 0.1
done
export DISPLAY=:$(cat "$logs/display")
wineserver -k >/dev/null 2>&1 || true
wineserver -p 30 >>"$logs/wineserver.log" 2>&1
caption="Telvo Config Software V1.6"
wine "$build/bin/telvo-config.exe" --port "$port" >"$logs/window.log" 2>&1 &
window_pid=$!
windowId=
for _ in $(seq 600); do
  windowId=$(xwininfo -root -tree 2>/dev/null | sed -nE "s/^ +(0x[0-9a-f]+) \"$caption\": .*/\1/p" | head -n1)
  [ -n "$windowId" ] && break
  sleep 0.1
done
if [ -z "$windowId" ]; then
  echo "FAILED: telvo-config.exe --port $port shows no window \"$caption\" within a minute"
  cat "$logs/window.log"
  failed=1
else
  sleep 2 # the first paint
  import -window "$windowId" "$logs/windows-main-window.png"
  echo "passed: telvo-config.exe --port $port shows \"$caption\" ($logs/windows-main-window.png)"
fi
kill "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true

# The installer and the zip, made by CPack; the installer runs silently into C:\TelvoConfig and
# the installed programs answer.
echo "Making the installer and the zip"
packages=$build/packages
rm -rf "$packages"
if ! (cd "$build" && cpack -B "$packages" >"$logs/cpack.log" 2>&1); then
  echo "FAILED: cpack (see $logs/cpack.log)"
  cat "$logs/cpack.log"
  exit 1
fi
installer=$(ls "$packages"/telvo-config-*-win64.exe)
zip=$(ls "$packages"/telvo-config-*-win64.zip)
installed=$WINEPREFIX/drive_c/TelvoConfig
uninstallKey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Telvo Config'
# An earlier run's installation goes first: an installer that finds one runs its uninstaller,
# and tells of a missing one in a box that even a silent installer waits on.
if [ -f "$installed/Uninstall.exe" ]; then
  timeout 120 wine 'C:\TelvoConfig\Uninstall.exe' /S '_?=C:\TelvoConfig' >"$logs/uninstall.log" 2>&1 || true
fi
wine reg delete "$uninstallKey" /f >/dev/null 2>&1 || true
rm -rf "$installed"
timeout 300 wine "$installer" /S '/D=C:\TelvoConfig' >"$logs/install.log" 2>&1 || true
startMenu=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Telvo Config/Telvo Config.lnk' | head -n1)
missing=()
mapfile -t pictureNames < <(cd "$root/resources/pictures" && ls BITMAP_*)
for file in telvo-config.exe telvoctl.exe Uninstall.exe LICENSE.txt "${pictureNames[@]/#/pictures/}"; do
  [ -f "$installed/$file" ] || missing+=("$file")
done
[ -n "$startMenu" ] || missing+=("the Start-menu entry")
version=$(timeout 60 wine 'C:\TelvoConfig\telvo-config.exe' --version 2>&1 | tr -d '\r') || true
rm -f "$WINEPREFIX/drive_c/defaults.csv"
timeout 60 wine 'C:\TelvoConfig\telvoctl.exe' defaults -o 'C:\defaults.csv' >"$logs/defaults.log" 2>&1 || true
cp "$WINEPREFIX/drive_c/defaults.csv" "$work/installed-defaults.csv" 2>/dev/null || true
"$linuxCtl" defaults -o "$work/linux-defaults.csv" >/dev/null
if [ ${#missing[@]} -ne 0 ] || ! [[ $version =~ ^telvo-config\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  ! cmp -s "$work/installed-defaults.csv" "$work/linux-defaults.csv"; then
  echo "FAILED: the installer: missing ${missing[*]:-nothing}; --version said '$version'"
  diff "$work/linux-defaults.csv" "$work/installed-defaults.csv" | head || true
  failed=1
else
  echo "passed: $(basename "$installer") installs silently: Start-menu entry, pictures, uninstaller;" \
    "the installed programs answer ($version, telvoctl.exe defaults)"
fi
# The uninstaller takes the programs, the pictures and the Start-menu entry away again.
timeout 120 wine 'C:\TelvoConfig\Uninstall.exe' /S '_?=C:\TelvoConfig' >"$logs/uninstall.log" 2>&1 || true
left=$(find "$installed" -type f ! -name Uninstall.exe 2>/dev/null | wc -l)
if [ "$left" -ne 0 ] || [ -e "$startMenu" ]; then
  echo "FAILED: the uninstaller left $left files or the Start-menu entry behind"
  failed=1
else
  echo "passed: the uninstaller removes the programs, the pictures and the Start-menu entry"
fi
zipped=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '/$' | sort)
expected=$(printf '%s\n' telvo-config.exe telvoctl.exe LICENSE.txt "${pictureNames[@]/#/pictures/}" | sort)
if [ "$zipped" != "$expected" ]; then
  echo "FAILED: $(basename "$zip") does not hold the installed files"
  failed=1
else
  echo "passed: $(basename "$zip") holds the same $(echo "$zipped" | wc -l) files"
fi

exit $failed
