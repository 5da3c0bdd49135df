// The Windows program under Wine against this system's program: each case
// is set up twice, run once by each with the same piped answers, and every
// byte of the console, of standard error and of the files left behind must
// be the same, as must the exit status.  A few cases also state the bytes
// themselves.
//
// One Wine prefix serves every run: it is made in a temporary directory at
// the start, with its server kept running between the runs, and removed at
// the end.  Run as root, both programs run as "nobody", so that a file
// without write permission is read-only to them, as a read-only file is to
// a Windows user.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/console_text.h"
#include "support/runner.h"
#include "support/report_text.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr const char* missing_dir = "/nonexistent-kovlat-dir";

// Where the run finds the error-text file.
enum class ErrorText { beside, on_path, nowhere };

/// The two programs, the Wine prefix and the user the runs are made as.
struct Session {
  std::string root;
  std::optional<unsigned> user;
  std::string linux_program, windows_program, error_file, texts, prefix;

  std::map<std::string, std::string> wine_env() const {
    return {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"HOME", root},         {"DISPLAY", ""},       {"WINEPATH", ""}};
  }
};

Session session;

// Runs a Wine tool to its end in the directory of the error-text file
// (where there is no list file), with no standard handles of the test's.
int run_tool(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_device = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null_device, fd);
    if (chdir(session.texts.c_str()) != 0) _exit(125);
    if (session.user && (setgid(*session.user) != 0 || setuid(*session.user) != 0)) _exit(126);
    for (const auto& [name, value] : session.wine_env()) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void give_to_user(const std::string& path) {
  if (!session.user) return;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(path))
    ASSERT_EQ(lchown(e.path().c_str(), *session.user, *session.user), 0) << e.path();
  ASSERT_EQ(lchown(path.c_str(), *session.user, *session.user), 0);
}

void copy_into(const std::string& from, const std::string& dir) {
  fs::copy_file(from, dir + "/" + fs::path(from).filename().string());
}

class WineSession : public ::testing::Environment {
 public:
  void SetUp() override {
    Session& s = session;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      ASSERT_NE(nobody, nullptr) << "no unprivileged user to run as";
      s.user = nobody->pw_uid;
    }
    s.root = make_temp_dir();
    chmod(s.root.c_str(), 0755);
    s.texts = s.root + "/texts";
    fs::create_directory(s.texts);
    copy_into(KOVLAT_BINARY, s.root);
    copy_into(KOVLAT_WINDOWS_PROGRAM, s.root);
    s.linux_program = s.root + "/kovlat";
    s.windows_program = s.root + "/" + fs::path(KOVLAT_WINDOWS_PROGRAM).filename().string();
    s.error_file = fs::path(KOVLAT_BINARY).parent_path().string() + "/ZIVK.EER";
    std::string windows_error_file = fs::path(KOVLAT_WINDOWS_PROGRAM).parent_path().string() + "/ZIVK.EER";
    ASSERT_EQ(read_file(windows_error_file), read_file(s.error_file)) << "the two builds made different ZIVK.EER";
    copy_into(s.error_file, s.texts);
    s.prefix = s.root + "/prefix";
    fs::create_directory(s.prefix);
    give_to_user(s.root);
    // The system's own processes start with the first program and keep
    // its standard handles: started here, they hold none of a run's pipes.
    // The server outlives each run, and ends 30 s after the last one even
    // if this test program is killed.
    ASSERT_EQ(run_tool({KOVLAT_WINESERVER, "--persistent=30"}), 0);
    ASSERT_EQ(run_tool({KOVLAT_WINEBOOT, "--init"}), 0) << "the Wine prefix could not be made";
    ASSERT_EQ(run_tool({KOVLAT_WINE, s.windows_program}), 0) << "kovlat.exe does not start under Wine";
  }

  // The server writes the prefix's registry as it ends: the prefix can be
  // removed only after that.
  void TearDown() override {
    run_tool({KOVLAT_WINESERVER, "--kill"});
    run_tool({KOVLAT_WINESERVER, "--wait"});
  }
};

// The Windows name of a directory of this system, through Wine's drive Z:.
std::string windows_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

