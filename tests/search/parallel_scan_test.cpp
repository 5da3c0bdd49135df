// The scan with its matching on worker threads against the serial scan:
// the same report, console, failure report and exit status, and the same
// calls of the platform in the same order, the reads of the searched files
// alone moving ahead of the writes.  Every open, read, write, seek and
// close of a run is failed in turn, with reads small enough that many
// chunks are in flight when one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace {

using search_testing::Session;
using testing_support::Op;

// Ignore case; cat as a word, dog embedded; OR; lines beginning with # are
// not searched.  LONG.TXT has hits spread over many chunks, lines longer
// than 130 characters, CR-only and CR CR line ends.
std::string long_file() {
  std::string text;
  for (int n = 1; n <= 400; ++n) {
    std::string line = "line " + std::to_string(n);
    if (n % 7 == 0) line += " with a dog";
    if (n % 11 == 0) line += " and a Cat";
    if (n % 13 == 0) line = "# dog " + line;
    if (n % 17 == 0) line += std::string(150, '-') + " dog past the end";
    text += line + (n % 19 == 0 ? "\r" : n % 23 == 0 ? "\r\r" : "\r\n");
  }
  return text;
}

struct Files {
  std::string list = "LONG.TXT\r\nMISSING.TXT\r\nB.TXT\r\n\r\nEMPTY.TXT\r\nZ.TXT\r\nLONG.TXT\r\n";
  std::string b = "no match\r\nDOG\r\nconcatenate\r\n";
  std::string z = "a dog\r\n\x1a" "a dog not read\r\n";
};

void add_fixture(Session& s, const Files& f = {}) {
  s.answer({"", "cat", "w", "dog", "", "", "", "#"});
  s.add("KOVLAT.INP", f.list);
  s.add("LONG.TXT", long_file());
  s.add("B.TXT", f.b);
  s.add("EMPTY.TXT", "");
  s.add("Z.TXT", f.z);
}

/// What a run shows.  `calls` leaves out the reads of the searched files,
/// which may come earlier; `reads` is every read, in order.
struct Outcome {
  int status = 0;
  std::string report, console, error_output;
  std::vector<std::pair<Op, std::string>> calls;
  std::vector<std::string> reads;
};

bool is_searched(const std::string& target) { return target != "KOVLAT.INP" && target != "0"; }

// The parallel run may have read ahead in the file it was reading when a
// write ended the run; nothing else may differ.
std::string difference(const Outcome& serial, const Outcome& p) {
  if (p.status != serial.status) return "exit status";
  if (p.report != serial.report) return "report:\n" + p.report;
  if (p.console != serial.console) return "console";
  if (p.error_output != serial.error_output) return "failure report: " + p.error_output;
  if (p.calls != serial.calls) return "the order of calls";
  if (p.reads.size() < serial.reads.size() || !std::equal(serial.reads.begin(), serial.reads.end(), p.reads.begin()))
    return "the reads";
  for (std::size_t k = serial.reads.size(); k < p.reads.size(); ++k)
    if (!is_searched(p.reads[k]) || p.reads[k] != p.reads.back() || serial.status == 0) return "a read ahead";
  return "";
}

Outcome outcome_of(Session& s) {
  Outcome o;
  o.status = s.run();
  o.report = s.report();
  o.console = s.console();
  o.error_output = s.fake.error_output;
  for (const auto& [op, target] : s.fake.log) {
    if (op == Op::read) o.reads.push_back(target);
    if (op != Op::read || !is_searched(target)) o.calls.emplace_back(op, target);
  }
  return o;
}

/// How the threads are asked for: through KOVLAT_THREADS, or by the number
/// of processors the process may run on.
struct Threads {
  const char* variable;  // nullptr: not set
  unsigned cpus;
};

constexpr Threads serial = {nullptr, 1};
constexpr Threads parallel[] = {{"2", 1}, {nullptr, 4}, {"3", 8}};

struct Fault {
  Op op;
  int nth;    // 0: none
  int error;  // 0 for a write: only half the bytes are written
};

Outcome run(const Threads& t, lineio::BlockSizes sizes, Fault fault = {}, const Files& files = {}) {
  Session s(sizes, false);
  add_fixture(s, files);
  if (t.variable != nullptr) s.fake.env["KOVLAT_THREADS"] = t.variable;
  s.fake.cpus = t.cpus;
  if (fault.nth > 0) s.fake.fail(fault.op, fault.nth, fault.error);
  return outcome_of(s);
}

// Reads of 1 and 7 bytes make chunks of 8 and 56 bytes: every chunk
// boundary falls inside a record somewhere, and the ring of chunks wraps.
constexpr lineio::BlockSizes block_sizes[] = {{}, {1, 512, 512}, {7, 3, 5}, {64, 512, 512}};

