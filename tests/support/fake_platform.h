// An in-memory platform for tests: files, a console and standard error
// held in strings, and any call made to fail with a chosen error.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lineio/platform.h"

namespace testing_support {

/// Thrown by exit_process so that a test regains control.
struct ExitCalled {
  int status;
};

/// Thrown where an interruption ended the process.
struct Interrupted {};

enum class Op { open, create, read, write, seek, size, truncate, close, read_at, count };

struct FakeFile {
  std::string bytes;
  bool device = false;
  bool writable = true;  // false: opening for writing is refused
  bool readable = true;  // false: every open is refused
  bool directory = false;
  bool pipe = false;
  bool locked_elsewhere = false;  // another process holds its lock
  int lock_holder = -1;           // the handle holding its lock
  std::uint64_t inode = 0;
  lineio::FileTimes times;  // moved on by every write and cut; a test that changes `bytes` moves them itself
};

/// The file's data changed, as a write changes it: its times move on.
void moved_on(FakeFile& file);

class FakePlatform final : public lineio::Platform {
 public:
  FakePlatform();

  /// Adds or replaces a file.
  FakeFile& add_file(const std::string& path, std::string bytes);
  FakeFile* file(const std::string& path);
  /// Takes the name `path` away, as a delete does: handles open on its
  /// file still read it.
  void remove(const std::string& path) { files_.erase(path); }
  /// Makes `alias` a second name of the file `path` (a link).
  void link(const std::string& path, const std::string& alias) { files_[alias] = files_[path]; }

  /// Makes the console a terminal (one typed line per read, prompts on the
  /// same handle) or redirected input (prompts to standard output).
  void set_terminal(bool terminal) { terminal_ = terminal; }
  /// Makes the terminal's standard input a handle for reading only: the
  /// terminal is written through a handle of its own.
  void set_terminal_read_only(bool read_only) { terminal_read_only_ = read_only; }
  /// What the console will deliver.  At a terminal each string is one read.
  void type(const std::string& line) { typed_.push_back(line); }

  /// Fails the nth call (from 1) of `op` with `error`.  For a write an
  /// error of 0 is a disk filling up: only half the bytes are written, and
  /// the write after it fails with ENOSPC.
  void fail(Op op, int nth, int error);
  /// Fails the nth call (from 1) of `op` on the file `target` with `error`.
  void fail_on(const std::string& target, Op op, int nth, int error) {
    target_faults_[{static_cast<int>(op), target}] = {nth, error};
  }
  /// Fails every call of `op` on the file `target` with `error`: a file
  /// that cannot be opened, however often it is tried.
  void fail_every(const std::string& target, Op op, int error) {
    every_faults_[{static_cast<int>(op), target}] = error;
  }
  /// Fails the nth read at an offset (from 1) made on a thread other than
  /// the one that made this platform: a worker's read, not the unit's own.
  void fail_worker_read_at(int nth, int error) { worker_fault_ = {nth, error}; }
  /// Every read at an offset gives at most `most` bytes, as a system may
  /// give fewer than asked before the end of the data (0: all it can).
  void shorten_reads_at(std::size_t most) { most_read_at_ = most; }
  /// Reads at offsets made on other threads so far.
  int worker_reads_at() const { return worker_reads_at_; }
  /// The bytes that reads of both kinds have delivered from the file
  /// `path` so far: more than its size when a part of it was read again.
  std::int64_t bytes_read(const std::string& path) {
    std::lock_guard lock(mutex_);
    return bytes_read_[path];
  }
  /// Makes every read of the file `path` (at its handle's position or at an
  /// offset) that would reach the byte at `position` fail with `error`: a
  /// spot of the disk that cannot be read, whichever call reads it.
  void fail_reads_at(const std::string& path, std::int64_t position, int error) {
    bad_spots_.push_back({path, position, error});
  }
  /// Makes the file `path` take no byte at or past `size`: a write that
  /// reaches past it moves the bytes before it (a short write), and one
  /// that starts there fails with `error`.  A disk that fills up (ENOSPC),
  /// the limit of a file's size (EFBIG), a spot that cannot be written
  /// (EIO): whatever the sizes of the writes, the same bytes reach it.
  void limit_file(const std::string& path, std::int64_t size, int error) { limits_[path] = {size, error}; }
  /// Called after every write that reached a file or the console, with the
  /// path written ("0", "1", "2" for the standard handles).
  std::function<void(const std::string&)> after_write;
  /// Makes the nth write (from 1) move only half its bytes; the writes
  /// after it go on as usual.
  void shorten_write(int nth) { shorten_write_ = nth; }
  /// What an interruption of the process does now: the published output
  /// written at its offset, the file cut after it, its handle closed.
  /// When only its first `reaching` bytes can be written (a full disk),
  /// the file is cut after the last whole record among them.
  void interrupt(std::size_t reaching = SIZE_MAX);
  /// Makes the nth write (from 1) interrupt the process before it moves a
  /// byte: interrupt(), then Interrupted is thrown.
  void interrupt_at_write(int nth) { interrupt_at_write_ = nth; }
  /// Cuts the file `path` right after the nth read (from 1) of it, at the
  /// position that read reached, as another process might.
  void cut_after_read(const std::string& path, int nth) { cut_ = {path, nth, 0, std::nullopt}; }
  /// Where the file was cut, once it has been.
  std::optional<std::int64_t> cut_at() const { return cut_.at; }
  /// What the platform would save now.
  const lineio::PendingOutput* pending() const { return pending_; }

