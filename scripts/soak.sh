#!/usr/bin/env bash
# The long soak: the real program plays a left sine and a right meander for
# ten minutes (or the given seconds) under full CPU load, and every sample
# reaching the sound server is compared with offline synthesis.
# usage: ./scripts/soak.sh [seconds, default 600]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
for stack in pulseaudio pipewire alsa; do
  echo "== soak on $stack"
  SIGGEN_TEST_STACK=$stack SIGGEN_SOAK_SECONDS=${1:-600} "$ROOT/build/test/tests/soak_tests"
done
