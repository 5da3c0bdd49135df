// The narrow interface between the line I/O layer and the operating system.
//
// Every call the I/O layer makes to the system goes through one object of
// this type: the POSIX or the Win32 implementation serves the program, and
// tests install an in-memory one that can fail any chosen call.  No other
// file of the layer includes a system header or knows which system it runs
// on; where the systems differ (device names, search paths, the console),
// the answer comes from here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

/// What a file is opened for.
enum class Access { read, read_write };

/// Which standard handle is wanted.
enum class StdHandle { input, output, error };

/// How the system spells a search path such as PATH and the paths in it.
struct SearchPathRules {
  char list_separator = ':';        // between the directories of the list
  char directory_separator = '/';   // between a directory and a name
  std::size_t longest_path = 4096;  // the longest path it takes, NUL counted
};

/// Whether an open may wait for another process or for a device.
enum class OpenWait {
  may_wait,  // as the system does: a FIFO waits for its other end
  no_wait,   // succeeds or fails at once (EWOULDBLOCK where it would wait)
};

/// What a handle is connected to.
enum class FileKind {
  regular,  // a file on a disk
  device,   // a character device: a terminal, the null device
  pipe,     // a named or unnamed pipe (a FIFO)
  directory,
  other,  // anything else (a socket, a block device), or not known
};

/// When a file last changed, in nanoseconds from an epoch of the system's:
/// its data (modified), and anything of it, its data, its links or its
/// rights (changed).  Zero where the system does not tell.
struct FileTimes {
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(const FileTimes&) const = default;
};

/// What describe() tells of a handle.
struct HandleFacts {
  FileKind kind = FileKind::other;
  std::int64_t size = 0;
  std::optional<FileId> id;
  FileTimes times;
};

/// Output that an interruption of the process must not lose: `size` bytes
/// at `data` belong at `offset` of the file behind `handle`, and the file
/// ends after them.  They are whole records; `record_ends` tells where each
/// of them ends, so that the file can end after a whole record whatever
/// part of them reaches it.
struct PendingOutput {
  int handle = -1;
  std::int64_t offset = 0;
  const char* data = nullptr;
  std::size_t size = 0;
  std::int64_t earlier_end = 0;               // file offset after the last whole record before `offset`
  const std::int64_t* record_ends = nullptr;  // file offsets after records of `data`, rising
  std::size_t record_count = 0;
};

/// Where the file of `pending` ends with only whole records in it, once the
/// first `written` of its bytes have reached the file: after the last
/// record of them that ended within those bytes, else at `earlier_end`.
/// It calls nothing, so a signal handler may use it.
std::int64_t whole_records_end(const PendingOutput& pending, std::size_t written);

class Platform {
 public:
  virtual ~Platform() = default;

