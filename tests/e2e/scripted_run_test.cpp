// The README's scripted run, exactly as it shows it: in a copy of
// examples/, `kovlat < ANSWERS.TXT` with the built program found on PATH.
// The console and the report byte for byte, and the README's copies of
// both as a terminal shows them.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/console_text.h"
#include "support/runner.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::string source_dir = KOVLAT_SOURCE_DIR;

// The examples in a directory of their own, without a report of an
// earlier run there.
std::string copy_of_examples() {
  std::string dir = make_temp_dir();
  fs::copy(source_dir + "/examples", dir, fs::copy_options::recursive);
  fs::remove(dir + "/KOVLAT.OUT");
  return dir;
}

RunResult run_script(const std::string& dir, const std::string& script) {
  std::string built_dir = fs::path(kovlat_binary()).parent_path().string();
  return run_kovlat({.directory = dir,
                     .input_is_null = true,
                     .env = {{"PATH", built_dir + ":/usr/bin:/bin"}},
                     .binary = "/bin/sh",
                     .arguments = {"-c", script}});
}

// The first text block after `marker` in the README.
std::string readme_block(const std::string& marker) {
  std::string readme = read_file(source_dir + "/README.md");
  std::size_t at = readme.find(marker);
  std::size_t begin = readme.find("```text\n", at);
  if (at == std::string::npos || begin == std::string::npos) return "no text block after " + marker;
  begin += 8;
  return readme.substr(begin, readme.find("```", begin) - begin);
}

std::string without_trailing_blanks(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// What a terminal shows of `bytes`: a CR goes back to the start of the
// line, where later characters overwrite earlier ones.  Trailing blanks do
// not show.
std::string as_shown(const std::string& bytes) {
  std::string shown, line;
  std::size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      shown += without_trailing_blanks(line) + "\n";
      line.clear();
      column = 0;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  return line.empty() ? shown : shown + without_trailing_blanks(line);
}

TEST(ScriptedRun, TheExamplesAnswersGiveTheSessionTheReadmeShows) {
  std::string dir = copy_of_examples();
  RunResult r = run_script(dir, "kovlat < ANSWERS.TXT");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  using namespace console_text;
  EXPECT_EQ(r.out, startup + string_prompt(1) + word_prompt + string_prompt(2) + word_prompt + string_prompt(3) +
                       and_prompt + prefix_prompt + heading("NOTES.TXT   ") + heading("PLAN.TXT    ") +
                       not_found("OLDLOG.TXT  ") + heading("src/MAIN.C  ") + end_of_job);
  std::string report = read_file(dir + "/KOVLAT.OUT");
  EXPECT_EQ(report, read_file(source_dir + "/tests/e2e/expected/EXAMPLES.OUT"));
  EXPECT_EQ(as_shown(r.out), readme_block("kovlat < ANSWERS.TXT\n```"));
  EXPECT_EQ(as_shown(report), readme_block("The report it leaves in `examples/KOVLAT.OUT`"));
}

// The README's session as a user's terminal shows it: the prompts, each
// answer echoed where it is typed, and the headings.
TEST(ScriptedRun, TheReadmesTerminalSessionIsWhatTheScreenShows) {
  std::string dir = copy_of_examples();
  using namespace console_text;
  std::vector<TerminalStep> steps = {
      {startup, "\n"},     {string_prompt(1), "cat\n"}, {word_prompt, "w\n"}, {string_prompt(2), "dog\n"},
      {word_prompt, "\n"}, {string_prompt(3), "\n"},    {and_prompt, "\n"},   {prefix_prompt, "//\n"}};
  RunResult r = run_kovlat({.directory = dir, .terminal = steps, .terminal_echoes = true});
  ASSERT_FALSE(r.timed_out) << r.terminal;
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/KOVLAT.OUT"), read_file(source_dir + "/tests/e2e/expected/EXAMPLES.OUT"));
  EXPECT_EQ(as_shown(r.terminal), readme_block("### A session"));
}

// The README's example of a failure report: the answers end at the first
// question.  The report begins with a line end of its own, which the
// README's block leaves out.
TEST(ScriptedRun, TheReadmesFailureReportIsWhatAnswersEndingAtOnceGive) {
  std::string dir = copy_of_examples();
  RunResult r = run_script(dir, "kovlat < /dev/null");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(as_shown(r.err), "\n" + readme_block("names the file, the unit"));
  EXPECT_EQ(read_file(dir + "/KOVLAT.OUT"), "");
}

// The README's warning: answers that end early end the run with the failure
// report, which needs the error-text file found beside the program.
TEST(ScriptedRun, AnswersThatEndEarlyGiveTheFailureReport) {
  std::string dir = copy_of_examples();
  RunResult r = run_script(dir, "head -n 3 ANSWERS.TXT | kovlat");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err,
            "\r\nEnd of file: the input ended before the program had all its answers, FILE=STDIN\r\n"
            ", UNIT=*, RECORD=19, COLUMN=0 - in program unit KOVLAT\r\n");
  EXPECT_EQ(read_file(dir + "/KOVLAT.OUT"), "");
}

}  // namespace