/// One case: the files of the run directory, the answers, where the
/// error-text file is, and what the files alone cannot set up.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::string answers;  // empty: standard input at its end at once
  ErrorText error_text = ErrorText::beside;
  void (*prepare)(const std::string& dir) = nullptr;
  std::optional<std::string> console = std::nullopt;  // the bytes expected, where the case states them
  std::optional<std::string> report = std::nullopt;
  std::vector<std::string> arguments = {};
  bool unread_output = false;  // standard output a pipe that no one reads
};

/// What a run left: its result and every file of its directory (the bytes;
/// for a file past 16 KiB, its size and a hash of up to 1 MiB of them).
struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;
};

std::string summary_of(const std::string& path, std::uintmax_t size) {
  std::string head(static_cast<std::size_t>(std::min<std::uintmax_t>(size, 1u << 20)), '\0');
  std::ifstream(path, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
  return "(" + std::to_string(size) + " bytes, hash " + std::to_string(std::hash<std::string>{}(head)) + ")";
}

std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (e.is_directory())
      files[name] = "(directory)";
    else if (e.file_size() > (16u << 10))
      files[name] = summary_of(e.path().string(), e.file_size());
    else
      files[name] = read_file(e.path().string());
  }
  return files;
}

std::string prepared_dir(const Case& c) {
  std::string dir = make_temp_dir();
  for (const auto& [name, bytes] : c.files) write_file(dir + "/" + name, bytes);
  if (c.error_text == ErrorText::beside) copy_into(session.error_file, dir);
  if (c.prepare) c.prepare(dir);
  give_to_user(dir);
  return dir;
}

RunOptions options(const Case& c, const std::string& dir) {
  RunOptions o{.directory = dir, .input = c.answers, .input_is_null = c.answers.empty(), .user_id = session.user};
  o.arguments = c.arguments;
  o.stdout_unread = c.unread_output;
  o.env["HOME"] = session.root;
  return o;
}

Outcome run_linux(const Case& c) {
  std::string dir = prepared_dir(c);
  RunOptions o = options(c, dir);
  o.binary = session.linux_program;
  o.env["PATH"] = c.error_text == ErrorText::on_path ? std::string(missing_dir) + ":" + session.texts : missing_dir;
  Outcome out{run_kovlat(o), {}};
  chmod(dir.c_str(), 0777);
  out.files = files_of(dir);
  return out;
}

// Wine's own PATH holds only the Windows directories; WINEPATH puts others
// before them.
Outcome run_windows(const Case& c) {
  std::string dir = prepared_dir(c);
  RunOptions o = options(c, dir);
  o.binary = session.windows_program;
  o.wrapper = {KOVLAT_WINE};
  for (const auto& [name, value] : session.wine_env()) o.env[name] = value;
  if (c.error_text == ErrorText::on_path)
    o.env["WINEPATH"] = windows_path(missing_dir) + ";" + windows_path(session.texts);
  Outcome out{run_kovlat(o), {}};
  chmod(dir.c_str(), 0777);
  out.files = files_of(dir);
  return out;
}

// --- the cases ---

using namespace console_text;

const std::string worked_report = example_summary +
                                  " --- FILE: A.TXT       \r\n"
                                  "      1>The cat sat.\r\n"
                                  "      3>hotdog stand\r\n"
                                  " *** FILE: B.TXT        not found ***\r\n"
                                  " - EOJ -\r\n";
const std::string worked_console = startup + string_prompt(1) + word_prompt + string_prompt(2) + word_prompt +
                                   string_prompt(3) + and_prompt + prefix_prompt +
                                   console_text::heading("A.TXT       ") + console_text::not_found("B.TXT       ") +
                                   console_text::end_of_job;

const std::string cat_text = "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n";

constexpr std::int64_t gib = std::int64_t{1} << 30;

// Holes up to past 4 GiB, with the hits at both ends.
void big_sparse_file(const std::string& dir) {
  std::string path = dir + "/BIG.TXT";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string head = "first cat\r\n", tail = "\r\na dog past 4 GiB\r\nlast cat\r\n";
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), 4 * gib - 1), static_cast<ssize_t>(tail.size()));
  close(fd);
}

// Holes up to past 4 GiB, then a hit: reading it takes long before any hit.
void big_file_hit_at_its_end(const std::string& dir) {
  std::string path = dir + "/BIG.TXT";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string tail = "\r\na dog past 4 GiB\r\n";
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), 4 * gib), static_cast<ssize_t>(tail.size()));
  close(fd);
}

