// The search of a batch through a filter, as the scan runs it: a search
// built for each shape of each kind with the instructions of its blocks,
// and the loop that runs them over the batch, 64 places at a time.  The
// prefilter (prefilter.h) picks the one of its kind.  What is done at a
// place that fires is the caller's, by a Look:
//
//   look.resume(): the places before it need no look (they lie in lines
//     already decided); it changes only in a look, and is read after each.
//   look.look_at(p, visit): the filter fired at place p; visit(stop) calls
//     stop(needle, back) for each watched string that p names, the string
//     beginning `back` bytes before p, until stop returns true, and answers
//     whether it did.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "search/filter/blocks.h"
#include "search/filter/filters.h"
#include "lineio/text_codes.h"

namespace kovlat {
namespace block_search {

// The bits of the first n places of a block.
inline std::uint64_t below(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The places of the block at b where the filter fires (`mask`), from
// `resume` (the look's resume() before them) on, handed to the look in
// order; a decided line's later places are dropped from the mask.  The
// look's resume() after them.
template <class Blocks, class Look>
[[gnu::always_inline]] inline std::size_t look_at_block(const Blocks& blocks, const unsigned char* base, std::size_t b,
                                                        std::uint64_t mask, std::size_t resume, Look& look) {
  if (resume > b) mask &= ~below(resume - b);
  while (mask != 0) {
    std::size_t p = b + static_cast<std::size_t>(__builtin_ctzll(mask));
    look.look_at(p, [&](auto&& stop) { return blocks.filter().visit(base + p, p, stop); });
    resume = look.resume();
    mask &= resume > p + 1 ? ~below(resume - b) : mask - 1;
  }
  return resume;
}

// The places that fire, block by block; the blocks after a decided line
// are skipped.  Blocks begin at multiples of 4, where the window filters
// expect them.  Inlined into the search of each shape, so that the blocks
// are inlined into it.
template <class Blocks, class Look>
[[gnu::always_inline]] inline void run(const Blocks& blocks, std::span<const char> bytes, Look& look) {
  const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  std::size_t resume = look.resume();  // changed only by a look
  for (std::size_t b = 0; b < size; b = std::max(b + 64, resume / 4 * 4))
    resume = look_at_block(blocks, base, b, blocks(base + b) & below(size - b), resume, look);
}

#if defined(__x86_64__)
// The bytes of the 64 at p that equal c, a bit for each.
__attribute__((target("avx2"))) inline std::uint64_t bits_of(__m256i lo, __m256i hi, char c) {
  __m256i v = _mm256_set1_epi8(c);
  auto l = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, v)));
  auto h = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, v)));
  return std::uint64_t{h} << 32 | l;
}

// The CRs and the Ctrl-Zs of the 64 bytes at p, a bit for each.
__attribute__((target("avx2"))) inline void line_end_bits(const unsigned char* p, std::uint64_t& crs,
                                                          std::uint64_t& stops) {
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  crs = bits_of(lo, hi, lineio::cr);
  stops = bits_of(lo, hi, lineio::ctrl_z);
}

// run(), and the count of the records in the same pass over the bytes,
// for a batch taken uncounted: every block is looked at, its CRs handed
// to look.count_block(b, crs) before its places.  Where a CR stands right
// after another CR, or a Ctrl-Z among the bytes, the CRs do not tell the
// records: the search stops before that block, with false, as it does
// where the look stops (its resume() becomes npos, which drops every later
// place of the block).
template <class Blocks, class Look>
[[gnu::always_inline]] inline bool run_counting(const Blocks& blocks, std::span<const char> bytes, Look& look) {
  const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  std::uint64_t carry = 0;  // 1 when the byte before the block is a CR
  for (std::size_t b = 0; b < size; b += 64) {
    std::uint64_t in = below(size - b), crs = 0, stops = 0;
    line_end_bits(base + b, crs, stops);
    crs &= in;
    if ((stops & in) != 0 || (crs & ((crs << 1) | carry)) != 0) return false;
    look.count_block(b, crs);
    std::size_t resume = look.resume();
    if (resume == lineio::npos) return false;
    if (resume < b + 64) look_at_block(blocks, base, b, blocks(base + b) & in, resume, look);
    carry = crs >> 63;
  }
  return look.resume() != lineio::npos;
}
#endif