TEST(ParallelScan, GivesTheSerialRunAtEveryBlockSize) {
  for (const lineio::BlockSizes& sizes : block_sizes) {
    Outcome expected = run(serial, sizes);
    ASSERT_EQ(expected.status, 0) << expected.error_output;
    ASSERT_NE(expected.report.find("    392>line 392 with a dog"), std::string::npos);
    for (const Threads& t : parallel) EXPECT_EQ(difference(expected, run(t, sizes)), "") << "read block " << sizes.disk_read;
  }
}

constexpr Fault kinds[] = {
    {Op::open, 0, EIO}, {Op::read, 0, EIO}, {Op::write, 0, ENOSPC}, {Op::write, 0, 0},
    {Op::seek, 0, EIO}, {Op::close, 0, EIO},
};

// A failed read of a searched file is reported after every hit before it
// has been written, with the same record count; a failed write of a hit
// loses the same block; nothing read past the failure reaches the report.
TEST(ParallelScan, EachFailedCallGivesTheSerialOutcome) {
  constexpr lineio::BlockSizes sizes{64, 512, 512};
  Session counting(sizes, false);
  add_fixture(counting);
  ASSERT_EQ(counting.run(), 0);
  int mid_file_reads = 0;  // failed after some of LONG.TXT's hits
  for (Fault kind : kinds) {
    for (int n = 1; n <= counting.fake.calls(kind.op); ++n) {
      Fault fault{kind.op, n, kind.error};
      Outcome expected = run(serial, sizes, fault);
      bool mid_file = expected.report.find("     14>line 14 with a dog") != std::string::npos;
      mid_file_reads += kind.op == Op::read && expected.status == 4 && mid_file;
      for (const Threads& t : parallel)
        ASSERT_EQ(difference(expected, run(t, sizes, fault)), "")
            << "call " << n << " of kind " << static_cast<int>(kind.op) << ", error " << kind.error;
    }
  }
  EXPECT_GT(mid_file_reads, 20);
}

// A file that grows or is cut while it is read gives what the serial run
// gives: the reads are the same reads.
TEST(ParallelScan, AFileChangedWhileItIsReadGivesTheSerialReport) {
  constexpr lineio::BlockSizes sizes{64, 512, 512};
  for (int at_read : {3, 20, 60}) {
    for (bool grow : {true, false}) {
      auto change = [&](Session& s) {
        s.fake.after_read = [&s, at_read, grow](int reads) {
          if (reads != at_read) return;
          std::string& bytes = s.fake.file("LONG.TXT")->bytes;
          if (grow) bytes += "a late dog\r\n";
          else bytes.resize(bytes.size() / 2);
        };
      };
      std::vector<Outcome> outcomes;
      for (const Threads& t : {serial, parallel[0], parallel[1]}) {
        Session s(sizes, false);
        add_fixture(s);
        if (t.variable != nullptr) s.fake.env["KOVLAT_THREADS"] = t.variable;
        s.fake.cpus = t.cpus;
        change(s);
        outcomes.push_back(outcome_of(s));
      }
      EXPECT_EQ(outcomes[0].status, 0);
      EXPECT_EQ(difference(outcomes[0], outcomes[1]), "") << "read " << at_read << " grow " << grow;
      EXPECT_EQ(difference(outcomes[0], outcomes[2]), "") << "read " << at_read << " grow " << grow;
    }
  }
}

// Reads of 1 MiB make chunks of one read each, taken over from the unit
// without a copy; a file of several of them, with a read failed at each.
TEST(ParallelScan, ChunksTakenOverWholeGiveTheSerialRun) {
  Files files;
  files.list = "BIG.TXT\r\nB.TXT\r\nBIG.TXT\r\n";
  std::string big;
  for (int n = 1; big.size() < (3u << 20) + 12345; ++n)
    big += "line " + std::to_string(n) + (n % 5000 == 0 ? " with a dog\r\n" : " of the big file\r\n");
  for (int nth = 0; nth <= 6; ++nth) {
    Fault fault{Op::read, nth, EIO};
    auto outcome = [&](const Threads& t) {
      Session s({}, false);
      add_fixture(s, files);
      s.add("BIG.TXT", big);
      if (t.variable != nullptr) s.fake.env["KOVLAT_THREADS"] = t.variable;
      s.fake.cpus = t.cpus;
      if (fault.nth > 0) s.fake.fail(fault.op, fault.nth, fault.error);
      return outcome_of(s);
    };
    Outcome expected = outcome(serial);
    EXPECT_TRUE(nth > 0 || expected.report.find("  15000>line 15000 with a dog") != std::string::npos);
    for (const Threads& t : parallel) EXPECT_EQ(difference(expected, outcome(t)), "") << "read " << nth;
  }
}

}  // namespace