  /// Calls of `op` so far.
  int calls(Op op) const { return counts_[static_cast<int>(op)]; }
  /// Handles still open, the standard ones left out.
  int open_handles() const { return static_cast<int>(handles_.size()); }
  /// Every write of `handle`'s file, in order, as separate strings.
  const std::vector<std::string>& writes_to(const std::string& path) { return writes_[path]; }

  /// One open asked for (a create opens for reading and writing).
  struct OpenCall {
    std::string path;
    bool read_only = false;
    bool no_wait = false;
  };
  /// Every open asked for, in order.
  std::vector<OpenCall> opens;

  std::string console;  // what reached the terminal or standard output
  std::string error_output;
  std::string standard_output;
  std::map<std::string, std::string> env;
  /// Every call of the kinds in Op, in order: the kind and the file's path
  /// ("0", "1", "2" for the standard handles).
  std::vector<std::pair<Op, std::string>> log;
  /// Called after every read that reached a file, with the number of reads
  /// so far (of both kinds): a test may change files there, as another
  /// process would.  Reads at offsets call it on the thread that reads.
  std::function<void(int)> after_read;
  /// The same, with the path of the file read.
  std::function<void(const std::string&)> after_read_of;
  unsigned cpus = 1;  // what cpu_count() answers
  /// Fails the nth start of a thread (from 1) with `error`, as a system
  /// without a thread, stack or memory for it would.
  void fail_thread_start(int nth, int error) { thread_faults_.emplace_back(nth, error); }
  /// Threads asked for so far, started or not, and the stack each asked.
  int thread_starts() const;
  std::vector<std::size_t> stack_sizes() const;
  /// The reserved device names the system has, and the paths that open them.
  std::map<std::string, std::string> devices = {{"NUL", "/dev/null"}, {"CON", "/dev/tty"}};
  lineio::SearchPathRules path_rules;
  std::optional<std::string> program_dir;  // where the program's file lies

