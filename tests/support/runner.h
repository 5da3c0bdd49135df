// Runs the real kovlat binary in a directory of its own, with piped answers
// or under a pseudo-terminal, and collects what it wrote.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace testing_support {

/// One step of a terminal session: wait until `prompt` has appeared on the
/// terminal after what earlier steps waited for, then type `answer`.
struct TerminalStep {
  std::string prompt;
  std::string answer;
};

struct RunOptions {
  std::string directory;                              // working directory of the run
  std::string input;                                  // piped standard input (no terminal)
  bool input_byte_by_byte = false;                    // each byte of it written on its own
  bool input_is_null = false;                         // standard input is /dev/null
  std::optional<std::string> stdin_path;              // standard input read from this file
  std::optional<std::vector<TerminalStep>> terminal;  // run under a pty
  bool terminal_echoes = false;                       // the pty echoes what is typed, as a user's does
  std::optional<std::string> stdout_path;             // redirect standard output here
  bool stdout_append = false;                         // there, after what the file holds
  bool stdout_unread = false;                         // standard output a pipe that no one reads
  std::optional<std::string> stderr_path;             // redirect standard error here
  bool stderr_append = false;                         // there, after what the file holds
  std::map<std::string, std::string> env;             // set (or replace) variables
  std::optional<unsigned long> open_file_limit;       // RLIMIT_NOFILE
  std::optional<unsigned long> file_size_limit;       // RLIMIT_FSIZE, in bytes
  std::optional<unsigned long> cpu_time_limit;        // RLIMIT_CPU's soft limit, in seconds
  std::optional<unsigned long> address_space_limit;   // RLIMIT_AS, in bytes
  std::optional<unsigned> user_id;                    // run as this user (and its group)
  std::vector<std::string> wrapper;                   // e.g. strace and its arguments
  std::vector<int> ignored_signals;                   // the program starts with these ignored
  int signal = 0;                                     // sent to the program once...
  std::string signal_after;                           // ...its standard output holds this
  std::function<void(int pid)> while_running;         // piped runs: called on a thread of its own once started
  std::string binary;                                 // default: the built kovlat
  std::vector<std::string> arguments;                 // passed after the binary
};

struct RunResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;
  std::string out;       // standard output (piped runs)
  std::string err;       // standard error
  std::string terminal;  // what reached the pty
  bool timed_out = false;
};

/// The path of the kovlat binary under test.
std::string kovlat_binary();

RunResult run_kovlat(const RunOptions& options);

}  // namespace testing_support
