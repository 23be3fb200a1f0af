#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
configure_and_build "$ROOT/build/app" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_BUILD_TESTS=OFF -DSIGGEN_BUILD_BENCH=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built build/app/src/app/signal-generator, but there is no display to show its window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  exit 1
fi
exec "$ROOT/build/app/src/app/signal-generator"
