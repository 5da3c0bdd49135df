// Runs under a real pseudo-terminal: each prompt is on the terminal before
// its answer is typed, and the console bytes are exactly the prompts'.
#include <gtest/gtest.h>

#include "support/console_text.h"
#include "support/runner.h"

namespace {

using namespace testing_support;
using namespace console_text;

struct TerminalRun : ::testing::Test {
  std::string dir = make_temp_dir();
  void SetUp() override {
    write_file(dir + "/KOVLAT.INP", "A.TXT\r\nB.TXT\r\n");
    write_file(dir + "/A.TXT", "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n");
  }
  // The worked example's answers, each typed only once its prompt is shown.
  std::vector<TerminalStep> session() const {
    return {{startup, "\n"},     {string_prompt(1), "cat\n"}, {word_prompt, "w\n"}, {string_prompt(2), "dog\n"},
            {word_prompt, "\n"}, {string_prompt(3), "\n"},    {and_prompt, "\n"},   {prefix_prompt, "\n"}};
  }
  std::string whole_console() const {
    return startup + string_prompt(1) + word_prompt + string_prompt(2) + word_prompt + string_prompt(3) + and_prompt +
           prefix_prompt + heading("A.TXT       ") + not_found("B.TXT       ") + end_of_job;
  }
};

TEST_F(TerminalRun, TheDialogueShowsExactlyItsPromptsAndEachWaitsForItsAnswer) {
  RunResult r = run_kovlat({.directory = dir, .terminal = session()});
  ASSERT_FALSE(r.timed_out) << r.terminal;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.terminal, whole_console());
  EXPECT_NE(read_file(dir + "/KOVLAT.OUT").find("      3>hotdog stand\r\n"), std::string::npos);
}

TEST_F(TerminalRun, ConsoleOutputReachesTheTerminalWhenStandardOutputIsRedirected) {
  std::string redirected = dir + "/stdout.txt";
  RunResult r = run_kovlat({.directory = dir, .terminal = session(), .stdout_path = redirected});
  ASSERT_FALSE(r.timed_out) << r.terminal;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.terminal, whole_console());
  EXPECT_EQ(read_file(redirected), "");
}

TEST_F(TerminalRun, AnswersLongerThanTheFieldCountOnlyWithTheirFirstCharacters) {
  std::vector<TerminalStep> steps = {{startup, "Exactly\n"},
                                     {string_prompt(1), std::string(85, 'c') + "\n"},
                                     {word_prompt, "Word\n"},
                                     {string_prompt(2), "\n"},
                                     {prefix_prompt, "\n"}};
  RunResult r = run_kovlat({.directory = dir, .terminal = steps});
  ASSERT_FALSE(r.timed_out) << r.terminal;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::string report = read_file(dir + "/KOVLAT.OUT");
  EXPECT_EQ(report.substr(0, 41), " * String search with case sensitivity.\r\n");
  EXPECT_NE(report.find(" W ->" + std::string(80, 'c') + "<-\r\n"), std::string::npos);
}

// Guards against a terminal given for reading only (`exec </dev/tty` in a
// wrapper script): the prompts were written to standard input, which
// refused them, and the run ended with status 4 at the first prompt.
TEST_F(TerminalRun, ATerminalGivenForReadingOnlyGetsThePromptsOnAHandleOfItsOwn) {
  RunOptions o{.directory = dir, .terminal = session()};
  o.wrapper = {"sh", "-c", "exec \"$0\" 0</dev/tty"};
  RunResult r = run_kovlat(o);
  ASSERT_FALSE(r.timed_out) << r.terminal;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.terminal, whole_console());
}

// Guards against the answers shifting by one: a CR typed inside a line
// (Ctrl-V Ctrl-M) ended the answer there, and the rest of the line was
// taken as the next answer without waiting for it.  Here the rest of the
// line ("dog"; the "x" goes with the CR) is dropped when the word question
// is shown, and "w" is its answer.  The last step types four lines at once:
// lines that no read has taken yet are not lost, only the rest of a line
// that a read took.
TEST_F(TerminalRun, ACrTypedInsideAnAnswerDoesNotShiftTheLaterAnswers) {
  const std::string literal_cr = "\x16\r";  // Ctrl-V Ctrl-M
  std::vector<TerminalStep> steps = {{startup, "\n"},
                                     {string_prompt(1), "cat" + literal_cr + "xdog\n"},
                                     {word_prompt, "w\n"},
                                     {string_prompt(2), "\n\n\n\n"}};
  RunResult r = run_kovlat({.directory = dir, .terminal = steps});
  ASSERT_FALSE(r.timed_out) << r.terminal;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.terminal, startup + string_prompt(1) + word_prompt + string_prompt(2) + prefix_prompt +
                            heading("A.TXT       ") + not_found("B.TXT       ") + end_of_job);
  std::string report = read_file(dir + "/KOVLAT.OUT");
  // The same answers piped, without the CR and what followed it.
  RunResult piped = run_kovlat({.directory = dir, .input = "\ncat\nw\n\n\n"});
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(report, read_file(dir + "/KOVLAT.OUT"));
  EXPECT_NE(report.find(" W ->CAT<-\r\n"), std::string::npos) << report;
}

// The end-of-file key at a prompt ends the run through the check.
TEST_F(TerminalRun, EndOfFileKeyAtAPromptEndsTheRunWithStatusFour) {
  RunResult r = run_kovlat({.directory = dir, .terminal = std::vector<TerminalStep>{{startup, "\x04"}}});
  ASSERT_FALSE(r.timed_out) << r.terminal;
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.terminal, startup);
  EXPECT_NE(r.err, "");
}

}  // namespace
