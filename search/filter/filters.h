// The filters: where a search string may occur, the scan's first look at
// the bytes of many records at once, before any record is looked for.  A
// filter fires at a place when a watched string may occur there or a
// little before it; it never misses an occurrence, and each place that
// fires names the strings to verify there (visit).  Only the filter folder
// and its tests look inside them; the matcher holds them as a Prefilter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "search/filter/needle.h"
#include "search/filter/text_counts.h"

namespace kovlat {

/// The four bytes from p as one number, folded when `fold` is set: 0x20 is
/// or-ed into every byte, which makes a small letter and its capital equal
/// (and some other pairs of codes, which only lets a filter fire more).
inline std::uint32_t window_at(const unsigned char* p, std::uint32_t fold) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w | fold;
}

inline constexpr std::uint32_t fold_all = 0x20202020;

/// True when the processor can run the vector searches of every filter
/// (AVX2, BMI and BMI2): the probes' compares, the fingerprints' shuffles
/// and the window tables' vector keys and nibble masks.  Without them each
/// filter runs its plain blocks.
bool has_vector_filters();

/// Two bytes of each watched string, compared at 64 places at once in
/// vector registers; for a few strings.
class ProbeFilter {
 public:
  /// Two bytes of a string, at offsets `first` and `second` from its start;
  /// a line byte equals one of them after its mask is or-ed into it (0x20
  /// for a letter when case is ignored).  `lanes` repeats the four bytes 32
  /// times for the vector compare.
  struct Probe {
    std::uint32_t first = 0, second = 0;
    unsigned char first_value = 0, first_mask = 0, second_value = 0, second_mask = 0;
    std::uint16_t needle = 0;
    alignas(32) unsigned char lanes[4][32];

    bool same_bytes(const Probe& o) const;
    bool operator==(const Probe&) const = default;
    bool meets(const unsigned char* p) const {
      return (p[first] | first_mask) == first_value && (p[second] | second_mask) == second_value;
    }
  };

  ProbeFilter() = default;
  /// Probes on the rarest characters of each watched string: rarest in
  /// `counts` when given, else by a guess for ordinary text.
  ProbeFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
              const TextCounts* counts);
  /// Equal filters watch the same bytes of the same strings.
  bool operator==(const ProbeFilter&) const = default;

  /// The distinct probes, for the vector compare.
  std::span<const Probe> distinct() const { return distinct_; }
  bool folds() const { return folds_; }
  /// How far beyond a place the probes look.
  std::size_t reach() const { return reach_; }

  bool fires(const unsigned char* p, std::size_t place = 0) const;
  /// Calls stop(needle, back) for each watched string whose probe meets at
  /// p, the string beginning `back` bytes before p (here always at p),
  /// until it returns true.  Every place is looked at alike.
  template <class Stop>
  bool visit(const unsigned char* p, std::size_t /*place*/, Stop&& stop) const {
    for (const Probe& q : watched_)
      if (q.meets(p) && stop(q.needle, std::size_t{0})) return true;
    return false;
  }

 private:
  std::vector<Probe> watched_;   // one for each watched string
  std::vector<Probe> distinct_;  // the different ones among them
  std::size_t reach_ = 0;
  bool folds_ = false;
};

/// Three consecutive bytes of each of a few watched strings (fewer when
/// the shortest string has fewer), compared at 64 places at once by their
/// nibbles: for each of the three bytes from a place, two tables of 16 give
/// by the byte's low and by its high nibble the buckets whose strings have
/// that nibble there, and the place fires for the buckets that every byte
/// names.  A bucket holds one string when there are at most eight (as the
/// scan chooses this filter), else strings dealt by their bytes.  When case
/// is ignored both cases of a letter are set, so that a string fires only
/// where its three bytes, folded, are the line's.
class FingerprintFilter {
 public:
  static constexpr std::size_t buckets = 8, most_width = 3;

