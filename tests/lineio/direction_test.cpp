// The two changes of direction of a disk unit taken one after the other:
// the position a unit writes at after it has read what it wrote.
#include <gtest/gtest.h>

#include <string>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;

constexpr Item first[] = {lit(" one")};
constexpr Item second[] = {lit(" two")};

struct TurnCase {
  const char* what;
  const char* before;  // the file's bytes at the open
  int reads_first;     // records read before the first write
  const char* after;
};

constexpr TurnCase turn_cases[] = {
    {"empty file", "", 0, " one\r\n two\r\n"},
    {"old contents replaced", "old line\r\nold line\r\n", 0, " one\r\n two\r\n"},
    {"written after the first record", "keep\r\ncut\r\n", 1, "keep\r\n one\r\n two\r\n"},
};

// A read after a write meets the end of what was written; the next write
// goes on from there instead of cutting the file where the first began.
TEST(DirectionTurns, WriteReadWriteKeepsTheFirstOutput) {
  for (const TurnCase& c : turn_cases) {
    for (std::size_t block : {1u, 3u, 65536u}) {
      FakePlatform fake;
      reset_io(fake, {block, 512, 512});
      fake.add_file("F", c.before);
      ASSERT_EQ(open_unit(22, "F", Missing::fail), status::ok);
      char field[4];
      for (int i = 0; i < c.reads_first; ++i) ASSERT_EQ(read_record(22, 4, field), status::ok);
      ASSERT_EQ(write_statement(22, first), status::ok);
      EXPECT_EQ(read_record(22, 4, field), status::end_of_file) << c.what;
      ASSERT_EQ(write_statement(22, second), status::ok);
      ASSERT_EQ(close_unit(22), status::ok);
      EXPECT_EQ(fake.file("F")->bytes, c.after) << c.what << ", block " << block;
    }
  }
}

}  // namespace
