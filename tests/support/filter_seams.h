// Seams of the prefilter for tests and measurements, outside the program:
// the kind built and the filter inside it; the places where it fires in a
// batch, found by the scan's own search of the batch's blocks
// (Prefilter::find_candidates), and the reference they are held to, the
// filter asked one place at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "search/filter/prefilter.h"
#include "search/line_matcher.h"

namespace kovlat {

/// The kind that a prefilter was built as, and the filter of that kind.
struct PrefilterSeams {
  static FilterKind kind(const Prefilter& f) { return f.kind_; }
  static const ProbeFilter& probes(const Prefilter& f) { return f.probes_; }
  static const WindowFilter& windows(const Prefilter& f) { return f.windows_; }
  static const FingerprintFilter& fingerprints(const Prefilter& f) { return f.fingerprints_; }
};

/// Tunes `m` to the whole of `sample`, every table counted: the filter a
/// run would have after learning that text.
inline void tune_to_sample(LineMatcher& m, std::span<const char> sample) {
  TextCounts counts(TextCounts::every_table);
  counts.add(sample, m.folds());
  m = m.tuned_to(&counts);
}

/// The kind of the filter that a matcher uses now.
inline FilterKind filter_kind(const LineMatcher& m) { return PrefilterSeams::kind(m.prefilter()); }

inline const char* name_of(FilterKind kind) {
  switch (kind) {
    case FilterKind::probes: return "probes";
    case FilterKind::windows: return "windows";
    case FilterKind::fingerprints: return "fingerprints";
  }
  return "?";
}

/// A configuration of the prefilter, named for the messages of tests.
struct NamedFilter {
  const char* name;
  FilterConfig config;
};

inline const NamedFilter probes_filter{"probes", {FilterKind::probes}};
inline const NamedFilter windows_filter{"windows", {FilterKind::windows}};
inline const NamedFilter windows_by_tables{"windows by tables", {FilterKind::windows, false}};
inline const NamedFilter fingerprints_filter{"fingerprints", {FilterKind::fingerprints}};
inline const NamedFilter chosen_filter{"chosen", {}};
/// Every kind and shape that can be asked for, and the one chosen.
inline const NamedFilter every_filter[] = {probes_filter, windows_filter, windows_by_tables, fingerprints_filter,
                                           chosen_filter};

/// A place where the prefilter fires and a string that it names there: the
/// string `needle` beginning `back` bytes before the place.
struct FiredPlace {
  std::size_t place, needle, back;
  bool operator==(const FiredPlace&) const = default;
};

namespace filter_testing {

// A look that decides no line, so that every place that fires is looked
// at, and hands each string named there to `note`.
template <class Note>
class NoteEveryPlace {
 public:
  explicit NoteEveryPlace(Note& note) : note_(note) {}
  std::size_t resume() const { return 0; }
  template <class Visit>
  void look_at(std::size_t p, Visit&& visit) {
    visit([&](std::size_t needle, std::size_t back) {
      note_(p, needle, back);
      return false;
    });
  }

 private:
  Note& note_;
};

template <class Filter>
void note_one_at_a_time(const Filter& f, std::span<const char> bytes, std::vector<FiredPlace>& fired) {
  const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t p = 0; p < bytes.size(); ++p) {
    if (!f.fires(base + p, p)) continue;
    f.visit(base + p, p, [&](std::size_t needle, std::size_t back) {
      fired.push_back({p, needle, back});
      return false;
    });
  }
}

}  // namespace filter_testing

/// Calls note(place, needle, back) for each place of `bytes` (with
/// lineio::records_readable_after bytes after them that may be read) where
/// the prefilter fires, in order, and each string that it names there, by
/// the scan's search of the blocks.
template <class Note>
void for_each_fired_place(const Prefilter& f, std::span<const char> bytes, Note&& note) {
  filter_testing::NoteEveryPlace<Note> look(note);
  f.find_candidates(bytes, look);
}

/// The places of `bytes` (with bytes after them that may be read, as
/// above) where the prefilter fires, and the strings named there, by the
/// scan's search of the blocks.
inline std::vector<FiredPlace> places_by_blocks(const Prefilter& f, std::span<const char> bytes) {
  std::vector<FiredPlace> fired;
  for_each_fired_place(f, bytes, [&](std::size_t p, std::size_t needle, std::size_t back) {
    fired.push_back({p, needle, back});
  });
  return fired;
}

/// The same found by the filter asked at one place after another: the
/// reference that the blocks are held to.
inline std::vector<FiredPlace> places_one_at_a_time(const Prefilter& f, std::span<const char> bytes) {
  std::vector<FiredPlace> fired;
  if (PrefilterSeams::kind(f) == FilterKind::windows)
    filter_testing::note_one_at_a_time(PrefilterSeams::windows(f), bytes, fired);
  else if (PrefilterSeams::kind(f) == FilterKind::fingerprints)
    filter_testing::note_one_at_a_time(PrefilterSeams::fingerprints(f), bytes, fired);
  else
    filter_testing::note_one_at_a_time(PrefilterSeams::probes(f), bytes, fired);
  return fired;
}

/// The earliest offset from `from` where a string named at a fired place
/// begins and `accept(start, needle)` takes it; `none` when there is none.
template <class Accept>
std::size_t first_start(std::span<const FiredPlace> fired, std::size_t from, std::size_t none, Accept&& accept) {
  std::size_t best = none;
  for (const FiredPlace& f : fired) {
    if (f.back > f.place || f.place - f.back < from || f.place - f.back >= best) continue;
    if (accept(f.place - f.back, f.needle)) best = f.place - f.back;
  }
  return best;
}

}  // namespace kovlat
