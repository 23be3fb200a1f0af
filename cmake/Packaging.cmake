# A Debian package of the program: `cpack -G DEB` in a build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME signal-generator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Signal Generator developers <dev@siggen.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-channel audio test-signal generator")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop tool that plays a sine or a square wave (meander) of a chosen\nfrequency and level on each stereo channel, at 44100 to 192000 Hz in\n16, 24 or 32 bits or float, for testing amplifiers, speakers, cables and\nsound cards.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries linked directly are found by dpkg-shlibdeps; what is loaded at
# run time is named here: the window's font, Qt's X11/Wayland plugins, the
# FFT library that --verify loads at its first use, each sound stack's
# library (opened when the stack is first tried), libsndfile (by the first
# render) and libdbus (by the first request for real-time scheduling).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation2, qt6-qpa-plugins, libfftw3-double3, libpipewire-0.3-0, libpulse0, libasound2, libsndfile1, libdbus-1-3")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the program and its desktop files, not the test libraries.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
