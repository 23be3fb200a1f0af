#!/usr/bin/env bash
# Builds everything and runs every test through ctest; non-zero on any
# failure. The suite runs three times: a normal build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer;
# then each fuzzer runs for a bounded time (SIGGEN_FUZZ_SECONDS, 60 s).
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
fuzz_seconds=${SIGGEN_FUZZ_SECONDS:-60}

echo "== tests"
configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$ROOT/build/test" --output-on-failure

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build "$ROOT/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_SANITIZE=address,undefined -DSIGGEN_BUILD_BENCH=OFF
ctest --test-dir "$ROOT/build/asan" --output-on-failure

echo "== tests under ThreadSanitizer"
configure_and_build "$ROOT/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_SANITIZE=thread -DSIGGEN_BUILD_BENCH=OFF
ctest --test-dir "$ROOT/build/tsan" --output-on-failure

echo "== fuzzing, ${fuzz_seconds} s per target"
CXX=clang++ BUILD_TARGETS="synthesis_fuzz spinedit_fuzz" configure_and_build "$ROOT/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_BUILD_FUZZERS=ON -DSIGGEN_SANITIZE=address,undefined \
  -DSIGGEN_BUILD_TESTS=OFF -DSIGGEN_BUILD_BENCH=OFF -DSIGGEN_FUZZ_SECONDS="$fuzz_seconds"
ctest --test-dir "$ROOT/build/fuzz" --output-on-failure
