// The number of threads the scan runs on: KOVLAT_THREADS when it holds a
// whole number from 1 up (more than the most count as the most), else one
// for each processor the process may run on, never more than the most.
#include <gtest/gtest.h>

#include <optional>

#include "search/scan_threads.h"
#include "session.h"

namespace {

using search_testing::Session;

struct Case {
  const char* value;  // of KOVLAT_THREADS; nullptr: not set
  unsigned cpus;
  std::optional<unsigned> asked;
  unsigned threads;
};

constexpr unsigned most = kovlat::most_threads;

const Case cases[] = {
    {nullptr, 1, std::nullopt, 1},
    {nullptr, 6, std::nullopt, 6},
    {nullptr, most + 36, std::nullopt, most},
    {"1", 8, 1, 1},
    {"3", 8, 3, 3},
    {"12", 2, 12, 12},
    {"007", 2, 7, 7},
    {"64", 2, most, most},
    {"65", 2, most, most},
    {"4294967295", 2, most, most},
    // Too large for the count, but a whole number still.
    {"99999999999999999999999", 2, most, most},
    // Not a whole number from 1 up: as if not set.
    {"", 5, std::nullopt, 5},
    {"0", 5, std::nullopt, 5},
    {"-2", 5, std::nullopt, 5},
    {"+3", 5, std::nullopt, 5},
    {" 3", 5, std::nullopt, 5},
    {"3 ", 5, std::nullopt, 5},
    {"4x", 5, std::nullopt, 5},
    {"abc", 5, std::nullopt, 5},
    {"0x10", 5, std::nullopt, 5},
    {"2.5", 5, std::nullopt, 5},
    {"99999999999999999999999x", 5, std::nullopt, 5},
};

TEST(ScanThreads, KovlatThreadsOrOneForEachProcessor) {
  for (const Case& c : cases) {
    Session s;
    if (c.value != nullptr) s.fake.env["KOVLAT_THREADS"] = c.value;
    s.fake.cpus = c.cpus;
    const char* shown = c.value != nullptr ? c.value : "(not set)";
    EXPECT_EQ(kovlat::threads_asked(), c.asked) << "KOVLAT_THREADS=" << shown;
    EXPECT_EQ(kovlat::scan_threads(), c.threads) << "KOVLAT_THREADS=" << shown << ", " << c.cpus << " processors";
  }
}

}  // namespace
