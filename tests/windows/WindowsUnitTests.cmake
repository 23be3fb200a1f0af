# Built for Windows (see cmake/mingw-w64-x86_64.cmake): the unit tests that
# need no Linux sound stack, run under Wine through the toolchain's
# emulator. GoogleTest from Debian's sources, built with the same compiler.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# WINDOW: it opens windows, which Wine draws on an X display: run on a
# virtual one of its own.
find_program(SIGGEN_XVFB_RUN xvfb-run)
function(siggen_add_windows_test name)
  cmake_parse_arguments(ARG "WINDOW" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gtest gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_WINDOW)
    add_test(NAME ${name} COMMAND ${SIGGEN_XVFB_RUN} -a -s "-screen 0 1024x768x24 -nolisten tcp"
             ${SIGGEN_WINE} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "unit;windows")
endfunction()

siggen_add_windows_test(signal_tests
  SOURCES signal/GenerateSignalTest.cpp signal/InterleaveChannelsTest.cpp
          signal/KernelExactnessTest.cpp signal/GuardedSynthesisTest.cpp
          signal/ReferenceBlocksTest.cpp signal/AngularFrequencyTest.cpp
  LIBS siggen_signal)
target_compile_options(signal_tests PRIVATE -ffp-contract=off)
# M_PI, which mingw's <cmath> has only on request.
target_compile_definitions(signal_tests PRIVATE _USE_MATH_DEFINES)
if(SIGGEN_AVX2_OPTIONS AND SIGGEN_AVX512_OPTIONS)
  string(REPLACE ";" " " avx2_options "${SIGGEN_AVX2_OPTIONS}")
  string(REPLACE ";" " " avx512_options "${SIGGEN_AVX512_OPTIONS}")
  target_compile_definitions(signal_tests PRIVATE SIGGEN_AVX2_OPTIONS="${avx2_options}"
                             SIGGEN_AVX512_OPTIONS="${avx512_options}")
endif()
siggen_add_windows_test(platform_tests
  SOURCES platform/PlatformTest.cpp platform/audio/QueuedDeviceTest.cpp platform/PrintableTextTest.cpp
          platform/audio/GraphTimelineTest.cpp platform/audio/UnderflowDatingTest.cpp platform/SpinEditRulesTest.cpp
  LIBS siggen_platform)
siggen_add_windows_test(commandline_tests
  SOURCES app/CommandLineTest.cpp
  LIBS siggen_app)
siggen_add_windows_test(wav_header_tests
  SOURCES app/WavHeaderTest.cpp
  LIBS siggen_app)
# It reads what it wrote back with libsndfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED sndfile)
target_include_directories(wav_header_tests PRIVATE ${SNDFILE_STATIC_INCLUDE_DIRS})
target_link_libraries(wav_header_tests PRIVATE ${SNDFILE_STATIC_LDFLAGS} ssp)
# Its sparse file is past 4 GiB: mingw's off_t is 32 bits unless asked.
target_compile_definitions(wav_header_tests PRIVATE _FILE_OFFSET_BITS=64)
siggen_add_windows_test(form_tests WINDOW
  SOURCES windows/Form1Win32Test.cpp
  LIBS siggen_ui)
