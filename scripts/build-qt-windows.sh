#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Qt 6.4.2 for 64-bit Windows, static, made from Debian's source package qt6-base with Debian's
# mingw-w64 compiler, into a cache folder outside the tree. The options are those that
# ../shared/qt6-windows/README.md lists for the ready-made copy (static, release, Core, Gui,
# Widgets and Test, the windows and offscreen platforms, Qt's bundled JPEG, PNG and FreeType;
# OpenGL off together with dynamic GL, tablet events off since Debian's source drops their
# header). The cache folder's name carries a key of the version and the options, so a build made
# otherwise is never taken for this one. Takes 40 to 60 minutes on two cores.
#
#   build-qt-windows.sh              builds unless a matching build is there; prints its prefix
#                                    (the folder for CMAKE_PREFIX_PATH) as the last line
#   build-qt-windows.sh --prefix     prints the prefix; exit 1 when no matching build is there
#   build-qt-windows.sh --unpack DIR takes the ready-made copy in DIR (its .tar.xz, SHA256SUMS
#                                    and README.md) when its README lists these very options and
#                                    its checksum holds; prints the prefix; exit 1 otherwise
#   build-qt-windows.sh --source-entries
#                                    only adds the deb-src entries apt-get source needs, where
#                                    the machine has none
#   TELVO_QT_WINDOWS_CACHE  the cache (${XDG_CACHE_HOME:-$HOME/.cache}/telvo)
#   TELVO_APT_ETC           apt's configuration folder (/etc/apt)
#   TELVO_JOBS              parallel compile jobs (nproc)
set -euo pipefail

version=6.4.2
debianVersion=6.4.2+dfsg-10 # the host tools (moc, rcc, uic) must be of the same source
options=(
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_accessibility=ON
  -DFEATURE_system_zlib=OFF
  -DFEATURE_freetype=ON
  -DFEATURE_system_freetype=OFF
  -DFEATURE_harfbuzz=ON
  -DFEATURE_zstd=OFF
  -DFEATURE_tabletevent=OFF
)

optionsText() { printf '%s\n' "qt6-base $debianVersion" "${options[@]}"; }
key=$(optionsText | sha256sum | cut -c1-12)
cache=${TELVO_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/telvo}
folder=$cache/qt6-windows-$version-$key
prefix=$folder/qt6
stamp=$folder/options.txt # written last, once the prefix is complete

say() { echo "build-qt-windows: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

present() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(optionsText)" ] &&
    [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]
}

# The -D options of the cmake command in a README, without the machine's own paths (toolchain
# file and install prefix, written there as <...>).
readmeOptions() { grep -oE -- '-D[A-Za-z0-9_]+=[^ <\\]+' "$1" | sort -u; }

