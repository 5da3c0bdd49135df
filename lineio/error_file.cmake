# The error-text file ZIVK.EER, made from lineio/error_texts.txt by the
# generator and put beside the program in the build tree; installed beside
# the program too, so that the program finds it through PATH.
add_executable(make_error_file ${CMAKE_CURRENT_LIST_DIR}/make_error_file.cpp)

set(KOVLAT_ERROR_FILE ${CMAKE_CURRENT_BINARY_DIR}/ZIVK.EER)
add_custom_command(
  OUTPUT ${KOVLAT_ERROR_FILE}
  COMMAND make_error_file ${CMAKE_CURRENT_LIST_DIR}/error_texts.txt ${KOVLAT_ERROR_FILE}
  DEPENDS make_error_file ${CMAKE_CURRENT_LIST_DIR}/error_texts.txt
  COMMENT "Making the error-text file ZIVK.EER"
  VERBATIM)
add_custom_target(error_file DEPENDS ${KOVLAT_ERROR_FILE})
add_dependencies(kovlat error_file)