  FingerprintFilter() = default;
  /// Each string is watched by its three consecutive bytes least likely
  /// together: by their counts in `counts` when given, else by a guess for
  /// ordinary text.
  FingerprintFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
                    const TextCounts* counts);
  bool operator==(const FingerprintFilter&) const = default;

  /// How many bytes from a place are compared (1 to 3).
  unsigned width() const { return width_; }
  /// For each compared byte, the tables by low and by high nibble: bit b
  /// for bucket b.
  const std::uint8_t (*tables() const)[2][16] { return tables_; }
  /// How far beyond a place the filter looks.
  std::size_t reach() const { return width_ - 1; }
  /// Whether some watched byte is a code from 128 to 255: without one, a
  /// shuffle may take a byte as it is for its low nibble (it gives 0 for
  /// those codes, where no string fires).
  bool has_high_codes() const { return high_codes_; }

  /// The buckets (bit b for bucket b) whose strings may have their watched
  /// bytes at p.
  unsigned buckets_at(const unsigned char* p) const {
    unsigned m = 0xFF;
    for (unsigned k = 0; k < width_; ++k) m &= unsigned(tables_[k][0][p[k] & 15] & tables_[k][1][p[k] >> 4]);
    return m;
  }
  bool fires(const unsigned char* p, std::size_t /*place*/ = 0) const { return buckets_at(p) != 0; }

  /// Calls stop(needle, back) for each watched string of a bucket that
  /// fires at p, the string beginning `back` bytes before p, until it
  /// returns true.  Every place is looked at alike.
  template <class Stop>
  bool visit(const unsigned char* p, std::size_t /*place*/, Stop&& stop) const {
    for (unsigned m = buckets_at(p); m != 0; m &= m - 1) {
      auto b = static_cast<unsigned>(__builtin_ctz(m));
      for (std::uint16_t at = first_[b]; at != first_[b + 1]; ++at)
        if (stop(watches_[at].needle, std::size_t{watches_[at].back})) return true;
    }
    return false;
  }

 private:
  struct Watch {
    std::uint16_t needle;
    std::uint16_t back;  // the offset of the watched bytes in the string
    bool operator==(const Watch&) const = default;
  };

  std::vector<Watch> watches_;                      // bucket by bucket
  std::array<std::uint16_t, buckets + 1> first_{};  // where each bucket's watches begin
  alignas(16) std::uint8_t tables_[most_width][2][16] = {};
  unsigned width_ = 1;
  bool high_codes_ = false;
};

/// Windows of each watched string, looked up in tables by the window at a
/// place; for many strings, at a cost that hardly depends on how many.
///
/// Strings of four characters and more form the long group: each is
/// watched by `stride` (1, 2 or 4) consecutive windows of four bytes, so
/// that the windows at every stride-th place (counted from the start of the
/// bytes searched) meet one of them wherever the string lies, and only
/// those places need looking at.  Strings of one to three characters form the
/// short group, looked for at every place: each is watched by its three
/// bytes when all of them have three, else by one pair of bytes (a single
/// character by every pair it begins).  When the short group keys three
/// bytes, the long strings join it, each by its rarest three bytes.
///
/// Up to 48 short strings are instead dealt into 16 buckets by their first
/// bytes (as many as the shortest of them has), and a place fires for a
/// bucket when each of those bytes has the low and the high nibble of one
/// of the bucket's strings: a few vector shuffles per 32 places in place
/// of a table look-up at every place, and the long strings keep their
/// stride.
class WindowFilter {
 public:
  static constexpr unsigned key_bits = 16;

