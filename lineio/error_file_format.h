// The record format of the error-text file, shared by its reader in the
// I/O layer and by the build tool that makes the file.
#pragma once

#include <cstddef>

namespace lineio::error_file_format {

/// The file's name, looked for in the current directory and on PATH.
inline constexpr const char* name = "ZIVK.EER";

/// Every record is this long; record n starts at byte record_size * n,
/// computed in 16 bits, so no record past 430 can be reached.
inline constexpr std::size_t record_size = 152;
inline constexpr int last_reachable_record = 430;

/// A record's text starts at byte 0 and ends at a NUL, which stands before
/// the reference trailer: a kind at byte 147 and four numbers after it.
/// Bytes 147 and 148 both NUL, or CR LF, mean no trailer.
inline constexpr std::size_t trailer_at = 147;
inline constexpr std::size_t longest_text = trailer_at - 1;

/// Must be readable, or the file is not a whole error-text file.
inline constexpr int probe_record = 108;

/// The fixed texts that every report uses, by record number.
inline constexpr int first_fixed = 255;
inline constexpr int traceback_text = 256;
inline constexpr int column_text = 260;
inline constexpr int reference_text = 262;
inline constexpr int after_reference_above_1 = 263;
inline constexpr int after_reference_below_1 = 264;
inline constexpr int after_reference_1 = 265;
inline constexpr int last_fixed = 265;

}  // namespace lineio::error_file_format
