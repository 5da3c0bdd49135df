// The command line of the real binary: the usage text and the version on
// standard output, a complaint about anything else on standard error, and
// in every case no file of the directory created, changed or read as a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "support/runner.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Every entry of the directory: its bytes, size and modification time.
std::map<std::string, std::string> directory_state(const std::string& dir) {
  std::map<std::string, std::string> state;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    struct stat st {};
    stat(e.path().c_str(), &st);
    state[e.path().filename()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                 std::to_string(st.st_mtim.tv_nsec) + " " + read_file(e.path());
  }
  return state;
}

// A run directory where a search run would read the list and write the
// report; the answers would give a full run.
RunResult run_with(const std::vector<std::string>& arguments) {
  std::string dir = make_temp_dir();
  write_file(dir + "/KOVLAT.INP", "A.TXT\r\n");
  write_file(dir + "/A.TXT", "a cat\r\n");
  std::map<std::string, std::string> before = directory_state(dir);
  RunResult r = run_kovlat({.directory = dir, .input = "\ncat\n\n\n\n\n", .arguments = arguments});
  EXPECT_EQ(directory_state(dir), before) << "the run touched a file of its directory";
  return r;
}

std::string version_text() { return std::string("kovlat ") + KOVLAT_VERSION + "\n"; }

TEST(CommandLine, HelpShowsTheUsageOnStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    RunResult r = run_with({flag});
    EXPECT_EQ(r.exit_status, 0) << flag;
    EXPECT_EQ(r.err, "") << flag;
    EXPECT_EQ(r.out.rfind("Usage: kovlat [--lf]\n       kovlat -h | --help | --version\n", 0), 0u) << flag;
    for (const char* topic : {"KOVLAT.INP", "KOVLAT.OUT", "ZIVK.EER", "redirected standard input", "man kovlat", "--lf",
                              "printf '%s\\r\\n' *.TXT > KOVLAT.INP"})
      EXPECT_NE(r.out.find(topic), std::string::npos) << flag << " does not tell of " << topic;
    // The Windows program's own manual and list command are not this system's.
    for (const char* other : {"KOVLAT.TXT", "dir /b"})
      EXPECT_EQ(r.out.find(other), std::string::npos) << flag << " tells of " << other;
  }
}

TEST(CommandLine, VersionIsTheProjectsAndTheManualPageCarriesIt) {
  RunResult r = run_with({"--version"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, version_text());
  std::string manual = read_file(std::string(KOVLAT_SOURCE_DIR) + "/doc/kovlat.1");
  EXPECT_NE(manual.find(std::string("\"KOVLAT ") + KOVLAT_VERSION + "\""), std::string::npos)
      << "the manual page's title gives another version";
}

struct UnexpectedCase {
  std::vector<std::string> arguments;
  const char* named;  // the argument the complaint names
};

const UnexpectedCase unexpected_cases[] = {
    {{"-x"}, "-x"},
    {{"--helpme"}, "--helpme"},
    {{"help"}, "help"},
    {{"-H"}, "-H"},
    {{""}, ""},
    {{"KOVLAT.INP"}, "KOVLAT.INP"},
    {{"--help", "extra"}, "extra"},
    {{"--version", "--help"}, "--help"},
    {{"-x", "--help"}, "-x"},
    {{"--lf", "--help"}, "--help"},
    {{"--lf", "--lf"}, "--lf"},
    {{"--help", "--lf"}, "--lf"},
    {{"--LF"}, "--LF"},
};

TEST(CommandLine, AnyOtherArgumentIsNamedOnStandardErrorWithStatus2) {
  for (const UnexpectedCase& c : unexpected_cases) {
    RunResult r = run_with(c.arguments);
    EXPECT_EQ(r.exit_status, 2) << c.named;
    EXPECT_EQ(r.out, "") << c.named;
    EXPECT_EQ(r.err, std::string("kovlat: unexpected argument '") + c.named + "' (kovlat --help shows the usage)\n");
  }
}

struct UnwritableCase {
  const char* what;
  std::optional<std::string> stdout_path;
  bool unread_pipe;
  const char* wrapper;  // a shell's way of starting the program, or none
};

// A script that keeps the version in a file, or reads it through a pipe,
// must learn that it was not written.  A pipe whose reader has gone ended
// the program by SIGPIPE (status 141 in the shell) instead.
const UnwritableCase unwritable_cases[] = {
    {"a full device", "/dev/full", false, nullptr},
    {"a pipe that no one reads", std::nullopt, true, nullptr},
    {"a closed standard output", std::nullopt, false, "exec \"$0\" \"$@\" 1>&-"},
};

TEST(CommandLine, AnAnswerThatCannotBeWrittenGivesStatus4) {
  for (const UnwritableCase& c : unwritable_cases) {
    for (const char* flag : {"--help", "--version"}) {
      std::string dir = make_temp_dir();
      RunOptions o{.directory = dir,
                   .input_is_null = true,
                   .stdout_path = c.stdout_path,
                   .stdout_unread = c.unread_pipe,
                   .arguments = {flag}};
      if (c.wrapper != nullptr) o.wrapper = {"sh", "-c", c.wrapper};
      RunResult r = run_kovlat(o);
      EXPECT_EQ(r.signal, 0) << c.what << " " << flag;
      EXPECT_EQ(r.exit_status, 4) << c.what << " " << flag;
      EXPECT_FALSE(file_exists(dir + "/KOVLAT.OUT")) << c.what << " " << flag;
    }
  }
}

}  // namespace
