# Checks at configure time for the tools that a build or its tests run.  A
# missing tool stops configure with its name, what needs it and the Debian
# package that holds it; `.ci/deps` installs every one of them.

set(KOVLAT_DEPS_HINT "sudo bash .ci/deps installs every tool that the builds and the tests need")

# Finds the program `name` (or any of the further names) into `variable`;
# stops configure when there is none.  `package` is the Debian package (or
# packages, blank-separated) to install.
function(kovlat_require_program variable package purpose name)
  find_program(${variable} NAMES ${name} ${ARGN})
  if(NOT ${variable})
    message(FATAL_ERROR "${name} not found: ${purpose}.\n"
                        "Install it from Debian's packages: sudo apt-get install ${package}; "
                        "${KOVLAT_DEPS_HINT}.")
  endif()
endfunction()

# Before project(): the build program of the generator and the compiler a
# preset names, which CMake would otherwise report without their package.
function(kovlat_require_build_tools)
  if(CMAKE_GENERATOR MATCHES "^Ninja" AND NOT CMAKE_MAKE_PROGRAM)
    kovlat_require_program(KOVLAT_NINJA ninja-build "the presets build with Ninja" ninja ninja-build)
  endif()
  if(NOT DEFINED CMAKE_CXX_COMPILER OR IS_ABSOLUTE "${CMAKE_CXX_COMPILER}")
    return()
  endif()
  set(packages "g++=g++" "c++=g++" "clang++=clang" "x86_64-w64-mingw32-g++-posix=g++-mingw-w64-x86-64")
  foreach(entry IN LISTS packages)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 compiler)
    list(GET pair 1 package)
    if(CMAKE_CXX_COMPILER STREQUAL compiler)
      kovlat_require_program(KOVLAT_CXX_FOUND ${package} "it is the C++ compiler of this build" ${compiler})
    endif()
  endforeach()
endfunction()
