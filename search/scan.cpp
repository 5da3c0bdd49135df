// The file scan: every listed file announced, read and matched line by line.
#include <string_view>

#include "lineio/lineio.h"
#include "search/line_matcher.h"
#include "search/phases.h"
#include "search/searcher.h"
#include "search/text.h"

namespace kovlat {
namespace {

using namespace lineio;

constexpr Item not_found_line[] = {lit(" *** FILE: "), text_field(name_width), lit(" not found ***")};
constexpr Item heading_line[] = {lit(" --- FILE: "), text_field(name_width)};
constexpr Item hit_line[] = {lit(" "), int_field(6), lit(">"), text_field()};

// A name that designates the report itself cannot be searched: reading the
// report while writing it would feed it its own hit lines without end.  A
// file that is missing or cannot be read is not found; an open that fails
// for want of a handle or with an I/O error ends the run, as the names
// after it would fail too and the search would be silently incomplete.
bool open_listed(const Text<name_width>& FILENAME) {
  std::string_view name(FILENAME.data(), FILENAME.size());
  IoStatus s = open_unit(searched_unit, name, Missing::fail, Access::read);
  if (s == status::too_many_files || s == status::read_failed) check(s);
  if (s != status::ok) return false;
  if (!same_file(searched_unit, report_unit)) return true;
  check(close_unit(searched_unit));
  return false;
}

// The sink of the scan: the heading or not-found line of each listed file,
// to the report first, then to the console; each hit line to the report
// only, less its trailing blanks.
class ReportSink {
 public:
  void heading(const Text<name_width>& FILENAME) const { announce(heading_line, FILENAME); }
  void not_found(const Text<name_width>& FILENAME) const { announce(not_found_line, FILENAME); }

  void hit(std::int32_t LINENO, const char* text, std::size_t n) const {
    std::int32_t length = 0;
    ICLEN(length, text, static_cast<std::int32_t>(n));
    const Value values[] = {LINENO, std::string_view(text, static_cast<std::size_t>(length))};
    check(write_statement(report_unit, hit_line, values));
  }

 private:
  static void announce(Layout layout, const Text<name_width>& FILENAME) {
    const Value name[] = {std::string_view(FILENAME.data(), FILENAME.size())};
    check(write_statement(report_unit, layout, name));
    check(write_statement(console, layout, name));
  }
};

// One plain loop: the I/O layer hands out whole records, the searcher
// numbers them and asks the matcher, the sink writes the hits.
void search_file(LineMatcher& matcher, const ReportSink& report) {
  HitSink sink(report);
  std::int32_t LINENO = 0;
  for (;;) {
    RecordBatch batch;
    IoStatus s = read_records(searched_unit, line_read_width, batch);
    if (s == status::end_of_file) return;
    check(s);
    matcher.learn(batch.bytes);
    search_records(matcher, batch.bytes, batch.records, LINENO, sink);
  }
}

}  // namespace

void scan_files(const CRITERIA& c) {
  LineMatcher matcher(c);
  ReportSink report;
  Text<name_width> FILENAME;
  for (;;) {
    check(close_unit(searched_unit));
    IoStatus s = read_record(list_unit, name_width, FILENAME);
    if (s == status::end_of_file) return;
    check(s);
    std::int32_t length = 0;
    ICLEN(length, FILENAME.data(), name_width);
    if (length == 0) continue;
    if (!open_listed(FILENAME)) {
      report.not_found(FILENAME);
      continue;
    }
    report.heading(FILENAME);
    search_file(matcher, report);
  }
}

}  // namespace kovlat
