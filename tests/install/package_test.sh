#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two Debian packages from a built tree, unpacks them into a temporary root and runs
# the installed programs from there, far from the build tree and the sources.
#   package_test.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
appId=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack could not build the packages"; }
cli=$(ls "$work"/out/telvoctl_*.deb 2>/dev/null | head -n 1)
gui=$(ls "$work"/out/telvo-config_*.deb 2>/dev/null | head -n 1)
[ -n "$cli" ] || fail "no telvoctl_*.deb in $work/out"
[ -n "$gui" ] || fail "no telvo-config_*.deb in $work/out"
version=$(dpkg-deb -f "$gui" Version)

# telvoctl needs no graphical library; the window needs Qt and telvoctl of its own version.
cliDepends=$(dpkg-deb -f "$cli" Depends)
[[ "$cliDepends" == *libstdc++6* ]] || fail "telvoctl's Depends lacks libstdc++6: $cliDepends"
if grep -qiE 'libqt|libx11|libxcb|libgl|libegl|libfontconfig' <<<"$cliDepends"; then
  fail "telvoctl depends on graphical or device libraries: $cliDepends"
fi
guiDepends=$(dpkg-deb -f "$gui" Depends)
for needed in libqt6widgets6 libqt6core6 "telvoctl (= $version)"; do
  [[ "$guiDepends" == *"$needed"* ]] || fail "telvo-config's Depends lacks $needed: $guiDepends"
done

# No file in both packages: dpkg would refuse to install the second.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
common=$(comm -12 <(files "$cli") <(files "$gui"))
[ -z "$common" ] || fail "files in both packages: $common"

root=$work/root
dpkg-deb -x "$cli" "$root"
for file in usr/bin/telvoctl usr/bin/telvo-sim \
  usr/share/man/man1/telvoctl.1.gz usr/share/man/man1/telvo-sim.1.gz \
  usr/share/bash-completion/completions/telvoctl \
  usr/share/telvoctl/udev/70-telvo-serial.rules \
  usr/share/doc/telvoctl/copyright usr/share/doc/telvoctl/changelog.gz; do
  [ -e "$root/$file" ] || fail "telvoctl does not hold /$file"
done
[ ! -e "$root/usr/bin/telvo-config" ] || fail "telvoctl holds the window"

# The rule names each adapter chip by vendor and product id: a rule without both would hand
# every USB serial device, modems included, to the user and away from ModemManager.
rules=$root/usr/share/telvoctl/udev/70-telvo-serial.rules
grep -v -e '^#' -e '^$' "$rules" | grep -vE 'ATTRS\{idVendor\}=="[0-9a-f]{4}", ATTRS\{idProduct\}=="[0-9a-f]{4}"' &&
  fail "a udev rule that does not name a vendor and product id"
[ "$(grep -c 'ID_MM_DEVICE_IGNORE' "$rules")" -ge 4 ] || fail "fewer udev rules than chip families"

# Run from a folder without pictures, with no display: telvoctl needs neither, nor the window's
# package.
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
"$root/usr/bin/telvoctl" defaults >"$work/defaults.out" || fail "telvoctl defaults failed"
grep -q "Wing_Rud_Ele_Ail" "$work/defaults.out" || fail "telvoctl defaults printed no table"
"$root/usr/bin/telvo-sim" --help | grep -q -- "--state" || fail "telvo-sim --help"

dpkg-deb -x "$gui" "$root"
for file in usr/bin/telvo-config usr/share/man/man1/telvo-config.1.gz \
  "usr/share/applications/$appId.desktop" "usr/share/metainfo/$appId.metainfo.xml" \
  usr/share/icons/hicolor/scalable/apps/telvo-config.svg \
  usr/share/telvo-config/pictures/BITMAP_WING_RUDELE_AIL.bmp \
  usr/share/telvo-config/pictures/BITMAP_BACK.jpg \
  usr/share/doc/telvo-config/copyright usr/share/doc/telvo-config/changelog.gz; do
  [ -e "$root/$file" ] || fail "telvo-config does not hold /$file"
done
[ "$(ls "$root/usr/share/telvo-config/pictures" | wc -l)" -eq 13 ] || fail "not 13 pictures"
for size in 16 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/telvo-config.png
  file "$icon" | grep -q "PNG image data, $size x $size," || fail "no $size px icon: $(file "$icon")"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/telvo-config.svg" ||
  fail "the scalable icon is no SVG"

versionLine=$("$root/usr/bin/telvo-config" --version) || fail "telvo-config --version failed"
[ "$versionLine" = "telvo-config $version" ] || fail "version line '$versionLine', package $version"
"$root/usr/bin/telvo-config" --help | grep -q -- "--simulate" || fail "telvo-config --help"
echo "packages $(basename "$cli") and $(basename "$gui") install and run"
