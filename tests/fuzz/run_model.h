// The report of a whole run, modelled from the rules of the dialogue, the
// summary, the scan and the report lines, on the record and match models.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/record_model.h"

namespace fuzz {

/// What one non-blank line of the list file adds to the report.
struct ReportBlock {
  std::string found;      // heading and hit lines, when the file opens
  std::string not_found;  // the not-found line
  bool opens = false;
};

struct ExpectedRun {
  enum class End { missing_list, console_ended, done };
  End end = End::done;
  std::string head;  // the criteria block; empty with no string
  std::vector<ReportBlock> blocks;
  std::string tail = " - EOJ -\r\n";

  /// The whole report of a run that ends normally.
  std::string report() const;
  /// Whether `report` is that report (or, with `prefix`, a prefix of it),
  /// where a block may also have its not-found form when `opens_may_fail`.
  bool matches(std::string_view report, bool opens_may_fail, bool prefix) const;
};

/// The run for the console's reads (at a terminal or not), the list file
/// (nothing when there is none) and the files that open, by name.
ExpectedRun model_run(std::vector<Chunk> answers, bool terminal, const std::optional<std::string>& list,
                      const std::map<std::string, std::string>& openable);

}  // namespace fuzz
