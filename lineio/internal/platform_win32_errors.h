// The Win32 system's error codes, told in the POSIX error numbers that the
// I/O layer sorts into its statuses.  A pure function, so that the table is
// tested on every system, not only where the Win32 platform runs.
#pragma once

#include <cstdint>

namespace lineio {

/// The Win32 error codes that the platform meets, by their value.
namespace win32_error {
inline constexpr std::uint32_t invalid_function = 1;
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t too_many_open_files = 4;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t out_of_memory = 14;
inline constexpr std::uint32_t invalid_drive = 15;
inline constexpr std::uint32_t write_protect = 19;
inline constexpr std::uint32_t bad_unit = 20;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t lock_violation = 33;
inline constexpr std::uint32_t sharing_buffer_exceeded = 36;
inline constexpr std::uint32_t handle_eof = 38;
inline constexpr std::uint32_t handle_disk_full = 39;
inline constexpr std::uint32_t not_supported = 50;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t dev_not_exist = 55;
inline constexpr std::uint32_t network_access_denied = 65;
inline constexpr std::uint32_t bad_net_name = 67;
inline constexpr std::uint32_t file_exists = 80;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t drive_locked = 108;
inline constexpr std::uint32_t broken_pipe = 109;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t invalid_name = 123;
inline constexpr std::uint32_t negative_seek = 131;
inline constexpr std::uint32_t bad_pathname = 161;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t filename_exceeds_range = 206;
inline constexpr std::uint32_t no_data = 232;
inline constexpr std::uint32_t directory = 267;
inline constexpr std::uint32_t bad_device = 1200;
}  // namespace win32_error

/// The POSIX error number that stands for the Win32 error `code`; EIO for
/// a code with no nearer meaning.
int errno_for_win32_error(std::uint32_t code);

}  // namespace lineio
