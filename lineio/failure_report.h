// The failure report that the check writes before the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lineio/platform.h"
#include "lineio/status.h"

namespace lineio {

/// What the report says about the unit whose operation failed.
struct FailureContext {
  int unit = 0;      // the number the operation was asked for
  std::string name;  // the file name; empty for a unit without one
  std::uint32_t record_count = 0;
  bool console = false;  // shown as "*" instead of the number
};

/// Writes the report for status `s` to standard error, or the notice that
/// the error-text file is missing, too short or lacks the message; the
/// traceback names `program_unit`, where the failing statement stands.
/// Does not exit: the caller ends the run.
void write_failure_report(Platform& platform, IoStatus s, const FailureContext& context, std::string_view program_unit);
/// The same, written to `handle` instead of standard error.
void write_failure_report(Platform& platform, IoStatus s, const FailureContext& context, std::string_view program_unit,
                          int handle);

}  // namespace lineio
