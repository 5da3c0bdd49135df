// The filters' look at 64 places at once: bit i of a block's mask is set
// when the filter fires at p + i.  Included where a loop is built around
// them, so that they are inlined into it.
#pragma once

#include <cstdint>
#include <utility>

#include "search/filter/filters.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovlat {

/// The windows of 64 places from p, which lies at a place that is a
/// multiple of 4: the long group's at every Stride-th place (none when
/// Long is false), the short group's of Short bytes (none when 0; Short 1:
/// the short strings' nibble masks instead) at every place.  Most blocks fire nowhere; a block is looked at a second
/// time only when some place in it fired, to tell which.
template <bool Long, unsigned Stride, unsigned Short>
class WindowBlocks {
 public:
  explicit WindowBlocks(const WindowFilter& f)
      : filter_(f), long_(f.long_fires()), short_(f.short_fires()), fold_(f.fold()) {}

  const WindowFilter& filter() const { return filter_; }
  static constexpr std::size_t reach() { return WindowFilter::reach(); }

  std::uint64_t operator()(const unsigned char* p) const {
    unsigned any = 0;
    if constexpr (Long) {
#pragma GCC unroll 32
      for (unsigned i = 0; i < 64; i += Stride) any |= long_fire(p + i);
    }
    if constexpr (Short != 0) {
#pragma GCC unroll 16
      for (unsigned i = 0; i < 64; ++i) any |= short_fire(p + i);
    }
    if (any == 0) return 0;
    std::uint64_t mask = 0;
    if constexpr (Long) {
      for (unsigned i = 0; i < 64; i += Stride) mask |= std::uint64_t{long_fire(p + i)} << i;
    }
    if constexpr (Short != 0) {
      for (unsigned i = 0; i < 64; ++i) mask |= std::uint64_t{short_fire(p + i)} << i;
    }
    return mask;
  }

 private:
  unsigned long_fire(const unsigned char* p) const { return long_[WindowFilter::long_key(window_at(p, fold_))] >> 7; }
  unsigned short_fire(const unsigned char* p) const {
    if constexpr (Short == 1) return filter_.nibble_buckets(p) != 0;
    return short_[WindowFilter::short_key<Short>(window_at(p, fold_))] >> 7;
  }

  const WindowFilter& filter_;
  const std::uint8_t* long_;
  const std::uint8_t* short_;
  std::uint32_t fold_;
};

/// Calls use(blocks) with the window blocks of the filter's shape, built
/// by Make<Long, Stride, Short>.
template <template <bool, unsigned, unsigned> class Make, class Use>
void with_window_shape(const WindowFilter& f, Use&& use) {
  if (f.has_nibbles()) {
    if (!f.has_long()) return use(Make<false, 1, 1>(f));
    return f.stride() == 1   ? use(Make<true, 1, 1>(f))
           : f.stride() == 2 ? use(Make<true, 2, 1>(f))
                             : use(Make<true, 4, 1>(f));
  }
  unsigned s = f.has_short() ? f.short_width() : 0;
  if (!f.has_long()) return s == 3 ? use(Make<false, 1, 3>(f)) : use(Make<false, 1, 2>(f));
  if (f.stride() == 1)
    return s == 0 ? use(Make<true, 1, 0>(f)) : s == 2 ? use(Make<true, 1, 2>(f)) : use(Make<true, 1, 3>(f));
  if (f.stride() == 2)
    return s == 0 ? use(Make<true, 2, 0>(f)) : s == 2 ? use(Make<true, 2, 2>(f)) : use(Make<true, 2, 3>(f));
  return s == 0 ? use(Make<true, 4, 0>(f)) : s == 2 ? use(Make<true, 4, 2>(f)) : use(Make<true, 4, 3>(f));
}

/// A filter's own test asked at one place after another, where vector
/// compares and shuffles cannot be had: the probes, or the fingerprints.
template <class Filter>
class PlainBlocks {
 public:
  explicit PlainBlocks(const Filter& f) : filter_(f) {}

  const Filter& filter() const { return filter_; }
  std::size_t reach() const { return filter_.reach(); }

  std::uint64_t operator()(const unsigned char* p) const {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{filter_.fires(p + i)} << i;
    return mask;
  }

 private:
  const Filter& filter_;
};

using PlainProbeBlocks = PlainBlocks<ProbeFilter>;
using PlainFingerprintBlocks = PlainBlocks<FingerprintFilter>;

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

