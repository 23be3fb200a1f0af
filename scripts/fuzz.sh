#!/usr/bin/env bash
# A longer fuzzing run of every target, keeping the corpora in build/fuzz.
# usage: ./scripts/fuzz.sh [seconds per target, default 600]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
seconds=${1:-600}
CXX=clang++ BUILD_TARGETS="synthesis_fuzz spinedit_fuzz" configure_and_build "$ROOT/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_BUILD_FUZZERS=ON -DSIGGEN_SANITIZE=address,undefined \
  -DSIGGEN_BUILD_TESTS=OFF -DSIGGEN_BUILD_BENCH=OFF -DSIGGEN_FUZZ_SECONDS="$seconds"
ctest --test-dir "$ROOT/build/fuzz" --output-on-failure -V | grep -E 'stat::|ERROR|Passed|Failed'
