// The error-text file that the build makes, checked against its record
// format and against the failures the program can meet; and the generator's
// refusal of a source it cannot turn into a correct file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "lineio/failure_report.h"
#include "support/files.h"
#include "support/fake_platform.h"
#include "support/report_text.h"
#include "support/runner.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::without_line_ends;

// Record n starts at byte n * 152, so record 7 starts at 1064. The text and its NUL take up bytes
// 0 to 146 at most, which leaves bytes 147 to 151 for a trailer.
constexpr std::size_t record_size = 152;

// The text of record n: its bytes before the NUL.
std::string text_of(const std::string& file, std::size_t n) {
  // A file that ends before the record starts makes substr throw, which fails the calling test;
  // one that ends exactly there gives an empty text.
  std::string record = file.substr(n * record_size, record_size);
  return record.substr(0, record.find('\0'));
}

TEST(ErrorTextFile, HoldsWholeRecordsFromTheProbeToTheLastFixedText) {
  std::string file = testing_support::built_error_file();
  EXPECT_EQ(file.size() % record_size, 0u);
  // Records 0 to 265 take 266 * 152 = 40432 bytes.
  EXPECT_GE(file.size(), 266 * record_size);
  // At most 431 whole records fit under this limit, 0 to 430, ending at byte 65511.
  EXPECT_LE(file.size(), 65536u);
  for (std::size_t n : {108u, 256u, 260u, 262u, 263u, 264u, 265u})
    EXPECT_FALSE(text_of(file, n).empty()) << "record " << n;
}

// Every text is printable and ends with a NUL before byte 147; bytes 147
// and 148 are both 0, so no record has a reference trailer.
TEST(ErrorTextFile, EveryRecordIsAPrintableTextWithoutATrailer) {
  std::string file = testing_support::built_error_file();
  for (std::size_t n = 0; n < file.size() / record_size; ++n) {
    std::string record = file.substr(n * record_size, record_size);
    std::size_t nul = record.find('\0');
    // A record without a NUL gives npos, which fails here too, so the loop below stays inside the
    // record.
    ASSERT_LT(nul, 147u) << "record " << n;
    for (std::size_t i = 0; i < nul; ++i) EXPECT_TRUE(record[i] >= ' ' && record[i] <= '~') << "record " << n;
    // All five trailer bytes are compared, not just the two that decide whether there is a
    // trailer.
    EXPECT_EQ(record.substr(147), std::string(5, '\0')) << "record " << n;
  }
}

struct MessageCase {
  const char* failure;
  IoStatus status;
  // The number of the record that holds the text, counted from 0.
  std::size_t message;
};

constexpr MessageCase message_cases[] = {
    {"end of file on the console", status::end_of_file, 93},
    {"read error", status::read_failed, 123},
    {"write refused or failed", status::write_failed, 124},
    {"positioning failure", status::seek_failed, 121},
    {"close failure", status::close_failed, 122},
    {"no directory for the report", status::no_directory, 144},
    {"report cannot be created", status::create_failed, 101},
    {"too many open files", status::too_many_files, 141},
    {"not enough memory", status::out_of_memory, 143},
    {"access refused", status::access_refused, 158},
    {"invalid function", status::invalid_function, 159},
    {"in use by another program or run", status::in_use, 160},
};

TEST(ErrorTextFile, EveryFailureOfTheProgramHasItsOwnTextAndTheReportShowsIt) {
  std::string file = testing_support::built_error_file();
  std::set<std::string> seen;
  for (const MessageCase& c : message_cases) {
    std::string text = text_of(file, c.message);
    EXPECT_FALSE(text.empty()) << c.failure;
    // The insert reports false when an earlier case already had this text.
    EXPECT_TRUE(seen.insert(text).second) << c.failure << ": the same text as another failure";
    FakePlatform fake;
    // The report is given the built file itself, so its wording comes from the real texts and not
    // from marks.
    fake.add_file("ZIVK.EER", file);
    write_failure_report(fake, c.status, {21, "KOVLAT.OUT", 1, false}, "KOVLAT");
    // The report opens with a line end and breaks long texts into lines, so line ends are taken
    // out before the text is compared.
    std::string shown = without_line_ends(fake.error_output);
    EXPECT_EQ(shown.substr(0, text.size()), text) << c.failure;
    EXPECT_EQ(shown.substr(shown.size() - 6), "KOVLAT") << c.failure;
  }
}

struct SourceCase {
  const char* what;
  std::string source;
  bool accepted;
  // Left empty for a refused source, where it is not compared.
  std::string record_7;  // the text of record 7 made from an accepted source
};

// The text runs from the first quote of the line to the last, so inner quotes and a final blank
// are kept. 146 characters and a NUL just fill bytes 0 to 146. Record 431 would start at 431 * 152
// = 65512, but its last byte, 65663, is past 65535.
const SourceCase source_cases[] = {
    {"comments, blank lines and quotes inside a text", "# a comment\n\n  7   \"say \"hi\" \"\n", true, "say \"hi\" "},
    {"a line ending in CR LF", "7 \"crlf\"\r\n", true, "crlf"},
    {"a text of 146 characters", "7 \"" + std::string(146, 'x') + "\"\n", true, std::string(146, 'x')},
    {"a text of 147 characters", "7 \"" + std::string(147, 'x') + "\"\n", false, ""},
    {"a record given twice", "7 \"a\"\n7 \"b\"\n", false, ""},
    {"no quotes", "7 abc\n", false, ""},
    {"text after the closing quote", "7 \"a\" b\n", false, ""},
    {"a control character", "7 \"a\tb\"\n", false, ""},
    {"no number", "\"a\"\n", false, ""},
    {"a record beyond 16-bit offsets", "431 \"a\"\n", false, ""},
};

TEST(ErrorTextGenerator, MakesTheRecordsOrRefusesTheSourceWithAReason) {
  std::string dir = testing_support::make_temp_dir();
  // With an empty name the paths below would point into the root directory.
  ASSERT_FALSE(dir.empty());
  const std::string source = dir + "/texts.txt", output = dir + "/ZIVK.EER", why = dir + "/why";
  for (const SourceCase& c : source_cases) {
    // Without this, the output of an earlier accepted case would make a refusal look as if it had
    // written a file.
    std::filesystem::remove(output);
    testing_support::write_file(source, c.source);
    std::string command = std::string(MAKE_ERROR_FILE) + " " + source + " " + output + " 2>" + why;
    EXPECT_EQ(std::system(command.c_str()) == 0, c.accepted) << c.what;
    EXPECT_EQ(std::filesystem::exists(output), c.accepted) << c.what;
    if (!c.accepted) {
      // The reason on standard error has to name the source file, followed by a colon.
      EXPECT_NE(testing_support::read_file(why).find("texts.txt:"), std::string::npos) << c.what;
      continue;
    }
    std::string file = testing_support::read_file(output);
    // A source with only record 7 still gives the full 266 records.
    EXPECT_EQ(file.size(), 266 * record_size) << c.what;
    EXPECT_EQ(text_of(file, 7), c.record_7) << c.what;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
