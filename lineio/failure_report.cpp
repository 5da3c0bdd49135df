// Stand-in failure report: one line naming the status, the file and the unit.
#include <cstdio>

#include "lineio/failure_report.h"

namespace lineio {

void write_failure_report(Platform& platform, IoStatus s, const FailureContext& context) {
  char line[160];
  std::string unit = context.console ? "*" : std::to_string(context.unit);
  int n = std::snprintf(line, sizeof line, "\r\nI/O failure %d, FILE=%s, UNIT=%s, RECORD=%u\r\n", s,
                        context.name.empty() ? "SCRATCH" : context.name.c_str(), unit.c_str(),
                        context.record_count);
  if (n > 0) platform.write(platform.standard_handle(StdHandle::error), line, static_cast<std::size_t>(n));
}

}  // namespace lineio
