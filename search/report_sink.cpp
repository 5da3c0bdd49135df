/*
 * Formats the scan's two kinds of per-file announcement, heading and not found, through one helper
 * that takes the layout as its argument.
 */
#include "search/report_sink.h"

namespace kovlat {
namespace {

using namespace lineio;

constexpr Item not_found_line[] = {lit(" *** FILE: "), text_field(name_width), lit(" not found ***")};
constexpr Item heading_line[] = {lit(" --- FILE: "), text_field(name_width)};

void announce(Layout layout, const Text<name_width>& FILENAME) {
  // Either layout has a single text field, so this one value, the name at its full length, serves
  // both.
  const Value name[] = {std::string_view(FILENAME.data(), FILENAME.size())};
  check(write_statement(report_unit, layout, name));
  check(write_statement(console, layout, name));
}

}  // namespace

void ReportSink::heading(const Text<name_width>& FILENAME) const { announce(heading_line, FILENAME); }
void ReportSink::not_found(const Text<name_width>& FILENAME) const { announce(not_found_line, FILENAME); }

}  // namespace kovlat
