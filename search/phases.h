// The phases of a run, called in order by the driver.
#pragma once

#include "lineio/lineio.h"
#include "search/criteria.h"

namespace kovlat {

/// The fixed unit numbers of a run.
inline constexpr int console = lineio::console_unit;
inline constexpr int list_unit = 20;
inline constexpr int report_unit = 21;
inline constexpr int searched_unit = 22;

/// Asks on the console how to search and fills `criteria`.
void run_dialogue(CRITERIA& criteria);

/// Writes the criteria block at the head of the report.
void write_summary(const CRITERIA& criteria);

/// Searches every file named in the list file, writing headings and hits.
void scan_files(const CRITERIA& criteria);

/// The whole run: opens the fixed files, runs the phases, ends the job.
[[noreturn]] void KOVLAT();

}  // namespace kovlat
