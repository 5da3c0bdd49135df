// Input statements on arbitrary bytes, on a disk unit and on the console,
// at every width the program reads with and with block sizes from 1 byte,
// compared with the record model; a failed read ends the case with the
// read failure code.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "fuzz/check.h"
#include "fuzz/record_model.h"
#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::Op;

struct Width {
  int width;
  std::size_t length;
};

// Case and word answers, search strings and the prefix, list names, lines.
constexpr Width widths[] = {{1, 1}, {80, 80}, {12, 12}, {130, 255}};

// 1 to 255 bytes, or the program's own read-ahead.
std::size_t block_size(std::uint8_t b) { return b == 0 ? lineio::BlockSizes{}.disk_read : b; }

struct Case {
  bool console;
  std::uint8_t width_pattern;  // four 2-bit choices of widths, used in turn
  std::size_t block;
  int failing_read;  // 0: none
};

Case read_case(fuzz::ByteSource& in) {
  std::uint8_t mode = in.byte();
  Case c{(mode & 1) != 0, in.byte(), block_size(in.byte()), 0};
  std::uint8_t fault = in.byte();
  if (mode & 2) c.failing_read = 1 + fault % 16;
  return c;
}

// The console types each part as one line at a terminal; a file holds all.
fuzz::RecordStream prepare(FakePlatform& fake, const Case& c, fuzz::ByteSource& in, int& unit) {
  if (!c.console) {
    fake.add_file("F", in.rest());
    fuzz::require(open_unit(22, "F", Missing::fail) == status::ok, "open of the file");
    unit = 22;
    return fuzz::RecordStream::disk(fake.file("F")->bytes);
  }
  fake.set_terminal(true);
  std::vector<std::string> typed;
  while (!in.empty()) typed.push_back(in.short_text());
  for (const std::string& line : typed) fake.type(line);
  unit = console_unit;
  return fuzz::RecordStream::console(fuzz::console_reads(typed, c.block), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteSource in(data, size);
  Case c = read_case(in);
  FakePlatform fake;
  reset_io(fake, {c.block, c.block, 512});
  int unit = 0;
  fuzz::RecordStream model = prepare(fake, c, in, unit);
  if (c.failing_read) fake.fail(Op::read, c.failing_read, EIO);
  int ends = 0;
  // Every statement takes at least one byte or one end of the data.
  for (std::size_t i = 0; i < size + 3 && ends < 2; ++i) {
    Width w = widths[(c.width_pattern >> (2 * (i % 4))) & 3];
    std::string field(w.length, '#');
    IoStatus s = read_record(unit, w.width, field);
    if (s == status::read_failed) {
      fuzz::require(c.failing_read != 0 && fake.calls(Op::read) >= c.failing_read, "read failure without a fault");
      break;
    }
    std::optional<std::string> expected = model.read(static_cast<std::size_t>(w.width), w.length);
    if (!expected) {
      fuzz::require(s == status::end_of_file, "end of file expected", field);
      if (!c.console) ++ends;
      continue;
    }
    fuzz::require(s == status::ok, "a record expected", field, *expected);
    fuzz::require(field == *expected, "field", field, *expected);
  }
  fuzz::require(close_unit(unit) == status::ok, "close");
  fuzz::require(fake.open_handles() == 0, "a handle left open");
  return 0;
}
