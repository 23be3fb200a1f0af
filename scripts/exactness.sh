#!/usr/bin/env bash
# The long exactness proof: every vector synthesis path against the plain
# PortableSine loop on 10^8 samples (or the given number) of random blocks, at
# every rate (44100 to 192000 Hz) and sample format (s16, s24, s32, f32);
# half the blocks at 44100 Hz s16, the window's own.
# usage: ./scripts/exactness.sh [samples, default 1e8]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev libmpfr-dev
configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
SIGGEN_EXACTNESS_SAMPLES=${1:-1e8} "$ROOT/build/test/tests/signal_tests" --gtest_filter='*KernelExactness*:*PlainLoopTest*'
