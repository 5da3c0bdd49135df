// The error-text file: fixed records of 152 bytes, numbered from 0, each a
// text ended by a NUL and an optional reference trailer in bytes 147 to 151.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lineio/error_file_format.h"
#include "lineio/platform.h"

namespace lineio {

inline constexpr const char* error_file_name = error_file_format::name;

/// One record of the error-text file.
struct ErrorRecord {
  std::string text;
  bool has_trailer = false;
  std::uint8_t kind = 0;                  // picks the text after the numbers
  std::array<std::uint8_t, 4> numbers{};  // the reference; a 0 ends it
};

/// Opens the error-text file for reading: in the current directory, else in
/// each directory of PATH in order, else in the directory that holds the
/// program itself.  A directory too long to form a path
/// with the name is skipped after a notice on standard output.  The handle,
/// or nothing when the file is found nowhere.
std::optional<int> open_error_file(Platform& platform);

/// Record `number`; nothing when not one byte of it can be read.
std::optional<ErrorRecord> read_error_record(Platform& platform, int handle, int number);

}  // namespace lineio
