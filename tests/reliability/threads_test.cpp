// How many threads a run starts, counted in a trace of its thread
// creations: KOVLAT_THREADS when it holds a whole number from 1 up (more
// than 64 count as 64, and 1 is the serial scan, with no thread started),
// otherwise one for each processor that the run may use.  The report is
// the same in every run.
#include <sched.h>

#include <optional>
#include <sstream>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// The first `n` processors that this process may run on, for taskset.
std::string first_processors(int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ::sched_getaffinity(0, sizeof set, &set);
  std::string list;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && n > 0; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    --n;
  }
  return list;
}

class Threads : public ::testing::Test {
 protected:
  Threads() {
    w_.add("KOVLAT.INP", "A.TXT\r\nA.TXT\r\n");
    w_.add("A.TXT", "a cat\r\nno\r\nhotdog\r\n");
  }

  // Threads started by one run; `variable` unset when nullopt.
  int started(std::optional<std::string> variable, const std::string& cpus = "") {
    RunOptions o = w_.options(example_answers);
    if (variable) o.env["KOVLAT_THREADS"] = *variable;
    if (!cpus.empty()) o.wrapper = {"taskset", "-c", cpus};
    std::vector<std::string> trace = {"strace", "-f", "-qq", "-o", w_.path("trace"), "-e", "trace=clone,clone3"};
    o.wrapper.insert(o.wrapper.end(), trace.begin(), trace.end());
    RunResult r = run_kovlat(o);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(w_.report(), expected_report());
    int n = clones(read_file(w_.path("trace")));
    return n > 0 ? n - runtime_threads : 0;
  }

 private:
  static int clones(const std::string& trace) {
    int n = 0;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
      n += line.find("clone") != std::string::npos && line.find(" = -1 ") == std::string::npos &&
           line.find("resumed>") == std::string::npos && line.find("exited") == std::string::npos;
    return n;
  }

  std::string expected_report() const {
    std::string a = heading("A.TXT") + hit(1, "a cat") + hit(3, "hotdog");
    return example_summary + a + a + end_of_job;
  }

  // ThreadSanitizer's runtime starts a thread of its own along with the
  // program's first.
#ifdef __SANITIZE_THREAD__
  static constexpr int runtime_threads = 1;
#else
  static constexpr int runtime_threads = 0;
#endif

  Workspace w_;
};

TEST_F(Threads, KovlatThreadsSetsTheNumberAndOneIsTheSerialScan) {
  EXPECT_EQ(started("1"), 0);
  EXPECT_EQ(started("3"), 3);
  EXPECT_EQ(started("64"), 64);
  EXPECT_EQ(started("65"), 64);
  EXPECT_EQ(started("99999999999999999999999"), 64);
}

// Empty, zero, negative, signed, with blanks or letters: as if not set.
TEST_F(Threads, AnyOtherValueCountsAsUnset) {
  int per_processor = std::min(processors(), 64);
  int expected = per_processor == 1 ? 0 : per_processor;
  EXPECT_EQ(started(std::nullopt), expected);
  for (const char* value : {"", "0", "-2", "+3", " 3", "3 ", "4x", "abc", "0x10"})
    EXPECT_EQ(started(value), expected) << "KOVLAT_THREADS=\"" << value << "\"";
}

TEST_F(Threads, UnsetOneForEachProcessorTheRunMayUse) {
  if (processors() < 2) GTEST_SKIP() << "needs two processors";
  EXPECT_EQ(started(std::nullopt, first_processors(1)), 0);
  EXPECT_EQ(started(std::nullopt, first_processors(2)), 2);
  EXPECT_EQ(started("5", first_processors(2)), 5);
}

}  // namespace
