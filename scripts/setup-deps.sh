#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a task needs, when any is missing. Safe to run again.
#   setup-deps.sh [TASK|PACKAGE]...
# Each TASK adds its packages to those of building the programs (all that "run" needs):
#   run      build and run the programs (the default)
#   test     everything scripts/test.sh does: the tests, the style checks, fuzzing and the
#            packages
#   fuzz     the libFuzzer targets (clang)
#   package  build the Debian packages and check them (lintian, appstreamcli, man)
#   windows  cross-build the Windows programs, their tests and installer, and run them under Wine
# Any other word is taken as the name of a further Debian package.
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libudev-dev
  fonts-droid-fallback # has the full-width colon of "AIL：" and "Serial："
)
fuzz=(clang libclang-rt-14-dev)
gtest=(googletest libgtest-dev) # googletest: the source, which the Windows build compiles
windows=(
  g++-mingw-w64-x86-64-posix wine wine64 "${gtest[@]}"
  xz-utils          # the cached build of Qt for Windows
  nsis              # the installer (CPack's NSIS generator)
  zip unzip         # the zip of the same files
  xvfb x11-utils    # the window under Wine on a virtual display (xwininfo finds it)
  imagemagick       # its screenshot (import)
)
package=(
  dpkg-dev file       # dpkg-buildflags, dpkg-shlibdeps
  lintian appstream   # the checks of the packages and of the metainfo
  man-db groff-base   # the manual pages, rendered by the tests
)
test=(
  "${gtest[@]}"
  xvfb xauth   # the window under a virtual display
  clang-format clang-tidy # scripts/lint.sh
  "${fuzz[@]}" "${package[@]}"
)

packages=("${build[@]}")
for word in "$@"; do
  case $word in
  run) ;;
  test) packages+=("${test[@]}") ;;
  fuzz) packages+=("${fuzz[@]}") ;;
  package) packages+=("${package[@]}") ;;
  windows) packages+=("${windows[@]}") ;;
  *) packages+=("$word") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
