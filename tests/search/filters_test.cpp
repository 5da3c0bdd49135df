// Each prefilter of the scan (the two probes, the fingerprints and the
// window tables) held to LMATCH: whole batches of records searched through
// each one give the hit lines of a plain loop of LMATCH over the same
// records, on random criteria and on lines built to catch a filter out:
// strings that share prefixes and suffixes, strings inside strings, every
// string at columns 126 to 131, at the end of a batch with copies of the
// strings just after it, CRs and Ctrl-Z at every offset of a block, folded
// and exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "random_cases.h"
#include "search/filter/blocks.h"
#include "search/filter/prefilter.h"
#include "search/lmatch.h"
#include "search/searcher.h"
#include "search/text_sampler.h"
#include "support/fake_platform.h"
#include "support/filter_seams.h"
#include "support/scan_tester.h"

namespace {

using kovlat::CRITERIA;
using kovlat::LineMatcher;
using kovlat::LineText;
using search_testing::Cases;

using kovlat::every_filter;
using kovlat::NamedFilter;
using kovlat::PrefilterSeams;

std::string needle(const CRITERIA& c, std::size_t j) {
  const auto& e = c.STRTAB[j];
  return std::string(e.STRTEXT.data(), static_cast<std::size_t>(e.STRLEN));
}

void set_string(kovlat::SearchString& e, const std::string& s, bool word) {
  e.STRTEXT.fill(' ');
  s.copy(e.STRTEXT.data(), std::min<std::size_t>(s.size(), kovlat::string_width));
  kovlat::ICLEN(e.STRLEN, e.STRTEXT.data(), kovlat::string_width);
  e.WORDFLAG = word ? 'W' : ' ';
}

// Strings made from one another: a base, its prefixes and suffixes, the
// base inside longer strings; short ones of 1 to 3 characters among them,
// and some of up to 80 characters.
CRITERIA related_criteria(Cases& cases) {
  CRITERIA c = cases.criteria();
  bool exact = c.EXACTFLAG == 'E';
  std::string base = cases.stored(1 + cases.below(cases.one_in(3) ? 79 : 8), exact);
  std::vector<std::string> made = {base};
  std::size_t count = cases.one_in(3) ? 20 + cases.below(81) : 2 + cases.below(6);
  while (made.size() < count) {
    std::string s;
    switch (cases.below(5)) {
      case 0: s = base.substr(0, 1 + cases.below(base.size())); break;
      case 1: s = base.substr(cases.below(base.size())); break;
      case 2: s = cases.stored(1 + cases.below(3), exact) + base; break;
      case 3: s = base + cases.stored(1 + cases.below(3), exact); break;
      default: s = cases.stored(1 + cases.below(cases.one_in(4) ? 40 : 3), exact); break;
    }
    if (s.size() > 80) s.resize(80);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!s.empty()) made.push_back(s);
  }
  c.NSTR = static_cast<std::int32_t>(made.size());
  for (std::size_t j = 0; j < made.size(); ++j) set_string(c.STRTAB[j], made[j], cases.one_in(3));
  return c;
}

// Related strings all of seven characters or more, so that the window
// tables look at every fourth place only.
CRITERIA long_criteria(Cases& cases) {
  CRITERIA c = related_criteria(cases);
  std::int32_t kept = 0;
  for (std::int32_t j = 0; j < c.NSTR; ++j) {
    auto& e = c.STRTAB[static_cast<std::size_t>(j)];
    if (e.STRLEN >= 7) c.STRTAB[static_cast<std::size_t>(kept++)] = e;
  }
  if (kept == 0)
    set_string(c.STRTAB[static_cast<std::size_t>(kept++)], cases.stored(7 + cases.below(12), c.EXACTFLAG == 'E') + "Q",
               false);
  c.NSTR = kept;
  return c;
}

