// Files of the tests' run directories: temporary directories, whole-file
// reads and writes, the error-text file the build makes, and the snapshot
// that tells whether a file kept its bytes, size and modification time.
#pragma once

#include <map>
#include <string>

namespace testing_support {

/// A fresh empty directory under the system's temporary directory, removed
/// when the test program ends (unless KOVLAT_KEEP_TEST_DIRS is set).
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& bytes);
/// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
/// True when anything stands at `path`, a broken link too.
bool file_exists(const std::string& path);

/// Opens the FIFO at `path` for writing once a reader has it open, for
/// blocking writes; -1 when no reader comes within 30 s, so that a program
/// that never opens the FIFO fails its test instead of hanging it.
int open_fifo_writer(const std::string& path);

/// The error-text file that the build puts beside the program.
const std::string& built_error_file_path();
std::string built_error_file();

/// What a file is: its bytes (for files up to 64 MiB), size and time.
struct FileState {
  bool exists = false;
  std::string bytes;
  long long size = 0;
  long long mtime_ns = 0;

  bool operator==(const FileState&) const = default;
};

FileState state_of(const std::string& path);

/// The state of every regular file in `dir` but the one named `except`,
/// by name.
std::map<std::string, FileState> states_in(const std::string& dir, const std::string& except);

}  // namespace testing_support