void read_only_report(const std::string& dir) { ASSERT_EQ(chmod((dir + "/KOVLAT.OUT").c_str(), 0444), 0); }
void read_only_searched_file(const std::string& dir) { ASSERT_EQ(chmod((dir + "/A.TXT").c_str(), 0444), 0); }
void closed_directory(const std::string& dir) { ASSERT_EQ(chmod(dir.c_str(), 0555), 0); }
void listed_directory(const std::string& dir) { fs::create_directory(dir + "/SUB"); }

std::string hundred_strings() {
  std::string answers = "E\n";
  for (int i = 1; i <= 100; ++i) answers += "s" + std::to_string(i) + "\n\n";
  return answers + "\n\n";
}

const std::string long_line = std::string(126, '.') + "dogs tail";

// Lines with LF line ends, a hit now and then.
std::string lf_text(int lines) {
  std::string text;
  for (int k = 0; k < lines; ++k)
    text += k % 997 == 0 ? "a cat at line " + std::to_string(k) + "\n" : "nothing to see here\n";
  return text;
}

// clang-format off
const Case cases[] = {
    {.name = "WorkedExample",
     .files = {{"KOVLAT.INP", "A.TXT\r\nB.TXT\r\n"}, {"A.TXT", cat_text}},
     .answers = example_answers,
     .console = worked_console,
     .report = worked_report},
    {.name = "MissingList", .files = {{"KOVLAT.OUT", "an old report\r\n"}}, .answers = "E\n",
     .console = missing_list, .report = "an old report\r\n"},
    {.name = "NoSearchString", .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"KOVLAT.OUT", std::string(2000, 'x')}},
     .answers = "\n\n", .console = startup + string_prompt(1) + console_text::end_of_job, .report = " - EOJ -\r\n"},
    {.name = "WholeDialogueExactAndPrefix",
     .files = {{"KOVLAT.INP", "A.TXT\r\n"},
               {"A.TXT", "// cat and dog\r\ncat and hotdog\r\ncat alone\r\nconcatenated dog\r\nDOG, CAT!\r\ncat dog\r\n"}},
     .answers = "e\ncat\nW\ndog\nx\n\nand\n//\n"},
    {.name = "AndWithPrefixIgnoringCase",
     .files = {{"KOVLAT.INP", "A.TXT\r\n"},
               {"A.TXT", "// cat and dog\r\ncat and hotdog\r\ncat alone\r\nconcatenated dog\r\nDOG, CAT!\r\n"}},
     .answers = "\ncat\nW\ndog\nx\n\nand\n//\n"},
    // Answers past their widths, and one past the console's 512-byte read.
    {.name = "LongAnswers",
     .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", std::string(90, 'q') + "\r\nqqq\r\n"}},
     .answers = "Exact please\n" + std::string(100, 'q') + "\nWord\n" + std::string(1000, 'z') + "\n" +
                std::string(700, 'y') + "\n\nAnd\n" + std::string(90, '#') + "\n"},
    {.name = "OneHundredStrings", .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", "s100 here\r\nnothing\r\n"}},
     .answers = hundred_strings()},
    {.name = "TheFirst130Characters",
     .files = {{"KOVLAT.INP", "A.TXT\r\n"},
               {"A.TXT", long_line + "\r\n" + std::string(130, '-') + "dog\r\n" + std::string(300, 'd') + "og\r\n"}},
     .answers = example_answers},
    {.name = "CtrlZEndsTheDataOfAFile",
     .files = {{"KOVLAT.INP", "A.TXT\r\nB.TXT\x1a" "C.TXT\r\n"},
               {"A.TXT", "a cat\r\nhalf a dog\x1a" "a dog never read\r\n"}, {"B.TXT", "\x1a" "cat\r\n"}},
     .answers = example_answers},
    // A Ctrl-Z in an answer ends it, the rest of its line dropped; first in
    // an answer it ends the answers (below, under the failures).
    {.name = "CtrlZInsideAnAnswer",
     .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", cat_text}},
     .answers = "-\x1a" "E\ncat\x1a" "dog\nw\x1a\n\n\n"},
    {.name = "LineEndsOtherThanCrLf",
     .files = {{"KOVLAT.INP", "LF.TXT\r\nCR.TXT\r\nEMPTY.TXT\r\nLAST.TXT\r\n"},
               {"LF.TXT", "dog\nthe cat\n"}, {"CR.TXT", "a dog\rxcat\rxdog\r"}, {"EMPTY.TXT", ""},
               {"LAST.TXT", "cat\r\nthe last dog"}},
     .answers = example_answers},
    // With --lf an LF that no CR takes ends a line too, in the list and in
    // the files, one of them big enough to be read by parts on threads.
    {.name = "LfLineEndsWithTheOption",
     .files = {{"KOVLAT.INP", "LF.TXT\nCR.TXT\r\nMIXED.TXT\nBIG.TXT\n"},
               {"LF.TXT", "dog\nthe cat\n"}, {"CR.TXT", "a dog\rxcat\rxdog\r"},
               {"MIXED.TXT", "cat\r\n\ndog\nhot\rXdog\x1a" "cat\n"}, {"BIG.TXT", lf_text(120000)}},
     .answers = example_answers,
     .arguments = {"--lf"}},
    {.name = "ListNamesCutAtTwelveBlankLinesSkipped",
     .files = {{"KOVLAT.INP", "\r\n   \r\n  A.TXT\r\nA.TXT EXTRA\r\nLONGNAME.TXTX\r\nA.TXT"},
               {"A.TXT", "a dog\r\n"}, {"LONGNAME.TXT", "hotdog\r\n"}},
     .answers = example_answers},
    {.name = "TheReportIsNotSearchedButTheListIs",
     .files = {{"KOVLAT.INP", "KOVLAT.OUT\r\nKOVLAT.INP\r\n"}, {"KOVLAT.OUT", "dog dog dog\r\n"}},
     .answers = "\ninp\n\n\n\n"},
    {.name = "AnOldLongerReportIsReplaced",
     .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", cat_text}, {"KOVLAT.OUT", std::string(100000, 'z')}},
     .answers = example_answers},
    {.name = "NulAsAListedName", .files = {{"KOVLAT.INP", "NUL\r\nnul:\r\nA.TXT\r\n"}, {"A.TXT", cat_text}},
     .answers = example_answers},
    {.name = "ADirectoryListedIsNotFound", .files = {{"KOVLAT.INP", "SUB\r\nA.TXT\r\n"}, {"A.TXT", cat_text}},
     .answers = example_answers, .prepare = listed_directory},
    {.name = "AReadOnlyFileIsSearched", .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", cat_text}},
     .answers = example_answers, .prepare = read_only_searched_file},
    {.name = "AFilePastFourGibibytes", .files = {{"KOVLAT.INP", "BIG.TXT\r\nA.TXT\r\n"}, {"A.TXT", "a dog\r\n"}},
     .answers = example_answers, .prepare = big_sparse_file},
    // --- the command line: answered without a run ---
    {.name = "Version", .files = {{"KOVLAT.INP", "A.TXT\r\n"}}, .arguments = {"--version"}},
    {.name = "AnUnexpectedArgument", .files = {{"KOVLAT.INP", "A.TXT\r\n"}}, .arguments = {"/x"}},
    {.name = "VersionIntoAPipeThatNoOneReads", .files = {{"KOVLAT.INP", "A.TXT\r\n"}}, .arguments = {"--version"},
     .unread_output = true},
    // --- failures ---
    {.name = "EndOfAnswersAtTheFirstQuestion", .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"KOVLAT.OUT", "kept\r\n"}}},
    {.name = "CtrlZFirstInAnAnswer", .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"KOVLAT.OUT", "kept\r\n"}},
     .answers = "\n\x1a\n", .console = startup + string_prompt(1), .report = "kept\r\n"},
    {.name = "EndOfAnswersWithTheErrorTextOnPath", .files = {{"KOVLAT.INP", "A.TXT\r\n"}},
     .answers = "E\nabc\n", .error_text = ErrorText::on_path},
    {.name = "ErrorTextFileFoundNowhere", .files = {{"KOVLAT.INP", "A.TXT\r\n"}}, .error_text = ErrorText::nowhere,
     .console = startup},
    {.name = "AReadOnlyReport", .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"KOVLAT.OUT", "read only\r\n"}},
     .answers = "\n\n", .prepare = read_only_report, .report = "read only\r\n"},
    {.name = "AReportThatCannotBeCreated", .files = {{"KOVLAT.INP", "A.TXT\r\n"}}, .answers = "\n\n",
     .prepare = closed_directory, .console = ""},
};
// clang-format on

