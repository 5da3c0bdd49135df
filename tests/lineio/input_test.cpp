// The record rules of input statements, on disk units and on the console,
// with every block size from 1 byte up so that each refill boundary is met.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::Op;

struct Case {
  const char* name;
  std::string bytes;
  int width;
  std::size_t length;
  std::vector<std::string> records;  // each field as read; then end of file
};

std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

const std::string line200 = std::string(130, 'a') + std::string(70, 'b');

// clang-format off
const std::vector<Case> cases = {
    {"crlf lines", "abc\r\ndef\r\n", 12, 12, {"abc", "def"}},
    {"empty file", "", 12, 12, {}},
    {"last line without line end", "abc\r\nxyz", 12, 12, {"abc", "xyz"}},
    {"empty line is all blanks", "\r\n\r\nx\r\n", 12, 12, {"", "", "x"}},
    {"cut at the width, rest of the line dropped", "abcdefghijklmnop\r\nq\r\n", 12, 12, {"abcdefghijkl", "q"}},
    {"long line: 130 read, blanks to 255", line200 + "\r\nnext\r\n", 130, 255, {std::string(130, 'a'), "next"}},
    {"lone LF is an ordinary character", "abc\ndef\r\nghi\n", 12, 12, {"abc\ndef", "ghi\n"}},
    {"LF-only file is one record", "one\ntwo\nthree\nfour\n", 12, 12, {"one\ntwo\nthre"}},
    // The byte after a CR goes with it, whatever it is.
    {"CR-only lines lose a character", "ab\rcd\ref", 12, 12, {"ab", "d", "f"}},
    {"CR as the very last byte", "abc\r", 12, 12, {"abc"}},
    {"Ctrl-Z after the last line", "abc\r\n\x1a", 12, 12, {"abc"}},
    {"Ctrl-Z inside a line ends the data", "ab\x1a" "cd\r\nef\r\n", 12, 12, {"ab"}},
    {"Ctrl-Z alone", "\x1a" "abc\r\n", 12, 12, {}},
    {"Ctrl-Z right after CR LF of an empty line", "\r\n\x1a", 12, 12, {""}},
    {"tab, NUL and high bytes kept", std::string("a\tb\0c\xff\xe9\r\n", 9), 12, 12, {std::string("a\tb\0c\xff\xe9", 7)}},
    {"width above the field length skips the first bytes", "abcdefg\r\nxy\r\n", 5, 3, {"cde", ""}},
    {"width one", "Exact\r\n\r\nw\r\n", 1, 1, {"E", "", "w"}},
};
// clang-format on

class InputRecords : public ::testing::TestWithParam<std::size_t> {
 protected:
  FakePlatform fake;
  void SetUp() override { reset_io(fake, {GetParam(), GetParam(), 512}); }

  std::vector<std::string> read_all(const Case& c) {
    fake.add_file("F", c.bytes);
    EXPECT_EQ(open_unit(22, "F", Missing::fail), status::ok);
    std::vector<std::string> got;
    for (;;) {
      std::string field(c.length, '#');
      IoStatus s = read_record(22, c.width, field);
      if (s == status::end_of_file) break;
      EXPECT_EQ(s, status::ok);
      if (s != status::ok || got.size() > c.records.size()) break;
      got.push_back(field);
    }
    return got;
  }
};

TEST_P(InputRecords, EveryCaseGivesItsFieldsThenEndOfFile) {
  for (const Case& c : cases) {
    SetUp();
    std::vector<std::string> expected;
    for (const std::string& r : c.records) expected.push_back(padded(r, c.length));
    EXPECT_EQ(read_all(c), expected) << c.name;
  }
}

