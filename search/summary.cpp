// The criteria block at the head of the report.
#include <string_view>
#include <vector>

#include "lineio/lineio.h"
#include "search/phases.h"

namespace kovlat {
namespace {

using namespace lineio;

constexpr std::string_view rule = "     --------------------------------------";

constexpr Item exact_line[] = {lit(" * String search with case sensitivity.")};
constexpr Item ignore_case_line[] = {lit(" * String search, ignoring case.")};
// clang-format off
constexpr Item prefix_lines[] = {
    lit(" * Ignored lines beginning with ... "), record_break(), lit(" ->"), text_field(), lit("<-"),
};
// clang-format on
// clang-format off
constexpr Item string_list[] = {
    record_break(), lit("     The following strings have been "), text_field(5), lit(":"),
    record_break(), lit(rule), record_break(),
    group_begin(), skip(1), text_field(), lit(" ->"), text_field(), lit("<-"), group_end(),
};
// clang-format on
constexpr Item closing_rule[] = {lit(rule), record_break()};

// The values fill the layout's text fields in order; a layout made only of literals and record
// breaks takes none.
void report(Layout layout, std::span<const Value> values = {}) { check(write_statement(report_unit, layout, values)); }

// The view borrows the characters of `text`, so `text` must outlive it. A negative length would
// turn into a huge size in the cast.
std::string_view view(const Text<string_width>& text, std::int32_t length) {
  return {text.data(), static_cast<std::size_t>(length)};
}

}  // namespace

void write_summary(const CRITERIA& c) {
  report(c.EXACTFLAG == 'E' ? Layout(exact_line) : Layout(ignore_case_line));
  // With a prefix length of 0 the whole record is left out, not written with empty arrows.
  if (c.PFXLEN > 0) {
    const Value prefix[] = {view(c.SKIPPFX, c.PFXLEN)};
    report(prefix_lines, prefix);
  }
  // Both words are five characters long, the blank included, to match text_field(5).
  std::vector<Value> values{c.ANDFLAG == 'A' ? "ANDed" : "ORed "};
  for (std::int32_t i = 0; i < c.NSTR; ++i) {
    // A reference, not a copy: the views stored below point into the table and must outlast this
    // pass of the loop.
    const SearchString& entry = c.STRTAB[static_cast<std::size_t>(i)];
    values.emplace_back(std::string_view(&entry.WORDFLAG, 1));
    values.emplace_back(view(entry.STRTEXT, entry.STRLEN));
  }
  // Two strings give 1 + 2 * 2 = 5 values for three text fields, so the layout's group serves once
  // per string.
  report(string_list, values);
  report(closing_rule);
}

}  // namespace kovlat
