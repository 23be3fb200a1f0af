#!/usr/bin/env bash
# Builds the Windows program on Debian: cross-compiles libsndfile (with
# libogg and FLAC) from Debian's own source packages into a cache outside
# the clone, then signal-generator.exe, linked statically, and a zip with
# the program, its licence and a read-me, and an installer (NSIS) of the
# same files, in build/windows-package.
#
#   ./scripts/windows.sh          the program and the zip
#   ./scripts/windows.sh --tests  the same build with the unit tests
#
# SIGGEN_WINDOWS_CACHE moves the cache (default /var/cache/siggen-win).
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/windows-common.sh"

with_tests=OFF
[ "${1:-}" = "--tests" ] && with_tests=ON

ensure_packages "${WINDOWS_PACKAGES[@]}" nsis
prefix=$(windows_libraries)
echo "== Windows libraries in $prefix"

echo "== Windows program"
build=$ROOT/build/windows
windows_configure_and_build "$build" "$prefix" -DSIGGEN_BUILD_TESTS=$with_tests

echo "== Windows zip"
package=$ROOT/build/windows-package
version=$(sed -n 's/^project(signal-generator VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
name=signal-generator-$version-windows-x86_64
rm -rf "${package:?}/$name" "$package/$name.zip"
mkdir -p "$package/$name"
cp "$build/src/app/signal-generator.exe" "$package/$name/"
# Windows' own line ends, so that Notepad shows them as meant.
sed 's/$/\r/' "$ROOT/LICENSE" >"$package/$name/LICENSE.txt"
sed 's/$/\r/' "$ROOT/desktop/windows/README.txt" >"$package/$name/README.txt"
(cd "$package" && zip -q -X -r "$name.zip" "$name")
echo "$package/$name.zip"

echo "== Windows installer"
makensis -V2 -DVERSION="$version" -DSOURCE="$package/$name" \
  -DOUTFILE="$package/signal-generator-$version-windows-x86_64-setup.exe" "$ROOT/desktop/windows/installer.nsi"
echo "$package/signal-generator-$version-windows-x86_64-setup.exe"
