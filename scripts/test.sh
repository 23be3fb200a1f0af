#!/usr/bin/env bash
# Builds everything and runs every test through ctest; non-zero on any
# failure. The suite runs three times: a normal build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer;
# then each fuzzer runs for a bounded time (SIGGEN_FUZZ_SECONDS, 60 s).
# The Windows program is cross-built too, its unit tests run under Wine,
# and it is played and rendered under Wine against the Linux build.
#
# Only the first build runs alone. The other builds (scripts/build-variants.sh)
# run beside the suites, at the lowest priority: the suites spend most of
# their time waiting for sound to be played in real time, and their tests
# are meant to pass on a machine busy with a build.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/windows-common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
fuzz_seconds=${SIGGEN_FUZZ_SECONDS:-60}
minutes() { echo "$((SECONDS / 60)) min $((SECONDS % 60)) s"; }
# Ends the builds' process group and waits for it, 10 s at most.
end_variants() {
  kill -- "-$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 -- "-$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$1" 2>/dev/null || true
}

echo "== tests"
wine_prefix=$(windows_wine_prefix)
configure_and_build "$ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSIGGEN_WINDOWS_PROGRAM="$ROOT/build/windows/src/app/signal-generator.exe" -DSIGGEN_WINEPREFIX="$wine_prefix"

# Builds a run killed outright left behind (its trap never ran) are ended
# first, so that no two builds share a folder.
variants_pid=$ROOT/build/.variants.pid
if [ -s "$variants_pid" ]; then
  old_variants=$(cat "$variants_pid")
  # Only a group that is still building in this tree.
  if pgrep -g "$old_variants" -a 2>/dev/null | grep -qF "$ROOT/"; then end_variants "$old_variants"; fi
fi
# Each run's marks carry its own token: an old build's mark is no mark.
run_token="$$-$(date +%s%N)"
rm -f "$ROOT"/build/.ready-*
variants_log=$ROOT/build/variants.log
setsid nice -n 19 "$ROOT/scripts/build-variants.sh" "$fuzz_seconds" "$run_token" >"$variants_log" 2>&1 &
variants=$!
echo "$variants" >"$variants_pid"
# The builds end with this script, however it ends.
trap 'end_variants "$variants"; rm -f "$variants_pid"' EXIT
# Waits until the named variant is built; fails, with the builds' output,
# when they failed before it.
built_variant() { [ "$(cat "$ROOT/build/.ready-$1" 2>/dev/null)" = "$run_token" ]; }
await_variant() {
  until built_variant "$1"; do
    if ! kill -0 "$variants" 2>/dev/null; then
      built_variant "$1" && break
      cat "$variants_log"
      echo "building the variants failed before $1" >&2
      exit 1
    fi
    sleep 1
  done
}

echo "== tests: the normal build ($(minutes) from the start)"
ctest --test-dir "$ROOT/build/test" --output-on-failure -LE windows

await_variant windows
echo "== the Windows program's unit tests under Wine ($(minutes))"
WINEPREFIX=$wine_prefix WINEDEBUG=-all ctest --test-dir "$ROOT/build/windows" --output-on-failure
echo "== the Windows program under Wine against the Linux build ($(minutes))"
# Wine keeps little at the server and may lose a stretch on its side of
# it, which the program cannot see (nor these tests tell from a fault): a
# test fails when it fails a second time.
ctest --test-dir "$ROOT/build/test" --output-on-failure -L windows --repeat until-pass:2
# wineserver lingers a few seconds after the last program; it is ended here
# so that nothing of the stage outlives it.
WINEPREFIX=$wine_prefix "${WINE%wine64}wineserver64" -k || true

await_variant sdl
echo "== the program with SDL2's output in place of the Linux stacks (what macOS takes), compiled"
"$ROOT/build/sdl/src/app/signal-generator" --version

await_variant asan
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer ($(minutes))"
ctest --test-dir "$ROOT/build/asan" --output-on-failure

await_variant tsan
echo "== tests under ThreadSanitizer ($(minutes))"
ctest --test-dir "$ROOT/build/tsan" --output-on-failure

await_variant fuzz
wait "$variants" || { cat "$variants_log"; echo "building the variants failed" >&2; exit 1; }
echo "== the variants' builds"
cat "$variants_log"
echo "== fuzzing, ${fuzz_seconds} s per target ($(minutes))"
ctest --test-dir "$ROOT/build/fuzz" --output-on-failure
echo "== all passed in $(minutes)"
