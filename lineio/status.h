// I/O statuses: 0 for success, -1 for end of file, any other value a
// failure code whose message the failure report looks up.  Each value is
// chosen so that the report finds its message and its details from it
// (failure_report.cpp: message = (status + 0x4F) & 0x1FF).
#pragma once

#include <cstdint>

namespace lineio {

using IoStatus = std::int16_t;

namespace status {
inline constexpr IoStatus ok = 0;
inline constexpr IoStatus end_of_file = -1;
inline constexpr IoStatus too_many_files = 0x003E;
// Memory that the run cannot get: message 143, with no details, as no
// unit's operation is at fault.
inline constexpr IoStatus out_of_memory = 0x0040;
inline constexpr IoStatus create_failed = 0x4016;
inline constexpr IoStatus seek_failed = 0x402A;
inline constexpr IoStatus close_failed = 0x402B;
inline constexpr IoStatus no_directory = 0x4041;
inline constexpr IoStatus not_found = 0x4047;
inline constexpr IoStatus name_too_long = 0x4049;
inline constexpr IoStatus access_refused = 0x404F;
inline constexpr IoStatus invalid_function = 0x4050;
/// Another process holds the file: another program's lock, or another run's.
inline constexpr IoStatus in_use = 0x4051;
/// Standard output leads into a file the run has open (the list, the
/// report): message 161, with the file details of that file.
inline constexpr IoStatus output_into_run_file = 0x4052;
/// Standard error leads into such a file: message 162, the same details.
inline constexpr IoStatus error_into_run_file = 0x4053;
/// The name is a directory's: message 163, with the file details.
inline constexpr IoStatus is_directory = 0x4054;
inline constexpr IoStatus read_failed = 0x482C;
inline constexpr IoStatus write_failed = 0x482D;
}  // namespace status

}  // namespace lineio