/// The fingerprints of Width bytes, 32 places at a time: each byte from a
/// place split into its nibbles, each nibble looked up in its 16-entry
/// table by a shuffle, and the buckets of the Width bytes and-ed.  Without
/// High, no watched byte has the high bit, and the byte itself is the low
/// nibble's index.
template <unsigned Width, bool High>
class FingerprintBlocks {
 public:
  __attribute__((target("avx2"))) explicit FingerprintBlocks(const FingerprintFilter& f) : filter_(f) {
    for (unsigned k = 0; k < Width; ++k)
      for (unsigned t = 0; t < 2; ++t)
        tables_[k][t] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(f.tables()[k][t])));
  }

  const FingerprintFilter& filter() const { return filter_; }
  std::size_t reach() const { return filter_.reach(); }

  __attribute__((target("avx2"))) std::uint64_t operator()(const unsigned char* p) const {
    return std::uint64_t{half(p + 32)} << 32 | half(p);
  }

 private:
  // Bit i set where a bucket fires at p + i, for 32 places.
  __attribute__((target("avx2"))) std::uint32_t half(const unsigned char* p) const {
    const __m256i low = _mm256_set1_epi8(0x0F);
    __m256i m = _mm256_set1_epi8(-1);
#pragma GCC unroll 3
    for (unsigned k = 0; k < Width; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
      __m256i lo = High ? _mm256_and_si256(v, low) : v, hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
      m = _mm256_and_si256(
          m, _mm256_and_si256(_mm256_shuffle_epi8(tables_[k][0], lo), _mm256_shuffle_epi8(tables_[k][1], hi)));
    }
    __m256i none = _mm256_cmpeq_epi8(m, _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
  }

  const FingerprintFilter& filter_;
  __m256i tables_[Width][2];  // the filter's tables in both halves of a register
};

/// The places that fire in the 64 from p, by the blocks of the filter's
/// shape: for the tests of the blocks.
__attribute__((target("avx2"))) inline std::uint64_t fingerprint_mask(const FingerprintFilter& f,
                                                                      const unsigned char* p) {
  auto with = [&]<bool High>() {
    return f.width() == 3   ? FingerprintBlocks<3, High>(f)(p)
           : f.width() == 2 ? FingerprintBlocks<2, High>(f)(p)
                            : FingerprintBlocks<1, High>(f)(p);
  };
  return f.has_high_codes() ? with.template operator()<true>() : with.template operator()<false>();
}

