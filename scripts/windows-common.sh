# Shared by windows.sh and the Windows test stage: the cross toolchain, the
# libraries it needs built from Debian's source packages, the build.
# shellcheck shell=bash

# The cross compilers (-posix: the threads the program uses), Wine to run
# the tests, dpkg-dev to unpack source packages, zip for the package,
# GoogleTest's sources to build it for Windows, and a virtual display for
# the window's tests.
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 dpkg-dev zip googletest xvfb xauth)

WINDOWS_CACHE=${SIGGEN_WINDOWS_CACHE:-/var/cache/siggen-win}
WINDOWS_TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
# A shared machine: at most four compilers at once unless asked otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

# How the libraries below are built; raise it when the recipe changes, so
# that a cache built by the old one is not taken.
WINDOWS_LIBRARIES_RECIPE=1

# The Debian source packages the program's libraries come from, in the
# order they are built, and the binary packages that say their versions
# (installed or not, the archive's candidate is the version fetched).
# libsndfile takes FLAC only together with Vorbis and Opus.
WINDOWS_SOURCES=(libogg flac libvorbis opus libsndfile)
declare -A WINDOWS_VERSION_OF=([libogg]=libogg-dev [flac]=libflac-dev [libvorbis]=libvorbis-dev
                               [opus]=libopus-dev [libsndfile]=libsndfile1-dev)

windows_source_version() {
  apt-cache show --no-all-versions "${WINDOWS_VERSION_OF[$1]}" | sed -n 's/^Version: //p' | head -1
}

# What the cache is keyed by: each source's version, the compiler's, the recipe.
windows_libraries_key() {
  local key="r$WINDOWS_LIBRARIES_RECIPE-gcc$(x86_64-w64-mingw32-gcc-posix -dumpversion)"
  local source
  for source in "${WINDOWS_SOURCES[@]}"; do key+="-$source$(windows_source_version "$source")"; done
  echo "${key//[^A-Za-z0-9.+-]/_}"
}

# Fetches Debian's source packages through an apt configuration of our own
# with deb-src lines beside the system's deb lines, so that the system's is
# left as it is; unpacks them in `dir`.
windows_fetch_sources() {
  local dir=$1
  local apt=$dir/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  local sources
  for sources in /etc/apt/sources.list.d/*.sources; do
    [ -e "$sources" ] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$sources" >"$apt/sources.list.d/$(basename "$sources")"
  done
  if [ -s /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
  else
    : >"$apt/sources.list"
  fi
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Dir::Cache::pkgcache="
                 -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
  apt-get "${options[@]}" update -q >/dev/null
  local source
  for source in "${WINDOWS_SOURCES[@]}"; do
    (cd "$dir" && apt-get "${options[@]}" source -q -d "$source=$(windows_source_version "$source")" >/dev/null)
    local dsc
    dsc=$(ls "$dir/${source}_"*.dsc | head -1)
    dpkg-source --no-check -x "$dsc" "$dir/$source" >/dev/null
  done
}

# Builds one CMake project for Windows from `src` into `prefix`, static.
windows_cmake_install() {
  local src=$1 prefix=$2
  shift 2
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" \
    -DSIGGEN_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$src/build" >/dev/null
  cmake --install "$src/build" >/dev/null
}

# windows_cached <folder> <command...>: fills the folder by running the
# command with its path added, once: a folder that is complete is used as
# it is. Another build on this machine may be filling the same folder: one
# waits for the other. A command that fails leaves nothing.
windows_cached() {
  local dir=$1
  shift
  [ -e "$dir/.complete" ] && return 0
  mkdir -p "$WINDOWS_CACHE"
  local lock
  exec {lock}>"$WINDOWS_CACHE/.lock"
  flock "$lock"
  local status=0
  if [ ! -e "$dir/.complete" ]; then
    rm -rf "$dir"
    if "$@" "$dir"; then touch "$dir/.complete"; else status=1; rm -rf "$dir"; fi
  fi
  flock -u "$lock"
  exec {lock}>&-
  return $status
}

# Builds libogg, FLAC (C only), Vorbis, Opus and libsndfile with them for
# Windows into `prefix`. A step that fails ends the build, whatever the
# caller's options; the libraries' own output (their compilers' warnings)
# goes to a log shown when a step fails.
windows_build_libraries() {
  local prefix=$1
  echo "== building the Windows libraries (once per version) into $prefix" >&2
  local work
  work=$(mktemp -d "$WINDOWS_CACHE/.work.XXXXXX")
  (
    set -euo pipefail
    windows_fetch_sources "$work"
    windows_cmake_install "$work/libogg" "$prefix" -DINSTALL_DOCS=OFF
    # FLAC linked statically must not declare its functions dllimport.
    windows_cmake_install "$work/flac" "$prefix" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
      -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF -DWITH_OGG=ON \
      -DCMAKE_C_FLAGS=-DFLAC__NO_DLL
    windows_cmake_install "$work/libvorbis" "$prefix"
    # Debian's Opus source lacks part of its CMake files: its own configure.
    (cd "$work/opus" && ./configure -q --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
      --prefix="$prefix" --disable-shared --enable-static --disable-doc --disable-extra-programs \
      --disable-stack-protector && make -s -j"$CMAKE_BUILD_PARALLEL_LEVEL" install)
    windows_cmake_install "$work/libsndfile" "$prefix" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
      -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DINSTALL_MANPAGES=OFF -DENABLE_CPACK=OFF \
      -DCMAKE_C_FLAGS=-DFLAC__NO_DLL
  ) >"$work.log" 2>&1
  local status=$?
  [ $status -eq 0 ] || { tail -40 "$work.log" >&2; echo "building the Windows libraries failed" >&2; }
  rm -rf "$work" "$work.log"
  return $status
}

# The Windows libraries, built once per key into the cache; prints the prefix.
windows_libraries() {
  local prefix
  prefix=$WINDOWS_CACHE/$(windows_libraries_key)
  windows_cached "$prefix" windows_build_libraries || return 1
  echo "$prefix"
}

# windows_configure_and_build <build dir> <library prefix> [cmake arguments...]
windows_configure_and_build() {
  local dir=$1 prefix=$2
  shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" \
    -DSIGGEN_WINDOWS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DSIGGEN_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir"
}

WINE=/usr/lib/wine/wine64

windows_make_wine_prefix() {
  echo "== making a Wine prefix (once per Wine version) in $1" >&2
  WINEPREFIX=$1 WINEDEBUG=-all "$WINE" wineboot -i >/dev/null 2>&1 &&
    WINEPREFIX=$1 "${WINE%wine64}wineserver64" -w
}

# A Wine prefix for the tests, made once per Wine version in the cache (a
# new one takes 10-20 s and 0.7 GB); prints its path.
windows_wine_prefix() {
  local version
  version=$(dpkg-query -W -f='${Version}' wine64)
  local prefix=$WINDOWS_CACHE/wine-${version//[^A-Za-z0-9.+-]/_}
  windows_cached "$prefix" windows_make_wine_prefix || return 1
  echo "$prefix"
}
