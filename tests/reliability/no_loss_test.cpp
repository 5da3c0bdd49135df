// Nothing lost: after a normal run and after runs that end in a failure
// (the console ending, at its end or at a Ctrl-Z first in an answer, a full
// device, no handle left), the list file and every listed file keep their
// bytes, size and modification time, and the report holds what was written
// before the failure.  The fault sweep does the same for every failed
// system call.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

enum class Report { complete, old, empty, absent };

struct Case {
  const char* what;
  std::string answers;
  bool old_report;                     // KOVLAT.OUT holds an old report
  bool full_device;                    // KOVLAT.OUT is the full device
  bool no_handle;                      // opening the report finds no handle left
  std::optional<unsigned long> size_limit;  // RLIMIT_FSIZE
  bool report_locked;                  // another run holds the report
  int status;
  Report report;
  const char* message;                 // a piece of the failure report
};

const std::string old_report = "an old report\r\n";

const Case cases[] = {
    {"normal run over an old report", example_answers, true, false, false, {}, false, 0, Report::complete, ""},
    {"console ends at the first question", "", true, false, false, {}, false, 4, Report::old, "End of file"},
    {"console ends at the word question", "\ncat\n", false, false, false, {}, false, 4, Report::empty, "End of file"},
    // A Ctrl-Z first in an answer is the end of input, not an empty answer.
    {"Ctrl-Z first in the first string", "\n\x1a\n", true, false, false, {}, false, 4, Report::old, "End of file"},
    {"Ctrl-Z first in the prefix", "\ncat\nw\n\n\x1a\n", true, false, false, {}, false, 4, Report::old,
     "End of file"},
    {"report on a full device", example_answers, false, true, false, {}, false, 4, Report::absent, "cannot be written"},
    {"no handle left for the report", example_answers, true, false, true, {}, false, 4, Report::old, "Too many files"},
    // The old report is cut; the first write moves nothing and fails.
    {"report at the limit of a file's size", example_answers, true, false, false, 0, false, 4, Report::empty,
     "cannot be written"},
    {"report held by another run", example_answers, true, false, false, {}, true, 4, Report::old, "refused"},
};

TEST(NoLoss, FilesThatAreOnlyReadKeepEverythingAndTheReportWhatWasWritten) {
  for (const Case& c : cases) {
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer's runtime takes SIGXFSZ over, so a program built
    // with it cannot leave the signal ignored: the limit ends it instead.
    if (c.size_limit) continue;
#endif
    Workspace w;
    w.add_error_file();
    w.add("KOVLAT.INP", "A.TXT\r\nMISSING\r\nB.TXT\r\n");
    w.add("A.TXT", "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n");
    w.add("B.TXT", std::string(200000, '-') + "\r\na dog\r\n");
    if (c.old_report) write_file(w.path("KOVLAT.OUT"), old_report);
    if (c.full_device) {
      ASSERT_EQ(symlink("/dev/full", w.path("KOVLAT.OUT").c_str()), 0);
    }
    RunOptions o = w.options(c.answers);
    o.input_is_null = c.answers.empty();
    o.file_size_limit = c.size_limit;
    if (c.no_handle) o.wrapper = {"strace", "-o", "/dev/null", "-P", "KOVLAT.OUT", "-e", "inject=openat:error=EMFILE"};
    int holder = -1;
    if (c.report_locked) {
      holder = ::open(w.path("KOVLAT.OUT").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }
    RunResult r = run_kovlat(o);
    if (holder >= 0) ::close(holder);
    EXPECT_EQ(r.exit_status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    expect_kept(w);
    std::string complete = example_summary + heading("A.TXT") + hit(1, "The cat sat.") + hit(3, "hotdog stand") +
                           not_found("MISSING") + heading("B.TXT") + hit(2, "a dog") + end_of_job;
    bool exists = std::filesystem::is_regular_file(w.path("KOVLAT.OUT"));
    switch (c.report) {
      case Report::complete: EXPECT_EQ(w.report(), complete) << c.what; break;
      case Report::old: EXPECT_EQ(w.report(), old_report) << c.what; break;
      case Report::empty: EXPECT_TRUE(exists && w.report().empty()) << c.what; break;
      case Report::absent: EXPECT_FALSE(exists) << c.what; break;
    }
  }
}

}  // namespace
