// The line matcher compiled once from CRITERIA, for the file scan's fast
// path: the same answer as LMATCH, straight from the bytes of a record, and
// a prefilter that passes over the many lines that cannot be hits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "search/criteria.h"

namespace kovlat {

class LineMatcher {
 public:
  explicit LineMatcher(const CRITERIA& criteria);

  /// LMATCH's answer for the line whose first min(n, 130) characters are
  /// `text`, the rest of its 255 positions blanks.
  bool matches(const char* text, std::size_t n) const;

  /// The first offset from `from` in `bytes` where a watched search string
  /// occurs (compared as lines are: folded when case is ignored), or
  /// bytes.size() when there is none.  A line that holds no such offset
  /// in its first 130 characters is no hit.
  std::size_t next_candidate(std::span<const char> bytes, std::size_t from) const;

  /// The first offset from `from` where the probes of a watched string
  /// meet, a superset of the candidates; bytes.size() when none.
  std::size_t next_place(std::span<const char> bytes, std::size_t from) const;

  /// The same without vector instructions; for comparison in tests.
  std::size_t next_place_plain(std::span<const char> bytes, std::size_t from) const;

  /// Moves the probes onto the characters rarest in `sample`, a piece of
  /// the text to be searched.  Changes speed only, never an answer.
  void tune(std::span<const char> sample);
  bool is_tuned() const { return tuned_; }

  /// What a candidate at offset `at` of a line (its record of `n`
  /// characters at `text`) tells: `pass` when no watched string occurs
  /// there, so the search goes on after it; otherwise the line's answer.
  enum class Verdict { pass, hit, miss };
  Verdict judge(const char* text, std::size_t n, std::size_t at) const;

 private:
  struct Needle {
    const char* text;
    std::size_t length;
    bool word;
  };
  // Two bytes of a search string, at offsets `first` and `second`; a line
  // byte equals one of them after its mask is or-ed into it (0x20 for a
  // letter when case is ignored, which lets a small letter match its
  // capital).  `lanes` repeats the four bytes 32 times for the vector scan.
  struct Probe {
    std::uint32_t first = 0, second = 0;
    unsigned char first_value = 0, first_mask = 0, second_value = 0, second_mask = 0;
    std::size_t needle = 0;
    alignas(32) unsigned char lanes[4][32];

    bool same_bytes(const Probe& o) const;
    bool meets(const unsigned char* p) const;
  };

  std::uint64_t guessed_rarity(std::size_t code) const;
  void place_probes();
  void watch(std::size_t needle);
  bool has(const char* line, std::size_t n, const Needle& needle) const;
  bool is_skipped(const char* line, std::size_t n) const;
  bool occurs(const char* text, std::size_t n, std::size_t at, const Probe& q) const;
  bool probe_hits(const unsigned char* p, std::size_t room) const;
  std::size_t scan_blocks(const unsigned char* p, std::size_t& at, std::size_t stop) const;
  template <std::size_t N, bool Fold>
  static std::size_t scan_few(const Probe* q, const unsigned char* p, std::size_t& at, std::size_t stop);
  static std::size_t scan_many(const std::vector<Probe>& probes, const unsigned char* p, std::size_t& at,
                               std::size_t stop);

  bool fold_;
  bool all_;  // AND
  std::vector<char> prefix_;
  std::vector<Needle> needles_;
  std::vector<Probe> watched_;  // one for each watched string
  std::vector<Probe> probes_;   // the distinct ones, for the scan
  std::size_t reach_ = 0;       // the largest probe offset
  std::size_t watched_needle_ = 0;  // in AND mode the one string watched
  std::array<std::uint64_t, 256> rarity_{};  // lower for rarer characters
  bool tuned_ = false;
};

}  // namespace kovlat