// A line that holds some string at a column from 125 to 130 (counted from
// 0), in either case, with text or another string before it.
std::string line_at_the_edge(Cases& cases, const CRITERIA& c) {
  std::string s = needle(c, cases.below(static_cast<std::size_t>(c.NSTR)));
  if (cases.one_in(2)) s = Cases::lower(s);
  std::size_t column = 125 + cases.below(6);
  std::string line = cases.text(column);
  if (cases.one_in(2)) {
    std::string other = needle(c, cases.below(static_cast<std::size_t>(c.NSTR)));
    if (other.size() <= column) line.replace(column - other.size(), other.size(), other);
  }
  return line + s + cases.text(cases.below(8));
}

std::string some_line(Cases& cases, const CRITERIA& c) {
  return cases.one_in(3) ? line_at_the_edge(cases, c) : cases.line(c);
}

// Records ended by CR LF, now and then by CR CR or a CR taking a letter.
std::string ending(Cases& cases) {
  std::size_t roll = cases.below(16);
  return roll == 0 ? "\r\r" : roll == 1 ? "\rA" : "\r\n";
}

struct Records {
  std::vector<std::string> lines;
  std::string bytes;
};

Records random_records(Cases& cases, const CRITERIA& c) {
  Records r;
  for (std::size_t n = 1 + cases.below(40); n > 0; --n) {
    r.lines.push_back(some_line(cases, c));
    r.bytes += r.lines.back() + ending(cases);
  }
  return r;
}

std::string hit_text(std::int32_t LINENO, const std::string& text) {
  return std::to_string(LINENO) + ">" + text + "\n";
}

class CollectHits final : public kovlat::HitSink {
 public:
  void hit(std::int32_t line, const char* text, std::size_t n) override { hits += hit_text(line, {text, n}); }
  std::string hits;
};

// The reference: LMATCH on each line's first 130 characters.
std::string plain_hits(const CRITERIA& c, const std::vector<std::string>& lines, std::int32_t first) {
  std::string hits;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string shown = lines[k].substr(0, kovlat::line_read_width);
    LineText TEXTLINE, CMPLINE;
    TEXTLINE.fill(' ');
    shown.copy(TEXTLINE.data(), shown.size());
    if (kovlat::LMATCH(TEXTLINE, c, CMPLINE)) hits += hit_text(first + static_cast<std::int32_t>(k) + 1, shown);
  }
  return hits;
}

// The batch as the I/O layer hands it out; the bytes that may be read after
// it hold the strings themselves, so that a filter or a check looking past
// its end would find them.
std::string with_strings_after(const std::string& bytes, const CRITERIA& c) {
  std::string padded = bytes;
  while (padded.size() < bytes.size() + lineio::records_readable_after) padded += needle(c, 0) + " ";
  return padded;
}

std::string searched_hits(const LineMatcher& m, const CRITERIA& c, const Records& r, std::int32_t first) {
  std::string padded = with_strings_after(r.bytes, c);
  CollectHits hits;
  std::int32_t LINENO = first;
  auto records = static_cast<std::uint32_t>(r.lines.size());
  kovlat::search_records(m, {{padded.data(), r.bytes.size()}, records}, LINENO, hits);
  EXPECT_EQ(LINENO, first + static_cast<std::int32_t>(records));
  return hits.hits;
}

TEST(Filters, EachGivesLmatchsHitLinesOnRelatedStrings) {
  Cases cases(31);
  for (int round = 0; round < 1500; ++round) {
    CRITERIA c = cases.one_in(2) ? related_criteria(cases) : cases.criteria();
    Records r = random_records(cases, c);
    std::int32_t first = static_cast<std::int32_t>(cases.below(1000));
    std::string expected = plain_hits(c, r.lines, first);
    for (const NamedFilter& f : every_filter) {
      LineMatcher m(c, f.config);
      if (cases.one_in(2)) kovlat::tune_to_sample(m, r.bytes);
      ASSERT_EQ(searched_hits(m, c, r, first), expected) << "round " << round << ", " << f.name;
    }
  }
}

