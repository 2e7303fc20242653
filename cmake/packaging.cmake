# The Debian package of what `cmake --install` installs, under /usr:
#   cpack -G DEB -B OUT --config BUILD/CPackConfig.cmake
# Its dependencies are computed by dpkg-shlibdeps from the libraries the
# installed programs link (dpkg-dev provides it; CPack finds the programs with
# `file`), so they follow the toolkit and libpng versions of the build machine.

# The package carries the tool's own version number, the one -version prints.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/tool/height_options.h tinrise_version_line
     REGEX "constexpr int tool_version = [0-9]+")
if(NOT tinrise_version_line MATCHES "tool_version = ([0-9]+)")
  message(FATAL_ERROR "no tool_version in src/tool/height_options.h: the package has no version")
endif()
set(CPACK_PACKAGE_VERSION ${CMAKE_MATCH_1})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tinrise)
set(CPACK_PACKAGE_VENDOR Pelotrax)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "height above ground of every point of airborne LiDAR files")
# The long description in lines a package manager shows as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tinrise computes, for every point of LiDAR files in LAS 1.0 to 1.4 and\n"
       "their compressed form .kpz, the height above a ground TIN of the file's\n"
       "own ground points or of a separate ground or geoid file. It stores the\n"
       "height in the point, classifies points by height bands or drops them\n"
       "by height.\n"
       "The package also holds tinrise_picture (a PNG top view of a result),\n"
       "tinrise-slurm (tiles as one Slurm job array), the EPSG tables and the\n"
       "manual page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pelotrax support <support@pelotrax.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Started only when asked for: the decompressors of archived text input and
# the Slurm client of tinrise-slurm (gzip is always there).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unzip, p7zip-full, slurm-client")

include(CPack)
