// The program's entry point: with no argument a search run; otherwise the
// command line's request, answered without a run.
#include "lineio/lineio.h"
#include "search/command_line.h"
#include "search/phases.h"

int main(int argc, char** argv) {
  std::span<char* const> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  kovlat::Request request = kovlat::read_arguments(arguments.empty() ? arguments : arguments.subspan(1));
  if (request.kind != kovlat::Request::Kind::run) return kovlat::answer(request);
  lineio::reset_io(lineio::system_platform());
  if (request.lf) lineio::set_line_ends(lineio::LineEnds::cr_or_lf);
  kovlat::KOVLAT();
}
