// The file scan: every listed file announced, read and matched line by line.
#include <algorithm>
#include <limits>
#include <string_view>

#include "lineio/lineio.h"
#include "lineio/records.h"
#include "search/line_matcher.h"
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

// The hit line: the first `n` characters of the line less trailing blanks.
void write_hit(const char* text, std::size_t n, std::int32_t LINENO) {
  std::int32_t length = 0;
  ICLEN(length, text, static_cast<std::int32_t>(n));
  const Value values[] = {LINENO, std::string_view(text, static_cast<std::size_t>(length))};
  check(write_statement(report_unit, hit_line, values));
}

// LINENO stops at the largest value rather than wrap.
void count_lines(std::int32_t& LINENO, std::uint32_t lines) {
  constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
  LINENO = lines >= static_cast<std::uint32_t>(top - LINENO) ? top : LINENO + static_cast<std::int32_t>(lines);
}

// The first buffer of at least this many bytes tunes the prefilter.
constexpr std::size_t tuning_sample = 16384;

// As `records` input statements would: the unit moves on, LINENO too.
void take_lines(std::size_t bytes, std::uint32_t records, std::int32_t& LINENO) {
  take_buffered(searched_unit, bytes, records);
  count_lines(LINENO, records);
}

// Takes the whole records that the searched unit's buffer holds and
// looks closer only at those in which the prefilter finds a place where a
// search string could begin.  False when the buffer does not begin with a
// whole record, so that an input statement must read the next one.
bool search_buffered(LineMatcher& matcher, std::int32_t& LINENO) {
  std::span<const char> bytes = buffered_input(searched_unit);
  if (!matcher.is_tuned() && bytes.size() >= tuning_sample) matcher.tune(bytes);
  bool took = false;
  std::size_t from = 0;  // where the prefilter goes on, within bytes[0]'s record
  for (;;) {
    std::size_t candidate = matcher.next_candidate(bytes, from);
    RecordRun passed = whole_records(bytes, candidate);
    std::size_t end = candidate == bytes.size() ? lineio::npos : record_end(bytes, passed.next);
    if (end == lineio::npos) {
      take_lines(passed.next, passed.records, LINENO);
      return took || passed.records > 0;
    }
    std::size_t start = passed.next;
    using Verdict = LineMatcher::Verdict;
    Verdict v = matcher.judge(bytes.data() + start, end - start, candidate - start);
    if (v == Verdict::pass) {
      take_lines(start, passed.records, LINENO);
      took = took || passed.records > 0;
      bytes = bytes.subspan(start);
      from = candidate - start + 1;
      continue;
    }
    take_lines(end + 2, passed.records + 1, LINENO);
    // Straight from the record, as far as an input statement reads it.
    if (v == Verdict::hit) write_hit(bytes.data() + start, std::min<std::size_t>(end - start, line_read_width), LINENO);
    bytes = bytes.subspan(end + 2);
    from = 0;
    took = true;
  }
}

// Records the buffer holds whole are taken in bulk; the others, those that
// cross the end of the buffer or meet the end of the data, one input
// statement at a time.
void search_file(const CRITERIA& c, LineMatcher& matcher) {
  static LineText TEXTLINE;
  static LineText CMPLINE;
  std::int32_t LINENO = 0;
  for (;;) {
    if (search_buffered(matcher, LINENO)) continue;
    IoStatus s = read_record(searched_unit, line_read_width, TEXTLINE);
    if (s == status::end_of_file) return;
    check(s);
    count_lines(LINENO, 1);
    if (LMATCH(TEXTLINE, c, CMPLINE)) write_hit(TEXTLINE.data(), TEXTLINE.size(), LINENO);
  }
}

}  // namespace

void scan_files(const CRITERIA& c) {
  LineMatcher matcher(c);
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
    search_file(c, matcher);
  }
}

}  // namespace kovlat
