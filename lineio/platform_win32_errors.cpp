#include "internal/platform_win32_errors.h"

#include <cerrno>

namespace lineio {
namespace {

struct Meaning {
  std::uint32_t code;
  int error;
};

// A missing file, a missing directory and a name the file system cannot
// hold are all "not there"; refused access, a locked or write-protected
// medium and another program's sharing are all "refused"; a device that
// does not do what was asked is "not supported".
constexpr Meaning meanings[] = {
    {win32_error::invalid_function, EOPNOTSUPP},
    {win32_error::file_not_found, ENOENT},
    {win32_error::path_not_found, ENOENT},
    {win32_error::too_many_open_files, EMFILE},
    {win32_error::access_denied, EACCES},
    {win32_error::invalid_handle, EBADF},
    {win32_error::not_enough_memory, ENOMEM},
    {win32_error::out_of_memory, ENOMEM},
    {win32_error::invalid_drive, ENOENT},
    {win32_error::write_protect, EROFS},
    {win32_error::bad_unit, ENODEV},
    {win32_error::sharing_violation, EACCES},
    {win32_error::lock_violation, EACCES},
    {win32_error::sharing_buffer_exceeded, ENFILE},
    {win32_error::handle_disk_full, ENOSPC},
    {win32_error::not_supported, EOPNOTSUPP},
    {win32_error::bad_netpath, ENOENT},
    {win32_error::dev_not_exist, ENODEV},
    {win32_error::network_access_denied, EACCES},
    {win32_error::bad_net_name, ENOENT},
    {win32_error::file_exists, EEXIST},
    {win32_error::invalid_parameter, EINVAL},
    {win32_error::drive_locked, EACCES},
    {win32_error::broken_pipe, EPIPE},
    {win32_error::disk_full, ENOSPC},
    {win32_error::invalid_name, ENOENT},
    {win32_error::negative_seek, EINVAL},
    {win32_error::bad_pathname, ENOENT},
    {win32_error::already_exists, EEXIST},
    {win32_error::filename_exceeds_range, ENAMETOOLONG},
    {win32_error::no_data, EPIPE},
    {win32_error::directory, ENOTDIR},
    {win32_error::bad_device, ENODEV},
};

}  // namespace

int errno_for_win32_error(std::uint32_t code) {
  for (const Meaning& m : meanings)
    if (m.code == code) return m.error;
  return EIO;
}

}  // namespace lineio
