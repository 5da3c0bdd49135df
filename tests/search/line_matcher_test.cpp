// The compiled matcher against LMATCH, and its prefilter against a plain
// search, on random criteria and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lineio/record_batches.h"
#include "random_cases.h"
#include "search/filter/prefilter.h"
#include "search/line_matcher.h"
#include "search/lmatch.h"
#include "search/text_sampler.h"
#include "support/filter_seams.h"

namespace {

using kovlat::CRITERIA;
using kovlat::LineMatcher;
using kovlat::LineText;
using kovlat::TextSampler;
using search_testing::Cases;

// The line as the scan hands it to LMATCH: 130 characters, then blanks.
LineText field_of(const std::string& line) {
  LineText TEXTLINE;
  TEXTLINE.fill(' ');
  std::copy_n(line.begin(), std::min<std::size_t>(line.size(), kovlat::line_read_width), TEXTLINE.begin());
  return TEXTLINE;
}

TEST(LineMatcher, AnswersAsLmatchOnRandomLines) {
  Cases cases(11);
  for (int round = 0; round < 3000; ++round) {
    CRITERIA c = cases.criteria();
    LineMatcher matcher(c);
    if (cases.one_in(2)) kovlat::tune_to_sample(matcher, cases.line(c));
    for (int k = 0; k < 10; ++k) {
      std::string line = cases.line(c);
      LineText CMPLINE;
      bool expected = kovlat::LMATCH(field_of(line), c, CMPLINE);
      ASSERT_EQ(matcher.matches(line.data(), line.size()), expected) << "round " << round << " line [" << line << "]";
    }
  }
}

// Where some string occurs in the bytes as compared, folded when case is
// ignored: the offsets that the candidates must stop at in OR mode.
std::size_t first_occurrence_from(const CRITERIA& c, const std::string& bytes, std::size_t from) {
  std::string compared = bytes;
  if (c.EXACTFLAG != 'E') kovlat::raise_letters(compared.data(), compared.size());
  std::size_t best = bytes.size();
  for (std::int32_t j = 0; j < c.NSTR; ++j) {
    const auto& e = c.STRTAB[static_cast<std::size_t>(j)];
    std::size_t at = compared.find(std::string_view(e.STRTEXT.data(), static_cast<std::size_t>(e.STRLEN)), from);
    best = std::min(best, at == std::string::npos ? bytes.size() : at);
  }
  return best;
}

// Many lines in one buffer, so that the scan's search of the blocks runs
// over whole blocks and meets the buffer's end at every distance: the
// places that fire are those that the filter, asked place by place, sees;
// from every offset the first string that they name and that occurs there
// is the first occurrence of any string, and none that they name lies
// beyond it.
TEST(LineMatcher, StopsAtEveryOccurrenceAndOnlyThere) {
  Cases cases(12);
  for (int round = 0; round < 600; ++round) {
    CRITERIA c = cases.criteria();
    c.ANDFLAG = ' ';
    LineMatcher matcher(c);
    std::string bytes;
    for (std::size_t n = cases.below(30); n > 0; --n) bytes += cases.line(c) + "\r\n";
    if (cases.one_in(2)) kovlat::tune_to_sample(matcher, bytes);
    std::string padded = bytes + std::string(lineio::records_readable_after, '\0');
    std::span<const char> span(padded.data(), bytes.size());
    std::vector<kovlat::FiredPlace> fired = kovlat::places_by_blocks(matcher.prefilter(), span);
    ASSERT_EQ(fired, kovlat::places_one_at_a_time(matcher.prefilter(), span)) << "round " << round;
    auto occurs = [&](std::size_t at, std::size_t needle) { return matcher.occurs_in(span, at, needle); };
    auto named = [](std::size_t, std::size_t) { return true; };
    for (std::size_t from = 0; from <= bytes.size(); from += 1 + cases.below(40)) {
      std::size_t expected = first_occurrence_from(c, bytes, from);
      ASSERT_EQ(kovlat::first_start(fired, from, bytes.size(), occurs), expected)
          << "round " << round << " from " << from;
      ASSERT_LE(kovlat::first_start(fired, from, bytes.size(), named), expected)
          << "round " << round << " from " << from;
    }
  }
}

// The criteria of an ignore-case OR search for `strings`, none a word.
CRITERIA criteria_of(const std::vector<std::string>& strings) {
  CRITERIA c;
  c.EXACTFLAG = ' ';
  c.ANDFLAG = ' ';
  c.NSTR = static_cast<std::int32_t>(strings.size());
  for (std::size_t j = 0; j < strings.size(); ++j) {
    auto& e = c.STRTAB[j];
    e.STRTEXT.fill(' ');
    strings[j].copy(e.STRTEXT.data(), kovlat::string_width);
    kovlat::ICLEN(e.STRLEN, e.STRTEXT.data(), kovlat::string_width);
    e.WORDFLAG = ' ';
  }
  return c;
}

// The filter a matcher searches with, kept to be compared with a later one:
// equal when of one kind, watching the same bytes of the same strings.
struct FilterInUse {
  kovlat::Prefilter filter;

