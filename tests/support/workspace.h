// A run directory for runs of the real binary, removed again at the end
// (the big tests leave sparse files of several GiB), with the files the
// run must only read remembered so that a test can tell whether they kept
// their bytes, size and modification time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/runner.h"

namespace testing_support {

class Workspace {
 public:
  Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace();

  std::string path(const std::string& name) const { return dir + "/" + name; }

  /// A file the run only reads: its state is kept to compare later.
  void add(const std::string& name, const std::string& bytes);
  /// Remembers the state `name` has now as the one it must keep.
  void keep(const std::string& name) { kept_[name] = state_of(path(name)); }
  /// The error-text file that the build makes, as a file the run only reads.
  void add_error_file() { add("ZIVK.EER", built_error_file()); }

  std::string file(const std::string& name) const { return read_file(path(name)); }
  bool has(const std::string& name) const { return file_exists(path(name)); }
  std::string report() const { return file("KOVLAT.OUT"); }

  RunOptions options(const std::string& answers) const { return {.directory = dir, .input = answers}; }
  RunResult run(const std::string& answers) const { return run_kovlat(options(answers)); }

  /// The files that the run only reads and that changed since they were
  /// added or kept; empty when every one kept its bytes, size and time.
  std::vector<std::string> changed_files() const;

  const std::string dir;

 private:
  std::map<std::string, FileState> kept_;
};

/// Marks every handle of the test process above the standard ones, those
/// it got from its own parent included, to be closed at exec: the program
/// under test starts with the standard handles alone, whatever ran the
/// tests, so that limits on open files mean the same everywhere.
void close_inherited_handles_at_exec();

}  // namespace testing_support
