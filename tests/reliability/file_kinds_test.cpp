// Listed names that are no plain files, and a file that another process
// appends to while it is searched: each gives a defined result and the run
// goes on with the next name; none of them hangs the run.  (A file cut
// while it is searched is a test of the search in memory, where the cut
// comes after a chosen read.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "reliability/workspace.h"

namespace {

using namespace reliability;
using namespace std::chrono_literals;

struct Case {
  const char* what;
  void (*make)(const Workspace& w);  // makes the entry "X"
};

const Case not_found_cases[] = {
    {"directory", [](const Workspace& w) { std::filesystem::create_directory(w.path("X")); }},
    {"broken symbolic link", [](const Workspace& w) { std::filesystem::create_symlink("missing", w.path("X")); }},
    {"symbolic link loop", [](const Workspace& w) { std::filesystem::create_symlink("X", w.path("X")); }},
    {"link to a directory",
     [](const Workspace& w) {
       std::filesystem::create_directory(w.path("D"));
       std::filesystem::create_symlink("D", w.path("X"));
     }},
};

TEST(SpecialFiles, NamesThatCannotBeSearchedAreNotFoundAndTheRunGoesOn) {
  for (const Case& c : not_found_cases) {
    Workspace w;
    w.add("KOVLAT.INP", "X\r\nA.TXT\r\n");
    w.add("A.TXT", "a dog\r\n");
    c.make(w);
    RunResult r = w.run(example_answers);
    EXPECT_EQ(r.exit_status, 0) << c.what << r.err;
    EXPECT_EQ(w.report(), example_summary + not_found("X") + heading("A.TXT") + hit(1, "a dog") + end_of_job) << c.what;
    expect_kept(w);
  }
}

// Opens the FIFO for writing once the program has opened it for reading,
// writes `text` in three parts and closes it.  Gives up after a while, so
// that a program that never opens the FIFO fails the test instead of
// hanging it.
void feed_fifo(const std::string& path, const std::string& text, std::atomic<bool>& fed) {
  int fd = open_fifo_writer(path);
  if (fd < 0) return;
  std::size_t third = text.size() / 3;
  for (std::size_t at = 0; at < text.size(); at += third) {
    std::string part = text.substr(at, third);
    if (::write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size())) break;
    std::this_thread::sleep_for(20ms);
  }
  ::close(fd);
  fed = true;
}

// Were the program to open the FIFO for reading and writing, it would be
// its own writer and never see the end: the run would not end.
TEST(SpecialFiles, AFifoIsReadUntilItsWriterClosesIt) {
  Workspace w;
  w.add("KOVLAT.INP", "PIPE\r\nA.TXT\r\n");
  w.add("A.TXT", "a dog\r\n");
  ASSERT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
  std::atomic<bool> fed = false;
  std::string text = "first cat\r\nnothing\r\na hotdog\r\nlast line with cat";
  std::thread writer(feed_fifo, w.path("PIPE"), text, std::ref(fed));
  RunResult r = w.run(example_answers);
  writer.join();
  EXPECT_TRUE(fed);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(w.report(), example_summary + heading("PIPE") + hit(1, "first cat") + hit(3, "a hotdog") +
                            hit(4, "last line with cat") + heading("A.TXT") + hit(1, "a dog") + end_of_job);
}

// Line n of a growing file: every tenth one holds a hit.
std::string numbered_line(int n) { return "line " + std::to_string(n) + (n % 10 == 0 ? " dog" : "") + "\r\n"; }

std::string hits_of_lines(int first, int last) {
  std::string out;
  for (int n = first; n <= last; ++n)
    if (n % 10 == 0) out += hit(n, "line " + std::to_string(n) + " dog");
  return out;
}

// The last line L up to `limit` for which `hits` are the hits of lines
// `first` to L; -1 when they are the hits of no run of lines from `first`.
int read_as_far_as(const std::string& hits, int first, int limit) {
  std::string so_far;
  int last = -1;
  for (int n = first - 1; n <= limit; ++n) {
    if (n >= first && n % 10 == 0) so_far += hit(n, "line " + std::to_string(n) + " dog");
    if (so_far.size() > hits.size() || hits.compare(0, so_far.size(), so_far) != 0) break;
    if (so_far.size() == hits.size()) last = n;
  }
  return last;
}

// Each read of the program is slowed down, so that the writer's changes
// land while the file is being searched.
RunOptions slow_reads(const Workspace& w) {
  RunOptions o = w.options(example_answers);
  o.wrapper = {"strace", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=20000:when=1+"};
  return o;
}

// Lines appended until the run ends are searched as far as they are read:
// the hits are those of the file's first lines, in order, and the run ends
// although the file is still growing.  The writer stops only once the run
// has ended, so a run that followed the growth would never end, and would
// fail the test by its timeout.
TEST(SpecialFiles, AFileThatGrowsWhileItIsSearchedIsSearchedAsFarAsItIsRead) {
  Workspace w;
  w.add("KOVLAT.INP", "GROW.TXT\r\nA.TXT\r\n");
  w.add("A.TXT", "a dog\r\n");
  constexpr int initial = 100000;  // about 1.2 MB: some twenty reads
  std::string text;
  for (int n = 1; n <= initial; ++n) text += numbered_line(n);
  write_file(w.path("GROW.TXT"), text);
  std::atomic<bool> done = false;
  int appended = initial;
  std::thread writer([&] {
    int fd = ::open(w.path("GROW.TXT").c_str(), O_WRONLY | O_APPEND);
    while (!done && fd >= 0) {
      std::string more;
      for (int k = 0; k < 500; ++k) more += numbered_line(appended + 1 + k);
      if (::write(fd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) break;
      appended += 500;
      std::this_thread::sleep_for(30ms);
    }
    ::close(fd);
  });
  RunResult r = run_kovlat(slow_reads(w));
  done = true;
  writer.join();
  ASSERT_FALSE(r.timed_out) << "the run followed the file's growth";
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string report = w.report();
  std::string head = example_summary + heading("GROW.TXT") + hits_of_lines(1, initial);
  std::string tail = heading("A.TXT") + hit(1, "a dog") + end_of_job;
  ASSERT_TRUE(report.starts_with(head));
  ASSERT_TRUE(report.ends_with(tail));
  std::string later = report.substr(head.size(), report.size() - head.size() - tail.size());
  EXPECT_GE(read_as_far_as(later, initial + 1, appended), initial) << "the appended hits are no prefix of the file's";
}

}  // namespace
