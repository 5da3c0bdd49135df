// The error-text file that the build puts beside the program, for tests
// whose checks end in a failure report.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

inline std::string built_error_file() {
  std::ifstream in(KOVLAT_ERROR_FILE, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace testing_support
