# The Debian package, made by CPack from the installed files (cpack -G DEB
# in the release build, or the `package` workflow preset): the program and
# its error-text file in /usr/bin, the manual page, the copyright file.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(KOVLAT_PACKAGE_MAINTAINER "KOVLAT maintainers <maintainers@kovlat.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME kovlat)
set(CPACK_PACKAGE_VENDOR "KOVLAT developers")
set(CPACK_PACKAGE_CONTACT "${KOVLAT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search listed text files for lines that hold given strings")
set(CPACK_PACKAGE_DESCRIPTION "\
An interactive console tool that reads the names of the files to search
from KOVLAT.INP, asks on the console for up to 100 search strings (exact
or ignoring case, whole words or embedded, combined by AND or OR, with
lines of a given prefix skipped) and writes every matching line with its
number to the report KOVLAT.OUT.  The answers may also come from
redirected standard input.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_manual.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's dependencies are worked out when it is made; the program
# builds without the tools that do it.
find_program(KOVLAT_SHLIBDEPS dpkg-shlibdeps)
find_program(KOVLAT_FILE file)
if(NOT KOVLAT_SHLIBDEPS OR NOT KOVLAT_FILE)
  message(WARNING "dpkg-shlibdeps or file not found: the Debian package (cpack, or the package preset) "
                  "needs both to work out its dependencies.  Install the Debian packages dpkg-dev and file; "
                  "${KOVLAT_DEPS_HINT}.")
endif()

include(CPack)
