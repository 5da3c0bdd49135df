// The program among the user's files and other processes: the files it
// only reads are opened for reading only, one run at a time writes a
// report, a report that is also the list or the console is refused, and a
// run that is interrupted or limited ends honestly.  After every case each
// input keeps its bytes, size and time.
#include <fcntl.h>
#include <csignal>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

/// Watches a directory for files closed after being opened for writing.
class WriteWatch {
 public:
  explicit WriteWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE);
  }
  ~WriteWatch() { ::close(fd_); }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  /// The names closed after a write open since the watch began.
  std::set<std::string> closed_after_writing() {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len > 0) names.insert(event->name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

// Guards against the inputs being opened for reading and writing: every
// close of such a handle tells file watchers that the file was written, so
// build tools ran on each searched file.
TEST(UserFiles, OnlyTheReportIsEverOpenedForWriting) {
  Workspace w;
  w.add("KOVLAT.INP", "A.TXT\r\nB.TXT\r\nA.TXT\r\n");
  w.add("A.TXT", "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n");
  w.add("B.TXT", "a dog\r\n");
  WriteWatch watch(w.dir);
  RunResult r = w.run(example_answers);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(watch.closed_after_writing(), std::set<std::string>{"KOVLAT.OUT"});
  expect_kept(w);
}

/// A list of two files whose hits make a report of some 4 KiB.
struct ManyHits {
  std::string list = "A.TXT\r\nB.TXT\r\n";
  std::string a;
  std::string report = example_summary;

  ManyHits() {
    for (int n = 1; n <= 100; ++n) a += "line " + std::to_string(n) + " with a dog\r\n";
    report += heading("A.TXT");
    for (int n = 1; n <= 100; ++n) report += hit(n, "line " + std::to_string(n) + " with a dog");
    report += heading("B.TXT") + hit(1, "a dog") + end_of_job;
  }
  void add_to(Workspace& w) const {
    w.add_error_file();
    w.add("KOVLAT.INP", list);
    w.add("A.TXT", a);
    w.add("B.TXT", "a dog\r\n");
  }
};

// Guards against the limit of a file's size ending the run by a signal
// (status 153 in a shell, no failure report): the write fails instead.
// The report is written many blocks at a time, and leaves what blocks of
// 512 bytes written one by one leave: the bytes up to the limit, whether
// it falls at the end of a block (the third write moves nothing) or
// within one (a short write, then the failure).  The console shows B's
// heading only when its block came due before the block that failed.
TEST(UserFiles, AReportBeyondTheFileSizeLimitIsAFailedWrite) {
  ManyHits files;
  std::size_t b_heading_end = files.report.find(heading("B.TXT")) + heading("B.TXT").size();
  for (std::size_t limit :
       {std::size_t{1024}, std::size_t{1000}, std::size_t{1537}, b_heading_end - 30, files.report.size() - 5}) {
    Workspace w;
    files.add_to(w);
    RunOptions o = w.options(example_answers);
    o.file_size_limit = limit;
    RunResult r = run_kovlat(o);
    EXPECT_EQ(r.signal, 0) << limit;
    EXPECT_EQ(r.exit_status, 4) << limit;
    std::string err = without_line_ends(r.err);
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << r.err;
    EXPECT_NE(err.find("FILE=KOVLAT.OUT, UNIT=21"), std::string::npos) << r.err;
    EXPECT_EQ(w.report(), files.report.substr(0, limit)) << limit;
    std::size_t due = (limit / 512 + 1) * 512;  // the byte that makes the failing block due
    EXPECT_EQ(r.out.find("FILE: B.TXT") != std::string::npos, due >= b_heading_end) << limit;
    expect_kept(w);
  }
}

// Guards against a run that waits for ever at its start, without a
// prompt: a FIFO named like the report was opened and waited for a writer.
TEST(UserFiles, AFifoNamedLikeTheReportIsRefusedAtTheStart) {
  Workspace w;
  w.add_error_file();
  w.add("KOVLAT.INP", "A.TXT\r\n");
  ASSERT_EQ(::mkfifo(w.path("KOVLAT.OUT").c_str(), 0644), 0);
  RunResult r = w.run(example_answers);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.out, "");
  std::string err = without_line_ends(r.err);
  EXPECT_NE(err.find("does not support this operation, FILE=KOVLAT.OUT, UNIT=21"), std::string::npos) << r.err;
  expect_kept(w);
}

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Guards against a FIFO named like the error-text file hanging the failure
// report, and a directory of that name hiding the good file on PATH
// ("Incompatible error file").
TEST(UserFiles, TheErrorTextFileIsADiskFileAndAnythingElseOfItsNameIsPassedOver) {
  for (bool fifo : {true, false}) {
    Workspace w;
    w.add("KOVLAT.INP", "A.TXT\r\n");
    if (fifo)
      ASSERT_EQ(::mkfifo(w.path("ZIVK.EER").c_str(), 0644), 0);
    else
      ASSERT_TRUE(std::filesystem::create_directory(w.path("ZIVK.EER")));
    RunOptions o = w.options("");
    o.input_is_null = true;
    o.env["PATH"] = directory_of(built_error_file_path());
    RunResult r = run_kovlat(o);
    ASSERT_FALSE(r.timed_out) << fifo;
    EXPECT_EQ(r.exit_status, 4);
    EXPECT_NE(without_line_ends(r.err).find("End of file: the input ended"), std::string::npos) << fifo << "\n"
                                                                                                << r.err;
    expect_kept(w);
  }
}

