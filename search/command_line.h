// The command line: a search run when it is empty, otherwise a request for
// the usage text or the version, answered without touching any file.
#pragma once

#include <span>
#include <string_view>

namespace kovlat {

/// What the arguments after the program's name ask for.  For `unexpected`,
/// `argument` is the first argument that does not fit.  `lf` asks that an
/// LF end the records of the list and of the searched files too.
struct Request {
  enum class Kind { run, help, version, unexpected };
  Kind kind = Kind::run;
  std::string_view argument;
  bool lf = false;
};

/// A run takes no argument but --lf; -h, --help or --version is the one
/// argument of a request for a text.
Request read_arguments(std::span<char* const> arguments);

/// Writes the usage text or the version to standard output, or the
/// complaint about an argument to standard error; the exit status.
int answer(const Request& request);

}  // namespace kovlat
