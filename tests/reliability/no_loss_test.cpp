// Nothing lost: after a normal run and after runs that end in a failure
// (the console ending, at its end or at a Ctrl-Z first in an answer, a full
// device, no handle left, the report locked by another process, standard
// error into the list or the report) or by a signal (any that ends the
// process, a limit of processor time, a full disk as the report is saved),
// the list file and every listed file keep their bytes, size and
// modification time, and the report holds what was written before the end,
// in whole lines.  The fault sweep does the same for every failed system
// call.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

enum class Report { complete, old, empty, absent };

// What another process holds on KOVLAT.OUT while the run is made.
enum class Holder {
  none,
  other_run,   // the lock a run takes (flock)
  write_lock,  // a record lock for writing (lockf), as other programs take
  read_lock,   // a record lock for reading (fcntl)
};

// Standard error redirected into a file, as the shell's 2> or 2>> does.
struct ErrorInto {
  const char* file = nullptr;  // none: standard error is a pipe
  bool append = false;
};

struct Case {
  const char* what;
  std::string answers;
  bool old_report;                          // KOVLAT.OUT holds an old report
  bool full_device;                         // KOVLAT.OUT is the full device
  bool no_handle;                           // opening the report finds no handle left
  std::optional<unsigned long> size_limit;  // RLIMIT_FSIZE
  Holder holder;
  ErrorInto error_into;
  int status;
  Report report;
  const char* message;  // a piece of the failure report
};

const std::string old_report = "an old report\r\n";
// The refusal names the file that standard error leads into.
constexpr const char* error_into_report =
    "Standard error is redirected into a file the run reads or writes: send it to another file, FILE=KOVLAT.OUT, "
    "UNIT=21";
constexpr const char* error_into_list =
    "Standard error is redirected into a file the run reads or writes: send it to another file, FILE=KOVLAT.INP, "
    "UNIT=20";

// clang-format off
const Case cases[] = {
    {"normal run over an old report", example_answers, true, false, false, {}, Holder::none, {}, 0,
     Report::complete, ""},
    {"console ends at the first question", "", true, false, false, {}, Holder::none, {}, 4, Report::old,
     "End of file"},
    {"console ends at the word question", "\ncat\n", false, false, false, {}, Holder::none, {}, 4,
     Report::empty, "End of file"},
    // A Ctrl-Z first in an answer is the end of input, not an empty answer.
    {"Ctrl-Z first in the first string", "\n\x1a\n", true, false, false, {}, Holder::none, {}, 4, Report::old,
     "End of file"},
    {"Ctrl-Z first in the prefix", "\ncat\nw\n\n\x1a\n", true, false, false, {}, Holder::none, {}, 4,
     Report::old, "End of file"},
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
     {"KOVLAT.OUT", true}, 4, Report::old, error_into_report},
    {"standard error replacing the report, the console ending", "\ncat\n", true, false, false, {}, Holder::none,
     {"KOVLAT.OUT", false}, 4, Report::empty, error_into_report},
    {"standard error after the list", example_answers, true, false, false, {}, Holder::none, {"KOVLAT.INP", true},
     4, Report::old, error_into_list},
    {"standard error after the list, the console ending", "\ncat\n", true, false, false, {}, Holder::none,
     {"KOVLAT.INP", true}, 4, Report::old, error_into_list},
};
// clang-format on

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

/// A run that waits on a FIFO after the heading of its second file, with a
/// report of some 4 KiB before it, whose last block is partly written.
struct WaitingRun {
  std::string before_wait = example_summary + heading("A.TXT");
  std::string a;

  WaitingRun() {
    for (int n = 1; n <= 100; ++n) a += "line " + std::to_string(n) + " with a dog\r\n";
    for (int n = 1; n <= 100; ++n) before_wait += hit(n, "line " + std::to_string(n) + " with a dog");
    before_wait += heading("PIPE");
  }

