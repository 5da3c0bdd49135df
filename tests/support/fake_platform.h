// An in-memory platform for tests: files, a console and standard error
// held in strings, and any call made to fail with a chosen error.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lineio/platform.h"

namespace testing_support {

/// Thrown by exit_process so that a test regains control.
struct ExitCalled {
  int status;
};

enum class Op { open, create, read, write, seek, size, truncate, close, count };

struct FakeFile {
  std::string bytes;
  bool device = false;
  bool writable = true;   // false: opening for writing is refused
  bool readable = true;   // false: every open is refused
  bool directory = false;
  std::uint64_t inode = 0;
};

class FakePlatform final : public lineio::Platform {
 public:
  FakePlatform();

  /// Adds or replaces a file.
  FakeFile& add_file(const std::string& path, std::string bytes);
  FakeFile* file(const std::string& path);

  /// Makes the console a terminal (one typed line per read, prompts on the
  /// same handle) or redirected input (prompts to standard output).
  void set_terminal(bool terminal) { terminal_ = terminal; }
  /// What the console will deliver.  At a terminal each string is one read.
  void type(const std::string& line) { typed_.push_back(line); }

  /// Fails the nth call (from 1) of `op` with `error`; for a write an error
  /// of 0 writes only half the bytes instead.
  void fail(Op op, int nth, int error);
  /// Calls of `op` so far.
  int calls(Op op) const { return counts_[static_cast<int>(op)]; }
  /// Handles still open, the standard ones left out.
  int open_handles() const { return static_cast<int>(handles_.size()); }
  /// Every write of `handle`'s file, in order, as separate strings.
  const std::vector<std::string>& writes_to(const std::string& path) { return writes_[path]; }

  std::string console;  // what reached the terminal or standard output
  std::string error_output;
  std::string standard_output;
  std::map<std::string, std::string> env;
  /// Every call of the kinds in Op, in order: the kind and the file's path
  /// ("0", "1", "2" for the standard handles).
  std::vector<std::pair<Op, std::string>> log;
  /// Called after every read that reached a file, with the number of reads
  /// so far: a test may change files there, as another process would.
  std::function<void(int)> after_read;
  unsigned cpus = 1;  // what cpu_count() answers

  lineio::SysResult open_existing(const std::string& path, bool read_only) override;
  lineio::SysResult create(const std::string& path) override;
  lineio::SysResult read(int handle, char* data, std::size_t size) override;
  lineio::SysResult write(int handle, const char* data, std::size_t size) override;
  lineio::SysResult seek(int handle, std::int64_t offset) override;
  lineio::SysResult size(int handle) override;
  lineio::SysResult truncate(int handle, std::int64_t length) override;
  lineio::SysResult close(int handle) override;
  std::optional<lineio::FileId> identity(int handle) override;
  bool is_device(int handle) override;
  bool is_terminal(int handle) override;
  int standard_handle(lineio::StdHandle which) override;
  std::optional<std::string> environment(const std::string& name) override;
  unsigned cpu_count() override { return cpus; }
  [[noreturn]] void exit_process(int status) override;

 private:
  struct Handle {
    std::string path;
    std::shared_ptr<FakeFile> file;
    std::int64_t position = 0;
    bool writable = false;
  };
  int injected(Op op, const std::string& target);
  std::string target_of(int handle) const;
  lineio::SysResult console_read(char* data, std::size_t size);
  lineio::SysResult open_handle(const std::string& path, bool writable);

  std::map<std::string, std::shared_ptr<FakeFile>> files_;
  std::map<int, Handle> handles_;
  std::map<std::string, std::vector<std::string>> writes_;
  std::deque<std::string> typed_;
  std::multimap<int, std::pair<int, int>> faults_;  // op -> (nth, error)
  int counts_[static_cast<int>(Op::count)] = {};
  int next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
  bool terminal_ = false;
  bool short_write_ = false;
};

}  // namespace testing_support
