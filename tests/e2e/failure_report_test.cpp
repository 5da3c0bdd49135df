// Failure reports of the real binary: the exact bytes on standard error,
// exit status 4, and what the report file holds afterwards, for every
// failure this system can be made to give by a real fault.  Faults that no
// real file gives here (a read error, a failed positioning or close) are
// injected into the one system call by strace, chosen by the file it
// works on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/console_text.h"
#include "support/report_text.h"
#include "support/runner.h"
#include "support/workspace.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::string built_dir = fs::path(kovlat_binary()).parent_path().string();
const std::string error_file_beside_binary = built_dir + "/ZIVK.EER";
constexpr const char* nowhere = "/nonexistent-kovlat-dir";

const std::string eof_first_question =
    "\r\nEnd of file: the input ended before the program had all its answers, FILE=STDIN\r\n"
    ", UNIT=*, RECORD=8, COLUMN=0 - in program unit KOVLAT\r\n";
const std::string report_not_writable =
    "\r\nThe file cannot be written: it may be read-only, or the disk or device is full\r\n"
    ", FILE=KOVLAT.OUT, UNIT=21, RECORD=1, COLUMN=0 - in program unit KOVLAT\r\n";

// Every file of the run directory but the report must keep its bytes, size
// and modification time through a failure run.
RunResult run_keeping_inputs(const std::string& dir, const RunOptions& o) {
  std::map<std::string, FileState> before = states_in(dir, "KOVLAT.OUT");
  RunResult r = run_kovlat(o);
  EXPECT_TRUE(states_in(dir, "KOVLAT.OUT") == before) << "a file the run only reads has changed";
  return r;
}

// A run directory with a list file; the error-text file is found only where
// a test puts it, since PATH leads nowhere unless the test says otherwise.
struct FailureWorkspace : Workspace {
  std::string search_path = nowhere;
  FailureWorkspace() { add("KOVLAT.INP", "A.TXT\r\n"); }
  RunOptions options(const std::string& answers) const {
    return {.directory = dir, .input = answers, .input_is_null = answers.empty(), .env = {{"PATH", search_path}}};
  }
  RunResult run(const std::string& answers) const { return run_keeping_inputs(dir, options(answers)); }
};

TEST(ConsoleEndOfFile, AtTheFirstQuestionLeavesAnOldReportAndCreatesAMissingOneEmpty) {
  for (bool old_report : {true, false}) {
    FailureWorkspace w;
    w.add_error_file();
    if (old_report) w.add("KOVLAT.OUT", "an old report\r\n");
    RunResult r = w.run("");
    EXPECT_EQ(r.exit_status, 4);
    EXPECT_EQ(r.err, eof_first_question);
    EXPECT_EQ(r.out, console_text::startup);
    ASSERT_TRUE(w.has("KOVLAT.OUT"));
    EXPECT_EQ(w.file("KOVLAT.OUT"), old_report ? "an old report\r\n" : "");
  }
}

// Found through PATH, beside the binary: record 15 is the answer to the
// first word question (7 + 1, then 3 + 1 for the string, 2 + 1 for it).
TEST(ConsoleEndOfFile, AtALaterQuestionCountsEveryRecordOfTheConsole) {
  FailureWorkspace w;
  w.search_path = std::string(nowhere) + ":" + built_dir;
  RunResult r = w.run("E\nabc\n");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err,
            "\r\nEnd of file: the input ended before the program had all its answers, FILE=STDIN\r\n"
            ", UNIT=*, RECORD=15, COLUMN=0 - in program unit KOVLAT\r\n");
  using namespace console_text;
  EXPECT_EQ(r.out, startup + string_prompt(1) + word_prompt);
  EXPECT_EQ(w.file("KOVLAT.OUT"), "");
}

struct CtrlZCase {
  const char* answers;  // the last one begins with a Ctrl-Z
  int record;           // the console record of that answer
  std::string console;
};

// Guards against a Ctrl-Z at the start of an answer being taken as an empty
// answer: `printf '\n\x1a\n' | kovlat` ended with status 0 and replaced the
// report with an end of job.  It is the end of input, in one write or byte
// by byte, and the report is left as it was.
TEST(ConsoleEndOfFile, ACtrlZFirstInAnAnswerEndsTheRunAndLeavesTheOldReport) {
  using namespace console_text;
  const CtrlZCase cases[] = {
      {"\x1a\n", 8, startup},
      {"\n\x1a\n", 12, startup + string_prompt(1)},
      {"\n\x1a"
       "cat\n\n",
       12, startup + string_prompt(1)},
      {"\ncat\n\x1a\r\n", 15, startup + string_prompt(1) + word_prompt},
  };
  for (const CtrlZCase& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      FailureWorkspace w;
      w.add_error_file();
      w.add("KOVLAT.OUT", "an old report\r\n");
      RunOptions o = w.options(c.answers);
      o.input_byte_by_byte = byte_by_byte;
      RunResult r = run_keeping_inputs(w.dir, o);
      std::string at = std::string("answers ") + testing::PrintToString(std::string(c.answers)) +
                       (byte_by_byte ? ", byte by byte" : ", in one write");
      EXPECT_EQ(r.exit_status, 4) << at;
      EXPECT_EQ(r.err,
                "\r\nEnd of file: the input ended before the program had all its answers, FILE=STDIN\r\n"
                ", UNIT=*, RECORD=" +
                    std::to_string(c.record) + ", COLUMN=0 - in program unit KOVLAT\r\n")
          << at;
      EXPECT_EQ(r.out, c.console) << at;
      EXPECT_EQ(w.file("KOVLAT.OUT"), "an old report\r\n") << at;
    }
  }
}

