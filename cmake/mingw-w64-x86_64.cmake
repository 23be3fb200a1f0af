# Cross-compiling for 64-bit Windows on Debian with mingw-w64.
#
# The -posix compilers: GCC's win32-threads flavour has no usable
# std::thread or atomic wait. Everything is linked statically, so the
# program is one .exe with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SIGGEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SIGGEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SIGGEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SIGGEN_MINGW_TRIPLE}-windres)

# Libraries built for Windows live in the mingw sysroot and in the prefix
# the Windows script builds into; the build machine's own are never taken.
set(CMAKE_FIND_ROOT_PATH /usr/${SIGGEN_MINGW_TRIPLE} ${SIGGEN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 for mingw sees std::optional's payload as maybe uninitialized
# and a string's "x" + text as overlapping copies, where the same GCC
# for Linux does not (GCC bug 105329); the Linux build keeps both checks.
set(CMAKE_CXX_FLAGS_INIT "-Wno-maybe-uninitialized -Wno-restrict")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests built for Windows run under Wine.
find_program(SIGGEN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(SIGGEN_WINE NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SIGGEN_WINE})

# pkg-config reads the Windows libraries' files only, with the prefix
# they were found in (a cache may have been moved).
if(SIGGEN_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${SIGGEN_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --define-prefix)
endif()