unpack() {
  local dir=$1
  [ -f "$dir/README.md" ] && [ -f "$dir/SHA256SUMS" ] || fail "$dir has no README.md and SHA256SUMS"
  if [ "$(readmeOptions "$dir/README.md")" != "$(printf '%s\n' "${options[@]}" | sort -u)" ]; then
    fail "$dir/README.md lists other options than this script builds with"
  fi
  local archive
  archive=$(sed -nE "s/^[0-9a-f]{64}  (qt6-$version-x86_64-w64-mingw32-static\.tar\.xz)$/\1/p" \
    "$dir/SHA256SUMS")
  [ -n "$archive" ] || fail "$dir/SHA256SUMS names no Qt $version archive"
  (cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "$dir/$archive does not match SHA256SUMS"
  local work=$folder.unpacking.$$
  rm -rf "$work"
  mkdir -p "$work"
  tar -xJf "$dir/$archive" -C "$work" || fail "could not unpack $dir/$archive"
  [ -f "$work/qt6/lib/cmake/Qt6/Qt6Config.cmake" ] || fail "$archive holds no qt6/ prefix"
  rm -rf "$folder"
  mv "$work" "$folder"
  optionsText >"$stamp"
}

# A deb-src entry for every archive the machine installs from, where it has none: apt-get source
# needs one. Debian 12 lists its archives in deb822 files (Types: deb), older systems one a line.
aptEtc=${TELVO_APT_ETC:-/etc/apt}
ensureSourceEntries() {
  if apt-get -o Dir::Etc="$aptEtc" indextargets --format '$(IDENTIFIER)' 2>/dev/null |
    grep -qx Sources; then
    return
  fi
  [ -w "$aptEtc/sources.list.d" ] ||
    fail "no deb-src entry for apt-get source, and $aptEtc is not ours to add one: run as root"
  local list=$aptEtc/sources.list.d/telvo-deb-src
  local added=0
  shopt -s nullglob
  for file in "$aptEtc"/sources.list.d/*.sources; do
    [ "$file" = "$list.sources" ] && continue
    if grep -qE '^Types:.*\bdeb\b' "$file"; then
      sed -E 's/^Types:.*/Types: deb-src/' "$file" >>"$list.sources"
      echo >>"$list.sources"
      added=1
    fi
  done
  for file in "$aptEtc"/sources.list "$aptEtc"/sources.list.d/*.list; do
    [ -f "$file" ] && [ "$file" != "$list.list" ] || continue
    sed -nE 's/^deb (.*)$/deb-src \1/p' "$file" >>"$list.list"
    [ -s "$list.list" ] && added=1
  done
  [ -s "$list.list" ] || rm -f "$list.list"
  [ "$added" -eq 1 ] || fail "found no apt source to add a deb-src entry for"
  say "added deb-src entries in $list.*"
  apt-get -o Dir::Etc="$aptEtc" update -qq
  apt-get -o Dir::Etc="$aptEtc" indextargets --format '$(IDENTIFIER)' | grep -qx Sources ||
    fail "apt still has no source index after adding $list.*"
}

build() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    fail "no mingw-w64 cross compiler (scripts/setup-deps.sh windows)"
  local host
  host=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
  [ "$host" = "$debianVersion" ] ||
    fail "the host's qt6-base-dev is '$host'; its tools must be of $debianVersion"
  ensureSourceEntries
  exec 9>"$cache/qt6-windows.lock"
  flock 9 # one build at a time; a build that finished meanwhile is taken
  present && return

  local work=$folder.building
  rm -rf "$work"
  mkdir -p "$work/src"
  say "fetching qt6-base $debianVersion into $work/src"
  # apt checks every file against the archive's signed index; dpkg-source checks them against
  # the .dsc again as it unpacks and applies Debian's patches.
  (cd "$work/src" && apt-get -o Dir::Etc="$aptEtc" source -qq "qt6-base=$debianVersion") ||
    fail "apt-get source failed"
  local source
  source=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
  [ -n "$source" ] && [ -f "$source/CMakeLists.txt" ] || fail "no unpacked source in $work/src"

  cat >"$work/mingw-w64.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
  say "configuring and building (40 to 60 minutes on two cores)"
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$work/configure.log" ||
    fail "configuring Qt failed (see $work/configure.log)"
  cmake --build "$work/build" -j "${TELVO_JOBS:-$(nproc)}" >"$work/build.log" ||
    fail "building Qt failed (see $work/build.log)"
  rm -rf "$folder"
  cmake --install "$work/build" >"$work/install.log" || fail "installing Qt failed"
  optionsText >"$stamp"
  rm -rf "$work" # the sources and the build tree are not kept
}

mkdir -p "$cache"
case ${1:-} in
--prefix)
  present || exit 1
  ;;
--source-entries)
  ensureSourceEntries
  exit 0
  ;;
--unpack)
  [ $# -eq 2 ] || fail "--unpack needs the folder of the ready-made copy"
  present || unpack "$2"
  ;;
"")
  present || build
  ;;
*)
  fail "unknown argument '$1' (see the head of $0)"
  ;;
esac
echo "$prefix"
