# Shared by run.sh and test.sh: Debian packages on demand, configure, build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the given Debian packages that are not installed yet.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the program needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config
                libpipewire-0.3-dev libpulse-dev libasound2-dev libsndfile1-dev libdbus-1-dev
                libsleef-dev libfftw3-dev qt6-base-dev qt6-svg-dev qt6-qpa-plugins libfontconfig-dev fonts-liberation2)
# What building the Debian package needs on top: dpkg-shlibdeps, file, and
# lintian to check it.
PACKAGE_PACKAGES=(dpkg-dev file lintian)
# What the tests and benchmarks need on top: the unit-test and benchmark
# libraries, private sound servers (PulseAudio; a PipeWire desktop stack,
# never pipewire-alsa, which would remove pulseaudio), a virtual display and
# tools to drive it, bash-completion to test the completion with, MPFR
# to measure the synthesis's sine against, and SDL2 to compile the output
# other systems take.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libmpfr-dev
               pulseaudio pulseaudio-utils libasound2-plugins
               pipewire pipewire-bin pipewire-pulse wireplumber dbus python3-dbus python3-gi
               xvfb xdotool xclip imagemagick openbox x11-utils libxcb1-dev
               desktop-file-utils appstream sox bash-completion "${PACKAGE_PACKAGES[@]}"
               clang libclang-rt-14-dev libsdl2-dev)

# configure_and_build <build dir> [extra cmake arguments...]
# BUILD_TARGETS, when set, limits the build to those targets.
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
}
