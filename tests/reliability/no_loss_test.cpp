// Nothing lost: after a normal run and after runs that end in a failure
// (the console ending, a full device, no handle left, the report locked by
// another process, standard error into the list or the report), the list
// file and every listed file keep their bytes, size and modification time,
// and the report holds what was written before the failure.  The fault sweep does
// the same for every failed system call.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

enum class Report { complete, old, empty, absent };

// What another process holds on KOVLAT.OUT while the run is made.
enum class Holder {
  none,
  other_run,    // the lock a run takes (flock)
  write_lock,   // a record lock for writing (lockf), as other programs take
  read_lock,    // a record lock for reading (fcntl)
};

// Standard error redirected into a file, as the shell's 2> or 2>> does.
struct ErrorInto {
  const char* file = nullptr;  // none: standard error is a pipe
  bool append = false;
};

struct Case {
  const char* what;
  std::string answers;
  bool old_report;                     // KOVLAT.OUT holds an old report
  bool full_device;                    // KOVLAT.OUT is the full device
  bool no_handle;                      // opening the report finds no handle left
  std::optional<unsigned long> size_limit;  // RLIMIT_FSIZE
  Holder holder;
  ErrorInto error_into;
  int status;
  Report report;
  const char* message;                 // a piece of the failure report
};

const std::string old_report = "an old report\r\n";

const Case cases[] = {
    {"normal run over an old report", example_answers, true, false, false, {}, Holder::none, {}, 0,
     Report::complete, ""},
    {"console ends at the first question", "", true, false, false, {}, Holder::none, {}, 4, Report::old,
     "End of file"},
    {"console ends at the word question", "\ncat\n", false, false, false, {}, Holder::none, {}, 4,
     Report::empty, "End of file"},
    {"report on a full device", example_answers, false, true, false, {}, Holder::none, {}, 4, Report::absent,
     "cannot be written"},
    {"no handle left for the report", example_answers, true, false, true, {}, Holder::none, {}, 4, Report::old,
     "Too many files"},
    // The old report is cut; the first write moves nothing and fails.
    {"report at the limit of a file's size", example_answers, true, false, false, 0, Holder::none, {}, 4,
     Report::empty, "cannot be written"},
    {"report held by another run", example_answers, true, false, false, {}, Holder::other_run, {}, 4,
     Report::old, "in use by another program or another run"},
    // Record locks of other programs were not seen: the report was
    // overwritten under them.
    {"report under another program's write lock", example_answers, true, false, false, {}, Holder::write_lock,
     {}, 4, Report::old, "in use by another program or another run"},
    {"report under another program's read lock", example_answers, true, false, false, {}, Holder::read_lock,
     {}, 4, Report::old, "in use by another program or another run"},
    // The failure report went into the file standard error names, over
    // the criteria of the report, or after the names of the list.  The
    // run is refused at its start; the refusal shows on standard output.
    {"standard error after the report", example_answers, true, false, false, {}, Holder::none,
     {"KOVLAT.OUT", true}, 4, Report::old, "FILE=STDIN, UNIT=*"},
    {"standard error replacing the report, the console ending", "\ncat\n", true, false, false, {}, Holder::none,
     {"KOVLAT.OUT", false}, 4, Report::empty, "FILE=STDIN, UNIT=*"},
    {"standard error after the list", example_answers, true, false, false, {}, Holder::none, {"KOVLAT.INP", true},
     4, Report::old, "FILE=STDIN, UNIT=*"},
    {"standard error after the list, the console ending", "\ncat\n", true, false, false, {}, Holder::none,
     {"KOVLAT.INP", true}, 4, Report::old, "FILE=STDIN, UNIT=*"},
};

// A lock of the test process on KOVLAT.OUT, held until it is closed: the
// run is another process, so a record lock of this one keeps it out.
int hold(const std::string& path, Holder holder) {
  if (holder == Holder::none) return -1;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  bool held = false;
  if (holder == Holder::other_run) held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (holder == Holder::write_lock) held = ::lockf(fd, F_TLOCK, 0) == 0;
  if (holder == Holder::read_lock) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    held = ::fcntl(fd, F_SETLK, &lock) == 0;
  }
  if (!held) ::close(fd);
  return held ? fd : -1;
}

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
    if (c.error_into.file != nullptr) {
      o.stderr_path = w.path(c.error_into.file);
      o.stderr_append = c.error_into.append;
    }
    int holder = hold(w.path("KOVLAT.OUT"), c.holder);
    if (c.holder != Holder::none) {
      ASSERT_GE(holder, 0) << c.what;
    }
    RunResult r = run_kovlat(o);
    if (holder >= 0) ::close(holder);
    std::string shown = without_line_ends(c.error_into.file != nullptr ? r.out : r.err);
    EXPECT_EQ(r.exit_status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(shown.find(c.message), std::string::npos) << c.what << "\n" << shown;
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
