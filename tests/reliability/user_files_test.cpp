// The program among the user's files and other processes: the files it
// only reads are opened for reading only, one run at a time writes a
// report, a report that is also the list or the console is refused, and a
// run that is interrupted or limited ends honestly.  After every case each
// input keeps its bytes, size and time.
#include <sys/inotify.h>
#include <unistd.h>

#include <set>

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
  w.expect_kept();
}

}  // namespace
