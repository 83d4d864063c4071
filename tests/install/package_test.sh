#!/usr/bin/env bash
# Builds the .deb from a built tree, unpacks it into a temporary root and runs the installed
# programs from there, far from the build tree and the sources.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/telvo-config_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no telvo-config_*.deb in $work/out"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6core6 libstdc++6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/telvo-config usr/bin/telvoctl usr/bin/telvo-sim \
  usr/share/applications/telvo-config.desktop \
  usr/share/icons/hicolor/128x128/apps/telvo-config.png \
  usr/share/telvo-config/udev/70-telvo-serial.rules \
  usr/share/telvo-config/pictures/BITMAP_WING_RUDELE_AIL.bmp \
  usr/share/telvo-config/pictures/BITMAP_BACK.jpg; do
  [ -e "$root/$file" ] || fail "the package does not hold /$file"
done
[ "$(ls "$root/usr/share/telvo-config/pictures" | wc -l)" -eq 13 ] || fail "not 13 pictures"

# Run from a folder without pictures, with no display: the programs must not need either.
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
"$root/usr/bin/telvoctl" defaults >"$work/defaults.out" || fail "telvoctl defaults failed"
grep -q "Wing_Rud_Ele_Ail" "$work/defaults.out" || fail "telvoctl defaults printed no table"
version=$("$root/usr/bin/telvo-config" --version) || fail "telvo-config --version failed"
[[ "$version" == "telvo-config "* ]] || fail "unexpected version line: $version"
"$root/usr/bin/telvo-config" --help | grep -q -- "--simulate" || fail "telvo-config --help"
echo "package $(basename "$deb") installs and runs"