  explicit FilterInUse(const LineMatcher& m) : filter(m.prefilter()) {}
  bool operator==(const FilterInUse& o) const { return filter == o.filter; }
};

// What each tuning did: whether it changed the filter, and whether the
// matcher went on learning after it.
struct Tuning {
  bool changed, learning;
};

// Learns from the batches that `text` gives, each one sample long so that
// all of it is counted, tuning whenever a tuning is due, until the sampler
// stops learning (or far beyond the most it could count).
std::vector<Tuning> learn_from(LineMatcher& m, TextSampler& sampler,
                               const std::function<std::string(const LineMatcher&)>& text) {
  std::vector<Tuning> tunings;
  for (int batch = 0; batch < (1 << 14) && sampler.learning(); ++batch) {
    std::string bytes = text(m);
    while (bytes.size() < TextSampler::sample_size) bytes += bytes;
    if (!sampler.count(std::span<const char>(bytes).first(TextSampler::sample_size))) continue;
    FilterInUse before(m);
    sampler.tune(m);
    tunings.push_back({!(FilterInUse(m) == before), sampler.learning()});
  }
  return tunings;
}

// Text that holds every byte that the probes compare, and nothing else:
// the next tuning takes other bytes of the strings as the rarer.
std::string probed_bytes(const LineMatcher& m) {
  std::string text;
  for (const kovlat::ProbeFilter::Probe& p : kovlat::PrefilterSeams::probes(m.prefilter()).distinct())
    text += {static_cast<char>(p.first_value), static_cast<char>(p.second_value), ' '};
  return text + "\r\n";
}

// Text that stays alike all through: the filter learns it, and a tuning
// that gives the filter in use ends the learning, after which nothing is
// counted and the filter stays as it is.
TEST(LineMatcher, LearningEndsAtTheFirstTuningThatRepeatsTheFilter) {
  struct Case {
    const char* what;
    std::vector<std::string> strings;
    std::string text;
  };
  const Case cases[] = {
      {"two strings, text of the bytes that the guess probes", {"QUIZ", "JUMP"}, "zq jp \r\n"},
      {"two strings, ordinary text", {"QUIZ", "JUMP"}, "the quick brown fox jumps over the lazy dog\r\n"},
      {"five strings", {"QUIZ", "JUMP", "WALTZ", "VEXED", "KNOB"}, "jumping over the waltzing quizzes\r\n"},
      {"twenty strings",
       {"ALPHA", "BRAVO", "CHARLIE", "DELTA",    "ECHO",  "FOXTROT", "GOLF",   "HOTEL", "INDIA",  "JULIET",
        "KILO",  "LIMA",  "MIKE",    "NOVEMBER", "OSCAR", "PAPA",    "QUEBEC", "ROMEO", "SIERRA", "TANGO"},
       "a golf hotel in lima, a tango in quebec, alpha bravo charlie\r\n"},
      {"twenty strings and short ones",
       {"ALPHA",  "BRAVO",  "CHARLIE", "DELTA", "ECHO", "FOXTROT",  "GOLF",  "HOTEL",
        "INDIA",  "JULIET", "KILO",    "LIMA",  "MIKE", "NOVEMBER", "OSCAR", "PAPA",
        "QUEBEC", "ROMEO",  "SIERRA",  "TANGO", "XY",   "ZQ",       "VW"},
       "a golf hotel in lima, a tango in quebec, alpha bravo charlie xyz\r\n"},
  };
  for (const Case& k : cases) {
    const CRITERIA criteria = criteria_of(k.strings);  // the matcher compares its strings in place
    LineMatcher m(criteria);
    TextSampler sampler(m);
    std::vector<Tuning> tunings = learn_from(m, sampler, [&](const LineMatcher&) { return k.text; });
    ASSERT_FALSE(tunings.empty()) << k.what;
    EXPECT_FALSE(sampler.learning()) << k.what;
    EXPECT_FALSE(tunings.back().changed) << k.what;
    for (std::size_t t = 0; t + 1 < tunings.size(); ++t) {
      EXPECT_TRUE(tunings[t].changed) << k.what << ", tuning " << t;
      EXPECT_TRUE(tunings[t].learning) << k.what << ", tuning " << t;
    }
    FilterInUse learnt(m);
    std::string other(1 << 20, 'q');
    EXPECT_FALSE(sampler.count(other)) << k.what;
    EXPECT_FALSE(sampler.note_counted(other.size())) << k.what;
    TextSampler::Fork fork = sampler.fork();
    EXPECT_EQ(fork.count_at(other, 0), 0u) << k.what;
    sampler.tune(m);
    EXPECT_TRUE(FilterInUse(m) == learnt) << k.what;
  }
}

// Text that, after each tuning, is made of the very bytes that the filter
// has just taken as rare: each tuning changes the filter, and the learning
// goes on through all of them.
TEST(LineMatcher, LearningGoesOnWhileEachTuningChangesTheFilter) {
  const CRITERIA criteria = criteria_of({"QUIZ", "JUMP"});
  LineMatcher m(criteria);
  TextSampler sampler(m);
  std::vector<Tuning> tunings = learn_from(m, sampler, probed_bytes);
  ASSERT_GE(tunings.size(), 3u);
  for (std::size_t t = 0; t < tunings.size(); ++t) {
    EXPECT_TRUE(tunings[t].changed) << "tuning " << t;
    if (t + 1 < tunings.size()) {
      EXPECT_TRUE(tunings[t].learning) << "tuning " << t;
    }
  }
  EXPECT_FALSE(sampler.learning());
}

}  // namespace

// A fork counts the bytes of its samples whatever the filter is built
// from, a filter that counts no table included (short strings watched by
// nibble masks): the learning then still comes to its end on the forks'
// bytes, as it does on the sampler's own count.
TEST(TextSampler, ForksCountTheirSamplesEvenWhereTheFilterCountsNoTable) {
  const CRITERIA criteria = criteria_of({"QZ", "JX", "VW", "KQ", "ZJ", "XV"});
  LineMatcher m(criteria);
  ASSERT_EQ(m.prefilter().tables(), kovlat::TextCounts::Tables{});
  TextSampler sampler(m);
  std::string text(4 * TextSampler::sample_every, 'a');
  TextSampler::Fork fork = sampler.fork();
  std::size_t counted = fork.count_at(text, 0);
  EXPECT_EQ(counted, 4 * TextSampler::sample_size);
  for (int k = 0; k < 4096 && sampler.learning(); ++k) {
    if (!sampler.note_counted(counted)) continue;
    sampler.merge(fork);
    sampler.tune(m);
  }
  EXPECT_FALSE(sampler.learning());
}
