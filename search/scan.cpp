// The file scan: every listed file announced, read and matched line by line.
#include <limits>
#include <string_view>

#include "lineio/lineio.h"
#include "search/lmatch.h"
#include "search/phases.h"
#include "search/text.h"

namespace kovlat {
namespace {

using namespace lineio;

constexpr Item not_found_line[] = {lit(" *** FILE: "), text_field(name_width), lit(" not found ***")};
constexpr Item heading_line[] = {lit(" --- FILE: "), text_field(name_width)};
constexpr Item hit_line[] = {lit(" "), int_field(6), lit(">"), text_field()};

// Report first, then the console.
void announce(Layout layout, const Text<name_width>& FILENAME) {
  const Value name[] = {std::string_view(FILENAME.data(), FILENAME.size())};
  check(write_statement(report_unit, layout, name));
  check(write_statement(console, layout, name));
}

// A name that designates the report itself cannot be searched: reading the
// report while writing it would feed it its own hit lines without end.
bool open_listed(const Text<name_width>& FILENAME) {
  std::string_view name(FILENAME.data(), FILENAME.size());
  if (open_unit(searched_unit, name, true) != status::ok) return false;
  if (!same_file(searched_unit, report_unit)) return true;
  check(close_unit(searched_unit));
  return false;
}

void write_hit(const LineText& TEXTLINE, std::int32_t LINENO) {
  std::int32_t length = 0;
  ICLEN(length, TEXTLINE.data(), line_width);
  const Value values[] = {LINENO, std::string_view(TEXTLINE.data(), static_cast<std::size_t>(length))};
  check(write_statement(report_unit, hit_line, values));
}

void search_file(const CRITERIA& c) {
  static LineText TEXTLINE;
  static LineText CMPLINE;
  std::int32_t LINENO = 0;
  for (;;) {
    IoStatus s = read_record(searched_unit, line_read_width, TEXTLINE);
    if (s == status::end_of_file) return;
    check(s);
    if (LINENO < std::numeric_limits<std::int32_t>::max()) ++LINENO;
    if (LMATCH(TEXTLINE, c, CMPLINE)) write_hit(TEXTLINE, LINENO);
  }
}

}  // namespace

void scan_files(const CRITERIA& c) {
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
      announce(not_found_line, FILENAME);
      continue;
    }
    announce(heading_line, FILENAME);
    search_file(c);
  }
}

}  // namespace kovlat