TEST(ReportFile, OnAFullDeviceFailsAtItsFirstRecord) {
  FailureWorkspace w;
  w.add_error_file();
  ASSERT_EQ(symlink("/dev/full", (w.dir + "/KOVLAT.OUT").c_str()), 0);
  RunResult r = w.run("\n\n");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err, report_not_writable);
  EXPECT_EQ(r.out, console_text::startup + console_text::string_prompt(1));
}

// Root may write anything, so these runs drop to an unprivileged user, with
// a copy of the binary where that user can run it.
struct Unprivileged {
  std::optional<unsigned> user;
  std::string binary;
  Unprivileged() {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return;
    user = nobody->pw_uid;
    std::string dir = make_temp_dir();
    binary = dir + "/kovlat";
    fs::copy_file(kovlat_binary(), binary);
    fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  bool ready() const { return geteuid() != 0 || user.has_value(); }
  RunResult run(const FailureWorkspace& w, const std::string& answers) const {
    RunOptions o = w.options(answers);
    o.user_id = user;
    o.binary = binary;
    return run_keeping_inputs(w.dir, o);
  }
};

TEST(ReportFile, ReadOnlyFailsAtTheFirstWriteAfterTheDialogueAndStaysUnchanged) {
  Unprivileged as;
  ASSERT_TRUE(as.ready()) << "no unprivileged user to run as";
  FailureWorkspace w;
  w.add_error_file();
  w.add("KOVLAT.OUT", "read only\r\n");
  ASSERT_EQ(chmod((w.dir + "/KOVLAT.OUT").c_str(), 0444), 0);
  RunResult r = as.run(w, "\n\n");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err, report_not_writable);
  EXPECT_EQ(r.out, console_text::startup + console_text::string_prompt(1));
  EXPECT_EQ(w.file("KOVLAT.OUT"), "read only\r\n");
}

TEST(ReportFile, ThatCannotBeCreatedFailsBeforeAnyQuestion) {
  Unprivileged as;
  ASSERT_TRUE(as.ready()) << "no unprivileged user to run as";
  FailureWorkspace w;
  w.add_error_file();
  ASSERT_EQ(chmod(w.dir.c_str(), 0555), 0);
  RunResult r = as.run(w, "\n\n");
  chmod(w.dir.c_str(), 0777);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err,
            "\r\nThe file cannot be created: the directory may not allow new files, or the disk\r\n"
            " may be full, FILE=KOVLAT.OUT, UNIT=21 - in program unit KOVLAT\r\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(w.has("KOVLAT.OUT"));
}

