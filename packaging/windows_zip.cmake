# The Windows download, made by CPack as a zip (the package step of the
# `windows` workflow preset): a folder with kovlat.exe, its error-text file
# ZIVK.EER beside it, the manual rendered as text and a short readme.
# The manual is the Windows one, rendered with groff on the build machine.
kovlat_require_program(KOVLAT_GROFF groff-base "the Windows zip's manual KOVLAT.TXT is rendered with it" groff)
set(KOVLAT_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/KOVLAT.TXT)
set(KOVLAT_WINDOWS_MANUAL ${CMAKE_CURRENT_SOURCE_DIR}/doc/kovlat-windows.1)
add_custom_command(
  OUTPUT ${KOVLAT_MANUAL_TEXT}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${KOVLAT_GROFF} -DSOURCE=${KOVLAT_WINDOWS_MANUAL} -DTARGET=${KOVLAT_MANUAL_TEXT}
          -P ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
  DEPENDS ${KOVLAT_WINDOWS_MANUAL} ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${KOVLAT_MANUAL_TEXT})

install(TARGETS kovlat DESTINATION .)
install(FILES ${KOVLAT_ERROR_FILE} ${KOVLAT_MANUAL_TEXT} ${CMAKE_CURRENT_LIST_DIR}/README.TXT DESTINATION .)

set(CPACK_PACKAGE_NAME kovlat)
set(CPACK_PACKAGE_VENDOR "KOVLAT developers")
set(CPACK_PACKAGE_FILE_NAME kovlat-${PROJECT_VERSION}-windows-x64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
