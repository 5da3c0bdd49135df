# The error-text file ZIVK.EER, made from lineio/error_texts.txt by the
# generator and put beside the program in the build tree; installed beside
# the program too, so that the program finds it through PATH.
#
# The generator runs on the build machine.  A cross build (for Windows)
# compiles it with the build machine's own compiler, not the target's.
set(make_error_file_source ${CMAKE_CURRENT_LIST_DIR}/make_error_file.cpp)
if(CMAKE_CROSSCOMPILING)
  find_program(KOVLAT_HOST_CXX NAMES c++ g++ clang++ REQUIRED
               DOC "C++ compiler of the build machine, for the tools the build runs")
  set(make_error_file ${CMAKE_CURRENT_BINARY_DIR}/host/make_error_file)
  add_custom_command(
    OUTPUT ${make_error_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host
    COMMAND ${KOVLAT_HOST_CXX} -std=c++20 -O1 -o ${make_error_file} ${make_error_file_source}
    DEPENDS ${make_error_file_source}
    COMMENT "Building the error-text file generator for the build machine"
    VERBATIM)
else()
  add_executable(make_error_file ${make_error_file_source})
  set(make_error_file make_error_file)
endif()

set(KOVLAT_ERROR_FILE ${CMAKE_CURRENT_BINARY_DIR}/ZIVK.EER)
add_custom_command(
  OUTPUT ${KOVLAT_ERROR_FILE}
  COMMAND ${make_error_file} ${CMAKE_CURRENT_LIST_DIR}/error_texts.txt ${KOVLAT_ERROR_FILE}
  DEPENDS ${make_error_file} ${CMAKE_CURRENT_LIST_DIR}/error_texts.txt
  COMMENT "Making the error-text file ZIVK.EER"
  VERBATIM)
add_custom_target(error_file DEPENDS ${KOVLAT_ERROR_FILE})
add_dependencies(kovlat error_file)
