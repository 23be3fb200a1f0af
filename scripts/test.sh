#!/usr/bin/env bash
# Builds everything and runs every test through ctest; non-zero on any
# failure. The suite runs three times: a normal build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer;
# then each fuzzer runs for a bounded time (SIGGEN_FUZZ_SECONDS, 60 s).
# The Windows program is cross-built too, its unit tests run under Wine,
# and it is played and rendered under Wine against the Linux build.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/windows-common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
fuzz_seconds=${SIGGEN_FUZZ_SECONDS:-60}

echo "== Windows build and its unit tests under Wine"
windows_start=$SECONDS
windows_prefix=$(windows_libraries)
wine_prefix=$(windows_wine_prefix)
windows_configure_and_build "$ROOT/build/windows" "$windows_prefix" -DSIGGEN_BUILD_TESTS=ON
WINEPREFIX=$wine_prefix WINEDEBUG=-all ctest --test-dir "$ROOT/build/windows" --output-on-failure
windows_seconds=$((SECONDS - windows_start))

echo "== tests"
configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_WINDOWS_PROGRAM="$ROOT/build/windows/src/app/signal-generator.exe" -DSIGGEN_WINEPREFIX="$wine_prefix"
ctest --test-dir "$ROOT/build/test" --output-on-failure -LE windows

echo "== the Windows program under Wine against the Linux build"
windows_start=$SECONDS
ctest --test-dir "$ROOT/build/test" --output-on-failure -L windows
# wineserver lingers a few seconds after the last program; it is ended here
# so that nothing of the stage outlives it.
WINEPREFIX=$wine_prefix "${WINE%wine64}wineserver64" -k || true
echo "Windows stages: $((windows_seconds + SECONDS - windows_start)) s"

# The window and --verify are in the build above; without them this one
# also compiles what a build that lacks them takes (25 s on two cores).
echo "== the program with SDL2's output in place of the Linux stacks (what macOS takes), compiled"
BUILD_TARGETS=signal-generator configure_and_build "$ROOT/build/sdl" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_SDL_AUDIO=ON -DSIGGEN_QT_WINDOW=OFF -DSIGGEN_VERIFY=OFF -DSIGGEN_BUILD_TESTS=OFF -DSIGGEN_BUILD_BENCH=OFF
"$ROOT/build/sdl/src/app/signal-generator" --version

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
