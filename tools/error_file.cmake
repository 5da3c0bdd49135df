# The error-text file ZIVK.EER, made from search/error_texts.txt by the
# generator and put beside the program in the build tree; installed beside
# the program too, so that the program finds it through PATH.  The
# generator shares the file's record format with the I/O layer's reader.
add_executable(make_error_file ${CMAKE_CURRENT_LIST_DIR}/make_error_file.cpp)
target_include_directories(make_error_file PRIVATE ${PROJECT_SOURCE_DIR})

set(KOVLAT_ERROR_TEXTS ${PROJECT_SOURCE_DIR}/search/error_texts.txt)
set(KOVLAT_ERROR_FILE ${CMAKE_CURRENT_BINARY_DIR}/ZIVK.EER)
add_custom_command(
  OUTPUT ${KOVLAT_ERROR_FILE}
  COMMAND make_error_file ${KOVLAT_ERROR_TEXTS} ${KOVLAT_ERROR_FILE}
  DEPENDS make_error_file ${KOVLAT_ERROR_TEXTS}
  COMMENT "Making the error-text file ZIVK.EER"
  VERBATIM)
add_custom_target(error_file DEPENDS ${KOVLAT_ERROR_FILE})
