// The two changes of direction of a unit: the position a disk unit writes
// at after it has read what it wrote, and what the console keeps of its
// read-ahead when it writes a prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct PromptCase {
  const char* what;
  bool terminal;
  std::vector<std::string> typed;    // at a terminal each is one read
  std::vector<std::string> answers;  // 4-character reads, a prompt before each
  std::size_t read_size = 512;       // bytes a read of the console takes at most
};

const PromptCase prompt_cases[] = {
    {"a CR typed inside a line at a terminal", true, {"ab\rcd\n", "next\n", "last\n"}, {"ab", "next", "last"}},
    {"two CRs typed at a terminal", true, {"ab\r\rcd\n", "next\n"}, {"ab", "next"}},
    {"a CR and the end of the line", true, {"ab\r\r\n", "next\n"}, {"ab", "next"}},
    {"lines ended by CR LF at a terminal", true, {"ab\r\n", "next\r\n"}, {"ab", "next"}},
    {"an answer longer than the field at a terminal", true, {"abcdefgh\n", "next\n"}, {"abcd", "next"}},
    {"a line longer than a read at a terminal", true, {"abcdefgh\n", "next\n"}, {"abcd", "next"}, 3},
    {"a CR in a line read in two", true, {"ab\rcd\n", "next\n"}, {"ab", "next"}, 3},
    {"redirected answers keep their read-ahead", false, {"ab\rcd\nnext\n"}, {"ab", "d", "next"}},
    {"redirected lines all answered", false, {"one\ntwo\nthree\n"}, {"one", "two", "thre"}},
    {"redirected in small reads", false, {"ab\rcd\nnext\n"}, {"ab", "d", "next"}, 3},
};

// Guards against the answers shifting at a terminal: a CR typed inside a
// line (Ctrl-V Ctrl-M) ended the answer there, and the rest of that line,
// left in the console's buffer, was taken as the next answer without
// waiting for it.  At a terminal what a read left is dropped when the next
// prompt is written; redirected answers keep theirs, being answers to come.
TEST(ConsolePrompts, AtATerminalThePromptDropsWhatTheLastReadLeft) {
  constexpr Item prompt[] = {lit(" ? ")};
  for (const PromptCase& c : prompt_cases) {
    FakePlatform fake;
    reset_io(fake, {512, c.read_size, 512});
    fake.set_terminal(c.terminal);
    for (const std::string& t : c.typed) fake.type(t);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      ASSERT_EQ(write_statement(console_unit, prompt), status::ok);
      std::string field(4, '#');
      ASSERT_EQ(read_record(console_unit, 4, field), status::ok) << c.what;
      got.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(got, c.answers) << c.what;
  }
}

}  // namespace