  /// Opens an existing file for reading only or for reading and writing.
  /// Never creates, and never opens a directory (EISDIR),
  /// for reading only either.  With OpenWait::no_wait the open itself does
  /// not wait for anything; later reads and writes on the handle wait as
  /// usual.  The value is the handle.
  virtual SysResult open_existing(const std::string& path, Access access, OpenWait wait) = 0;
  /// Creates a missing file empty and opens it for reading and writing.
  virtual SysResult create(const std::string& path) = 0;
  /// Reads up to `size` bytes at the handle's position; 0 means end of data.
  virtual SysResult read(int handle, char* data, std::size_t size) = 0;
  /// Reads up to `size` bytes at `offset` of a disk file; 0 means end of
  /// data.  It may be called from several threads at once, beside any
  /// other call on other handles, and what the handle's position is after
  /// it is not defined.
  virtual SysResult read_at(int handle, std::int64_t offset, char* data, std::size_t size) = 0;
  /// Writes up to `size` bytes at the handle's position; the value is the
  /// count actually written, which may be short, and an interruption by a
  /// signal fails it with EINTR before it moves a byte.  Callers write
  /// through write_all, which holds the one policy for both.
  virtual SysResult write(int handle, const char* data, std::size_t size) = 0;
  /// Moves the handle's position to `offset` bytes from the file's start.
  virtual SysResult seek(int handle, std::int64_t offset) = 0;
  /// The file's current size in bytes.
  virtual SysResult size(int handle) = 0;
  /// Cuts the file at `length` bytes.
  virtual SysResult truncate(int handle, std::int64_t length) = 0;
  virtual SysResult close(int handle) = 0;
  /// Takes an exclusive advisory lock on the whole file behind the handle,
  /// without waiting.  It holds until the handle is closed or the process
  /// ends, and keeps out a lock taken through any other handle, of this
  /// process or another.  Fails with EWOULDBLOCK when such a lock is held;
  /// any other error means that the file system keeps no such locks.
  virtual SysResult lock_exclusive(int handle) = 0;
  /// What the handle is connected to.
  virtual FileKind file_kind(int handle) = 0;
  /// What the file that `path` names is, without opening it: `other` also
  /// when that cannot be told.  A platform that does not tell answers
  /// `other`, and no file is then opened ahead of its turn.
  virtual FileKind path_kind(const std::string& path) {
    (void)path;
    return FileKind::other;
  }
  /// The identity of the file behind the handle, if it can be told.
  virtual std::optional<FileId> identity(int handle) = 0;
  /// What the handle is connected to and, for a regular file, its size,
  /// its identity and its times, told at once: nothing when its size cannot
  /// be told.
  /// A platform that tells them in one call of the system does so here.
  virtual std::optional<HandleFacts> describe(int handle) {
    HandleFacts facts{file_kind(handle), 0, std::nullopt};
    if (facts.kind != FileKind::regular) return facts;
    SysResult length = size(handle);
    if (!length.ok()) return std::nullopt;
    facts.size = length.value;
    facts.id = identity(handle);
    return facts;
  }
  /// What describe() would tell of a handle opened now on the file that
  /// `path` names, told without opening it (one look at the name): nothing
  /// when no file is there or it cannot be told.  A platform that does not
  /// tell answers nothing, and a file opened ahead of its turn is then
  /// opened again at its turn.
  virtual std::optional<HandleFacts> describe_path(const std::string& path) {
    (void)path;
    return std::nullopt;
  }
  /// Opens an existing file for reading only, to be read at offsets ahead
  /// of its turn, as open_existing(path, Access::read, OpenWait::no_wait)
  /// does, except that the handle may be left not waiting and a directory
  /// may be opened: the caller keeps the handle only when describe() calls
  /// it a regular file, whose reads never wait anyway.
  virtual SysResult open_to_read_ahead(const std::string& path) {
    return open_existing(path, Access::read, OpenWait::no_wait);
  }
  /// True when the handle is an interactive terminal.
  virtual bool is_terminal(int handle) = 0;
  /// A handle for writing to the terminal that `handle` reads: `handle`
  /// itself when it was opened for writing too, else a new handle on the
  /// same terminal, opened for writing (left open to the end of the
  /// process).  An error when the terminal cannot be written.
  virtual SysResult terminal_output(int handle) = 0;
  /// The path that opens the reserved device `name` (NUL, CON, AUX, PRN,
  /// COM1, COM2, LPT1 to LPT3; upper case, no colon), or nothing when the
  /// system has no such device.
  virtual std::optional<std::string> device_path(const std::string& name) = 0;
  /// The spelling of search paths.
  virtual SearchPathRules search_path_rules() = 0;
  virtual int standard_handle(StdHandle which) = 0;
  /// Makes `*pending` the output to save when the process is interrupted
  /// (Ctrl-C, a request to terminate, the terminal hung up, a limit of
  /// processor time reached, any other signal that would end it): the
  /// platform then writes its bytes at its offset, cuts the file after
  /// them (when not all of them could be written, after the last whole
  /// record that was: whole_records_end), closes the handle and ends the
  /// process as the interruption would have.  `pending` and the bytes and
  /// ends it points to stay unchanged until the next call; nullptr:
  /// nothing to save.  The saving must not run while the
  /// program's thread goes on: a handler in that thread that only writes,
  /// cuts and closes, or one that stops the thread first.
  virtual void save_on_interrupt(const PendingOutput* pending) = 0;
  /// The value of an environment variable, if it is set.
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  /// The directory that holds the running program's own file, if the
  /// system can tell it; a platform that cannot answers nothing.
  virtual std::optional<std::string> program_directory() { return std::nullopt; }
  /// How many processors the process may run on, at least 1.  A platform
  /// that cannot tell answers 1, and the program then runs on one.
  virtual unsigned cpu_count() { return 1; }
  /// Calls `start`, which starts threads, so that the threads it starts
  /// never take an interruption: it reaches the program's own thread, the
  /// one that saves the output, and no other.
  virtual void start_threads(const std::function<void()>& start) { start(); }
  /// Starts a thread that runs `body`, which must not throw, on a stack of
  /// `stack_size` bytes (or the least the system allows, when that is
  /// more): a thread that needs little stack then takes little address
  /// space.  Called from inside start_threads.  The value names the thread
  /// for join_thread; an error (EAGAIN, ENOMEM) when the system has no
  /// thread, stack or memory for it, and then `body` never runs.
  virtual SysResult start_thread(std::function<void()> body, std::size_t stack_size) = 0;
  /// Waits for the end of the thread that start_thread named `thread`.
  virtual void join_thread(std::int64_t thread) = 0;
  /// Sleeps while `word` holds `seen`, or less long: the caller looks
  /// again.  A thread that wakes the sleepers calls wake_sleepers after it
  /// changed the word.  A platform whose system can sleep on a word does
  /// so with no lock that another thread may hold while it waits for a
  /// processor; the others share one mutex and condition variable, which
  /// never lose a wake.
  virtual void sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
  /// Wakes one thread that sleeps on `word`, or all of them (or more).
  virtual void wake_sleepers(std::atomic<std::uint32_t>& word, bool all);
  /// Ends the process.  A test platform may instead unwind to its caller.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

/// Writes all `size` bytes at the handle's position: a short write goes on
/// with the rest, an interrupted one is made again, and the first error
/// (a write that moves nothing counts as EIO) ends it.  The value is the
/// count written, `size` on success.
SysResult write_all(Platform& platform, int handle, const char* data, std::size_t size);

/// The platform of the real program: the one of the system it is built for.
Platform& system_platform();

/// Makes a write to a pipe that no one reads, or beyond the limit of a
/// file's size, fail (EPIPE, EFBIG) instead of ending the process by a
/// signal, and changes nothing else.  system_platform() does it when it is
/// made; output written without it (the command line's answers) calls this
/// first, so that such a write is seen as failed.
void keep_failed_writes_as_errors();

}  // namespace lineio
