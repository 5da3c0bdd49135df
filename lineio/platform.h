// The narrow interface between the line I/O layer and the operating system.
//
// Every call the I/O layer makes to the system goes through one object of
// this type: the POSIX or the Win32 implementation serves the program, and
// tests install an in-memory one that can fail any chosen call.  No other
// file of the layer includes a system header or knows which system it runs
// on; where the systems differ (device names, search paths, the console),
// the answer comes from here.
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

/// How the system spells a search path such as PATH and the paths in it.
struct SearchPathRules {
  char list_separator = ':';       // between the directories of the list
  char directory_separator = '/';  // between a directory and a name
  std::size_t longest_path = 4096;  // the longest path it takes, NUL counted
};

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
  /// The handle that writes to the terminal read through `input`.
  virtual int terminal_output(int input) = 0;
  /// The path that opens the reserved device `name` (NUL, CON, AUX, PRN,
  /// COM1, COM2, LPT1 to LPT3; upper case, no colon), or nothing when the
  /// system has no such device.
  virtual std::optional<std::string> device_path(const std::string& name) = 0;
  /// The spelling of search paths.
  virtual SearchPathRules search_path_rules() = 0;
  virtual int standard_handle(StdHandle which) = 0;
  /// The value of an environment variable, if it is set.
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  /// Ends the process.  A test platform may instead unwind to its caller.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

/// The platform of the real program: the one of the system it is built for.
Platform& system_platform();

}  // namespace lineio
