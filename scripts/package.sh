#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages telvoctl and telvo-config as Debian builds its own: a Release build
# in a folder of its own with Debian's compiler and linker flags (dpkg-buildflags, every
# hardening feature on), programs stripped and their debug information in -dbgsym packages.
# Then checks them: lintian must find no error and no warning, and appstreamcli must accept the
# metainfo and the desktop file as installed. The packages land in <build>/packages.
# Works from any folder.
#   TELVO_PACKAGE_BUILD  the build folder (build/package)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TELVO_PACKAGE_BUILD:-$root/build/package}
out=$build/packages

"$root/scripts/setup-deps.sh" package

# From the source folder, so that the flags map its path to "." in the debug information.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --preset release -B "$build" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -rf "$out"
(cd "$build" && cpack -B "$out" >"$build/cpack.log" 2>&1) || {
  cat "$build/cpack.log"
  echo "package: cpack failed" >&2
  exit 1
}
debs=("$out"/*.deb)
echo "Built: $(cd "$out" && echo *.deb *.ddeb)"

failed=0
echo "lintian ${debs[*]##*/}"
if ! lintian --fail-on error,warning "${debs[@]}"; then
  echo "FAILED: lintian found errors or warnings" >&2
  failed=1
fi

tree=$build/package-tree
rm -rf "$tree"
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$tree"
done
if ! appstreamcli validate-tree --no-net "$tree"; then
  echo "FAILED: appstreamcli does not accept the installed metainfo" >&2
  failed=1
fi

[ "$failed" -eq 0 ] && echo "package: ${#debs[@]} packages built; lintian and appstreamcli passed"
exit $failed
