// The command line: a search run when it is empty, otherwise a request for
// the usage text or the version, answered without touching any file.
#pragma once

#include <span>
#include <string_view>

namespace kovlat {

/// What the arguments after the program's name ask for.  For `unexpected`,
/// `argument` is the first argument that does not fit.
struct Request {
  enum class Kind { run, help, version, unexpected };
  Kind kind = Kind::run;
  std::string_view argument;
};

/// The one accepted argument is -h, --help or --version; none asks for a run.
Request read_arguments(std::span<char* const> arguments);

/// Writes the usage text or the version to standard output, or the
/// complaint about an argument to standard error; the exit status.
int answer(const Request& request);

}  // namespace kovlat
