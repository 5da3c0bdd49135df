// The search on worker threads against the serial searcher: the same hits
// in the same order, whatever the number of workers, the size of the
// chunks and where the batches and the finishes fall.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "random_cases.h"
#include "search/hit_line.h"
#include "search/line_matcher.h"
#include "search/parallel_search.h"
#include "search/searcher.h"
#include "support/fake_platform.h"

namespace {

using kovlat::CRITERIA;
using kovlat::LineMatcher;
using search_testing::Cases;

using Hits = std::vector<std::string>;

// Each hit as its line in the report, whether it comes one by one or
// laid out with others.
class Collect final : public kovlat::LineSink {
 public:
  void hit(std::int32_t line, const char* text, std::size_t n) override {
    char laid_out[kovlat::longest_hit_line];
    add({laid_out, kovlat::lay_out_hit_line(line, text, n, laid_out)});
  }
  void lines(std::string_view lines, std::span<const std::uint32_t> ends) override {
    std::size_t from = 0;
    for (std::uint32_t end : ends) {
      add(lines.substr(from, end - lineio::line_end_room - from));
      from = end;
    }
  }
  struct Stopped {};
  Hits hits;
  std::size_t stop_at = static_cast<std::size_t>(-1);

 private:
  void add(std::string_view line) {
    if (hits.size() == stop_at) throw Stopped{};
    hits.emplace_back(line);
  }
};

// Whole records, each ended by CR and one byte, as the I/O layer hands
// them out.
std::string random_records(Cases& cases, const CRITERIA& c, std::size_t lines) {
  std::string text;
  for (std::size_t n = 0; n < lines; ++n) text += cases.line(c) + (cases.one_in(9) ? "\r\r" : "\r\n");
  return text;
}

// The batches: runs of whole records, of one record up to many, each in
// a buffer of its own with bytes after it, as a unit's read-ahead holds
// it; the buffer goes to whoever takes the batch over.
class Batches {
 public:
  Batches(Cases& cases, const std::string& text) {
    std::size_t start = 0, at = 0;
    std::uint32_t records = 0;
    while (at < text.size()) {
      at = text.find('\r', at) + 2;
      ++records;
      if (at < text.size() && !cases.one_in(4)) continue;
      pieces_.push_back({text.substr(start, at - start), records});
      start = at;
      records = 0;
    }
  }

  std::size_t size() const { return pieces_.size(); }
  std::uint32_t records() const {
    std::uint32_t n = 0;
    for (const auto& p : pieces_) n += p.second;
    return n;
  }

  /// Adds batch k to `search`, its buffer ready to be taken over.
  void add_to(kovlat::ParallelSearch& search, std::size_t k) {
    const auto& [bytes, records] = pieces_[k];
    buffer_.assign(bytes.begin(), bytes.end());
    buffer_.resize(bytes.size() + lineio::records_readable_after, ' ');
    lineio::RecordBatch batch{{buffer_.data(), bytes.size()}, records};
    search.add(batch, [this](lineio::ReadBuffer& other) { buffer_.swap(other); });
  }

 private:
  std::vector<std::pair<std::string, std::uint32_t>> pieces_;
  lineio::ReadBuffer buffer_;
};

Hits serial_hits(const LineMatcher& m, const std::string& text, std::uint32_t records) {
  std::string padded = text + std::string(lineio::records_readable_after, ' ');
  Collect sink;
  std::int32_t LINENO = 0;
  kovlat::search_records(m, {{padded.data(), text.size()}, records}, LINENO, sink);
  return sink.hits;
}

// A job with no tasks.
struct Idle final : kovlat::WorkPool::Job {
  bool run_tasks(unsigned) override { return false; }
};

// The pool's workers are started through the platform.
class ParallelSearch : public ::testing::Test {
 protected:
  ParallelSearch() { lineio::reset_io(fake_); }
  testing_support::FakePlatform fake_;
};

struct Setting {
  unsigned workers;  // 0: the scan's thread searches every chunk
  std::size_t chunk_size;
};

// Chunks of 1 and 64 bytes take every batch over; those of 200 bytes and
// more copy small batches and take large ones over.
constexpr Setting settings[] = {{0, 100}, {1, 1}, {3, 1}, {3, 200}, {4, 1 << 20}, {8, 64}, {2, 700}};

// Each file twice, the second time with a finish after some batches (as
// the tuning of the matcher does): its line numbers go on from there.
// For the second, the pool serves another job before the search.
TEST_F(ParallelSearch, HandsOutTheSerialHitsInOrder) {
  Cases cases(31);
  for (int round = 0; round < 120; ++round) {
    CRITERIA c = cases.criteria();
    LineMatcher m(c);
    std::string text = random_records(cases, c, 1 + cases.below(cases.one_in(4) ? 3000 : 80));
    Batches batches(cases, text);
    Hits expected = serial_hits(m, text, batches.records());
    const Setting& s = settings[static_cast<std::size_t>(round) % std::size(settings)];
    Collect sink;
    kovlat::WorkPool pool(s.workers);
    pool.start();
    kovlat::ParallelSearch search(m, pool, s.workers, s.chunk_size, sink);
    std::size_t finish_at = cases.below(batches.size());
    for (int file = 0; file < 2; ++file) {
      // The second file while the pool serves another job first, one
      // with no tasks: the workers go on to the search.
      Idle other;
      if (file == 1) pool.serve(other, true);
      search.begin_file();
      for (std::size_t k = 0; k < batches.size(); ++k) {
        if (file == 1 && k == finish_at) search.finish();
        batches.add_to(search, k);
      }
      search.finish();
      if (file == 1) pool.leave(other);
      ASSERT_EQ(sink.hits, expected) << "round " << round << ", file " << file;
      sink.hits.clear();
    }
  }
}

// A sink that does not return (a failed write ends the run) while later
// chunks are still being searched: the hits before it came in order, and
// the workers leave the search before it is gone.
TEST_F(ParallelSearch, StopsCleanlyWhenTheSinkEndsTheRunWithChunksInFlight) {
  Cases cases(32);
  for (int round = 0; round < 40; ++round) {
    CRITERIA c = cases.criteria();
    LineMatcher m(c);
    std::string text = random_records(cases, c, 2000);
    Batches batches(cases, text);
    Hits expected = serial_hits(m, text, batches.records());
    if (expected.size() < 2) continue;
    Collect sink;
    sink.stop_at = cases.below(expected.size());
    bool stopped = false;
    try {
      kovlat::WorkPool pool(4);
      pool.start();
      kovlat::ParallelSearch search(m, pool, 4, 64, sink);
      search.begin_file();
      for (std::size_t k = 0; k < batches.size(); ++k) batches.add_to(search, k);
      search.finish();
    } catch (const Collect::Stopped&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped);
    expected.resize(sink.stop_at);
    EXPECT_EQ(sink.hits, expected) << "round " << round;
  }
}

}  // namespace