// The window tables at every fourth place, strings of seven characters and
// more that share prefixes and suffixes and lie inside one another, at
// columns 126 to 131 and at the batch's end: each a filter that sees what
// LMATCH sees, block by block as place by place.
TEST(Filters, WindowsAtEveryFourthPlaceGiveLmatchsHitLines) {
  Cases cases(37);
  int fourth = 0;  // rounds whose window tables took the stride of 4
  for (int round = 0; round < 600; ++round) {
    CRITERIA c = long_criteria(cases);
    Records r = random_records(cases, c);
    std::int32_t first = static_cast<std::int32_t>(cases.below(1000));
    std::string expected = plain_hits(c, r.lines, first);
    for (const NamedFilter& f : {kovlat::windows_filter, kovlat::windows_by_tables}) {
      LineMatcher m(c, f.config);
      if (cases.one_in(2)) kovlat::tune_to_sample(m, r.bytes);
      fourth += PrefilterSeams::windows(m.prefilter()).stride() == 4;
      ASSERT_EQ(searched_hits(m, c, r, first), expected) << "round " << round << ", " << f.name;
      std::string padded = with_strings_after(r.bytes, c);
      std::span<const char> span(padded.data(), r.bytes.size());
      ASSERT_EQ(kovlat::places_by_blocks(m.prefilter(), span), kovlat::places_one_at_a_time(m.prefilter(), span))
          << "round " << round << ", " << f.name;
    }
  }
  EXPECT_GT(fourth, 600);
}

// The first string that the places that fire name and that occurs there,
// from any offset, is the first occurrence of any string, wherever the
// filter's window lies in it; no string that they name lies beyond it,
// and the scan's search of the blocks sees what the filter, asked place by
// place, sees.
TEST(Filters, EachStopsAtEveryOccurrenceAndLooksAsThePlainOne) {
  Cases cases(32);
  for (int round = 0; round < 400; ++round) {
    CRITERIA c = related_criteria(cases);
    c.ANDFLAG = ' ';
    std::string bytes = random_records(cases, c).bytes;
    std::string compared = bytes;
    if (c.EXACTFLAG != 'E') kovlat::raise_letters(compared.data(), compared.size());
    std::string padded = with_strings_after(bytes, c);
    std::span<const char> span(padded.data(), bytes.size());
    for (const NamedFilter& f : every_filter) {
      LineMatcher m(c, f.config);
      if (cases.one_in(2)) kovlat::tune_to_sample(m, bytes);
      std::vector<kovlat::FiredPlace> fired = kovlat::places_by_blocks(m.prefilter(), span);
      ASSERT_EQ(fired, kovlat::places_one_at_a_time(m.prefilter(), span)) << "round " << round << ", " << f.name;
      auto occurs = [&](std::size_t at, std::size_t j) { return m.occurs_in(span, at, j); };
      auto named = [](std::size_t, std::size_t) { return true; };
      for (std::size_t from = 0; from <= bytes.size(); from += 1 + cases.below(60)) {
        std::size_t expected = bytes.size();
        for (std::int32_t j = 0; j < c.NSTR; ++j)
          expected =
              std::min(expected, std::min(bytes.size(), compared.find(needle(c, static_cast<std::size_t>(j)), from)));
        ASSERT_EQ(kovlat::first_start(fired, from, bytes.size(), occurs), expected)
            << "round " << round << ", " << f.name << ", from " << from;
        ASSERT_LE(kovlat::first_start(fired, from, bytes.size(), named), expected)
            << "round " << round << ", " << f.name << ", from " << from;
      }
    }
  }
}

// The filter tuned while the text is searched, batch after batch, from
// pieces of it: answers do not change when the filter does.
TEST(Filters, LearningFromTheTextChangesNoAnswer) {
  Cases cases(33);
  for (int round = 0; round < 12; ++round) {
    CRITERIA c = related_criteria(cases);
    LineMatcher m(c);
    kovlat::TextSampler sampler(m);
    for (int batch = 0; batch < 24; ++batch) {
      Records r;
      while (r.bytes.size() < 65536) {
        r.lines.push_back(some_line(cases, c));
        r.bytes += r.lines.back() + "\r\n";
      }
      if (sampler.count(r.bytes)) sampler.tune(m);
      ASSERT_EQ(searched_hits(m, c, r, 0), plain_hits(c, r.lines, 0)) << "round " << round << ", batch " << batch;
    }
    EXPECT_TRUE(sampler.tuned());
  }
}

