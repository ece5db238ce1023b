# The Debian package (CPack's DEB generator): `cinlume` and `cinlume-release` in /usr/bin, their
# manual pages and bash completion, the documentation. The version is CINLUME_VERSION, the
# program's own; the dependencies are computed from the executables' shared libraries
# (dpkg-shlibdeps), plus opencv-data, whose face models the cascade detector loads from
# CINLUME_CASCADE_DIR. scripts/package.sh builds it.
# `cmake --install` and the package take what is built: build the programs and the manual files
# first (scripts/package.sh does), not every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cinlume)
set(CPACK_PACKAGE_VERSION "${CINLUME_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "real-time studio camera: framing, eye contact, skin, light and colour grading")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Cinlume turns a live camera feed, recorded footage or a synthetic presenter into a framed,
eye-contact-corrected, skin-smoothed, relit and colour-graded 1280x720 picture on an ordinary
CPU, and hands it on as snapshots, frames, a YUV4MPEG2 stream or a v4l2loopback virtual camera.
The package also holds cinlume-release, the tool that signs the program's update records.")
set(CPACK_PACKAGE_CONTACT "Cinlume developers <cinlume@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # cinlume_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Appended to by the computed dependencies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "opencv-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")  # HTTPS updates trust the system's roots
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "v4l2loopback-dkms, ffmpeg")
# The build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)