// The search of one kind and shape: with Count, the counting one.  Only
// the vector blocks count; the plain ones look at nothing and answer
// false, and the caller searches the batch counted.
template <bool Count, class Blocks, class Look>
[[gnu::always_inline]] inline bool search(const Blocks& blocks, std::span<const char> bytes, Look& look) {
  if constexpr (Count) {
    return run_counting(blocks, bytes, look);
  } else {
    run(blocks, bytes, look);
    return true;
  }
}

template <bool Count, class Blocks, class Look>
bool search_plain(const Blocks& blocks, std::span<const char> bytes, Look& look) {
  if constexpr (Count) return false;
  return search<false>(blocks, bytes, look);
}

#if defined(__x86_64__)
template <bool Count, std::size_t N, bool Fold, class Look>
__attribute__((target("avx2,bmi"))) bool by_vector_probes(const ProbeFilter& f, std::span<const char> bytes,
                                                          Look& look) {
  return search<Count>(ProbeBlocks<N, Fold>(f), bytes, look);
}

template <bool Count, unsigned Width, class Look>
__attribute__((target("avx2"))) bool by_vector_fingerprints(const FingerprintFilter& f, std::span<const char> bytes,
                                                            Look& look) {
  if (f.has_high_codes()) return search<Count>(FingerprintBlocks<Width, true>(f), bytes, look);
  return search<Count>(FingerprintBlocks<Width, false>(f), bytes, look);
}

// The shape of a window filter, to pick the vector search built for it.
template <bool Long, unsigned Stride, unsigned Short>
struct VectorWindowShape {
  explicit VectorWindowShape(const WindowFilter& f) : filter(f) {}
  const WindowFilter& filter;
};

template <bool Long, unsigned Stride, unsigned Short, class Look>
__attribute__((target("avx2,bmi,bmi2"))) void by_vector_windows(VectorWindowShape<Long, Stride, Short> shape,
                                                                std::span<const char> bytes, Look& look) {
  run(VectorWindowBlocks<Long, Stride, Short>(shape.filter), bytes, look);
}
#endif

template <bool Count, class Look>
bool by_probes(const ProbeFilter& f, std::span<const char> bytes, Look& look) {
#if defined(__x86_64__)
  if (has_vector_filters()) {
    bool fold = f.folds();
    switch (f.distinct().size()) {
      case 1:
        return fold ? by_vector_probes<Count, 1, true>(f, bytes, look)
                    : by_vector_probes<Count, 1, false>(f, bytes, look);
      case 2:
        return fold ? by_vector_probes<Count, 2, true>(f, bytes, look)
                    : by_vector_probes<Count, 2, false>(f, bytes, look);
      case 3:
        return fold ? by_vector_probes<Count, 3, true>(f, bytes, look)
                    : by_vector_probes<Count, 3, false>(f, bytes, look);
      default: return by_vector_probes<Count, 0, true>(f, bytes, look);
    }
  }
#endif
  return search_plain<Count>(PlainProbeBlocks(f), bytes, look);
}

template <bool Count, class Look>
bool by_fingerprints(const FingerprintFilter& f, std::span<const char> bytes, Look& look) {
#if defined(__x86_64__)
  if (has_vector_filters()) {
    switch (f.width()) {
      case 3: return by_vector_fingerprints<Count, 3>(f, bytes, look);
      case 2: return by_vector_fingerprints<Count, 2>(f, bytes, look);
      default: return by_vector_fingerprints<Count, 1>(f, bytes, look);
    }
  }
#endif
  return search_plain<Count>(PlainFingerprintBlocks(f), bytes, look);
}

// The window tables never count (Prefilter::counts_records).
template <class Look>
void by_windows(const WindowFilter& f, std::span<const char> bytes, Look& look) {
#if defined(__x86_64__)
  if (has_vector_filters()) {
    with_window_shape<VectorWindowShape>(f, [&](auto shape) { by_vector_windows(shape, bytes, look); });
    return;
  }
#endif
  with_window_shape<WindowBlocks>(f, [&](const auto& blocks) { run(blocks, bytes, look); });
}

}  // namespace block_search

}  // namespace kovlat
