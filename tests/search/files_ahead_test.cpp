// Files opened and searched ahead of their turn on more threads than one
// against the run on one thread: for every kind of list, the same report,
// console, failure report and exit status, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "session.h"
#include "support/files.h"
#include "support/scan_tester.h"

namespace {

using search_testing::Session;
using testing_support::Op;

// Ignore case; dog embedded, cat as a word; OR.
void answer(Session& s) { s.answer({"", "dog", "", "cat", "w", "", "", ""}); }

std::string small_file(int n) {
  std::string text;
  for (int k = 1; k <= n % 9 + 1; ++k)
    text += "line " + std::to_string(k) + (k % 3 == n % 3 ? " with a dog" : "") + (k == 2 ? " a cat" : "") + "\r\n";
  return text;
}

// Many lines, some hits: a few blocks of the smallest reads below.
std::string large_file() {
  std::string text;
  for (int k = 1; k <= 300; ++k) text += "large line " + std::to_string(k) + (k % 37 == 0 ? " dog" : "") + "\r\n";
  return text;
}

// M1 to M<n>: files of a few blocks of the reads below (about 5 KB), each
// listed after a small one, so that the workers search them a piece at a
// time ahead of their turn.
void medium_files(Session& s, int n, std::string& list) {
  for (int k = 1; k <= n; ++k) {
    std::string name = "M" + std::to_string(k) + ".TXT";
    s.add(name, large_file());
    std::string small = "S" + std::to_string(k) + ".H";
    s.add(small, small_file(k));
    list += small + "\r\n" + name + "\r\n";
  }
}

struct Case {
  const char* what;
  std::function<void(Session&)> setup;
};

// F1 to F<n>, each small, listed with CR LF.
void many_small(Session& s, int n, std::string& list) {
  for (int k = 1; k <= n; ++k) {
    std::string name = "F" + std::to_string(k) + ".H";
    s.add(name, small_file(k));
    list += name + "\r\n";
  }
}

const Case cases[] = {
    {"many small files",
     [](Session& s) {
       std::string list;
       many_small(s, 300, list);
       s.add("KOVLAT.INP", list);
     }},
    {"small and large files, blank lines and missing names",
     [](Session& s) {
       std::string list;
       many_small(s, 20, list);
       s.add("BIG.TXT", large_file());
       s.add("KOVLAT.INP", "BIG.TXT\r\n\r\nNONE.TXT\r\n" + list + "   \r\nBIG.TXT\r\nGONE\r\n");
     }},
    {"the report, the list and the error-text file listed",
     [](Session& s) {
       s.add("A.TXT", "a dog\r\n");
       s.add("KOVLAT.INP", "A.TXT\r\nKOVLAT.OUT\r\nkovlat.out\r\nKOVLAT.INP\r\nA.TXT\r\n");
       s.fake.link("KOVLAT.OUT", "kovlat.out");
     }},
    {"device names and a FIFO",
     [](Session& s) {
       s.add("A.TXT", "a dog\r\n");
       s.add("PIPE", "a dog in a pipe\r\n").pipe = true;
       s.add("TTY", "").device = true;
       s.add("KOVLAT.INP", "A.TXT\r\nNUL\r\ncon:\r\nPIPE\r\nTTY\r\nLPT1\r\nA.TXT\r\n");
     }},
    {"a file that fails to read, among small files",
     [](Session& s) {
       std::string list;
       many_small(s, 10, list);
       s.add("BAD.TXT", "a dog\r\nanother dog\r\n");
       s.fake.fail_reads_at("BAD.TXT", 9, EIO);
       s.add("KOVLAT.INP", list + "BAD.TXT\r\n" + list);
     }},
    {"a file that cannot be opened for want of handles",
     [](Session& s) {
       std::string list;
       many_small(s, 10, list);
       s.fake.fail_every("F7.H", Op::open, EMFILE);
       s.add("KOVLAT.INP", list);
     }},
    {"a file that is refused, one that is a directory",
     [](Session& s) {
       std::string list;
       many_small(s, 10, list);
       s.add("NO.TXT", "a dog\r\n").readable = false;
       s.add("DIR", "").directory = true;
       s.add("KOVLAT.INP", "NO.TXT\r\nDIR\r\n" + list);
     }},
    {"a read error of the list after a missing name",
     [](Session& s) {
       std::string list;
       many_small(s, 40, list);
       s.add("KOVLAT.INP", "NONE.TXT\r\n" + list);
       s.fake.fail_on("KOVLAT.INP", Op::read, 3, EIO);
     }},
    {"a Ctrl-Z in a file, and at the end of the list",
     [](Session& s) {
       s.add("Z.TXT", "a dog\r\nline\x1a dog not read\r\n");
       s.add("Z2.TXT", "\x1a a dog\r\n");
       s.add("KOVLAT.INP", "Z.TXT\r\nZ2.TXT\r\n\x1aZ.TXT\r\n");
     }},
    {"CR ends at block ends, lone CRs and no last line end",
     [](Session& s) {
       s.add("CR.TXT", "dog\r\rcat\rxdog\r\n\r\r\ra cat");
       s.add("END.TXT", "a dog\r");
       s.add("LONG.TXT", std::string(200, 'x') + " dog\r\n" + std::string(129, 'y') + "dog\r\n");
       s.add("KOVLAT.INP", "CR.TXT\r\nEND.TXT\r\nLONG.TXT\r\nEND.TXT");
     }},
    {"a small file searched ahead whose close fails",
     [](Session& s) {
       std::string list;
       many_small(s, 30, list);
       s.fake.fail_every("F7.H", Op::close, EIO);
       s.add("KOVLAT.INP", list);
     }},
    {"an empty file searched ahead whose close fails, after a Ctrl-Z",
     [](Session& s) {
       std::string list;
       many_small(s, 12, list);
       s.add("E.TXT", "");
       s.add("Z.TXT", "a dog\r\n\x1a\r\nmore dogs\r\n");
       s.fake.fail_every("E.TXT", Op::close, EIO);
       s.add("KOVLAT.INP", list + "Z.TXT\r\nE.TXT\r\n" + list);
     }},
    {"a file searched ahead whose close fails, its last line without its end",
     [](Session& s) {
       std::string list;
       many_small(s, 12, list);
       s.add("T.TXT", "a dog\r\nline 2\r\nthe last dog");
       s.fake.fail_every("T.TXT", Op::close, EBADF);
       s.add("KOVLAT.INP", list + "T.TXT\r\n" + list);
     }},
    {"threads to search ahead that cannot all be started",
     [](Session& s) {
       std::string list;
       many_small(s, 40, list);
       s.add("BIG.TXT", large_file());
       s.fake.fail_thread_start(2, EAGAIN);
       s.add("KOVLAT.INP", list + "BIG.TXT\r\n" + list);
     }},
    {"no thread to search ahead can be started",
     [](Session& s) {
       std::string list;
       many_small(s, 40, list);
       s.add("BIG.TXT", large_file());
       s.fake.fail_thread_start(1, ENOMEM);
       s.add("KOVLAT.INP", list + "BIG.TXT\r\n" + list);
     }},
    {"reads at offsets that give a few bytes at a time",
     [](Session& s) {
       std::string list;
       many_small(s, 30, list);
       s.add("BIG.TXT", large_file());
       s.add("E.TXT", "");
       s.fake.shorten_reads_at(5);
       s.add("KOVLAT.INP", list + "E.TXT\r\nBIG.TXT\r\n" + list);
     }},
    {"files of a few blocks among small ones: a Ctrl-Z, a failed read, a long line, no last line end",
     [](Session& s) {
       std::string list;
       medium_files(s, 12, list);
       s.add("Z.TXT", large_file() + "a dog\x1a dog not read\r\n" + large_file());
       s.add("BAD.TXT", large_file() + large_file());
       s.fake.fail_reads_at("BAD.TXT", 7000, EIO);
       s.add("LONG.TXT", large_file() + std::string(3000, 'x') + " dog\r\n" + large_file());
       s.add("END.TXT", large_file() + "the last dog");
       s.add("KOVLAT.INP", list + "Z.TXT\r\nLONG.TXT\r\nEND.TXT\r\n" + list + "BAD.TXT\r\n" + list);
     }},
    // What was read ahead of these files stood in for what they were at
    // their turn: a deleted file's lines, a replaced file's, the lines
    // cut off, and no line added.
    {"files deleted, replaced, cut and grown as a FIFO before them is read",
     [](Session& s) {
       std::string list;
       many_small(s, 30, list);
       s.add("PIPE", "a dog in a pipe\r\n").pipe = true;
       for (const char* name : {"D.TXT", "R.TXT", "T.TXT", "G.TXT"}) s.add(name, "a dog\r\nno\r\nthe cat\r\n");
       s.add("KOVLAT.INP", list + "PIPE\r\nD.TXT\r\nR.TXT\r\nT.TXT\r\nG.TXT\r\n" + list);
       s.fake.after_read = [&fake = s.fake, changed = false](int) mutable {
         if (changed || fake.log.back() != std::pair{Op::read, std::string("PIPE")}) return;
         changed = true;
         fake.remove("D.TXT");
         fake.add_file("R.TXT", "no\r\na new dog\r\n");
         fake.file("T.TXT")->bytes.resize(7);
         fake.file("G.TXT")->bytes += "one more dog\r\n";
         testing_support::moved_on(*fake.file("T.TXT"));
         testing_support::moved_on(*fake.file("G.TXT"));
       };
     }},
    {"a failed write of the report while files are ahead",
     [](Session& s) {
       std::string list;
       many_small(s, 30, list);
       s.add("KOVLAT.INP", list);
       s.fake.fail_on("KOVLAT.OUT", Op::write, 3, ENOSPC);
     }},
};

struct Outcome {
  int status;
  std::string report, console, error_output;
  int open_handles;
};

Outcome run(const Case& c, lineio::BlockSizes sizes, const char* threads) {
  Session s(sizes, false);
  answer(s);
  s.add("ZIVK.EER", testing_support::built_error_file());
  c.setup(s);
  s.fake.env["KOVLAT_THREADS"] = threads;
  s.fake.cpus = 4;
  int status = s.run();
  return {status, s.report(), s.console(), s.fake.error_output, s.fake.open_handles()};
}

TEST(FilesAhead, EveryListGivesTheRunOnOneThread) {
  for (const lineio::BlockSizes& sizes : testing_support::block_sizes) {
    for (const Case& c : cases) {
      Outcome expected = run(c, sizes, "1");
      if (expected.status == 0) {
        ASSERT_NE(expected.report.find(" --- FILE: "), std::string::npos) << c.what;
      }
      for (const char* threads : {"2", "3", "4"}) {
        for (int round = 0; round < 3; ++round) {
          Outcome o = run(c, sizes, threads);
          SCOPED_TRACE(std::string(c.what) + ", threads " + threads + ", read block " +
                       std::to_string(sizes.disk_read));
          EXPECT_EQ(o.status, expected.status);
          EXPECT_EQ(o.report, expected.report);
          EXPECT_EQ(o.console, expected.console);
          EXPECT_EQ(o.error_output, expected.error_output);
          EXPECT_EQ(o.open_handles, expected.open_handles);
        }
      }
    }
  }
}

// The threads that search files ahead are started by the system's platform
// with stacks of their own size, far below the system's default: a limit
// of address space that lets one thread run lets many.
TEST(FilesAhead, ItsThreadsAskForSmallStacks) {
  struct Threads {
    const char* threads;
    int starts_at_least;
  };
  const Threads counts[] = {{"2", 1}, {"4", 3}, {"9", 8}};
  for (const Threads& c : counts) {
    Session s({64, 512, 512}, false);
    answer(s);
    s.add("ZIVK.EER", testing_support::built_error_file());
    std::string list;
    many_small(s, 50, list);
    s.add("KOVLAT.INP", list);
    s.fake.env["KOVLAT_THREADS"] = c.threads;
    ASSERT_EQ(s.run(), 0) << c.threads;
    EXPECT_GE(s.fake.thread_starts(), c.starts_at_least) << c.threads;
    for (std::size_t stack : s.fake.stack_sizes()) EXPECT_LE(stack, std::size_t{4} << 20) << c.threads;
  }
}

// Files of a few blocks that are not due soon are searched by the workers
// ahead of their turn, each by one worker a piece at a time, in pieces
// larger than the unit's reads; read in parts at their turn instead, they
// would be read in pieces smaller than those.  Listed after many small
// files, they are claimed by the workers long before the scan's thread
// comes to them (nearly always: on a busy machine the scan's thread may
// come to a name first and search it itself, so only one is asked for).
// The report is the one thread's either way.
TEST(FilesAhead, FilesOfAFewBlocksAreSearchedAheadAPieceAtATime) {
  constexpr lineio::BlockSizes sizes{64, 512, 512};
  constexpr int medium = 12;
  auto run_list = [&](const char* threads, std::map<std::string, int>& reads) {
    Session s(sizes, false);
    answer(s);
    s.add("ZIVK.EER", testing_support::built_error_file());
    std::string list;
    many_small(s, 60, list);
    medium_files(s, medium, list);
    s.add("KOVLAT.INP", list);
    s.fake.env["KOVLAT_THREADS"] = threads;
    s.fake.cpus = 4;
    EXPECT_EQ(s.run(), 0) << s.fake.error_output;
    for (const auto& [op, target] : s.fake.log)
      if ((op == Op::read || op == Op::read_at) && target[0] == 'M') ++reads[target];
    return s.report();
  };
  std::map<std::string, int> serial, ahead;
  std::string expected = run_list("1", serial);
  EXPECT_EQ(run_list("4", ahead), expected);
  auto unit_reads = static_cast<int>(large_file().size() / sizes.disk_read);
  int in_large_pieces = 0;
  for (const auto& [name, n] : serial) EXPECT_GE(n, unit_reads) << name;
  for (const auto& [name, n] : ahead) in_large_pieces += n < unit_reads / 2;
  EXPECT_GE(in_large_pieces, 1);
}

}  // namespace