  lineio::SysResult open_existing(const std::string& path, lineio::Access access, lineio::OpenWait wait) override;
  lineio::SysResult create(const std::string& path) override;
  lineio::SysResult read(int handle, char* data, std::size_t size) override;
  lineio::SysResult read_at(int handle, std::int64_t offset, char* data, std::size_t size) override;
  lineio::SysResult write(int handle, const char* data, std::size_t size) override;
  lineio::SysResult seek(int handle, std::int64_t offset) override;
  lineio::SysResult size(int handle) override;
  lineio::SysResult truncate(int handle, std::int64_t length) override;
  lineio::SysResult close(int handle) override;
  lineio::SysResult lock_exclusive(int handle) override;
  std::optional<lineio::FileId> identity(int handle) override;
  lineio::FileKind path_kind(const std::string& path) override;
  std::optional<lineio::HandleFacts> describe(int handle) override;
  std::optional<lineio::HandleFacts> describe_path(const std::string& path) override;
  lineio::FileKind file_kind(int handle) override;
  bool is_terminal(int handle) override;
  lineio::SysResult terminal_output(int handle) override;
  std::optional<std::string> device_path(const std::string& name) override;
  lineio::SearchPathRules search_path_rules() override { return path_rules; }
  void save_on_interrupt(const lineio::PendingOutput* pending) override { pending_ = pending; }
  int standard_handle(lineio::StdHandle which) override;
  std::optional<std::string> environment(const std::string& name) override;
  std::optional<std::string> program_directory() override { return program_dir; }
  unsigned cpu_count() override { return cpus; }
  lineio::SysResult start_thread(std::function<void()> body, std::size_t stack_size) override;
  void join_thread(std::int64_t thread) override;
  [[noreturn]] void exit_process(int status) override;

 private:
  struct Handle {
    std::string path;
    std::shared_ptr<FakeFile> file;
    std::int64_t position = 0;
    bool writable = false;
  };
  int injected(Op op, const std::string& target);
  int bad_spot(const Handle& h, std::int64_t offset, std::size_t size) const;
  lineio::SysResult read_file(Handle& h, std::int64_t offset, char* data, std::size_t size);
  std::string target_of(int handle) const;
  lineio::SysResult write_handle(int handle, const char* data, std::size_t size);
  lineio::SysResult console_read(char* data, std::size_t size);
  lineio::SysResult open_handle(const std::string& path, bool writable);

  std::map<std::string, std::shared_ptr<FakeFile>> files_;
  std::map<int, Handle> handles_;
  std::map<std::string, std::vector<std::string>> writes_;
  std::deque<std::string> typed_;
  std::multimap<int, std::pair<int, int>> faults_;  // op -> (nth, error)
  struct BadSpot {
    std::string path;
    std::int64_t position;
    int error;
  };
  std::vector<BadSpot> bad_spots_;
  std::map<std::string, std::pair<std::int64_t, int>> limits_;                // path -> (size, error)
  std::map<std::pair<int, std::string>, std::pair<int, int>> target_faults_;  // (op, target) -> (nth, error)
  std::map<std::pair<int, std::string>, int> target_counts_;
  std::map<std::pair<int, std::string>, int> every_faults_;  // (op, target) -> error
  std::thread::id owner_ = std::this_thread::get_id();
  std::vector<std::pair<int, int>> thread_faults_;  // (nth, error)
  std::vector<std::size_t> stack_sizes_;            // of every start asked for
  std::map<std::int64_t, std::thread> threads_;     // started, not joined yet
  std::int64_t next_thread_ = 1;
  std::pair<int, int> worker_fault_{0, 0};
  std::size_t most_read_at_ = 0;
  int worker_reads_at_ = 0;
  std::map<std::string, std::int64_t> bytes_read_;
  // Reads at offsets come from several threads; every call that a read
  // can meet (the log, the counts, the files) is made under this lock.  A
  // platform assigned to another keeps its own lock.
  struct Lock : std::recursive_mutex {
    Lock() = default;
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
  };
  mutable Lock mutex_;
  int counts_[static_cast<int>(Op::count)] = {};
  int next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
  bool terminal_ = false;
  bool terminal_read_only_ = false;
  const lineio::PendingOutput* pending_ = nullptr;
  int interrupt_at_write_ = 0;
  static constexpr int terminal_writer_ = 1000;  // the terminal opened for writing
  struct Cut {
    std::string path;
    int nth = 0;
    int reads = 0;
    std::optional<std::int64_t> at;
  } cut_;
  void cut_if_due(const Handle& h, std::int64_t reached);
  bool short_write_ = false;
  bool disk_full_ = false;  // after a short write of a disk filling up
  int shorten_write_ = 0;
};

}  // namespace testing_support
