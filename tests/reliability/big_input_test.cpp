// Big inputs on the real binary, each checked report byte for byte and run
// in bounded memory with the matching on 16 threads: a hit past 4 GiB, a
// line of 1 GiB without a CR, 10,000 listed names, every one of two million
// lines a hit, 80 MiB of text listed twice, and the rows of the limits
// table (a million and one lines, one hundred strings of 80 characters).
// The big files but the text are sparse, so they cost little disk.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "reliability/workspace.h"
#include "support/limit_cases.h"

namespace {

using namespace reliability;

constexpr std::int64_t gib = std::int64_t{1} << 30;

// A file of `size` bytes, holes except for the pieces written at their offsets.
void sparse_file(const std::string& path, std::int64_t size,
                 const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, bytes] : pieces)
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Runs the program and expects a normal end in bounded memory.
RunResult expect_normal_run(const Workspace& w, const std::string& answers) {
  RunOptions o = w.options(answers);
  o.env["KOVLAT_THREADS"] = "16";
  o.wrapper = {PEAK_MEMORY, w.path("peak")};
  RunResult r = run_kovlat(o);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
  long peak_kib = std::stol("0" + read_file(w.path("peak")));
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, memory_bound_kib);
  return r;
}

// The CR LF before the far lines straddles the 4 GiB offset; the line of
// holes before it is one record of NUL bytes, no hit.
TEST(BigInput, HitsPastFourGibibytesKeepTheirLineNumbers) {
  Workspace w;
  w.add("KOVLAT.INP", "BIG.TXT\r\nA.TXT\r\n");
  w.add("A.TXT", "a dog\r\n");
  std::int64_t four = 4 * gib;
  std::string tail = "\r\na dog past 4 GiB\r\nlast cat\r\n";
  sparse_file(w.path("BIG.TXT"), four - 1 + static_cast<std::int64_t>(tail.size()),
              {{0, "first cat\r\n"}, {four - 1, tail}});
  w.keep("BIG.TXT");
  expect_normal_run(w, example_answers);
  EXPECT_EQ(w.report(), example_summary + heading("BIG.TXT") + hit(1, "first cat") + hit(3, "a dog past 4 GiB") +
                            hit(4, "last cat") + heading("A.TXT") + hit(1, "a dog") + end_of_job);
  expect_kept(w);
}

// NUL is no blank, so the hit shows all 130 characters read.
TEST(BigInput, ALineOfOneGibibyteWithoutCrIsOneRecord) {
  Workspace w;
  w.add("KOVLAT.INP", "LINE.TXT\r\nA.TXT\r\n");
  w.add("A.TXT", "a dog\r\n");
  sparse_file(w.path("LINE.TXT"), gib, {{0, "a cat"}, {gib / 2, "\n\n\n a dog that is never read"}});
  w.keep("LINE.TXT");
  expect_normal_run(w, example_answers);
  std::string shown = "a cat" + std::string(125, '\0');
  EXPECT_EQ(w.report(),
            example_summary + heading("LINE.TXT") + hit(1, shown) + heading("A.TXT") + hit(1, "a dog") + end_of_job);
  expect_kept(w);
}

// The most hits that chunks in flight can hold: every short line is one.
TEST(BigInput, EveryLineAHitKeepsTheHitsInFlightBounded) {
  Workspace w;
  w.add("KOVLAT.INP", "ALL.TXT\r\n");
  constexpr long lines = 2000000;
  std::string text, hits;
  text.reserve(5 * lines);
  hits.reserve(14 * lines);
  for (long n = 1; n <= lines; ++n) {
    text += "cat\r\n";
    hits += hit(n, "cat");
  }
  w.add("ALL.TXT", text);
  expect_normal_run(w, example_answers);
  EXPECT_EQ(w.report(), example_summary + heading("ALL.TXT") + hits + end_of_job);
  expect_kept(w);
}

// 80 MiB of text, more than the filter learns from, listed twice: the
// learning ends inside the first listing, and the second is searched by a
// filter that has stopped learning.  With two strings the filter counts
// characters, with five it counts windows.
TEST(BigInput, FilesPastTheEndOfTheLearningGiveEveryHit) {
  std::string text, hits;
  long n = 0;
  while (text.size() < (std::size_t{80} << 20)) {
    ++n;
    std::string line =
        n % 99991 == 0 ? "a hotdog in line " + std::to_string(n) : "line " + std::to_string(n) + " of the text";
    text += line + "\r\n";
    if (n % 99991 == 0) hits += hit(n, line);
  }
  struct Run {
    std::string answers;
    Summary summary;
  } runs[] = {
      {example_answers, {.strings = {{"CAT", true}, {"DOG", false}}}},
      {"\ncat\nw\ndog\n\nbird\n\nfish\n\nmouse\n\n\n\n\n",
       {.strings = {{"CAT", true}, {"DOG", false}, {"BIRD", false}, {"FISH", false}, {"MOUSE", false}}}},
  };
  for (const Run& run : runs) {
    Workspace w;
    w.add("KOVLAT.INP", "TEXT.TXT\r\nA.TXT\r\nTEXT.TXT\r\n");
    w.add("A.TXT", "a dog\r\n");
    w.add("TEXT.TXT", text);
    expect_normal_run(w, run.answers);
    EXPECT_TRUE(w.report() == criteria_block(run.summary) + heading("TEXT.TXT") + hits + heading("A.TXT") +
                                  hit(1, "a dog") + heading("TEXT.TXT") + hits + end_of_job);
    expect_kept(w);
  }
}

TEST(BigInput, TenThousandListedNamesFoundAndMissing) {
  Workspace w;
  std::string list;
  std::string expected = example_summary;
  for (int n = 0; n < 10000; ++n) {
    std::string name = "F" + std::to_string(100000 + n) + ".TXT";
    list += name + "\r\n";
    if (n % 2 == 1) {
      expected += not_found(name);
      continue;
    }
    bool has_hit = n % 10 == 0;
    w.add(name, has_hit ? "one\r\nhotdog " + std::to_string(n) + "\r\n" : "nothing here\r\n");
    expected += heading(name) + (has_hit ? hit(2, "hotdog " + std::to_string(n)) : "");
  }
  w.add("KOVLAT.INP", list);
  expect_normal_run(w, example_answers);
  EXPECT_EQ(w.report(), expected + end_of_job);
  expect_kept(w);
}

// The limits table, each row once through the binary, in bounded memory;
// the same rows run in memory at every block size in the search tests.
TEST(BigInput, EachLimitHoldsThroughTheBinary) {
  for (const LimitCase& c : limit_cases()) {
    Workspace w;
    for (const auto& [name, bytes] : c.files) w.add(name, bytes);
    RunResult r = expect_normal_run(w, c.answers);
    EXPECT_TRUE(w.report() == c.report) << c.what;
    if (!c.shown.empty()) {
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.what;
    }
    if (!c.never_shown.empty()) {
      EXPECT_EQ(r.out.find(c.never_shown), std::string::npos) << c.what;
    }
    expect_kept(w);
  }
}

}  // namespace
