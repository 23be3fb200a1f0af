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
test -x "$dest/usr/libexec/signal-generator/signal-generator-qt"
desktop-file-validate "$share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic --explain "$share/metainfo/$id.metainfo.xml"
for size in 16 32; do
  file "$share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg"
# The man page is compressed, parses without a warning, and it and the bash
# completion know every option --help lists.
man=$share/man/man1/signal-generator.1.gz
gzip -t "$man"
zcat "$man" | grep -q '^\.TH SIGNAL-GENERATOR 1'
warnings=$(zcat "$man" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || { echo "man page: $warnings"; exit 1; }
completion=$share/bash-completion/completions/signal-generator
bash -n "$completion"
page=$(zcat "$man" | sed 's/\\-/-/g')
for option in $("$dest/usr/bin/signal-generator" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$page" || { echo "the man page does not describe $option"; exit 1; }
  grep -q -- "$option" "$completion" || { echo "bash completion does not offer $option"; exit 1; }
done
test -s "$share/doc/signal-generator/copyright"
gzip -t "$share/doc/signal-generator/changelog.gz"
echo "installed desktop files are valid"
