#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
configure_and_build "$ROOT/build/app" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_BUILD_TESTS=OFF -DSIGGEN_BUILD_BENCH=OFF
if [ ! -x "$ROOT/build/app/src/app/signal-generator" ]; then
  echo "Built the signal core; the program's window is not part of this build yet."
  exit 0
fi
exec "$ROOT/build/app/src/app/signal-generator"
