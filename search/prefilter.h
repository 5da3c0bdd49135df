// Where a search string may occur: the scan's first look at the bytes of
// many records at once, before any record is looked for.  A filter fires at
// a place when a watched string may occur there or a little before it; it
// never misses an occurrence, and each place that fires names the strings
// to verify there (visit).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kovlat {

/// A search string as lines are compared with it (no small letters a to z
/// when case is ignored).
struct Needle {
  const char* text;
  std::uint32_t length;
  bool word;
};

/// The four bytes from p as one number, folded when `fold` is set: 0x20 is
/// or-ed into every byte, which makes a small letter and its capital equal
/// (and some other pairs of codes, which only lets a filter fire more).
inline std::uint32_t window_at(const unsigned char* p, std::uint32_t fold) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w | fold;
}

inline constexpr std::uint32_t fold_all = 0x20202020;

/// True when the processor compares the probes 32 bytes at a time.
bool has_vector_probes();

/// How often characters, pairs and (hashed) windows of four bytes turn up in
/// a sample of the text to be searched, as the filters key them.
struct TextCounts {
  std::vector<std::uint32_t> bytes, pairs, quads;
  TextCounts();
  void add(std::span<const char> sample, bool fold);
};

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
    bool meets(const unsigned char* p) const {
      return (p[first] | first_mask) == first_value && (p[second] | second_mask) == second_value;
    }
  };

  ProbeFilter() = default;
  /// Probes on the rarest characters of each watched string: rarest in
  /// `counts` when given, else by a guess for ordinary text.
  ProbeFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
              const TextCounts* counts);

  /// The distinct probes, for the vector compare.
  std::span<const Probe> distinct() const { return distinct_; }
  bool folds() const { return folds_; }
  /// How far beyond a place the probes look.
  std::size_t reach() const { return reach_; }

  bool fires(const unsigned char* p) const;
  /// Calls stop(needle, back) for each watched string whose probe meets at
  /// p, the string beginning `back` bytes before p (here always at p),
  /// until it returns true.
  template <class Stop>
  bool visit(const unsigned char* p, Stop&& stop) const {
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

/// One window of each watched string (four bytes, or two for strings of
/// fewer than four characters), looked up in tables by the window at each
/// place; for many strings, at a cost that hardly depends on how many.
class WindowFilter {
 public:
  static constexpr unsigned quad_bits = 15;

  WindowFilter() = default;
  /// Each string's window is the one rarest in `counts` when given, else
  /// the one of the rarest characters by a guess for ordinary text.
  WindowFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
               const TextCounts* counts);

  static std::uint32_t quad_key(std::uint32_t w) { return (w * 0x9E3779B1u) >> (32 - quad_bits); }
  static std::uint32_t pair_key(std::uint32_t w) { return w & 0xFFFF; }

  std::uint32_t fold() const { return fold_; }
  bool has_quads() const { return has_quads_; }
  bool has_pairs() const { return has_pairs_; }
  const std::uint8_t* quad_fires() const { return quad_fires_.data(); }
  const std::uint8_t* pair_fires() const { return pair_fires_.data(); }
  /// How far beyond a place the windows look.
  static constexpr std::size_t reach() { return 3; }

  bool fires(const unsigned char* p) const {
    std::uint32_t w = window_at(p, fold_);
    return (has_quads_ && quad_fires_[quad_key(w)]) || (has_pairs_ && pair_fires_[pair_key(w)]);
  }

  /// Calls stop(needle, back) for each watched string whose window is the
  /// one at p, the string beginning `back` bytes before p, until it returns
  /// true.
  template <class Stop>
  bool visit(const unsigned char* p, Stop&& stop) const {
    std::uint32_t w = window_at(p, fold_);
    if (has_quads_ && walk(quad_head_[quad_key(w)], stop)) return true;
    return has_pairs_ && walk(pair_head_[pair_key(w)], stop);
  }

 private:
  struct Watch {
    std::uint16_t needle;
    std::uint16_t back;   // the window's offset in the string
    std::uint16_t next;   // the next watch of the same key, from 1; 0 ends
  };

  template <class Stop>
  bool walk(std::uint16_t at, Stop& stop) const {
    for (; at != 0; at = watches_[at - 1].next)
      if (stop(watches_[at - 1].needle, std::size_t{watches_[at - 1].back})) return true;
    return false;
  }

  void add(std::vector<std::uint8_t>& fires, std::vector<std::uint16_t>& head, std::uint32_t key, std::size_t needle,
           std::size_t back);
  void watch_quad(const Needle& n, std::size_t needle, const TextCounts* counts);
  void watch_pair(const Needle& n, std::size_t needle, const TextCounts* counts);

  std::vector<std::uint8_t> quad_fires_, pair_fires_;  // non-zero where a key has watches
  std::vector<std::uint16_t> quad_head_, pair_head_;   // the first watch of each key, from 1
  std::vector<Watch> watches_;
  std::uint32_t fold_ = 0;
  bool has_quads_ = false, has_pairs_ = false;
};

}  // namespace kovlat