  /// Runs the program in `w` until it waits, then sends it `sig`.
  RunResult interrupted(Workspace& w, int sig, RunOptions o) const {
    w.add_error_file();
    w.add("KOVLAT.INP", "A.TXT\r\nPIPE\r\nB.TXT\r\n");
    w.add("A.TXT", a);
    w.add("B.TXT", "a dog\r\n");
    EXPECT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
    write_file(w.path("KOVLAT.OUT"), old_report);
    int fifo = -1;
    std::thread writer([&] { fifo = open_fifo_writer(w.path("PIPE")); });
    o.signal = sig;
    o.signal_after = "--- FILE: PIPE";
    RunResult r = run_kovlat(o);
    writer.join();
    if (fifo >= 0) ::close(fifo);
    return r;
  }
};

struct SignalCase {
  const char* name;
  int sig;
};

// clang-format off
const SignalCase ending_signals[] = {
    {"SIGINT", SIGINT},       {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},         {"SIGQUIT", SIGQUIT},
    {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},       {"SIGVTALRM", SIGVTALRM},
    {"SIGPROF", SIGPROF},     {"SIGXCPU", SIGXCPU},     {"SIGIO", SIGIO},           {"SIGPWR", SIGPWR},
    {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN},   {"SIGRTMIN+5", SIGRTMIN + 5}, {"SIGRTMAX", SIGRTMAX},
};
// clang-format on

// Guards against a signal other than an interruption from the terminal or
// a request to terminate ending the run by its usual action: the report
// lost the whole lines still in its buffer (up to 512 bytes).  Each ends
// the run with its own status.
TEST(NoLoss, EverySignalThatEndsTheRunLeavesTheWholeLinesWrittenBeforeIt) {
  const WaitingRun run;
  for (const SignalCase& c : ending_signals) {
    Workspace w;
    RunResult r = run.interrupted(w, c.sig, w.options(example_answers));
    ASSERT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.signal, c.sig) << c.name << "\n" << r.err;
    EXPECT_EQ(w.report(), run.before_wait) << c.name;
    expect_kept(w);
  }
}

/// The lines of `text` that end at or before byte `limit`.
std::string whole_lines_within(const std::string& text, std::size_t limit) {
  if (limit < 2) return "";
  std::size_t end = text.rfind("\r\n", limit - 2);
  return end == std::string::npos ? "" : text.substr(0, end + 2);
}

// Guards against a saving whose write fails, as on a full disk, leaving
// the report ending in part of a line.  The limit of a file's size lets the
// write of the lines still in the buffer move none, some or all but the
// last byte of them; the report then ends after the last whole line that
// reached it.
TEST(NoLoss, ASavingWhoseWriteFailsLeavesTheWholeLinesThatReachedTheFile) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's runtime does not leave SIGXFSZ ignored";
#endif
  const WaitingRun run;
  const std::size_t size = run.before_wait.size();
  const std::size_t written = (size - 1) / 512 * 512;  // the blocks written before the wait
  ASSERT_NE(whole_lines_within(run.before_wait, written).size(), written) << "the blocks end in a whole line";
  for (std::size_t limit : {written, written + (size - written) / 2, size - 1}) {
    Workspace w;
    RunOptions o = w.options(example_answers);
    o.file_size_limit = limit;
    RunResult r = run.interrupted(w, SIGTERM, o);
    ASSERT_FALSE(r.timed_out) << limit;
    EXPECT_EQ(r.signal, SIGTERM) << limit << "\n" << r.err;
    EXPECT_EQ(w.report(), whole_lines_within(run.before_wait, limit)) << limit;
    expect_kept(w);
  }
}

