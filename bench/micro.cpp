// Microbenchmarks of the scan's pieces on one buffer of corpus-like text:
// LMATCH line by line against the compiled matcher, the prefilter and the
// searcher over a batch (both by the scan's own search of the blocks), the
// record count, and the input statement against the bulk path.
#include <benchmark/benchmark.h>

#include <string>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "lineio/records.h"
#include "lineio/records_plain.h"
#include "search/line_matcher.h"
#include "search/lmatch.h"
#include "search/searcher.h"
#include "search/text.h"
#include "support/fake_platform.h"
#include "support/filter_seams.h"

namespace {

using kovlat::CRITERIA;

// About 64 KiB of lines of 10 to 100 characters, one in 200 holding a
// search string, as in the benchmark's corpus.
std::string sample_text() {
  static const char* words[] = {"kaver", "lotha", "dinmi", "sapel", "corun", "esbri", "ganhol", "niqua"};
  std::string text;
  unsigned state = 1;
  auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  for (int line = 0; text.size() < 65536; ++line) {
    std::size_t length = 10 + next() % 91;
    std::string s;
    while (s.size() < length) s += std::string(words[next() % 8]) + " ";
    if (line % 200 == 0) s.insert(next() % s.size(), "Xylotek ");
    text += s + "\r\n";
  }
  return text;
}

CRITERIA criteria(int strings) {
  CRITERIA c;
  static const char* table[] = {"XYLOTEK", "QWIBMUND", "ZORVAX", "FJALOQUA", "VYBRILFY"};
  c.NSTR = strings;
  for (int j = 0; j < strings; ++j) {
    auto& e = c.STRTAB[static_cast<std::size_t>(j)];
    e.STRTEXT.fill(' ');
    std::string s = std::string(table[j % 5]) + (j >= 5 ? std::to_string(j) : "");
    s.copy(e.STRTEXT.data(), s.size());
    e.STRLEN = static_cast<std::int32_t>(s.size());
  }
  return c;
}

std::vector<kovlat::LineText> sample_lines() {
  std::vector<kovlat::LineText> lines;
  std::string text = sample_text();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\r', at);
    kovlat::LineText field;
    field.fill(' ');
    text.copy(field.data(), std::min<std::size_t>(end - at, 130), at);
    lines.push_back(field);
    at = end + 2;
  }
  return lines;
}

void lmatch_per_line(benchmark::State& state) {
  CRITERIA c = criteria(static_cast<int>(state.range(0)));
  auto lines = sample_lines();
  kovlat::LineText CMPLINE;
  for (auto _ : state)
    for (const auto& line : lines) benchmark::DoNotOptimize(kovlat::LMATCH(line, c, CMPLINE));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(lmatch_per_line)->Arg(2)->Arg(20)->Arg(100);

void compiled_matcher_per_line(benchmark::State& state) {
  CRITERIA c = criteria(static_cast<int>(state.range(0)));
  kovlat::LineMatcher matcher(c);
  auto lines = sample_lines();
  for (auto _ : state)
    for (const auto& line : lines) benchmark::DoNotOptimize(matcher.matches(line.data(), 130));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(compiled_matcher_per_line)->Arg(2)->Arg(20)->Arg(100);

// The prefilter over the buffer by the scan's search of its blocks, each
// string named at a place that fires checked where it would begin: every
// candidate, with no line decided.
void prefilter_over_buffer(benchmark::State& state) {
  CRITERIA c = criteria(static_cast<int>(state.range(0)));
  kovlat::LineMatcher matcher(c);
  std::string text = sample_text();
  kovlat::tune_to_sample(matcher, text);
  std::string padded = text + std::string(lineio::records_readable_after, ' ');
  std::span<const char> bytes(padded.data(), text.size());
  std::size_t candidates = 0;
  auto verify = [&](std::size_t place, std::size_t needle, std::size_t back) {
    candidates += back <= place && matcher.occurs_in(bytes, place - back, needle);
  };
  for (auto _ : state) kovlat::for_each_fired_place(matcher.prefilter(), bytes, verify);
  benchmark::DoNotOptimize(candidates);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(prefilter_over_buffer)->Arg(2)->Arg(20)->Arg(100);

// The searcher over one batch of whole records, through the filter that
// the strings choose (or the one named by the second argument: 1 probes,
// 2 windows, 4 fingerprints), tuned on the same text.
void search_over_batch(benchmark::State& state) {
  CRITERIA c = criteria(static_cast<int>(state.range(0)));
  const kovlat::NamedFilter* named[] = {&kovlat::chosen_filter, &kovlat::probes_filter, &kovlat::windows_filter,
                                        &kovlat::windows_by_tables, &kovlat::fingerprints_filter};
  kovlat::LineMatcher matcher(c, named[state.range(1)]->config);
  std::string text = sample_text();
  kovlat::tune_to_sample(matcher, text);
  lineio::RecordRun whole = lineio::whole_records(std::span<const char>(text.data(), text.size()), text.size());
  text.resize(whole.next);
  std::string padded = text + std::string(lineio::records_readable_after, ' ');
  struct Count final : kovlat::HitSink {
    std::size_t hits = 0;
    void hit(std::int32_t, const char*, std::size_t) override { ++hits; }
  } count;
  for (auto _ : state) {
    std::int32_t LINENO = 0;
    kovlat::search_records(matcher, {{padded.data(), text.size()}, whole.records}, LINENO, count);
  }
  benchmark::DoNotOptimize(count.hits);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(search_over_batch)
    ->Args({2, 0})
    ->Args({20, 0})
    ->Args({100, 0})
    ->Args({2, 1})
    ->Args({2, 4})
    ->Args({3, 1})
    ->Args({3, 4})
    ->Args({4, 2})
    ->Args({4, 4})
    ->Args({6, 2})
    ->Args({6, 4})
    ->Args({8, 2})
    ->Args({8, 4});

void whole_records_over_buffer(benchmark::State& state) {
  std::string text = sample_text();
  std::span<const char> bytes(text.data(), text.size());
  auto count = state.range(0) ? lineio::whole_records : lineio::whole_records_plain;
  auto ends = state.range(1) ? lineio::LineEnds::cr_or_lf : lineio::LineEnds::cr_only;
  for (auto _ : state) benchmark::DoNotOptimize(count(bytes, bytes.size(), ends));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(whole_records_over_buffer)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

// The input statement on the in-memory platform: one record at a time.
void input_statement_per_line(benchmark::State& state) {
  testing_support::FakePlatform fake;
  fake.add_file("A.TXT", sample_text());
  kovlat::LineText TEXTLINE;
  std::size_t lines = 0;
  for (auto _ : state) {
    lineio::reset_io(fake);
    lineio::open_unit(22, "A.TXT", lineio::Missing::fail);
    while (lineio::read_record(22, 130, TEXTLINE) == 0) ++lines;
    lineio::close_all();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}
BENCHMARK(input_statement_per_line);

}  // namespace

BENCHMARK_MAIN();
