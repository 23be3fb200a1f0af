#!/usr/bin/env bash
# Builds the variants the test command runs after its first suite, one
# after the other, in this order: the Windows program and its tests, the
# build with SDL2's output, the AddressSanitizer and ThreadSanitizer
# builds, the fuzzers. Each one done leaves build/.ready-<name> holding the
# run's token, which the test command waits for; a failure ends the script
# at once, and so does the test command's end.
# usage: scripts/build-variants.sh <seconds per fuzzer> <run token>
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/windows-common.sh"

test_command=$PPID
built() {
  kill -0 "$test_command" 2>/dev/null || { echo "the test command is gone" >&2; exit 1; }
  echo "$2" >"$ROOT/build/.ready-$1"
  echo "== built $1 ($SECONDS s from the start of the builds)"
}
token=$2

windows_prefix=$(windows_libraries)
windows_wine_prefix >/dev/null
windows_configure_and_build "$ROOT/build/windows" "$windows_prefix" -DSIGGEN_BUILD_TESTS=ON
built windows "$token"

# The window and --verify are in the first build; without them this one
# also compiles what a build that lacks them takes.
BUILD_TARGETS=signal-generator configure_and_build "$ROOT/build/sdl" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_SDL_AUDIO=ON -DSIGGEN_QT_WINDOW=OFF -DSIGGEN_VERIFY=OFF -DSIGGEN_BUILD_TESTS=OFF -DSIGGEN_BUILD_BENCH=OFF
built sdl "$token"

configure_and_build "$ROOT/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_SANITIZE=address,undefined -DSIGGEN_BUILD_BENCH=OFF
built asan "$token"

configure_and_build "$ROOT/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_SANITIZE=thread -DSIGGEN_BUILD_BENCH=OFF
built tsan "$token"

CXX=clang++ BUILD_TARGETS="synthesis_fuzz spinedit_fuzz" configure_and_build "$ROOT/build/fuzz" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSIGGEN_BUILD_FUZZERS=ON -DSIGGEN_SANITIZE=address,undefined \
  -DSIGGEN_BUILD_TESTS=OFF -DSIGGEN_BUILD_BENCH=OFF -DSIGGEN_FUZZ_SECONDS="$1"
built fuzz "$token"
