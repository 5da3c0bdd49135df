// What the learning counts of the text searched, for the filters to be
// tuned to it: plain tables of counts, counted on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kovlat {

/// How often characters, pairs and (hashed) windows of three and four
/// bytes turn up in a sample of the text to be searched, as the filters key them: the
/// characters for the probes, the windows for the window tables, or both.
/// A table not counted is empty.
struct TextCounts {
  /// Which tables are counted: those that a filter is built from.
  struct Tables {
    bool bytes = false, pairs = false, triples = false, quads = false;
    bool operator==(const Tables&) const = default;
  };
  static constexpr Tables every_table{true, true, true, true};

  std::vector<std::uint32_t> bytes, pairs, triples, quads;
  explicit TextCounts(Tables tables);
  Tables tables() const { return {!bytes.empty(), !pairs.empty(), !triples.empty(), !quads.empty()}; }
  void add(std::span<const char> sample, bool fold);
  /// Adds the counts of `other`, in the tables that both count.
  void add(const TextCounts& other);
  void clear();
};

}  // namespace kovlat
