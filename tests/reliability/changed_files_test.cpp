// Files as they are at their turn: a listed file deleted, replaced, cut or
// grown while an earlier listed FIFO holds the scan, and a name added to
// the list meanwhile, give on every number of threads the report and the
// console of the run on one thread, which opens each file and reads the
// list at its turn.  The test learns from the system's notes of opens and
// closes (inotify) when the files have been opened ahead; it changes them
// only then, and only then lets the FIFO's writer in.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

// What the test does while the FIFO holds the scan.
enum class Change { deleted, replaced, truncated, appended, listed };

struct Case {
  const char* what;
  Change change;
  bool large;  // B.TXT too large to be read ahead: opened ahead and held open to its turn
};

// Each case guards against what was opened or read ahead standing in for
// what the name gives at its turn: a deleted file's old lines, a replaced
// file's old content, the lines cut off, a line added missing, or the end
// of the list met ahead held, so that a name added to it is never searched.
const Case cases[] = {
    {"a small file deleted", Change::deleted, false},
    {"a small file replaced by a rename", Change::replaced, false},
    {"a small file truncated", Change::truncated, false},
    {"a small file appended to", Change::appended, false},
    {"a large file deleted", Change::deleted, true},
    {"a large file replaced by a rename", Change::replaced, true},
    {"a name appended to the list", Change::listed, false},
};

const std::string small_b = "a dog\r\nno\r\nsecond dog\r\n";
const std::string pipe_lines = "a dog in a pipe\r\n";

// Larger than any file that is read ahead whole or a piece at a time
// (8 MiB at most), with a hit at its start and at its end.
std::string large_b() {
  std::string text = "a dog\r\n";
  const std::string filler = std::string(62, 'x') + "\r\n";
  text.reserve(9u << 20);
  while (text.size() < (9u << 20)) text += filler;
  return text + "second dog\r\n";
}

long large_b_lines() {
  std::string text = large_b();
  return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// The notes of the system on the opens and closes of watched files, kept
// as they come, so that a wait finds a note that came before it.
class Watch {
 public:
  Watch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Watch() {
    if (fd_ >= 0) ::close(fd_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  int add(const std::string& path) { return ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE); }

  /// True once a note of `mask` on the watch `wd` has come, false after 30 s.
  bool wait(int wd, std::uint32_t mask) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((seen_[wd] & mask) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) take_notes();
    }
    return true;
  }

 private:
  void take_notes() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      seen_[e->wd] |= e->mask;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }

  int fd_;
  std::map<int, std::uint32_t> seen_;
};

void append_to(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void make_change(const Workspace& w, Change change) {
  switch (change) {
    case Change::deleted: ASSERT_EQ(::unlink(w.path("B.TXT").c_str()), 0); break;
    case Change::replaced:
      write_file(w.path("B.NEW"), "no\r\na new dog\r\n");
      ASSERT_EQ(::rename(w.path("B.NEW").c_str(), w.path("B.TXT").c_str()), 0);
      break;
    case Change::truncated: ASSERT_EQ(::truncate(w.path("B.TXT").c_str(), 7), 0); break;
    case Change::appended: append_to(w.path("B.TXT"), "third dog\r\n"); break;
    case Change::listed: append_to(w.path("KOVLAT.INP"), "C.TXT\r\n"); break;
  }
}

// What B.TXT, and C.TXT when it is listed, give at their turn.
std::string later_part(const Case& c) {
  std::string b_hits = hit(1, "a dog") + hit(c.large ? large_b_lines() : 3, "second dog");
  switch (c.change) {
    case Change::deleted: return not_found("B.TXT");
    case Change::replaced: return heading("B.TXT") + hit(2, "a new dog");
    case Change::truncated: return heading("B.TXT") + hit(1, "a dog");
    case Change::appended: return heading("B.TXT") + b_hits + hit(4, "third dog");
    case Change::listed: return heading("B.TXT") + b_hits + heading("C.TXT") + hit(2, "the cat");
  }
  return "";
}

struct Outcome {
  std::string report;
  std::string console;
};

// A.TXT, then the FIFO, then B.TXT.  Once A.TXT is opened the whole list
// has been read ahead (on one thread: A.TXT is at its turn); on more
// threads the test waits, too, for B.TXT to be opened (a large file) or
// read and closed (a small one) ahead.  Then it changes the files and
// feeds the FIFO, whose end lets the scan go on to B.TXT.
Outcome run_case(const Case& c, const std::string& threads) {
  Workspace w;
  w.add_error_file();
  w.add("KOVLAT.INP", "A.TXT\r\nPIPE\r\nB.TXT\r\n");
  w.add("A.TXT", "The cat sat.\r\n");
  w.add("B.TXT", c.large ? large_b() : small_b);
  w.add("C.TXT", "no\r\nthe cat\r\n");
  EXPECT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
  Watch watch;
  int a = watch.add(w.path("A.TXT"));
  int b = watch.add(w.path("B.TXT"));
  RunOptions o = w.options(example_answers);
  o.env["KOVLAT_THREADS"] = threads;
  o.while_running = [&](int) {
    EXPECT_TRUE(watch.wait(a, IN_OPEN)) << "A.TXT was never opened";
    if (threads != "1" && c.change != Change::listed) {
      EXPECT_TRUE(watch.wait(b, c.large ? IN_OPEN : IN_CLOSE_NOWRITE)) << "B.TXT was not opened ahead";
    }
    make_change(w, c.change);
    int fifo = open_fifo_writer(w.path("PIPE"));
    EXPECT_GE(fifo, 0);
    if (fifo < 0) return;
    EXPECT_EQ(::write(fifo, pipe_lines.data(), pipe_lines.size()), static_cast<ssize_t>(pipe_lines.size()));
    ::close(fifo);
  };
  RunResult r = run_kovlat(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return {w.report(), r.out};
}

TEST(ChangedFiles, EachFileIsSearchedAsItIsAtItsTurnOnEveryNumberOfThreads) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome one = run_case(c, "1");
    std::string expected = example_summary + heading("A.TXT") + hit(1, "The cat sat.") + heading("PIPE") +
                           hit(1, "a dog in a pipe") + later_part(c) + end_of_job;
    EXPECT_EQ(one.report, expected);
    for (const char* threads : {"4", "15"}) {
      Outcome many = run_case(c, threads);
      EXPECT_EQ(many.report, one.report) << threads << " threads";
      EXPECT_EQ(many.console, one.console) << threads << " threads";
    }
  }
}

}  // namespace