// Records of 511, 512 and 513 bytes around the block size.
TEST_P(InputRecords, RecordsAroundTheBlockSizeAreWhole) {
  for (std::size_t n : {511u, 512u, 513u, 1024u}) {
    SetUp();
    std::string a(n, 'a');
    std::string b(n, 'b');
    Case c{"block", a + "\r\n" + b + "\r\nz", 12, 12, {std::string(12, 'a'), std::string(12, 'b'), "z"}};
    std::vector<std::string> expected;
    for (const std::string& r : c.records) expected.push_back(padded(r, c.length));
    EXPECT_EQ(read_all(c), expected) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, InputRecords, ::testing::Values(1, 2, 3, 512, 65536));

struct ConsoleInput : ::testing::Test {
  FakePlatform fake;
  void SetUp() override { reset_io(fake); }
  std::string read(int width) {
    std::string field(static_cast<std::size_t>(width), '#');
    last = read_record(console_unit, width, field);
    return field;
  }
  IoStatus last = status::ok;
};

TEST_F(ConsoleInput, TypedLinesEndAtLfOrCrLf) {
  fake.set_terminal(true);
  for (const char* line : {"Exact\n", "cat\r\n", "\n"}) fake.type(line);
  EXPECT_EQ(read(1), "E");
  EXPECT_EQ(read(80), padded("cat", 80));
  EXPECT_EQ(read(80), std::string(80, ' '));
  EXPECT_EQ(last, status::ok);
}

// After an end of file the console can be read again.
TEST_F(ConsoleInput, EndOfFileIsClearedAtTheNextStatement) {
  fake.type("a\n");
  EXPECT_EQ(read(1), "a");
  read(1);
  EXPECT_EQ(last, status::end_of_file);
  fake.type("b\n");
  EXPECT_EQ(read(1), "b");
  EXPECT_EQ(last, status::ok);
}

TEST_F(ConsoleInput, RedirectedAnswersAreReadAheadAndNoneIsLostByPrompts) {
  fake.type("first\nsecond\nthird\n");
  constexpr Item prompt[] = {lit(" ? ")};
  EXPECT_EQ(read(80), padded("first", 80));
  EXPECT_EQ(write_statement(console_unit, prompt), status::ok);
  EXPECT_EQ(read(80), padded("second", 80));
  EXPECT_EQ(write_statement(console_unit, prompt), status::ok);
  EXPECT_EQ(read(80), padded("third", 80));
  EXPECT_EQ(fake.console, "\r\n? \r\n? ");
}

// How the console's bytes arrive: at a terminal one typed line per read;
// redirected, in reads of a given size whatever the lines.
struct ConsoleDelivery {
  bool terminal;
  std::size_t read_size;
};

constexpr ConsoleDelivery deliveries[] = {{true, 512}, {true, 2}, {false, 512}, {false, 1}, {false, 3}};

struct CtrlZCase {
  const char* name;
  std::vector<std::string> lines;       // as typed, one line each
  std::vector<std::string> typed;       // each 4-character read at a terminal; "EOF" for end of file
  std::vector<std::string> redirected;  // the same when all the lines come from a file or a pipe
};

// clang-format off
const CtrlZCase ctrl_z_cases[] = {
    {"Ctrl-Z and Enter", {"\x1a\n", "next\n"}, {"EOF", "next"}, {"EOF", "EOF"}},
    {"Ctrl-Z with CR LF", {"\x1a\r\n", "next\r\n"}, {"EOF", "next"}, {"EOF", "EOF"}},
    {"Ctrl-Z first, the rest of its line dropped", {"\x1a" "abcdef\n", "next\n"}, {"EOF", "next"}, {"EOF", "EOF"}},
    {"two Ctrl-Z first", {"\x1a\x1a\n", "next\n"}, {"EOF", "next"}, {"EOF", "EOF"}},
    {"Ctrl-Z after an empty answer", {"\n", "\x1a\n"}, {"", "EOF"}, {"", "EOF"}},
    {"Ctrl-Z alone at the end of input", {"\x1a"}, {"EOF", "EOF"}, {"EOF", "EOF"}},
    {"Ctrl-Z after a character ends the answer", {"a\x1a\n", "next\n"}, {"a", "next"}, {"a", "EOF"}},
    {"Ctrl-Z inside ends the answer, rest dropped", {"ab\x1a" "cd\x1a\n", "next\n"}, {"ab", "next"}, {"ab", "EOF"}},
    {"Ctrl-Z past the width", {"abcdef\x1a\n", "next\n"}, {"abcd", "next"}, {"abcd", "EOF"}},
    {"Ctrl-Z after an answer with no line end", {"ab\x1a"}, {"ab", "EOF"}, {"ab", "EOF"}},
    {"the end stays after the answer it ended", {"ab\x1a\n", "cd\n", "ef\n"}, {"ab", "cd", "ef"}, {"ab", "EOF", "EOF"}},
};
// clang-format on

// Guards against a Ctrl-Z at the start of an answer being taken as an empty
// answer: it is the end of input there, as the end-of-file key is, however
// the bytes arrive.  At a terminal a Ctrl-Z inside an answer ends it, the
// rest of its typed line is dropped, and the console may be read again
// after the end.  Answers that are not typed end at their first Ctrl-Z:
// nothing after it is read, in reads of any size.
TEST(ConsoleCtrlZ, EndsTheInputOrAtATerminalTheAnswerItStandsIn) {
  for (const CtrlZCase& c : ctrl_z_cases) {
    for (ConsoleDelivery d : deliveries) {
      FakePlatform fake;
      reset_io(fake, {512, d.read_size, 512});
      fake.set_terminal(d.terminal);
      std::string all;
      for (const std::string& line : c.lines) all += line;
      if (d.terminal)
        for (const std::string& line : c.lines) fake.type(line);
      else
        fake.type(all);
      const std::vector<std::string>& answers = d.terminal ? c.typed : c.redirected;
      std::vector<std::string> got;
      for (std::size_t i = 0; i < answers.size(); ++i) {
        std::string field(4, '#');
        IoStatus s = read_record(console_unit, 4, field);
        got.push_back(s == status::end_of_file ? "EOF" : s == status::ok ? field : "failure");
      }
      std::vector<std::string> expected;
      for (const std::string& a : answers) expected.push_back(a == "EOF" ? a : padded(a, 4));
      EXPECT_EQ(got, expected) << c.name << ", terminal " << d.terminal << ", reads of " << d.read_size;
    }
  }
}

TEST(DiskInput, AfterEndOfFileNoFurtherReadIsMade) {
  FakePlatform fake;
  reset_io(fake);
  fake.add_file("F", "x\r\n\x1a");
  ASSERT_EQ(open_unit(22, "F", Missing::fail), status::ok);
  char field[4];
  EXPECT_EQ(read_record(22, 4, field), status::ok);
  EXPECT_EQ(read_record(22, 4, field), status::end_of_file);
  int reads = fake.calls(Op::read);
  EXPECT_EQ(read_record(22, 4, field), status::end_of_file);
  EXPECT_EQ(read_record(22, 4, field), status::end_of_file);
  EXPECT_EQ(fake.calls(Op::read), reads);
}

}  // namespace
