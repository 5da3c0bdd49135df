# The error-text file ZIVK.EER, made from search/error_texts.txt by the
# generator and put beside the program in the build tree; installed beside
# the program too, so that the program finds it through PATH.  The
# generator shares the file's record format with the I/O layer's reader.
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
    COMMAND ${KOVLAT_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR} -o ${make_error_file} ${make_error_file_source}
    DEPENDS ${make_error_file_source} ${PROJECT_SOURCE_DIR}/lineio/error_file_format.h
    COMMENT "Building the error-text file generator for the build machine"
    VERBATIM)
else()
  add_executable(make_error_file ${make_error_file_source})
  target_include_directories(make_error_file PRIVATE ${PROJECT_SOURCE_DIR})
  set(make_error_file make_error_file)
endif()

set(KOVLAT_ERROR_TEXTS ${PROJECT_SOURCE_DIR}/search/error_texts.txt)
set(KOVLAT_ERROR_FILE ${CMAKE_CURRENT_BINARY_DIR}/ZIVK.EER)
add_custom_command(
  OUTPUT ${KOVLAT_ERROR_FILE}
  COMMAND ${make_error_file} ${KOVLAT_ERROR_TEXTS} ${KOVLAT_ERROR_FILE}
  DEPENDS ${make_error_file} ${KOVLAT_ERROR_TEXTS}
  COMMENT "Making the error-text file ZIVK.EER"
  VERBATIM)
add_custom_target(error_file DEPENDS ${KOVLAT_ERROR_FILE})
