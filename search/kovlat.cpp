// The driver: the fixed files, the phases in order, the end of the job.
#include <new>

#include "lineio/lineio.h"
#include "search/phases.h"

namespace kovlat {
namespace {

using namespace lineio;

// clang-format off
constexpr Item missing_list[] = {
    record_break(), record_break(), lit("    * You must create a file named KOVLAT.INP *"),
    record_break(), lit(" * and list all the files to be searched through *"),
    record_break(), record_break(),
};
// clang-format on
constexpr Item end_of_job[] = {lit(" - EOJ -")};

// The phases in order, from the opens to the stop.
[[noreturn]] void run() {
  name_program_unit("KOVLAT");
  CRITERIA criteria;
  // Only a list that does not exist gets the reminder; one that exists
  // and cannot be read is a failure of the run.
  IoStatus s = open_unit(list_unit, "KOVLAT.INP", Missing::fail, Access::read);
  if (s == status::not_found) {
    check(write_statement(console, missing_list));
    stop();
  }
  check(s);
  check(open_unit(report_unit, "KOVLAT.OUT", Missing::create));
  run_dialogue(criteria);
  if (criteria.NSTR > 0) {
    write_summary(criteria);
    scan_files(criteria);
  }
  check(write_statement(report_unit, end_of_job));
  check(write_statement(console, end_of_job));
  check(close_unit(list_unit));
  check(close_unit(report_unit));
  check(close_unit(searched_unit));
  stop();
}

}  // namespace

// Memory that the run cannot get, wherever it was asked for, ends the run
// through the failure path.  Where the parallel search can do with less,
// it does so itself; its threads have stopped by the time the failure
// reaches this point.
void KOVLAT() {
  try {
    run();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

}  // namespace kovlat