// Where a filter lets a watched string begin in `bytes` (which the text
// goes on after), from the start on, each offset once.
std::vector<std::size_t> places(const LineMatcher& m, std::span<const char> bytes) {
  std::vector<kovlat::FiredPlace> fired = kovlat::places_by_blocks(m.prefilter(), bytes);
  std::vector<std::size_t> found;
  auto named = [](std::size_t, std::size_t) { return true; };
  for (std::size_t at = kovlat::first_start(fired, 0, bytes.size(), named); at < bytes.size();
       at = kovlat::first_start(fired, at + 1, bytes.size(), named))
    found.push_back(at);
  return found;
}

// The text cut at random places into runs, each counted by one of a few
// forks of the sampler at its offset in the text, in no order, the bytes
// they counted noted and the forks merged: the filter is tuned as the
// sampler's own count of the whole text tunes it, and as many bytes are
// counted.
TEST(Filters, SamplesCountedByForksTuneTheFilterAsTheSamplersOwnCount) {
  Cases cases(35), cuts(36);  // the text, and where it is cut and who counts each run
  int learnt = 0;  // rounds in which the tuning moved the filter
  for (int round = 0; round < 8; ++round) {
    CRITERIA c = related_criteria(cases);
    LineMatcher own(c), spread(c), untuned(c);
    std::vector<std::string> lines;
    for (int k = 0; k < 300; ++k) lines.push_back(some_line(cases, c) + "\r\n");
    std::string text;
    while (text.size() < (1u << 20) + 4096) text += lines[cases.below(lines.size())];
    std::span<const char> bytes(text);
    kovlat::TextSampler own_sampler(own), spread_sampler(spread);
    ASSERT_TRUE(own_sampler.count(bytes));
    own_sampler.tune(own);
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // offset, size
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t n = std::min(bytes.size() - at, 1 + cuts.below(3 * kovlat::TextSampler::sample_every));
      runs.emplace_back(at, n);
      at += n;
    }
    std::vector<kovlat::TextSampler::Fork> forks;
    for (int k = 0; k < 3; ++k) forks.push_back(spread_sampler.fork());
    std::size_t counted = 0;
    while (!runs.empty()) {
      std::size_t k = cuts.below(runs.size());
      auto [at, n] = runs[k];
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k));
      counted += forks[cuts.below(forks.size())].count_at(bytes.subspan(at, n), at);
    }
    std::size_t samples = bytes.size() / kovlat::TextSampler::sample_every * kovlat::TextSampler::sample_size;
    EXPECT_EQ(counted, samples + std::min(kovlat::TextSampler::sample_size, bytes.size() % kovlat::TextSampler::sample_every))
        << "round " << round;
    ASSERT_TRUE(spread_sampler.note_counted(counted));
    for (kovlat::TextSampler::Fork& f : forks) spread_sampler.merge(f);
    spread_sampler.tune(spread);
    ASSERT_TRUE(own_sampler.tuned());
    std::span<const char> head = bytes.first(1 << 16);
    EXPECT_EQ(places(spread, head), places(own, head)) << "round " << round;
    learnt += places(untuned, head) != places(own, head);
  }
  EXPECT_GT(learnt, 0);
}

