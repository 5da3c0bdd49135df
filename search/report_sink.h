// The report's side of the scan: the heading or not-found line of each
// listed file, to the report first, then to the console; each hit line to
// the report only, less its trailing blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lineio/lineio.h"
#include "search/criteria.h"
#include "search/hit_line.h"
#include "search/phases.h"
#include "search/searcher.h"
#include "search/text.h"

namespace kovlat {

class ReportSink final : public LineSink {
 public:
  void heading(const Text<name_width>& FILENAME) const;
  void not_found(const Text<name_width>& FILENAME) const;

  // Laid out straight into the report's buffer where it has the room.
  void hit(std::int32_t line, const char* text, std::size_t n) override {
    lineio::RecordPlace place;
    lineio::check(lineio::begin_record_at(report_unit, longest_hit_line, place));
    char laid_out[longest_hit_line];
    char* at = place.room != nullptr ? place.room : laid_out;
    lineio::check(lineio::end_record_at(place, at, lay_out_hit_line(line, text, n, at)));
  }

  /// Hit lines laid out ahead, `ends` telling where each ends in `lines`.
  void lines(std::string_view lines, std::span<const std::uint32_t> ends) override {
    lineio::check(lineio::write_records(report_unit, lines, ends));
  }
};

}  // namespace kovlat
