// The narrow interface between the line I/O layer and the operating system.
//
// Every call the I/O layer makes to the system goes through one object of
// this type: the POSIX implementation serves the program, and tests install
// an in-memory one that can fail any chosen call.  No other file of the
// layer includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lineio {

/// Result of a platform call: a value (handle, byte count, size) or an error.
/// `error` is 0 on success, otherwise the system's error number.
struct SysResult {
  std::int64_t value = 0;
  int error = 0;

  bool ok() const { return error == 0; }
};

/// What tells two handles of the same file apart from handles of others.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileId&) const = default;
};

/// Which standard handle is wanted.
enum class StdHandle { input, output, error };

class Platform {
 public:
  virtual ~Platform() = default;

  /// Opens an existing file; read_only selects reading only, else reading
  /// and writing.  Never creates.  The value is the handle.
  virtual SysResult open_existing(const std::string& path, bool read_only) = 0;
  /// Creates a missing file empty and opens it for reading and writing.
  virtual SysResult create(const std::string& path) = 0;
  /// Reads up to `size` bytes at the handle's position; 0 means end of data.
  virtual SysResult read(int handle, char* data, std::size_t size) = 0;
  /// Writes `size` bytes at the handle's position; the value is the count
  /// actually written, which may be short.
  virtual SysResult write(int handle, const char* data, std::size_t size) = 0;
  /// Moves the handle's position to `offset` bytes from the file's start.
  virtual SysResult seek(int handle, std::int64_t offset) = 0;
  /// The file's current size in bytes.
  virtual SysResult size(int handle) = 0;
  /// Cuts the file at `length` bytes.
  virtual SysResult truncate(int handle, std::int64_t length) = 0;
  virtual SysResult close(int handle) = 0;
  /// True when the handle is a character device (a terminal, the null device).
  virtual bool is_device(int handle) = 0;
  /// The identity of the file behind the handle, if it can be told.
  virtual std::optional<FileId> identity(int handle) = 0;
  /// True when the handle is an interactive terminal.
  virtual bool is_terminal(int handle) = 0;
  virtual int standard_handle(StdHandle which) = 0;
  /// The value of an environment variable, if it is set.
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  /// How many processors the process may run on, at least 1.  A platform
  /// that cannot tell answers 1, and the program then runs on one.
  virtual unsigned cpu_count() { return 1; }
  /// Ends the process.  A test platform may instead unwind to its caller.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

/// The platform of the real program.
Platform& posix_platform();

}  // namespace lineio
