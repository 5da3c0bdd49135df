// The scan's engine on arbitrary criteria and files: records taken in
// batches from the rolling buffer and searched through a chosen filter (the
// two probes, the fingerprints, the window tables, or the one the strings
// choose), tuned or not, against the plain loop of one input statement and
// one LMATCH per line; the same hit lines with the same numbers and the
// same record count.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "fuzz/check.h"
#include "fuzz/criteria_source.h"
#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "search/searcher.h"
#include "support/fake_platform.h"
#include "support/filter_seams.h"
#include "support/scan_tester.h"

namespace {

using namespace kovlat;
using testing_support::FakePlatform;

constexpr int searched = 22;

// Each hit as the report shows it: trailing blanks cut.
class CollectHits final : public HitSink {
 public:
  void hit(std::int32_t line, const char* text, std::size_t n) override {
    std::int32_t length = 0;
    ICLEN(length, text, static_cast<std::int32_t>(n));
    hits.push_back({line, std::string(text, static_cast<std::size_t>(length))});
  }
  std::vector<testing_support::ScanHit> hits;
};

std::string plain_hits(const CRITERIA& c, std::uint32_t& records) {
  testing_support::ScanReport plain = testing_support::reference_scan(searched, c);
  records = plain.records;
  return testing_support::report_lines(plain.hits);
}

std::string engine_hits(const LineMatcher& m, std::uint32_t& records) {
  CollectHits hits;
  std::int32_t LINENO = 0;
  lineio::RecordBatch batch;
  while (lineio::read_records(searched, line_read_width, batch) == lineio::status::ok)
    search_records(m, batch, LINENO, hits);
  records = lineio::last_failure().record_count;
  return testing_support::report_lines(hits.hits);
}

std::string run(const std::string& file, std::size_t block, auto&& scan) {
  FakePlatform fake;
  fake.add_file("F", file);
  lineio::reset_io(fake, {block, 512, 512});
  fuzz::require(lineio::open_unit(searched, "F", lineio::Missing::fail) == lineio::status::ok, "open of the file");
  std::string hits = scan();
  lineio::close_all();
  return hits;
}

}  // namespace

// Mode: the filter (0 chosen, 1 probes, 2 windows, 3 windows by tables;
// with 8 set the fingerprints instead) and 4 to tune on the file; the
// block size (0: the program's own); the criteria; the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteSource in(data, size);
  std::uint8_t mode = in.byte();
  std::size_t block = in.byte();
  if (block == 0) block = lineio::BlockSizes{}.disk_read;
  CRITERIA c = fuzz::read_criteria(in);
  if (c.NSTR == 0) return 0;
  std::string file = in.rest();
  static const kovlat::NamedFilter* const filters[] = {&kovlat::chosen_filter, &kovlat::probes_filter,
                                                       &kovlat::windows_filter, &kovlat::windows_by_tables};
  LineMatcher m(c, ((mode & 8) != 0 ? kovlat::fingerprints_filter : *filters[mode & 3]).config);
  if (mode & 4) kovlat::tune_to_sample(m, file);
  std::uint32_t plain_records = 0, engine_records = 0;
  std::string expected = run(file, block, [&] { return plain_hits(c, plain_records); });
  std::string got = run(file, block, [&] { return engine_hits(m, engine_records); });
  fuzz::require(got == expected, "hit lines", got, expected);
  fuzz::require(engine_records == plain_records, "record count at the end");
  return 0;
}