// The window tables' blocks, looked up one place at a time and eight keys
// at a time, against the filter asked place by place.
TEST(Filters, WindowBlocksOfEitherKindSeeWhatThePlacesSee) {
  Cases cases(34);
  for (int round = 0; round < 300; ++round) {
    CRITERIA c = related_criteria(cases);
    std::string bytes = with_strings_after(random_records(cases, c).bytes, c);
    LineMatcher m(c, (cases.one_in(2) ? kovlat::windows_filter : kovlat::windows_by_tables).config);
    if (cases.one_in(2)) kovlat::tune_to_sample(m, bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at + 64 + kovlat::WindowFilter::reach() <= bytes.size(); at += 4 * (1 + cases.below(8))) {
      std::uint64_t expected = 0;
      for (std::size_t i = 0; i < 64; ++i)
        expected |= std::uint64_t{PrefilterSeams::windows(m.prefilter()).fires(p + at + i, at + i)} << i;
      auto check = [&](const auto& blocks) {
        ASSERT_EQ(blocks(p + at), expected) << "round " << round << " at " << at;
      };
      kovlat::with_window_shape<kovlat::WindowBlocks>(PrefilterSeams::windows(m.prefilter()), check);
#if defined(__x86_64__)
      if (kovlat::has_vector_filters())
        kovlat::with_window_shape<kovlat::VectorWindowBlocks>(PrefilterSeams::windows(m.prefilter()), check);
#endif
    }
  }
}

// The fingerprints' blocks, looked up one place at a time and 32 places at
// a time, against the filter asked place by place; and every place that
// fires holds, folded as lines are compared, the watched bytes of a string
// of the bucket that it names: no more places fire than those.
TEST(Filters, FingerprintBlocksSeeWhatThePlacesSeeAndNoMore) {
  Cases cases(36);
  for (int round = 0; round < 300; ++round) {
    CRITERIA c = related_criteria(cases);
    std::string bytes = with_strings_after(random_records(cases, c).bytes, c);
    if (cases.one_in(2))
      bytes +=
          "@`[{\x7f\xc1\xe1"
          "AaZz";
    LineMatcher m(c, kovlat::fingerprints_filter.config);
    if (cases.one_in(2)) kovlat::tune_to_sample(m, bytes);
    const kovlat::FingerprintFilter& f = PrefilterSeams::fingerprints(m.prefilter());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    bool exact = c.EXACTFLAG == 'E';
    for (std::size_t at = 0; at + 64 + f.reach() <= bytes.size(); at += 1 + cases.below(8)) {
      std::uint64_t expected = 0;
      for (std::size_t i = 0; i < 64; ++i) expected |= std::uint64_t{f.fires(p + at + i)} << i;
      ASSERT_EQ(kovlat::PlainFingerprintBlocks(f)(p + at), expected) << "round " << round << " at " << at;
#if defined(__x86_64__)
      if (kovlat::has_vector_filters()) {
        ASSERT_EQ(kovlat::fingerprint_mask(f, p + at), expected) << "round " << round << " at " << at;
      }
#endif
    }
    if (c.NSTR > static_cast<std::int32_t>(kovlat::FingerprintFilter::buckets) || c.ANDFLAG == 'A') continue;
    for (std::size_t at = 0; at + f.reach() < bytes.size(); ++at) {
      std::string here = bytes.substr(at, f.width());
      if (!exact) kovlat::raise_letters(here.data(), here.size());
      bool named = false;
      f.visit(p + at, at, [&](std::size_t j, std::size_t back) {
        named = named || needle(c, j).substr(back, f.width()) == here;
        return false;
      });
      ASSERT_EQ(f.fires(p + at), named) << "round " << round << " at " << at << ": " << here;
    }
  }
}

// Records read through the I/O layer and searched batch by batch through
// each filter, against one input statement and one LMATCH per record: a
// line end (CR LF, CR CR, a CR taking a letter) or a Ctrl-Z at every
// offset of a block, a string just before it and just after it, strings at
// columns 126 to 131, and strings that share their first bytes.
struct EdgeCase {
  const char* name;
  std::vector<std::string> strings;
  bool exact;
};