// Guards against two runs in one directory both ending with status 0 and
// leaving one report of one run's criteria and the other's hits.  The
// first run waits in the middle of its scan on a FIFO; a second run is
// refused before it cuts or writes anything, and the first ends whole.
TEST(UserFiles, ASecondRunIsRefusedWhileTheFirstHoldsTheReport) {
  Workspace w;
  w.add_error_file();
  w.add("KOVLAT.INP", "PIPE\r\nA.TXT\r\n");
  w.add("A.TXT", "a dog\r\n");
  ASSERT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
  RunResult first;
  std::thread first_run([&] { first = w.run(example_answers); });
  int fifo = open_fifo_writer(w.path("PIPE"));
  RunResult second = w.run("\n\n");  // no search string: straight to the end line
  const std::string text = "a hotdog\r\n";
  if (fifo >= 0) {
    EXPECT_EQ(::write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fifo);
  }
  first_run.join();
  ASSERT_GE(fifo, 0) << "the first run never opened the FIFO";
  EXPECT_EQ(second.exit_status, 4);
  EXPECT_EQ(second.out, "");
  EXPECT_NE(without_line_ends(second.err)
                .find("The file is in use by another program or another run of KOVLAT: run "
                      "again once it is free, FILE=KOVLAT.OUT, UNIT=21"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(w.report(),
            example_summary + heading("PIPE") + hit(1, "a hotdog") + heading("A.TXT") + hit(1, "a dog") + end_of_job);
  expect_kept(w);
}

// Guards against a list file that is a link to the report: the report's
// first write cut the list, and the run ended with status 0.
TEST(UserFiles, AReportThatIsTheListFileIsRefusedAndNothingIsCut) {
  for (bool hard : {false, true}) {
    Workspace w;
    w.add_error_file();
    w.add("A.TXT", "a dog\r\n");
    w.add("KOVLAT.OUT", "A.TXT\r\n");
    if (hard)
      ASSERT_EQ(::link(w.path("KOVLAT.OUT").c_str(), w.path("KOVLAT.INP").c_str()), 0);
    else
      ASSERT_EQ(::symlink("KOVLAT.OUT", w.path("KOVLAT.INP").c_str()), 0);
    w.keep("KOVLAT.OUT");
    RunResult r = w.run(example_answers);
    EXPECT_EQ(r.exit_status, 4) << hard;
    EXPECT_EQ(r.out, "") << hard;
    EXPECT_NE(
        without_line_ends(r.err).find("Access to the file is refused, even for reading only: check its permissions, "
                                      "FILE=KOVLAT.OUT, UNIT=21"),
        std::string::npos)
        << r.err;
    expect_kept(w);
  }
}

// Guards against console output redirected into the list file (the run
// read its own prompts as names without end, both files growing) or into
// the report (prompts mixed into it).  The run ends at its first prompt;
// nothing is written to either file.  The report says so and names the
// file, not the permissions of standard input.
TEST(UserFiles, ConsoleOutputIntoTheListOrTheReportEndsTheRunAtTheStart) {
  for (const char* target : {"KOVLAT.INP", "KOVLAT.OUT"}) {
    Workspace w;
    w.add_error_file();
    w.add("A.TXT", "a dog\r\n");
    w.add("KOVLAT.INP", "A.TXT\r\n");
    w.add("KOVLAT.OUT", "an old report\r\n");
    RunOptions o = w.options(example_answers);
    o.stdout_path = w.path(target);
    o.stdout_append = true;
    RunResult r = run_kovlat(o);
    ASSERT_FALSE(r.timed_out) << target;
    EXPECT_EQ(r.exit_status, 4) << target;
    std::string err = without_line_ends(r.err);
    const std::string unit = std::string(target) == "KOVLAT.INP" ? "20" : "21";
    EXPECT_EQ(err, "Standard output is redirected into a file the run reads or writes: send it to another file, FILE=" +
                       std::string(target) + ", UNIT=" + unit + " - in program unit KOVLAT")
        << target << "\n"
        << r.err;
    expect_kept(w);
  }
}

// Guards against answers that are not typed being read past a Ctrl-Z: the
// answers kept "cat", dropped the rest of its line, read on and replaced
// the report.  Their input ends at the Ctrl-Z, from a file, from a pipe in
// one write and byte by byte alike, so the word question meets the end of
// input and the old report stays.
TEST(UserFiles, AnswersThatAreNotTypedEndAtACtrlZHoweverTheyArrive) {
  const std::string answers =
      "\ncat\x1a"
      "dog\n\n\n\n";
  const std::string eof_at_word =
      "\r\nEnd of file: the input ended before the program had all its answers, FILE=STDIN\r\n"
      ", UNIT=*, RECORD=15, COLUMN=0 - in program unit KOVLAT\r\n";
  enum class From { file, one_write, byte_by_byte };
  for (From from : {From::file, From::one_write, From::byte_by_byte}) {
    Workspace w;
    w.add_error_file();
    w.add("KOVLAT.INP", "");
    w.add("KOVLAT.OUT", "an old report\r\n");
    w.add("ANSWERS.TXT", answers);
    RunOptions o = w.options(from == From::file ? "" : answers);
    if (from == From::file) o.stdin_path = w.path("ANSWERS.TXT");
    o.input_byte_by_byte = from == From::byte_by_byte;
    RunResult r = run_kovlat(o);
    EXPECT_EQ(r.exit_status, 4) << static_cast<int>(from);
    EXPECT_EQ(r.err, eof_at_word) << static_cast<int>(from);
    EXPECT_EQ(w.report(), "an old report\r\n") << static_cast<int>(from);
    expect_kept(w);
  }
}

// Guards against an interrupted run leaving an empty report (the old one
// cut, the new text still in the buffer) although the console had shown
// its headings.  The run waits on a FIFO after the heading of its second
// file; each signal then ends it with the signal's own status, and the
// report holds every record completed before, whole.
TEST(UserFiles, AnInterruptedRunLeavesEveryRecordCompletedBeforeTheSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Workspace w;
    ManyHits files;
    files.add_to(w);
    w.add("KOVLAT.INP", "A.TXT\r\nPIPE\r\nB.TXT\r\n");
    ASSERT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
    write_file(w.path("KOVLAT.OUT"), "an old report\r\n");
    int fifo = -1;
    std::thread writer([&] { fifo = open_fifo_writer(w.path("PIPE")); });
    RunOptions o = w.options(example_answers);
    o.signal = sig;
    o.signal_after = "--- FILE: PIPE";
    RunResult r = run_kovlat(o);
    writer.join();
    if (fifo >= 0) ::close(fifo);
    ASSERT_FALSE(r.timed_out) << sig;
    EXPECT_EQ(r.signal, sig) << r.err;
    std::string a_block = files.report.substr(0, files.report.find(heading("B.TXT")));
    EXPECT_EQ(w.report(), a_block + heading("PIPE")) << sig;
    expect_kept(w);
  }
}

}  // namespace
