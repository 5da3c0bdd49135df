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

namespace kovlat {
namespace block_search {

// The bits of the first n places of a block.
inline std::uint64_t below(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The places that fire, block by block; a decided line's later places are
// dropped from the mask, and the blocks after it skipped.  Blocks begin at
// multiples of 4, where the window filters expect them.  Inlined into the
// search of each shape, so that the blocks are inlined into it.
template <class Blocks, class Look>
[[gnu::always_inline]] inline void run(const Blocks& blocks, std::span<const char> bytes, Look& look) {
  const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  std::size_t resume = look.resume();  // changed only by a look
  for (std::size_t b = 0; b < size; b = std::max(b + 64, resume / 4 * 4)) {
    std::uint64_t mask = blocks(base + b) & below(size - b);
    if (resume > b) mask &= ~below(resume - b);
    while (mask != 0) {
      std::size_t p = b + static_cast<std::size_t>(__builtin_ctzll(mask));
      look.look_at(p, [&](auto&& stop) { return blocks.filter().visit(base + p, p, stop); });
      resume = look.resume();
      mask &= resume > p + 1 ? ~below(resume - b) : mask - 1;
    }
  }
}

#if defined(__x86_64__)
template <std::size_t N, bool Fold, class Look>
__attribute__((target("avx2,bmi"))) void by_vector_probes(const ProbeFilter& f, std::span<const char> bytes,
                                                          Look& look) {
  run(ProbeBlocks<N, Fold>(f), bytes, look);
}

template <unsigned Width, class Look>
__attribute__((target("avx2"))) void by_vector_fingerprints(const FingerprintFilter& f, std::span<const char> bytes,
                                                            Look& look) {
  if (f.has_high_codes()) return run(FingerprintBlocks<Width, true>(f), bytes, look);
  run(FingerprintBlocks<Width, false>(f), bytes, look);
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

template <class Look>
void by_probes(const ProbeFilter& f, std::span<const char> bytes, Look& look) {
#if defined(__x86_64__)
  if (has_vector_filters()) {
    bool fold = f.folds();
    switch (f.distinct().size()) {
      case 1: return fold ? by_vector_probes<1, true>(f, bytes, look) : by_vector_probes<1, false>(f, bytes, look);
      case 2: return fold ? by_vector_probes<2, true>(f, bytes, look) : by_vector_probes<2, false>(f, bytes, look);
      case 3: return fold ? by_vector_probes<3, true>(f, bytes, look) : by_vector_probes<3, false>(f, bytes, look);
      default: return by_vector_probes<0, true>(f, bytes, look);
    }
  }
#endif
  run(PlainProbeBlocks(f), bytes, look);
}

template <class Look>
void by_fingerprints(const FingerprintFilter& f, std::span<const char> bytes, Look& look) {
#if defined(__x86_64__)
  if (has_vector_filters()) {
    switch (f.width()) {
      case 3: return by_vector_fingerprints<3>(f, bytes, look);
      case 2: return by_vector_fingerprints<2>(f, bytes, look);
      default: return by_vector_fingerprints<1>(f, bytes, look);
    }
  }
#endif
  run(PlainFingerprintBlocks(f), bytes, look);
}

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