// A failing case is named, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SameBytes : public ::testing::TestWithParam<Case> {};

TEST_P(SameBytes, UnderWineAsOnThisSystem) {
  const Case& c = GetParam();
  Outcome linux_run = run_linux(c);
  Outcome windows_run = run_windows(c);
  ASSERT_FALSE(linux_run.run.timed_out);
  ASSERT_FALSE(windows_run.run.timed_out);
  EXPECT_EQ(windows_run.run.exit_status, linux_run.run.exit_status);
  EXPECT_EQ(windows_run.run.out, linux_run.run.out);
  EXPECT_EQ(windows_run.run.err, linux_run.run.err);
  EXPECT_EQ(windows_run.files, linux_run.files);
  if (c.console) {
    EXPECT_EQ(windows_run.run.out, *c.console);
  }
  if (c.report) {
    EXPECT_EQ(windows_run.files["KOVLAT.OUT"], *c.report);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SameBytes, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& run) { return std::string(run.param.name); });

// --- the usage text ---

// The one answer that differs on purpose: the Windows program's usage text
// names its own manual and a Windows way to write the list, where this
// system's names `man` and printf.  All the rest is the same text.
TEST(Help, TheWindowsUsageNamesItsManualAndAWindowsWayToWriteTheList) {
  const Case help = {.name = "Help", .files = {{"KOVLAT.INP", "A.TXT\r\n"}}, .arguments = {"--help"}};
  Outcome linux_run = run_linux(help);
  Outcome windows_run = run_windows(help);
  EXPECT_EQ(windows_run.run.exit_status, 0);
  EXPECT_EQ(windows_run.run.err, "");
  EXPECT_EQ(windows_run.files, linux_run.files) << "the usage text changed the files of the directory";
  const std::string& windows = windows_run.run.out;
  struct Mention {
    const char* text;
    bool in_windows;  // else in this system's text only
  };
  const Mention mentions[] = {
      {"The manual: KOVLAT.TXT, beside kovlat.exe.\n", true},
      {"    dir /b *.TXT > KOVLAT.INP\n", true},
      {"NUL, CON, PRN, AUX, COM1 and LPT1", true},
      {"The manual: man kovlat.\n", false},
      {"    printf '%s\\r\\n' *.TXT > KOVLAT.INP\n", false},
  };
  for (const Mention& m : mentions) {
    const std::string& has = m.in_windows ? windows : linux_run.run.out;
    const std::string& lacks = m.in_windows ? linux_run.run.out : windows;
    EXPECT_NE(has.find(m.text), std::string::npos) << m.text;
    EXPECT_EQ(lacks.find(m.text), std::string::npos) << m.text;
  }
  // The parts before the list's example and from the 130 columns to the
  // manual are the same bytes.
  const std::string& linux = linux_run.run.out;
  std::size_t list = linux.find("A list with CR LF"), columns = linux.find("Only the first 130");
  std::size_t manual = linux.find("The manual:");
  ASSERT_TRUE(list != std::string::npos && columns != std::string::npos && manual != std::string::npos) << linux;
  EXPECT_EQ(windows.substr(0, list), linux.substr(0, list));
  std::size_t windows_columns = windows.find("Only the first 130");
  ASSERT_NE(windows_columns, std::string::npos) << windows;
  EXPECT_EQ(windows.substr(windows_columns, windows.find("The manual:") - windows_columns),
            linux.substr(columns, manual - columns));
}