// Guards against a report left with part of a line by a signal on the
// failure path: once the report's write had failed at its size limit,
// nothing was saved any more, and a SIGTERM while the failure report was
// being made (here, as the error-text file is looked for; a standard error
// that blocks gives it all the time it needs) left the bytes that the
// writes had moved, up to the middle of a line.
TEST(NoLoss, ASignalOnTheFailurePathLeavesTheWholeLinesThatReachedTheFile) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's runtime does not leave SIGXFSZ ignored";
#endif
  Workspace w;
  w.add_error_file();
  std::string a;
  std::string full = example_summary + heading("A.TXT");
  for (int n = 1; n <= 200; ++n) {
    a += "line " + std::to_string(n) + " with a dog\r\n";
    full += hit(n, "line " + std::to_string(n) + " with a dog");
  }
  w.add("KOVLAT.INP", "A.TXT\r\n");
  w.add("A.TXT", a);
  for (std::size_t limit : {std::size_t{1100}, std::size_t{2600}, std::size_t{4097}}) {
    ASSERT_NE(whole_lines_within(full, limit).size(), limit) << "the limit falls at a line's end";
    write_file(w.path("KOVLAT.OUT"), old_report);
    RunOptions o = w.options(example_answers);
    o.file_size_limit = limit;
    o.wrapper = {"strace", "-f", "-o", "/dev/null", "-P", "ZIVK.EER", "-e", "inject=openat:signal=SIGTERM:when=1"};
    RunResult r = run_kovlat(o);
    ASSERT_FALSE(r.timed_out) << limit;
    EXPECT_EQ(r.signal, SIGTERM) << limit << "\n" << r.err;
    EXPECT_EQ(w.report(), whole_lines_within(full, limit)) << limit;
    expect_kept(w);
  }
}

/// A listed FIFO that gives 5,000 hit lines and is then held open: the run
/// waits on it, with a report of some 175 KiB before the wait.
struct HeldFifo {
  std::string lines;
  std::string before_wait = example_summary + heading("PIPE");

  HeldFifo() {
    for (int n = 1; n <= 5000; ++n) lines += "line " + std::to_string(n) + " with a cat in it\r\n";
    for (int n = 1; n <= 5000; ++n) before_wait += hit(n, "line " + std::to_string(n) + " with a cat in it");
  }

  /// What a writer of one block at a time has written when the wait begins.
  std::size_t due() const { return (before_wait.size() - 1) / 512 * 512; }

  /// Runs `o` in `w` while a thread feeds the FIFO and holds it open until
  /// the run has ended.
  RunResult run(Workspace& w, const RunOptions& o) const {
    w.add_error_file();
    w.add("KOVLAT.INP", "PIPE\r\nB.TXT\r\n");
    w.add("B.TXT", "a cat\r\n");
    EXPECT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
    int fifo = -1;
    std::thread writer([&] {
      // A run that ends early takes only part of them: the report tells.
      fifo = open_fifo_writer(w.path("PIPE"));
      if (fifo >= 0 && ::write(fifo, lines.data(), lines.size()) < 0) return;
    });
    RunResult r = run_kovlat(o);
    writer.join();
    if (fifo >= 0) ::close(fifo);
    return r;
  }
};

/// Waits up to 30 seconds for the file at `path` to reach `size` bytes.
bool wait_for_size(const std::string& path, std::size_t size) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Guards against threads that changed what a run waiting on a source
// leaves: while the run waited on a FIFO that had given its lines, the
// report on disk had 0 bytes at every number of threads, so a kill or a
// power cut lost them all; and a SIGTERM then kept every hit line on one
// thread but none on 4 (the batch was not full, so its hits were in nobody's
// hands).  Before the read that waits, the report holds the blocks that
// writes of one block at a time would have written, and the signal leaves
// every hit line, at every number of threads.
TEST(NoLoss, ARunWaitingOnASourceHasTheReportOfOneThreadOnDiskAndAfterASignal) {
  const HeldFifo fifo;
  for (const char* threads : {"1", "4", "15", ""}) {
    Workspace w;
    write_file(w.path("KOVLAT.OUT"), old_report);
    RunOptions o = w.options(example_answers);
    if (*threads != '\0') o.env["KOVLAT_THREADS"] = threads;
    std::string on_disk;
    o.while_running = [&](int pid) {
      wait_for_size(w.path("KOVLAT.OUT"), fifo.due());
      on_disk = read_file(w.path("KOVLAT.OUT"));
      ::kill(pid, SIGTERM);
    };
    RunResult r = fifo.run(w, o);
    std::string at = std::string("threads ") + (*threads ? threads : "by default");
    ASSERT_FALSE(r.timed_out) << at;
    EXPECT_EQ(r.signal, SIGTERM) << at << "\n" << r.err;
    EXPECT_EQ(on_disk, fifo.before_wait.substr(0, fifo.due())) << at;
    EXPECT_EQ(w.report(), fifo.before_wait) << at;
    expect_kept(w);
  }
}