/// The same windows, the short group's keys and the long group's at every
/// place computed eight at a time in vector registers: each 128-bit half
/// of a vector holds the bytes of four places, shuffled into their
/// windows, folded and hashed as the filter keys them.  The table is then
/// read one key at a time, which costs less than a vector gather.  The long
/// group's keys at every second or fourth place are computed one at a time
/// in general registers (measured 14 to 26 % faster over the benchmark's
/// corpora, 20 and 100 strings).
template <bool Long, unsigned Stride, unsigned Short>
class VectorWindowBlocks {
 public:
  __attribute__((target("avx2"))) explicit VectorWindowBlocks(const WindowFilter& f)
      : filter_(f), long_(f.long_fires()), short_(f.short_fires()), fold_(f.fold()) {
    if constexpr (Short == 1) {
      for (unsigned k = 0; k < f.nibble_width(); ++k)
        for (unsigned t = 0; t < 4; ++t)
          nibbles_[k][t] =
              _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.nibble_tables()[k][t])));
    }
  }

  const WindowFilter& filter() const { return filter_; }
  static constexpr std::size_t reach() { return WindowFilter::reach(); }

  __attribute__((target("avx2,bmi,bmi2"))) std::uint64_t operator()(const unsigned char* p) const {
    alignas(32) std::uint32_t long_keys[Long && Stride == 1 ? 64 : 1];
    alignas(32) std::uint32_t short_keys[Short > 1 ? 64 : 1];
    unsigned any = 0;
    std::uint64_t nibble_mask = 0;
    if constexpr (Short == 1) {
      nibble_mask = std::uint64_t{nibble_half(p + 32)} << 32 | nibble_half(p);
      if constexpr (!Long) return nibble_mask;
    }
    if constexpr (Long && Stride == 1) {
      for (unsigned i = 0; i < 64; i += 8) store_keys<4>(p + i, long_keys + i);
      kept_in_memory(long_keys);
      any |= look_up<64>(long_, long_keys);
    } else if constexpr (Long) {
      any |= long_entries(p, std::make_index_sequence<64 / Stride>{});
    }
    if constexpr (Short > 1) {
      for (unsigned i = 0; i < 64; i += 8) store_keys<Short>(p + i, short_keys + i);
      kept_in_memory(short_keys);
      any |= look_up<64>(short_, short_keys);
    }
    if (any == 0) return nibble_mask;
    std::uint64_t mask = nibble_mask;
    if constexpr (Long && Stride == 1) {
      for (unsigned i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(long_[long_keys[i]] >> 7u) << i;
    } else if constexpr (Long) {
      for (unsigned i = 0; i < 64; i += Stride) mask |= static_cast<std::uint64_t>(long_entry(p + i) >> 7u) << i;
    }
    if constexpr (Short > 1) {
      for (unsigned i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(short_[short_keys[i]] >> 7u) << i;
    }
    return mask;
  }

 private:
  // Bit i set where a bucket of the short strings fires at p + i, for 32
  // places: the nibbles of each first byte looked up in 16-entry tables.
  __attribute__((target("avx2"))) std::uint32_t nibble_half(const unsigned char* p) const {
    const __m256i low = _mm256_set1_epi8(0x0F), fold = _mm256_set1_epi8(static_cast<char>(fold_ & 0xFF));
    __m256i first = _mm256_set1_epi8(-1), second = first;
    for (unsigned k = 0; k < filter_.nibble_width(); ++k) {
      __m256i v = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)), fold);
      __m256i lo = _mm256_and_si256(v, low), hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
      first = _mm256_and_si256(
          first, _mm256_and_si256(_mm256_shuffle_epi8(nibbles_[k][0], lo), _mm256_shuffle_epi8(nibbles_[k][1], hi)));
      second = _mm256_and_si256(
          second, _mm256_and_si256(_mm256_shuffle_epi8(nibbles_[k][2], lo), _mm256_shuffle_epi8(nibbles_[k][3], hi)));
    }
    __m256i none = _mm256_cmpeq_epi8(_mm256_or_si256(first, second), _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
  }

  // The long group's entry for the window at p, its key computed in a
  // general register: for windows at every second or fourth place, which
  // need no bytes shuffled into them, one load of the window, a multiply
  // and a shift cost less than keys computed eight at a time in a vector
  // and read back from memory.
  std::uint8_t long_entry(const unsigned char* p) const { return long_[WindowFilter::long_key(window_at(p, fold_))]; }

  // The or of the long group's entries at the Stride-th places of a block.
  template <std::size_t... I>
  unsigned long_entries(const unsigned char* p, std::index_sequence<I...>) const {
    return (0u | ... | unsigned{long_entry(p + I * Stride)});
  }

  // The keys are read back from memory one by one: taking each out of its
  // vector register instead costs more.
  static void kept_in_memory(std::uint32_t* keys) { asm volatile("" : : "r"(keys) : "memory"); }

  // The or of the table's entries for N keys, written out so that each
  // costs a load of its key and a load into the or.
  template <unsigned N>
  static unsigned look_up(const std::uint8_t* table, const std::uint32_t* keys) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return (0u | ... | unsigned{table[keys[I]]}); }
    (std::make_index_sequence<N>{});
  }

  // The keys of the eight windows of Bytes (4 for the long group) at the
  // eight places from p.
  template <unsigned Bytes>
  __attribute__((target("avx2"))) void store_keys(const unsigned char* p, std::uint32_t* keys) const {
    __m256i w = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 4), reinterpret_cast<const __m128i*>(p));
    w = _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                                0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6));
    w = _mm256_or_si256(w, _mm256_set1_epi32(static_cast<int>(fold_)));
    __m256i k;
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(0x9E3779B1u));
    if constexpr (Bytes == 4) {
      k = _mm256_srli_epi32(_mm256_mullo_epi32(w, multiplier), 32 - WindowFilter::key_bits);
    } else if constexpr (Bytes == 3) {
      k = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(w, _mm256_set1_epi32(0xFFFFFF)), multiplier), 16);
    } else {
      k = _mm256_and_si256(w, _mm256_set1_epi32(0xFFFF));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(keys), k);
  }

  const WindowFilter& filter_;
  const std::uint8_t* long_;
  const std::uint8_t* short_;
  std::uint32_t fold_;
  __m256i nibbles_[Short == 1 ? 3 : 1][4];  // the filter's tables in both halves of a register
};

#endif

}  // namespace kovlat
