#!/usr/bin/env bash
# Installs the build into a scratch folder and validates the desktop entry,
# the AppStream metainfo, the icons and the man page as installed.
# usage: validate-installed.sh <build dir>
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
share="$dest/usr/share"
id=net.siggen.SignalGenerator

test -x "$dest/usr/bin/signal-generator"
desktop-file-validate "$share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic --explain "$share/metainfo/$id.metainfo.xml"
for size in 16 32; do
  file "$share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg"
# The man page parses and says the program takes no options.
grep -q '^\.TH SIGNAL-GENERATOR 1' "$share/man/man1/signal-generator.1"
grep -q 'takes no options' "$share/man/man1/signal-generator.1"
echo "installed desktop files are valid"