// Guards against a directory in place of the list or the report being told
// as refused access with a hint at permissions: the report says what the
// name is.  A directory named like the report ends the run before any
// question; one named like the list is not the missing list of the
// reminder.
TEST(ReportFile, ADirectoryNamedLikeTheReportOrTheListIsToldAsOne) {
  struct Case {
    const char* name;
    const char* unit;
  };
  const Case cases[] = {{"KOVLAT.OUT", "21"}, {"KOVLAT.INP", "20"}};
  for (const Case& c : cases) {
    FailureWorkspace w;
    w.add_error_file();
    fs::remove(w.path(c.name));
    fs::create_directory(w.path(c.name));
    RunResult r = w.run("\n\n");
    EXPECT_EQ(r.exit_status, 4) << c.name;
    EXPECT_EQ(r.err, std::string("\r\nThe name is that of a directory, not of a file, FILE=") + c.name +
                         ", UNIT=" + c.unit + " - in\r\n program unit KOVLAT\r\n")
        << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// The limit that leaves the run one handle besides the standard ones and
// those it inherits from the test (ctest may pass some on): the list file
// takes it, and the open of the report finds none.
[[maybe_unused]] unsigned long limit_for_one_free_handle() {
  unsigned long free_seen = 0;
  for (int fd = 3;; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    bool inherited = flags != -1 && (flags & FD_CLOEXEC) == 0;
    if (!inherited && ++free_seen == 2) return static_cast<unsigned long>(fd);
  }
}

// The sanitizers' check of a virtual call needs a pipe, two handles, at
// the program's first call of its platform: a sanitized program cannot run
// with one handle left.  There the report's open is failed by strace with
// the same error the limit gives.
void limit_open_files(RunOptions& o) {
#if defined(__SANITIZE_ADDRESS__)
  // The report does not exist yet: strace matches the name as opened.
  o.wrapper = {
      "/usr/bin/strace", "-f", "-o", "/dev/null", "-P", "KOVLAT.OUT", "-e", "inject=openat:error=EMFILE:when=1"};
#else
  o.open_file_limit = limit_for_one_free_handle();
#endif
}

TEST(ReportFile, TooManyOpenFilesIsReportedWithoutDetails) {
  FailureWorkspace w;
  w.add_error_file();
  RunOptions o = w.options("\n\n");
  limit_open_files(o);
  RunResult r = run_keeping_inputs(w.dir, o);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err,
            "\r\nToo many files are open at once: raise the limit of open files and run again -\r\n"
            " in program unit KOVLAT\r\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(w.has("KOVLAT.OUT"));
}

// --- the error-text file itself ---

// A copy of the program in a folder of its own, with no error-text file
// beside it.
std::string program_alone(const Workspace& w) {
  fs::create_directory(w.path("alone"));
  std::string copy = w.path("alone/kovlat");
  fs::copy_file(kovlat_binary(), copy);
  return copy;
}

TEST(ErrorTextFile, FoundNowhereGivesOnlyTheCodeNumber) {
  FailureWorkspace w;
  w.search_path = std::string(nowhere) + "::/";
  RunOptions o = w.options("");
  o.binary = program_alone(w);
  RunResult r = run_keeping_inputs(w.dir, o);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err, "Cannot Open Error file \"ZIVK.EER\", error # 94");
  EXPECT_EQ(r.out, console_text::startup);
}

// Guards against a program run by its full path, its folder not on PATH,
// reporting every failure by its code alone.
TEST(ErrorTextFile, AProgramRunByItsPathFindsTheTextsBesideIt) {
  FailureWorkspace w;
  RunResult r = w.run("");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err, eof_first_question);
}

TEST(ErrorTextFile, ATooLongPathEntryIsSkippedWithANoticeOnStandardOutput) {
  FailureWorkspace w;
  w.search_path = std::string(4087, 'd') + ":" + built_dir;
  RunResult r = w.run("");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err, eof_first_question);
  EXPECT_EQ(r.out, console_text::startup + "Path > 42 characters in length not processed");
}

struct ShortFileCase {
  const char* what;
  std::size_t size;  // bytes of the built file kept
  const char* expected;
};

// A file must reach the probe record 108 and hold every fixed text, the
// last of them record 265; without them the report's pieces ran together.
constexpr ShortFileCase short_file_cases[] = {
    {"empty", 0, "Incompatible error file: ZIVK.EER"},
    {"shorter than record 108", 108 * 152, "Incompatible error file: ZIVK.EER"},
    {"record 108 but no fixed text", 108 * 152 + 1, "Incompatible error file: ZIVK.EER"},
    {"up to just before record 124", 124 * 152, "Incompatible error file: ZIVK.EER"},
    {"up to just before the last fixed text", 265 * 152, "Incompatible error file: ZIVK.EER"},
};

TEST(ErrorTextFile, TooShortOrWithoutTheMessageRecordGivesItsNotice) {
  for (const ShortFileCase& c : short_file_cases) {
    FailureWorkspace w;
    w.add("ZIVK.EER", read_file(error_file_beside_binary).substr(0, c.size));
    ASSERT_EQ(symlink("/dev/full", (w.dir + "/KOVLAT.OUT").c_str()), 0);
    RunResult r = w.run("\n\n");
    EXPECT_EQ(r.exit_status, 4) << c.what;
    EXPECT_EQ(r.err, c.expected) << c.what;
  }
}

// The built error file with the text of message `m` replaced.
std::string error_file_with_text(int m, const std::string& text) {
  std::string file = read_file(error_file_beside_binary);
  std::size_t at = static_cast<std::size_t>(m) * 152;
  file.replace(at, 147, (text + '\0').append(147 - text.size() - 1, '\0'));
  return file;
}

struct WrapCase {
  const char* what;
  std::string text;      // of message 93
  std::string expected;  // the whole failure report
};

