// The searcher: the records of a batch, their line numbers, and each hit
// line handed to a sink.  It asks the line matcher about the places where
// the matcher's filter fires and about nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lineio/lineio.h"
#include "search/line_matcher.h"

namespace kovlat {

/// Hands the hit lines of a file, in line order, to a receiver's
/// hit(LINENO, text, n): the line's number and its first n characters (n
/// at most 130), as read.  A plain call through a function pointer rather
/// than a virtual one, so that the hit path makes no hidden calls of its
/// own (a sanitizer's check of a virtual call's dynamic type makes system
/// calls, which the fault sweep counts).
class HitSink {
 public:
  template <class Receiver>
  explicit HitSink(Receiver& receiver)
      : receiver_(const_cast<void*>(static_cast<const void*>(&receiver))), deliver_(&deliver<Receiver>) {}

  void hit(std::int32_t LINENO, const char* text, std::size_t n) const { deliver_(receiver_, LINENO, text, n); }

 private:
  template <class Receiver>
  static void deliver(void* receiver, std::int32_t LINENO, const char* text, std::size_t n) {
    static_cast<Receiver*>(receiver)->hit(LINENO, text, n);
  }

  void* receiver_;
  void (*deliver_)(void*, std::int32_t, const char*, std::size_t);
};

/// The number of the line `lines` lines after line LINENO, stopping at the
/// largest value rather than wrapping.
std::int32_t LINENO_after(std::int32_t LINENO, std::uint64_t lines);

/// Searches the whole records of `batch`, with lineio::records_readable_after
/// bytes after them that may be read.  The first of them is line LINENO +
/// 1; LINENO becomes the number of the last (stopping at the largest
/// value).
void search_records(const LineMatcher& matcher, const lineio::RecordBatch& batch, std::int32_t& LINENO,
                    const HitSink& sink);

}  // namespace kovlat
