#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get,
# starts `signal-generator` from PATH under a virtual display, and removes
# the package again.
#
# It never touches what it did not install: it skips (exit 77) when a
# signal-generator package or a /usr/bin/signal-generator from elsewhere is
# already there, and removes its own package on every way out.
# usage: deb-roundtrip.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
package=signal-generator

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped: a $package package is already installed here"
  exit 77
fi
if [ -e /usr/bin/signal-generator ]; then
  echo "skipped: /usr/bin/signal-generator exists and is not ours"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi

work=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "$package" >/dev/null || dpkg -r "$package"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/_CPack_Packages/*/DEB/*.deb 2>/dev/null || ls "$work"/*.deb)
echo "built $(basename "$deb")"
# Debian's own checks: no errors, no warnings.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'root privileges' >&2)
echo "lintian: clean"

installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >/dev/null
test "$(command -v signal-generator)" = /usr/bin/signal-generator
test -f /usr/share/applications/net.siggen.SignalGenerator.desktop
# The window's program, which the command-line entry point hands it to.
test -x /usr/libexec/signal-generator/signal-generator-qt
signal-generator --version | grep -q '^signal-generator '
signal-generator -d 0.5 -o "$work/tone.flac"
test -s "$work/tone.flac"

# Starts from PATH under Xvfb and shows its window; SIGTERM ends it cleanly.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
  signal-generator >"$0/app.log" 2>&1 &
  app=$!
  if ! timeout 15 xdotool search --sync --onlyvisible --name "KORVEL" >/dev/null; then
    echo "the window did not appear"; cat "$0/app.log"; kill -9 $app; exit 1
  fi
  # Shown by the process started from PATH itself, not by a child of it.
  test "$(xdotool search --onlyvisible --name "KORVEL" getwindowpid)" = "$app" || { echo "the window belongs to another process"; kill -9 $app; exit 1; }
  kill -TERM $app
  wait $app
' "$work"
echo "window shown and closed"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "$package" >/dev/null
installed=no
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  echo "the package is still installed"; exit 1
fi
test ! -e /usr/bin/signal-generator
test ! -e /usr/libexec/signal-generator
test ! -e /usr/share/applications/net.siggen.SignalGenerator.desktop
test ! -e /usr/share/man/man1/signal-generator.1.gz
echo "installed, started and removed cleanly"
