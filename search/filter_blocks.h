// The filters' look at 64 places at once: bit i of a block's mask is set
// when the filter fires at p + i.  Included where a loop is built around
// them, so that they are inlined into it.
#pragma once

#include <cstdint>

#include "search/prefilter.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovlat {

/// The windows of 64 places, looked up one by one.  Most blocks fire
/// nowhere, and a block is looked at a second time only when some place
/// in it fired, to tell which.
template <bool Quads, bool Pairs>
class WindowBlocks {
 public:
  explicit WindowBlocks(const WindowFilter& f)
      : filter_(f), quads_(f.quad_fires()), pairs_(f.pair_fires()), fold_(f.fold()) {}

  const WindowFilter& filter() const { return filter_; }
  static constexpr std::size_t reach() { return WindowFilter::reach(); }

  std::uint64_t operator()(const unsigned char* p) const {
    unsigned any = 0;
    for (int i = 0; i < 64; ++i) any |= fires(p + i);
    if (any == 0) return 0;
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{fires(p + i)} << i;
    return mask;
  }

 private:
  unsigned fires(const unsigned char* p) const {
    std::uint32_t w = window_at(p, fold_);
    unsigned f = 0;
    if constexpr (Quads) f |= quads_[WindowFilter::quad_key(w)];
    if constexpr (Pairs) f |= pairs_[WindowFilter::pair_key(w)];
    return f;
  }

  const WindowFilter& filter_;
  const std::uint8_t* quads_;
  const std::uint8_t* pairs_;
  std::uint32_t fold_;
};

/// The probes asked at one place after another, where vector compares
/// cannot be had.
class PlainProbeBlocks {
 public:
  explicit PlainProbeBlocks(const ProbeFilter& f) : filter_(f) {}

  const ProbeFilter& filter() const { return filter_; }
  std::size_t reach() const { return filter_.reach(); }

  std::uint64_t operator()(const unsigned char* p) const {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{filter_.fires(p + i)} << i;
    return mask;
  }

 private:
  const ProbeFilter& filter_;
};

#if defined(__x86_64__)

/// The probes of N strings (N 0: any number) compared in 32 lanes twice;
/// without Fold no mask is or-ed in.
template <std::size_t N, bool Fold>
class ProbeBlocks {
 public:
  __attribute__((target("avx2"))) explicit ProbeBlocks(const ProbeFilter& f) : filter_(f) {
    if constexpr (N > 0) {
      for (std::size_t k = 0; k < N; ++k) c_[k] = constants(f.distinct()[k]);
    }
  }

  const ProbeFilter& filter() const { return filter_; }
  std::size_t reach() const { return filter_.reach(); }

  __attribute__((target("avx2,bmi"))) std::uint64_t operator()(const unsigned char* p) const {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    if constexpr (N > 0) {
      for (std::size_t k = 0; k < N; ++k) add(filter_.distinct()[k], c_[k], p, lo, hi);
    } else {
      for (const ProbeFilter::Probe& q : filter_.distinct()) add(q, constants(q), p, lo, hi);
    }
    auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(lo));
    auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(hi));
    return std::uint64_t{high} << 32 | low;
  }

 private:
  struct Constants {
    __m256i v[4];
  };

  __attribute__((target("avx2"))) static Constants constants(const ProbeFilter::Probe& q) {
    Constants c;
    for (int i = 0; i < 4; ++i) c.v[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.lanes[i]));
    return c;
  }

  __attribute__((target("avx2"))) static __m256i meet(const unsigned char* p, const ProbeFilter::Probe& q,
                                                      const Constants& c) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q.first));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q.second));
    if constexpr (Fold) {
      a = _mm256_or_si256(a, c.v[1]);
      b = _mm256_or_si256(b, c.v[3]);
    }
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, c.v[0]), _mm256_cmpeq_epi8(b, c.v[2]));
  }

  __attribute__((target("avx2"))) static void add(const ProbeFilter::Probe& q, const Constants& c,
                                                  const unsigned char* p, __m256i& lo, __m256i& hi) {
    lo = _mm256_or_si256(lo, meet(p, q, c));
    hi = _mm256_or_si256(hi, meet(p + 32, q, c));
  }

  const ProbeFilter& filter_;
  Constants c_[N > 0 ? N : 1];
};

#endif

}  // namespace kovlat
