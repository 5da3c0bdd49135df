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

/// Hands the hit lines of a file, in line order, to a receiver's
/// hit(line, text, n): the line's number and its first n characters (n
/// at most 130), as read.  A plain call through a function pointer rather
/// than a virtual one, so that the hit path makes no hidden calls of its
/// own (a sanitizer's check of a virtual call's dynamic type makes system
/// calls, which the fault sweep counts).
///
/// A receiver may also take hit lines already laid out as the report has
/// them (lay_out_hit_line), end to end, by lines(lines, ends): each is
/// followed by lineio::line_end_room bytes, and line k ends with them at
/// ends[k], as lineio::write_records takes them.  The search on worker
/// threads hands out its hits so.
class HitSink {
 public:
  template <class Receiver>
  explicit HitSink(Receiver& receiver)
      : receiver_(const_cast<void*>(static_cast<const void*>(&receiver))), deliver_(&deliver<Receiver>) {
    if constexpr (requires(Receiver& r, std::string_view l, std::span<const std::uint32_t> e) { r.lines(l, e); })
      deliver_lines_ = &deliver_lines<Receiver>;
  }

  void hit(std::int32_t line, const char* text, std::size_t n) const { deliver_(receiver_, line, text, n); }

  bool takes_lines() const { return deliver_lines_ != nullptr; }
  /// Only where takes_lines().
  void lines(std::string_view lines, std::span<const std::uint32_t> ends) const {
    deliver_lines_(receiver_, lines, ends);
  }

 private:
  template <class Receiver>
  static void deliver(void* receiver, std::int32_t line, const char* text, std::size_t n) {
    static_cast<Receiver*>(receiver)->hit(line, text, n);
  }
  template <class Receiver>
  static void deliver_lines(void* receiver, std::string_view lines, std::span<const std::uint32_t> ends) {
    static_cast<Receiver*>(receiver)->lines(lines, ends);
  }

  void* receiver_;
  void (*deliver_)(void*, std::int32_t, const char*, std::size_t);
  void (*deliver_lines_)(void*, std::string_view, std::span<const std::uint32_t>) = nullptr;
};

/// The number of the line `lines` lines after line `line`, stopping at the
/// largest value rather than wrapping.
std::int32_t line_after(std::int32_t line, std::uint64_t lines);

/// Searches the whole records of `batch`, with lineio::records_readable_after
/// bytes after them that may be read.  The first of them is line LINENO +
/// 1; LINENO becomes the number of the last (stopping at the largest
/// value).
void search_records(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO,
                    const HitSink& sink);

}  // namespace kovlat