// Guards against the wrap rule being skipped at column 0: a message text
// whose first word would reach column 80 starts after a line end, even
// right after the report's opening line end.
TEST(ErrorTextFile, ATextThatWouldReachColumn80AtColumn0StartsOnANewLine) {
  const std::string details = ", FILE=STDIN, UNIT=*, RECORD=8, COLUMN=0 - in program unit KOVLAT\r\n";
  const WrapCase cases[] = {
      {"a word of 100 characters", std::string(100, 'X'),
       "\r\n\r\n" + std::string(80, 'X') + "\r\n" + std::string(20, 'X') +
           ", FILE=STDIN, UNIT=*, RECORD=8, COLUMN=0 - in program unit \r\nKOVLAT\r\n"},
      {"a first word of 79 characters and a blank", std::string(79, 'X') + " Y",
       "\r\n\r\n" + std::string(79, 'X') + "\r\n Y" + details},
      {"a first word of 78 characters and a blank", std::string(78, 'X') + " Y",
       "\r\n" + std::string(78, 'X') + "\r\n Y" + details},
  };
  for (const WrapCase& c : cases) {
    FailureWorkspace w;
    w.add("ZIVK.EER", error_file_with_text(93, c.text));
    RunResult r = w.run("");
    EXPECT_EQ(r.exit_status, 4) << c.what;
    EXPECT_EQ(r.err, c.expected) << c.what;
  }
}

// --- faults injected by strace into one call on one file ---

struct InjectCase {
  const char* what;
  const char* file;     // the file whose call fails
  const char* syscall;  // its first call of these kinds on each thread fails with EIO
  const char* expected;
  const char* report;  // KOVLAT.OUT afterwards
};

// What reaches the report before each fault: the close all before the
// failure report writes out what was buffered.
const std::string summary = criteria_block({.exact = true, .strings = {{"abc", false}}});
const std::string heading = summary + " --- FILE: A.TXT       \r\n";
const std::string full_report = heading + "      1>x abc y\r\n - EOJ -\r\n";

const InjectCase inject_cases[] = {
    {"read error on the list file", "KOVLAT.INP", "read",
     "\r\nThe file could not be read: the system reported a read error, FILE=KOVLAT.INP,\r\n"
     " UNIT=20, RECORD=1, COLUMN=0 - in program unit KOVLAT\r\n",
     summary.c_str()},
    // Read whole ahead of its turn at an offset, and through its unit again
    // at its turn when that failed: every first read of each kind fails.
    {"read error on a searched file", "A.TXT", "read,pread64",
     "\r\nThe file could not be read: the system reported a read error, FILE=A.TXT, UNIT=\r\n"
     "22, RECORD=1, COLUMN=0 - in program unit KOVLAT\r\n",
     heading.c_str()},
    {"positioning failure before the report's block", "KOVLAT.OUT", "lseek",
     "\r\nThe file cannot be positioned to write its next block of output, FILE=\r\n"
     "KOVLAT.OUT, UNIT=21 - in program unit KOVLAT\r\n",
     ""},
    {"close failure of the report", "KOVLAT.OUT", "close",
     "\r\nThe file could not be closed, so its last output may not have been saved, FILE=\r\n"
     "KOVLAT.OUT, UNIT=21 - in program unit KOVLAT\r\n",
     full_report.c_str()},
};

TEST(InjectedFault, EachIsReportedForItsFileAndUnit) {
  for (const InjectCase& c : inject_cases) {
    FailureWorkspace w;
    w.add_error_file();
    w.add("A.TXT", "x abc y\r\n");
    w.add("KOVLAT.OUT", "");
    RunOptions o = w.options("E\nabc\n\n\n\n");
    o.wrapper = {"/usr/bin/strace",
                 "-f",
                 "-o",
                 "/dev/null",
                 "-P",
                 w.dir + "/" + c.file,
                 "-e",
                 std::string("inject=") + c.syscall + ":error=EIO:when=1"};
    RunResult r = run_keeping_inputs(w.dir, o);
    EXPECT_EQ(r.exit_status, 4) << c.what;
    EXPECT_EQ(r.err, c.expected) << c.what;
    EXPECT_EQ(w.file("KOVLAT.OUT"), c.report) << c.what;
  }
}

// --- the installed program ---

TEST(Installation, ProgramErrorTextFileAndManualPageGoIntoThePrefixAndWorkFromPath) {
  std::string prefix = make_temp_dir();
  std::string install =
      std::string(CMAKE_COMMAND) + " --install " + KOVLAT_BUILD_DIR + " --prefix " + prefix + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  EXPECT_EQ(read_file(prefix + "/bin/ZIVK.EER"), read_file(error_file_beside_binary));
  EXPECT_NE(read_file(prefix + "/share/man/man1/kovlat.1").find(".SH EXIT STATUS"), std::string::npos);
  FailureWorkspace w;
  RunOptions o = w.options("");
  o.binary = "kovlat";  // found through PATH, like the error-text file
  o.env["PATH"] = prefix + "/bin";
  RunResult r = run_keeping_inputs(w.dir, o);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err, eof_first_question);
}

}  // namespace