// clang-format off
const EdgeCase edge_cases[] = {
    {"shared first bytes, folded", {"ABC", "ABCDE", "BCD", "XABC"}, false},
    {"shared first bytes, exact", {"abc", "Abc", "aBCd", "bc@"}, true},
    {"codes a case apart, folded", {"X@Y", "Q[R", "Z{Z", "K\x60K"}, false},
    {"codes a case apart, exact", {"x@y", "X`Y", "\xc1\xe1" "A", "ZZz"}, true},
    {"eight strings inside one another", {"ABCDEFGH", "BCDEFGH", "CDEFGH", "DEFGH", "EFGH", "FGH", "ABC", "GHA"}, false},
    {"nine strings", {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON", "ZETA", "ETA", "THETA", "IOTA"}, false},
    {"nine strings of seven and more, folded",
     {"ALPHABET", "BETAMAX", "GAMMARAY", "DELTAWING", "EPSILONS", "ZETAZETA", "ETAPHASE", "THETAXYZ", "IOTAIOTA"}, false},
    {"strings of seven and more inside one another, exact",
     {"abcdefghij", "bcdefghij", "cdefghij", "abcdefg", "Abcdefg", "xabcdefgh", "defghijk", "ghijabc", "hijabcd"}, true},
};
// clang-format on

std::string io_hits(const std::string& file, std::size_t block, bool engine, const LineMatcher& m, const CRITERIA& c) {
  testing_support::FakePlatform fake;
  fake.add_file("F", file);
  lineio::reset_io(fake, {block, 512, 512});
  constexpr int unit = 22;
  EXPECT_EQ(lineio::open_unit(unit, "F", lineio::Missing::fail), lineio::status::ok);
  std::string hits;
  std::int32_t LINENO = 0;
  if (engine) {
    struct Collect final : kovlat::HitSink {
      void hit(std::int32_t line, const char* text, std::size_t n) override {
        std::int32_t length = 0;
        kovlat::ICLEN(length, text, static_cast<std::int32_t>(n));
        hits += hit_text(line, std::string(text, static_cast<std::size_t>(length)));
      }
      std::string hits;
    } collect;
    lineio::RecordBatch batch;
    while (lineio::read_records(unit, kovlat::line_read_width, batch) == lineio::status::ok)
      kovlat::search_records(m, batch, LINENO, collect);
    hits = collect.hits;
  } else {
    for (const testing_support::ScanHit& h : testing_support::reference_scan(unit, c).hits)
      hits += hit_text(h.line, h.text);
  }
  hits += "records " + std::to_string(lineio::last_failure().record_count);
  lineio::close_all();
  return hits;
}

TEST(Filters, EachGivesLmatchsHitLinesWithLineEndsAndCtrlZAtEveryOffsetOfABlock) {
  static const char* const ends[] = {"\r\n", "\r\r", "\rA", "\x1a"};
  for (const EdgeCase& e : edge_cases) {
    CRITERIA c;
    c.EXACTFLAG = e.exact ? 'E' : ' ';
    c.NSTR = static_cast<std::int32_t>(e.strings.size());
    for (std::size_t j = 0; j < e.strings.size(); ++j) set_string(c.STRTAB[j], e.strings[j], false);
    const std::string& first = e.strings.front();
    std::string before = e.exact ? first : Cases::lower(first), after = e.strings.back();
    for (std::size_t offset = 0; offset < 64; ++offset) {
      std::string filler;
      for (std::size_t i = 0; i < offset; ++i) filler += "a.b-"[i % 4];
      for (const char* end : ends) {
        std::string file = filler + before + end + after + " x\r\n";
        for (std::size_t column = 125; column <= 130; ++column)
          file += std::string(column, '.') + e.strings[column % e.strings.size()] + "\r\n";
        file += filler + after.substr(0, after.size() - 1) + end + after.substr(after.size() - 1) + "\r\n";
        for (std::size_t block : {std::size_t{0}, std::size_t{7}, std::size_t{64}}) {
          std::string expected =
              io_hits(file, block == 0 ? lineio::BlockSizes{}.disk_read : block, false, LineMatcher(c), c);
          for (const NamedFilter& f : every_filter) {
            LineMatcher m(c, f.config);
            ASSERT_EQ(io_hits(file, block == 0 ? lineio::BlockSizes{}.disk_read : block, true, m, c), expected)
                << e.name << ", " << f.name << ", offset " << offset << ", block " << block;
          }
        }
      }
    }
  }
}

// What the choice of filter and its shape must keep, whatever the
// measurements make of the thresholds: a watch that no place of a string
// can escape.  Window tables that step over places look at a window of
// four bytes every `stride` places, so each string of four characters and
// more must hold `stride` windows; the nibbles of the short strings (one to
// three characters) look at no more bytes than the shortest of them has;
// fingerprints hold at most one string a bucket and look at no more bytes
// than the shortest string has.  Random sets of 1 to 100 strings of 1 to
// 12 characters, each filter named and as chosen; the sets are such that
// every kind and a stride over places are met, so that the bounds are held
// on each.
TEST(Filters, EachFilterLooksOnlyAtBytesThatEveryStringItWatchesHas) {
  Cases cases(31);
  std::set<std::string> met;  // kinds and shapes built
  for (int round = 0; round < 600; ++round) {
    CRITERIA c;
    c.NSTR = static_cast<std::int32_t>(cases.one_in(3) ? 1 + cases.below(100) : 1 + cases.below(10));
    std::size_t shortest = 99, shortest_short = 99, shortest_long = 99;
    for (std::size_t j = 0; j < static_cast<std::size_t>(c.NSTR); ++j) {
      std::size_t length = 1 + cases.below(cases.one_in(2) ? 3 : 12);
      set_string(c.STRTAB[j], cases.text(length), false);
      std::size_t stored = static_cast<std::size_t>(c.STRTAB[j].STRLEN);
      shortest = std::min(shortest, stored);
      (stored < 4 ? shortest_short : shortest_long) = std::min(stored < 4 ? shortest_short : shortest_long, stored);
    }
    c.ANDFLAG = ' ';
    for (const NamedFilter& f : {kovlat::chosen_filter, kovlat::windows_filter, kovlat::windows_by_tables}) {
      LineMatcher m(c, f.config);
      SCOPED_TRACE("round " + std::to_string(round) + ", " + f.name + ", " + std::to_string(c.NSTR) + " strings");
      met.insert(kovlat::name_of(kovlat::filter_kind(m)));
      if (kovlat::filter_kind(m) == kovlat::FilterKind::windows) {
        const kovlat::WindowFilter& w = PrefilterSeams::windows(m.prefilter());
        met.insert("stride " + std::to_string(w.stride()));
        if (w.has_nibbles()) met.insert("nibbles");
        EXPECT_GE(w.stride(), 1u);
        if (shortest_long != 99) {
          EXPECT_LE(w.stride(), shortest_long - 3);
        }
        if (w.has_nibbles()) {
          EXPECT_LE(w.nibble_width(), shortest_short);
        }
        if (!f.config.short_by_nibbles) {
          EXPECT_FALSE(w.has_nibbles());
        }
      }
      if (kovlat::filter_kind(m) == kovlat::FilterKind::fingerprints) {
        const kovlat::FingerprintFilter& fp = PrefilterSeams::fingerprints(m.prefilter());
        EXPECT_LE(static_cast<std::size_t>(c.NSTR), kovlat::FingerprintFilter::buckets);
        EXPECT_GE(fp.width(), 1u);
        EXPECT_LE(fp.width(), std::min<std::size_t>(shortest, kovlat::FingerprintFilter::most_width));
      }
    }
  }
  std::vector<std::string> wanted = {"windows", "stride 1", "stride 2", "stride 4", "nibbles"};
  if (kovlat::has_vector_filters()) wanted.insert(wanted.end(), {"probes", "fingerprints"});
  for (const std::string& w : wanted) EXPECT_TRUE(met.count(w)) << w << " never built";
}

}  // namespace