// Guards against a size limit reached while the run waits on a source
// being told only once the source's writer closes it (never, if it does
// not): the blocks owed before the wait meet the limit at once, and the
// run ends with the failure of the report's write.
TEST(NoLoss, ASizeLimitIsToldWhileTheRunWaitsOnASource) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's runtime does not leave SIGXFSZ ignored";
#endif
  const HeldFifo fifo;
  for (const char* threads : {"1", "4"}) {
    Workspace w;
    RunOptions o = w.options(example_answers);
    o.env["KOVLAT_THREADS"] = threads;
    o.file_size_limit = 100000;
    RunResult r = fifo.run(w, o);
    ASSERT_FALSE(r.timed_out) << threads;
    EXPECT_EQ(r.exit_status, 4) << threads << "\n" << r.err;
    EXPECT_NE(without_line_ends(r.err).find("The file cannot be written"), std::string::npos) << threads << r.err;
    EXPECT_EQ(w.report(), fifo.before_wait.substr(0, 100000)) << threads;
    expect_kept(w);
  }
}

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Guards against the limit of processor time (ulimit -t) ending the run by
// SIGXCPU's usual action, with the report cut in the middle of a line and
// the whole lines of its buffer lost.  The search of the same file, listed
// far more often than one second allows, ends by the signal wherever it
// is: the report then holds whole lines, every one of them before the
// heading the console showed last.
TEST(NoLoss, ALimitOfProcessorTimeLeavesTheWholeLinesWrittenBeforeIt) {
  constexpr int listed = 100000;
  Workspace w;
  w.add_error_file();
  std::string list;
  for (int i = 0; i < listed; ++i) list += "A.TXT\r\n";
  w.add("KOVLAT.INP", list);
  std::string a;
  for (int n = 0; n < 16000; ++n) a += std::string(60, 'x') + "\r\n";
  w.add("A.TXT", a + "a dog\r\n");
  std::string complete = example_summary;
  for (int i = 0; i < listed; ++i) complete += heading("A.TXT") + hit(16001, "a dog");
  RunOptions o = w.options(example_answers);
  o.cpu_time_limit = 1;
  RunResult r = run_kovlat(o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGXCPU) << r.err;
  std::string report = w.report();
  EXPECT_TRUE(report.ends_with("\r\n")) << report.substr(report.size() - std::min<std::size_t>(report.size(), 80));
  EXPECT_TRUE(complete.starts_with(report)) << report.size() << " bytes";
  std::size_t shown = count(r.out, "--- FILE: A.TXT");
  EXPECT_GT(shown, 0u);
  EXPECT_GE(count(report, heading("A.TXT")), shown);
  expect_kept(w);
}

// Guards against a listed file opened ahead, on more than one thread,
// not being noted as the file behind standard error: the failure report
// went into it, where the run on one thread sends it to standard output.
TEST(NoLoss, AListedFileThatIsStandardErrorGetsNoFailureReportOnAnyNumberOfThreads) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's runtime takes SIGXFSZ over";
#endif
  for (const char* threads : {"1", "4"}) {
    Workspace w;
    w.add_error_file();
    std::string list = "A.TXT\r\n";
    std::string hits;
    for (int n = 0; n < 50; ++n) hits += "a dog\r\n";
    for (int k = 0; k < 40; ++k) {
      std::string name = "F" + std::to_string(k) + ".TXT";
      w.add(name, hits);
      list += name + "\r\n";
    }
    w.add("KOVLAT.INP", list);
    w.add("A.TXT", "");
    RunOptions o = w.options(example_answers);
    o.env["KOVLAT_THREADS"] = threads;
    o.file_size_limit = 4096;
    o.stderr_path = w.path("A.TXT");
    RunResult r = run_kovlat(o);
    EXPECT_EQ(r.exit_status, 4) << threads;
    EXPECT_EQ(read_file(w.path("A.TXT")), "") << threads;
    EXPECT_NE(r.out.find("cannot be written"), std::string::npos) << threads << "\n" << r.out;
  }
}

}  // namespace