  WindowFilter() = default;
  /// Each string's windows are those rarest in `counts` when given, else
  /// those of the rarest characters by a guess for ordinary text.
  /// Up to 48 short strings are watched by nibble masks unless `nibbles`
  /// is false.
  WindowFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
               const TextCounts* counts, bool nibbles = true);
  bool operator==(const WindowFilter&) const = default;

  static std::uint32_t long_key(std::uint32_t w) { return (w * 0x9E3779B1u) >> (32 - key_bits); }
  /// The short group's key of a window of Width (2 or 3) bytes.
  template <unsigned Width>
  static std::uint32_t short_key(std::uint32_t w) {
    if constexpr (Width == 2) return w & 0xFFFF;
    return ((w & 0xFFFFFF) * 0x9E3779B1u) >> 16;
  }

  std::uint32_t fold() const { return fold_; }
  bool has_long() const { return !long_head_.empty(); }
  bool has_short() const { return !short_head_.empty(); }
  /// Whether the short strings are watched by nibble masks instead.
  bool has_nibbles() const { return nibble_width_ != 0; }
  unsigned nibble_width() const { return nibble_width_; }
  /// For the first nibble_width() bytes of a place, four tables of 16:
  /// buckets 0-7 by low and high nibble, then buckets 8-15 likewise.
  const std::uint8_t (*nibble_tables() const)[4][16] { return nibbles_; }
  /// The buckets (bit b for bucket b) whose strings may begin at p.
  unsigned nibble_buckets(const unsigned char* p) const {
    unsigned m = 0xFFFF;
    for (unsigned k = 0; k < nibble_width_; ++k) {
      unsigned b = p[k] | (fold_ & 0xFF);
      const std::uint8_t(&t)[4][16] = nibbles_[k];
      m &= unsigned(t[0][b & 15] & t[1][b >> 4]) | unsigned(t[2][b & 15] & t[3][b >> 4]) << 8;
    }
    return m;
  }
  unsigned stride() const { return stride_; }
  unsigned short_width() const { return short_width_; }
  const std::uint8_t* long_fires() const { return long_fires_.data(); }
  const std::uint8_t* short_fires() const { return short_fires_.data(); }
  /// How far beyond a block's last place its look-ups read: a window takes
  /// three bytes more, and the vector look-up loads 16 bytes at a time.
  static constexpr std::size_t reach() { return 16; }

  /// Whether a watched window is the one at p, the place `place` of the
  /// bytes searched.
  bool fires(const unsigned char* p, std::size_t place) const {
    std::uint32_t w = window_at(p, fold_);
    if (is_long_place(place) && long_fires_[long_key(w)]) return true;
    if (has_nibbles()) return nibble_buckets(p) != 0;
    return has_short() && short_fires_[short_key_of(w)];
  }

  /// Calls stop(needle, back) for each watched string whose window is the
  /// one at p, the place `place`, the string beginning `back` bytes before
  /// p, until it returns true.  One string's starts come in order.
  template <class Stop>
  bool visit(const unsigned char* p, std::size_t place, Stop&& stop) const {
    std::uint32_t w = window_at(p, fold_);
    if (is_long_place(place) && walk(long_head_[long_key(w)], stop)) return true;
    if (has_nibbles()) {
      for (unsigned m = nibble_buckets(p); m != 0; m &= m - 1)
        if (walk(bucket_head_[static_cast<unsigned>(__builtin_ctz(m))], stop)) return true;
      return false;
    }
    return has_short() && walk(short_head_[short_key_of(w)], stop);
  }

 private:
  struct Watch {
    std::uint16_t needle;
    std::uint16_t back;  // the window's offset in the string
    std::uint16_t next;  // the next watch of the same key, from 1; 0 ends
    bool operator==(const Watch&) const = default;
  };
  struct Entry {
    std::uint32_t key;
    std::uint16_t needle, back;
  };

  bool is_long_place(std::size_t place) const { return has_long() && (place & (stride_ - 1)) == 0; }
  std::uint32_t short_key_of(std::uint32_t w) const { return short_width_ == 3 ? short_key<3>(w) : short_key<2>(w); }

  template <class Stop>
  bool walk(std::uint16_t at, Stop& stop) const {
    for (; at != 0; at = watches_[at - 1].next)
      if (stop(watches_[at - 1].needle, std::size_t{watches_[at - 1].back})) return true;
    return false;
  }

  void choose_shape(std::span<const Needle> needles, std::span<const std::size_t> watched, bool nibbles);
  void watch_long(const Needle& n, std::size_t needle, const TextCounts* counts, std::vector<Entry>& out) const;
  void watch_short(const Needle& n, std::size_t needle, const TextCounts* counts, std::vector<Entry>& out) const;
  void watch_by_nibbles(std::span<const Needle> needles, std::vector<std::size_t> shorts);
  void link(std::vector<Entry> entries, std::size_t keys, std::vector<std::uint8_t>& fires,
            std::vector<std::uint16_t>& head);

  std::vector<std::uint8_t> long_fires_, short_fires_;  // 0x80 where a key has watches, else 0
  std::vector<std::uint16_t> long_head_, short_head_;   // the first watch of each key, from 1
  std::vector<Watch> watches_;
  alignas(16) std::uint8_t nibbles_[3][4][16] = {};
  std::array<std::uint16_t, 16> bucket_head_{};  // the first watch of each bucket, from 1
  std::uint32_t fold_ = 0;
  unsigned stride_ = 1, short_width_ = 2, nibble_width_ = 0;
  bool merged_ = false;  // the long strings are in the short group
};

}  // namespace kovlat