// --- two runs at once, and an interrupted run ---

/// A run that waits at its first question, its report open, until it is
/// released: its answers are a pipe that stays open until then.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& command, const std::string& dir,
          const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) start(command, dir, env, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    answers_ = in[1];
    output_ = out[0];
  }

  /// True once `text` has shown on the run's standard output (20 s at most).
  bool shows(const std::string& text) {
    std::string seen;
    char buffer[4096];
    for (int waited = 0; seen.find(text) == std::string::npos; waited += 100) {
      pollfd ready{output_, POLLIN, 0};
      if (waited > 20000) return false;
      if (poll(&ready, 1, 100) <= 0) continue;
      ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  /// Ends the answers; the exit status of the run.
  int release() {
    close(answers_);
    char buffer[4096];
    while (read(output_, buffer, sizeof buffer) > 0) {
    }
    close(output_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  [[noreturn]] static void start(const std::vector<std::string>& command, const std::string& dir,
                                 const std::map<std::string, std::string>& env, int in, int out) {
    int null_device = open("/dev/null", O_RDWR);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(null_device, 2) < 0 || chdir(dir.c_str()) != 0) _exit(125);
    if (session.user && (setgid(*session.user) != 0 || setuid(*session.user) != 0)) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  pid_t pid_ = -1;
  int answers_ = -1;
  int output_ = -1;
};

const Case second_run = {
    .name = "SecondRun", .files = {{"KOVLAT.INP", "A.TXT\r\n"}, {"A.TXT", cat_text}}, .answers = "\n\n"};

// A second run in the directory while the first holds the report, on one
// system: what the second run gave and the files left after both.
Outcome run_while_held(bool windows) {
  std::string dir = prepared_dir(second_run);
  std::map<std::string, std::string> env = {{"PATH", missing_dir}};
  std::vector<std::string> command = {session.linux_program};
  if (windows) {
    env = session.wine_env();
    command = {KOVLAT_WINE, session.windows_program};
  }
  HeldRun first(command, dir, env);
  EXPECT_TRUE(first.shows("Or ignore case?")) << "the first run did not reach its first question";
  RunOptions o = options(second_run, dir);
  o.binary = command.back();
  if (windows) o.wrapper = {KOVLAT_WINE};
  for (const auto& [name, value] : env) o.env[name] = value;
  Outcome out{run_kovlat(o), {}};
  EXPECT_EQ(first.release(), 4) << "the first run, its answers ended at the first question";
  out.files = files_of(dir);
  return out;
}

TEST(TwoRuns, TheSecondIsRefusedTheReportWhileTheFirstHoldsIt) {
  Outcome linux_run = run_while_held(false);
  Outcome windows_run = run_while_held(true);
  EXPECT_EQ(windows_run.run.exit_status, 4);
  EXPECT_EQ(windows_run.run.out, "");
  EXPECT_NE(windows_run.run.err.find("in use by another program or another run"), std::string::npos)
      << windows_run.run.err;
  EXPECT_EQ(windows_run.run.exit_status, linux_run.run.exit_status);
  EXPECT_EQ(windows_run.run.out, linux_run.run.out);
  EXPECT_EQ(windows_run.run.err, linux_run.run.err);
  EXPECT_EQ(windows_run.files, linux_run.files);
}

// Ctrl-C, which Wine turns into the console's Ctrl-C event, ends the
// Windows run with the status Ctrl-C gives; this system's run ends by the
// signal.  It comes while the big file is read, long before its only hit,
// and both leave the report with every record completed before it: the
// criteria, the first file's heading and hit, the big file's heading.
TEST(Interruption, CtrlCInTheMiddleOfABigFileKeepsTheRecordsBeforeIt) {
  const Case big = {.name = "Interrupted",
                    .files = {{"KOVLAT.INP", "A.TXT\r\nBIG.TXT\r\n"}, {"A.TXT", "a dog\r\n"}},
                    .answers = example_answers,
                    .prepare = big_file_hit_at_its_end};
  RunOptions linux_options = options(big, prepared_dir(big));
  linux_options.binary = session.linux_program;
  linux_options.env["PATH"] = missing_dir;
  RunOptions windows_options = options(big, prepared_dir(big));
  windows_options.binary = session.windows_program;
  windows_options.wrapper = {KOVLAT_WINE};
  for (const auto& [name, value] : session.wine_env()) windows_options.env[name] = value;
  for (RunOptions* o : {&linux_options, &windows_options}) {
    o->signal = SIGINT;
    o->signal_after = "--- FILE: BIG.TXT";
  }
  RunResult linux_run = run_kovlat(linux_options);
  RunResult windows_run = run_kovlat(windows_options);
  EXPECT_EQ(linux_run.signal, SIGINT);
  constexpr unsigned control_c_exit = 0xC000013A;  // the status of a process ended by Ctrl-C
  EXPECT_EQ(windows_run.exit_status, static_cast<int>(control_c_exit & 0xff));
  EXPECT_EQ(windows_run.out, linux_run.out);
  std::string report = read_file(windows_options.directory + "/KOVLAT.OUT");
  EXPECT_EQ(report, example_summary + " --- FILE: A.TXT       \r\n      1>a dog\r\n --- FILE: BIG.TXT     \r\n");
  EXPECT_EQ(report, read_file(linux_options.directory + "/KOVLAT.OUT"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WineSession);
  return RUN_ALL_TESTS();
}
