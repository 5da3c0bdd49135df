// A run directory of the reliability tests, removed again at the end (the
// big tests leave sparse files of several GiB), and the snapshots that tell
// whether a file kept its bytes, size and modification time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/runner.h"
#include "support/worked_example.h"

namespace reliability {

using namespace testing_support;

inline const std::string end_of_job = " - EOJ -\r\n";

/// The 12-character name field as the report shows it.
inline std::string field12(const std::string& name) {
  std::string field = name.substr(0, 12);
  field.resize(12, ' ');
  return field;
}

inline std::string heading(const std::string& name) { return " --- FILE: " + field12(name) + "\r\n"; }
inline std::string not_found(const std::string& name) { return " *** FILE: " + field12(name) + " not found ***\r\n"; }

/// A hit record: the line number in six columns, then the text.
inline std::string hit(long number, const std::string& text) {
  std::string digits = std::to_string(number);
  std::string column = digits.size() > 6 ? std::string(6, '*') : std::string(6 - digits.size(), ' ') + digits;
  return " " + column + ">" + text + "\r\n";
}

/// What a file is: its bytes (for files up to 64 MiB), size and time.
struct FileState {
  bool exists = false;
  std::string bytes;
  long long size = 0;
  long long mtime_ns = 0;

  bool operator==(const FileState&) const = default;
};

inline FileState state_of(const std::string& path) {
  struct stat st {};
  FileState s;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode) && st.st_size <= (64 << 20)) s.bytes = read_file(path);
  return s;
}

/// Marks every handle of the test process above the standard ones, those
/// it got from its own parent included, to be closed at exec: the program
/// under test starts with the standard handles alone, whatever ran the
/// tests, so that limits on open files mean the same everywhere.
inline void close_inherited_handles_at_exec() { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }

struct Workspace {
  std::string dir = make_temp_dir();
  std::map<std::string, FileState> read_only_files;  // what must not change

  Workspace() { close_inherited_handles_at_exec(); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  /// A file the run only reads: its state is kept to compare later.
  void add(const std::string& name, const std::string& bytes) {
    write_file(path(name), bytes);
    keep(name);
  }
  void keep(const std::string& name) { read_only_files[name] = state_of(path(name)); }

  std::string report() const { return read_file(path("KOVLAT.OUT")); }

  RunOptions options(const std::string& answers) const { return {.directory = dir, .input = answers}; }
  RunResult run(const std::string& answers) const { return run_kovlat(options(answers)); }

  /// Every file the run only reads kept its bytes, size and time.
  void expect_kept() const {
    for (const auto& [name, before] : read_only_files)
      EXPECT_TRUE(state_of(path(name)) == before) << name << " changed";
  }
};

/// Bigger than any run of the program needs, far smaller than the inputs
/// of the big tests: a run that held a file or a line whole would pass it.
/// AddressSanitizer keeps up to 256 MiB of freed memory in quarantine.
#ifdef KOVLAT_SANITIZED
inline constexpr long memory_bound_kib = 512 * 1024;
#else
inline constexpr long memory_bound_kib = 64 * 1024;
#endif

}  // namespace reliability
