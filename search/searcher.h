// The searcher: the records of a batch, their line numbers, and each hit
// line handed to a sink.  It asks the line matcher about the places where
// the matcher's filter fires and about nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lineio/record_batches.h"
#include "search/line_matcher.h"

namespace kovlat {

/// Takes the hit lines of a file, in line order: hit(line, text, n) gives
/// the line's number and its first n characters (n at most 130), as read.
class HitSink {
 public:
  virtual void hit(std::int32_t line, const char* text, std::size_t n) = 0;

 protected:
  ~HitSink() = default;
};

/// A sink that also takes hit lines already laid out as the report has
/// them (lay_out_hit_line), end to end: each is followed by
/// lineio::line_end_room bytes, and line k ends with them at ends[k], as
/// lineio::write_records takes them.  The search on worker threads hands
/// out its hits so.
class LineSink : public HitSink {
 public:
  virtual void lines(std::string_view lines, std::span<const std::uint32_t> ends) = 0;

 protected:
  ~LineSink() = default;
};

/// The number of the line `lines` lines after line `line`, stopping at the
/// largest value rather than wrapping.
std::int32_t line_after(std::int32_t line, std::uint64_t lines);

/// Searches the whole records of `batch`, with lineio::records_readable_after
/// bytes after them that may be read.  The first of them is line LINENO +
/// 1; LINENO becomes the number of the last (stopping at the largest
/// value).
/// With `from`, the places before offset `from` are not looked at: the
/// lines before it were searched already.
void search_records(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO, HitSink& sink,
                    std::size_t from = 0);

/// Whether search_and_count counts the records as it searches with the
/// filter that `matcher` has now, on this processor; where it does not, it
/// never does.
bool counts_while_searching(const LineMatcher& matcher);

/// What search_and_count did: counted the batch whole (`records`), or
/// stopped where the CRs do not tell the records (a CR right after another
/// CR, a Ctrl-Z): the lines before offset `from` were searched, their hits
/// handed to the sink, and the rest is to be searched once the batch is
/// counted (search_records from there).
struct CountedSearch {
  bool whole = false;
  std::uint32_t records = 0;
  std::size_t from = 0;
};

/// Searches the records of `batch`, taken uncounted (lineio::read_records
/// with RecordCount::by_caller), and counts them in the same pass over the
/// bytes.  Counted whole, the first of them is line LINENO + 1 and LINENO
/// becomes the number of the last; stopped, LINENO is left as it was.
CountedSearch search_and_count(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO,
                               HitSink& sink);

}  // namespace kovlat
