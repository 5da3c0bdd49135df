// The scan with its matching on worker threads against the serial scan:
// the same report, console, failure report and exit status, and the same
// calls of the platform in the same order, the reads of the searched files
// alone moving ahead of the writes.  Every open, read, write, seek and
// close of a run is failed in turn, with reads small enough that many
// chunks are in flight when one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session.h"
#include "support/scan_tester.h"

namespace {

using search_testing::add_fixture;
using search_testing::Fixture;
using search_testing::long_file;
using search_testing::Session;
using testing_support::Op;

// The list of the scan's run (session.h): LONG.TXT, which takes many
// chunks, first and last; a missing file, a blank line, an empty file, and
// a file that a Ctrl-Z ends early.
const Fixture fixture = {.list = "LONG.TXT\r\nMISSING.TXT\r\nB.TXT\r\n\r\nEMPTY.TXT\r\nZ.TXT\r\nLONG.TXT\r\n"};

/// What a run shows.  `calls` are the calls on the report, the console and
/// the error-text file, in order, and `list_calls` those on the list: the
/// list is read ahead of the writes on more than one thread, and the
/// searched files are opened and read ahead, so their calls are left out;
/// `reads` is every read of the console, in order.
struct Outcome {
  int status = 0;
  std::string report, console, error_output;
  std::vector<std::pair<Op, std::string>> calls, list_calls;
  std::vector<std::string> reads;
  int list_reads = 0;                              // ahead of the scan, a run that fails may have read more
  int reads_at = 0;                                // reads of the searched files at offsets
  std::map<std::string, int> reads_at_of;          // of each file
  std::map<std::string, std::int64_t> bytes_read;  // of each file
  int open_handles = 0;                            // left open at the end
};

bool is_searched(const std::string& target) { return target != "KOVLAT.INP" && target != "0"; }

bool is_unit_file(const std::string& target) {
  return target == "KOVLAT.OUT" || target == "ZIVK.EER" || target == "0" || target == "1" || target == "2";
}

bool is_read(Op op) { return op == Op::read || op == Op::read_at; }

std::string difference(const Outcome& serial, const Outcome& p) {
  if (p.status != serial.status) return "exit status";
  if (p.report != serial.report) return "report:\n" + p.report;
  if (p.console != serial.console) return "console";
  if (p.error_output != serial.error_output) return "failure report: " + p.error_output;
  if (p.calls != serial.calls) return "the order of calls";
  if (p.list_calls != serial.list_calls) return "the calls on the list";
  if (p.list_reads < serial.list_reads || (serial.status == 0 && p.list_reads != serial.list_reads))
    return "the reads of the list";
  if (p.reads != serial.reads) return "the reads";
  if (p.open_handles != serial.open_handles) return "handles left open";
  return "";
}

Outcome outcome_of(Session& s) {
  Outcome o;
  o.status = s.run();
  o.report = s.report();
  o.console = s.console();
  o.error_output = s.fake.error_output;
  for (const auto& [op, target] : s.fake.log) {
    if (is_read(op) && !o.bytes_read.contains(target)) o.bytes_read[target] = s.fake.bytes_read(target);
    bool searched = is_searched(target);
    if (is_read(op) && target == "0") o.reads.push_back(target);
    if (target == "KOVLAT.INP" && !is_read(op)) o.list_calls.emplace_back(op, target);
    o.list_reads += target == "KOVLAT.INP" && is_read(op);
    if (is_unit_file(target) && (!is_read(op) || !searched) && op != Op::size) o.calls.emplace_back(op, target);
    o.reads_at += op == Op::read_at;
    o.reads_at_of[target] += op == Op::read_at;
  }
  o.open_handles = s.fake.open_handles();
  return o;
}

/// How the threads are asked for: through KOVLAT_THREADS, or by the number
/// of processors the process may run on.
struct Threads {
  const char* variable;  // nullptr: not set
  unsigned cpus;
};

// Up to four threads read a block in quarters, more read it whole.
constexpr Threads serial = {nullptr, 1};
constexpr Threads parallel[] = {{"2", 1}, {nullptr, 4}, {"3", 8}, {"6", 2}};

void ask_threads(Session& s, const Threads& t) {
  if (t.variable != nullptr) s.fake.env["KOVLAT_THREADS"] = t.variable;
  s.fake.cpus = t.cpus;
}

/// A call failed: the nth of its kind (0: none), or with a target the nth
/// of its kind on that file.  A searched file's reads are failed by a spot
/// at `nth` that cannot be read, whichever read reaches it.
struct Fault {
  Op op;
  int nth;    // 0: none
  int error;  // 0 for a write: only half the bytes are written
  std::string target = "";
};

void inject(testing_support::FakePlatform& fake, const Fault& fault) {
  if (fault.nth == 0 && fault.target.empty()) return;
  if (fault.nth < 0) return fake.fail_every(fault.target, fault.op, fault.error);
  if (fault.target.empty()) return fake.fail(fault.op, fault.nth, fault.error);
  if (fault.op == Op::read && is_searched(fault.target))
    return fake.fail_reads_at(fault.target, fault.nth, fault.error);
  fake.fail_on(fault.target, fault.op, fault.nth, fault.error);
}

Outcome run(const Threads& t, lineio::BlockSizes sizes, const Fault& fault = {}, const Fixture& files = fixture) {
  Session s(sizes, false);
  add_fixture(s, files);
  ask_threads(s, t);
  inject(s.fake, fault);
  return outcome_of(s);
}

// Reads of 1 and 7 bytes make chunks of 8 and 56 bytes: every chunk
// boundary falls inside a record somewhere, and the ring of chunks wraps.
TEST(ParallelScan, GivesTheSerialRunAtEveryBlockSize) {
  for (const lineio::BlockSizes& sizes : testing_support::block_sizes) {
    Outcome expected = run(serial, sizes);
    ASSERT_EQ(expected.status, 0) << expected.error_output;
    ASSERT_NE(expected.report.find("    392>line 392 with a dog"), std::string::npos);
    EXPECT_EQ(expected.reads_at, 0);
    for (const Threads& t : parallel) {
      Outcome o = run(t, sizes);
      EXPECT_EQ(difference(expected, o), "") << "read block " << sizes.disk_read;
      // LONG.TXT is a few blocks long for reads of under 1 MiB: the
      // workers read it by blocks; at 1 MiB they read it whole, ahead.
      EXPECT_GT(o.reads_at_of["LONG.TXT"], 0) << "read block " << sizes.disk_read;
    }
  }
}

// clang-format off
constexpr Fault kinds[] = {
    {Op::open, 0, EIO}, {Op::write, 0, ENOSPC}, {Op::write, 0, 0}, {Op::seek, 0, EIO},
};
// clang-format on

// A failed read of a searched file is reported after every hit before it
// has been written, with the same record count; a failed write of a hit
// loses the same block; nothing read past the failure reaches the report.
// The searched files' reads fail at a spot that cannot be read, in every
// block of every file; the list's reads fail one by one.
TEST(ParallelScan, EachFailedCallGivesTheSerialOutcome) {
  constexpr lineio::BlockSizes sizes{64, 512, 512};
  Session counting(sizes, false);
  add_fixture(counting, fixture);
  ASSERT_EQ(counting.run(), 0);
  std::vector<Fault> faults;
  std::vector<std::string> opened;
  for (const auto& [op, target] : counting.fake.log)
    if (op == Op::open) opened.push_back(target);
  for (Fault kind : kinds)
    for (int n = 1; n <= counting.fake.calls(kind.op); ++n)
      if (kind.op != Op::open || is_unit_file(opened[static_cast<std::size_t>(n) - 1]) ||
          opened[static_cast<std::size_t>(n) - 1] == "KOVLAT.INP")
        faults.push_back({kind.op, n, kind.error});
  // A file read whole ahead is closed ahead, on another thread, so closes
  // are failed by file: a file closed once, at that close; a file listed
  // more than once (whose closes may come in another order), at every one.
  std::map<std::string, int> closes;
  for (const auto& [op, target] : counting.fake.log) closes[target] += op == Op::close ? 1 : 0;
  for (const auto& [target, count] : closes)
    if (count > 0) faults.push_back({Op::close, count == 1 ? 1 : -1, EIO, target});
  // A listed file is opened ahead on more than one thread, and again at
  // its turn when that failed: it cannot be opened, however often tried.
  for (const char* name : {"LONG.TXT", "MISSING.TXT", "B.TXT", "EMPTY.TXT", "Z.TXT"})
    for (int error : {EIO, EACCES, EMFILE, ENOENT}) faults.push_back({Op::open, -1, error, name});
  int list_reads = 0;
  for (const auto& [op, target] : counting.fake.log) list_reads += op == Op::read && target == "KOVLAT.INP";
  for (int n = 1; n <= list_reads; ++n) faults.push_back({Op::read, n, EIO, "KOVLAT.INP"});
  for (const char* name : {"LONG.TXT", "B.TXT", "Z.TXT"}) {
    auto size = static_cast<int>(counting.fake.file(name)->bytes.size());
    for (int spot = 0; spot < size; spot += 61) faults.push_back({Op::read, spot, EIO, name});
  }
  int mid_file_reads = 0;  // failed after some of LONG.TXT's hits
  for (const Fault& fault : faults) {
    Outcome expected = run(serial, sizes, fault);
    bool mid_file = expected.report.find("     14>line 14 with a dog") != std::string::npos;
    mid_file_reads += fault.op == Op::read && expected.status == 4 && mid_file;
    for (const Threads& t : parallel)
      ASSERT_EQ(difference(expected, run(t, sizes, fault)), "")
          << "call " << fault.nth << " of kind " << static_cast<int>(fault.op) << " on '" << fault.target << "', error "
          << fault.error;
  }
  EXPECT_GT(mid_file_reads, 20);
}

// A file of 9 MiB, too large to search ahead: LONG.TXT's lines over and
// over, numbered on.
std::string large_file() {
  std::string text;
  for (int n = 1; text.size() < (9u << 20); ++n) text += "line " + std::to_string(n) + (n % 97 ? "\r\n" : " a dog\r\n");
  return text + "the last line, a dog with no line end";
}

// Large files in a row: while the workers end one, once the filter has
// learnt the text (in the first), they read the next one ahead, through
// its handle opened ahead, and its parts are taken up at its turn.
// Without a fault, and with the third file's reads failing at a spot (in
// a part read ahead), its open failing (for want of handles, too: the
// files opened ahead are closed, and what was read ahead of it dropped
// first) and its close failing: the serial outcome.
TEST(ParallelScan, TheNextLargeFileReadAheadGivesTheSerialOutcome) {
  constexpr lineio::BlockSizes sizes{65536, 512, 512};
  const std::string large = large_file();
  auto run_large = [&](const Threads& t, const Fault& fault) {
    Session s(sizes, false);
    add_fixture(s, {.list = "BIG1.TXT\r\nBIG2.TXT\r\nBIG3.TXT\r\nB.TXT\r\nBIG4.TXT\r\n"});
    for (const char* name : {"BIG1.TXT", "BIG2.TXT", "BIG3.TXT", "BIG4.TXT"}) s.add(name, large);
    ask_threads(s, t);
    inject(s.fake, fault);
    return outcome_of(s);
  };
  std::vector<Fault> faults = {{Op::read, 0, 0}};
  for (int spot : {0, 100000, 3 << 20, 9 << 20}) faults.push_back({Op::read, spot, EIO, "BIG3.TXT"});
  for (int error : {EIO, EMFILE}) faults.push_back({Op::open, -1, error, "BIG3.TXT"});
  faults.push_back({Op::close, -1, EIO, "BIG3.TXT"});
  for (const Fault& fault : faults) {
    Outcome expected = run_large(serial, fault);
    if (fault.target.empty()) {
      ASSERT_EQ(expected.status, 0) << expected.error_output;
    }
    for (const Threads& t : parallel)
      ASSERT_EQ(difference(expected, run_large(t, fault)), "")
          << "call " << fault.nth << " of kind " << static_cast<int>(fault.op) << ", error " << fault.error;
  }
}

// A worker that the system cannot start (no thread, stack or memory left)
// leaves the search to those started before it and to the program's own
// thread: the run is the serial one.  No worker asks for a stack of the
// system's default size.
TEST(ParallelScan, AWorkerThatCannotBeStartedLeavesTheSearchToTheOthers) {
  constexpr lineio::BlockSizes sizes{64, 512, 512};
  Outcome expected = run(serial, sizes);
  ASSERT_EQ(expected.status, 0);
  struct Case {
    const char* threads;
    int failed;  // the start that fails, from 1
    int error;
  };
  const Case cases[] = {{"2", 1, EAGAIN}, {"4", 1, EAGAIN}, {"4", 2, ENOMEM}, {"4", 3, EAGAIN}, {"8", 5, ENOMEM}};
  for (const Case& c : cases) {
    Session s(sizes, false);
    add_fixture(s, fixture);
    ask_threads(s, {c.threads, 1});
    s.fake.fail_thread_start(c.failed, c.error);
    EXPECT_EQ(difference(expected, outcome_of(s)), "") << c.threads << " threads, start " << c.failed;
    EXPECT_EQ(s.fake.thread_starts(), c.failed) << "no start is tried after one that failed";
    for (std::size_t stack : s.fake.stack_sizes()) EXPECT_LT(stack, std::size_t{8} << 20);
  }
}

// A worker's read that fails once is not the end of the run: the unit
// reads that block again itself, in its turn, and the run is the one
// without the failure.
TEST(ParallelScan, AWorkersFailedReadIsReadAgainInTurn) {
  constexpr lineio::BlockSizes sizes{64, 512, 512};
  Outcome expected = run(serial, sizes);
  ASSERT_EQ(expected.status, 0);
  int failed = 0;
  for (const Threads& t : parallel) {
    for (int n = 1;; ++n) {
      Session s(sizes, false);
      add_fixture(s, fixture);
      ask_threads(s, t);
      s.fake.fail_worker_read_at(n, EIO);
      Outcome o = outcome_of(s);
      if (s.fake.worker_reads_at() < n) break;
      ++failed;
      ASSERT_EQ(difference(expected, o), "") << "worker's read " << n;
    }
  }
  EXPECT_GT(failed, 0);
}

/// The report cut before each file's heading or not-found line, and
/// before the line that ends the job.
std::vector<std::string> sections(const std::string& report) {
  std::vector<std::size_t> starts = {0};
  for (const char* line : {"\r\n --- FILE: ", "\r\n *** FILE: ", "\r\n - EOJ -"})
    for (std::size_t at = 0; (at = report.find(line, at)) != std::string::npos; ++at) starts.push_back(at + 2);
  std::sort(starts.begin(), starts.end());
  std::vector<std::string> parts;
  for (std::size_t k = 0; k < starts.size(); ++k)
    parts.push_back(report.substr(starts[k], k + 1 < starts.size() ? starts[k + 1] - starts[k] : std::string::npos));
  return parts;
}

// A file that grows or is cut while it is read gives a consistent prefix of
// its hits: those of the file as it was, or of the file as it became, or
// (cut) a prefix of the first.  The rest of the run is the serial run's.
TEST(ParallelScan, AFileChangedWhileItIsReadGivesAConsistentPrefix) {
  constexpr lineio::BlockSizes sizes{64, 512, 512};
  const std::string original = long_file();
  auto long_sections = [](const Outcome& o) {
    std::vector<std::string> found;
    for (const std::string& part : sections(o.report))
      if (part.starts_with(" --- FILE: LONG.TXT")) found.push_back(part);
    return found;
  };
  std::string before = long_sections(run(serial, sizes)).at(0);
  for (bool grow : {true, false}) {
    std::string changed = grow ? original + "a late dog\r\n" : original.substr(0, original.size() / 2);
    Session fixed(sizes, false);
    add_fixture(fixed, fixture);
    fixed.add("LONG.TXT", changed);
    std::string after = long_sections(outcome_of(fixed)).at(0);
    ASSERT_NE(before, after);
    for (int at_read : {3, 20, 60}) {
      for (const Threads& t : {serial, parallel[0], parallel[1]}) {
        Session s(sizes, false);
        add_fixture(s, fixture);
        ask_threads(s, t);
        s.fake.after_read = [&s, at_read, &changed](int reads) {
          if (reads == at_read) s.fake.file("LONG.TXT")->bytes = changed;
        };
        Outcome o = outcome_of(s);
        EXPECT_EQ(o.status, 0);
        std::vector<std::string> got = long_sections(o);
        ASSERT_EQ(got.size(), 2u);
        for (const std::string& section : got)
          EXPECT_TRUE(section == after || (grow ? section == before : before.starts_with(section)))
              << "read " << at_read << " grow " << grow << " threads " << (t.variable ? t.variable : "-") << "/"
              << t.cpus << ":\n"
              << section.substr(section.size() - 300);
        std::vector<std::string> parts = sections(o.report), serial_parts = sections(run(serial, sizes).report);
        ASSERT_EQ(parts.size(), serial_parts.size());
        for (std::size_t k = 0; k < parts.size(); ++k)
          if (!parts[k].starts_with(" --- FILE: LONG.TXT")) {
            EXPECT_EQ(parts[k], serial_parts[k]);
          }
      }
    }
  }
}

/// A run at reads of 1 MiB over the fixture with `files` and one large
/// file, as a FIFO or a disk file, with a spot of it that cannot be read
/// (none when negative).
Outcome large_file_run(const Threads& t, const Fixture& files, const std::string& name, const std::string& bytes,
                       bool pipe, int spot = -1) {
  Session s({}, false);
  add_fixture(s, files);
  s.add(name, bytes).pipe = pipe;
  ask_threads(s, t);
  if (spot >= 0) s.fake.fail_reads_at(name, spot, EIO);
  return outcome_of(s);
}

// Every byte of the file `name`, of `size` bytes and listed `listings`
// times, read at each listing, and none more than twice at one (the first
// block is counted for the filter before the workers read it); a FIFO's,
// which cannot be read again, once.
void expect_each_byte_read_at_most_twice(const Outcome& o, const std::string& name, std::size_t size, int listings,
                                         bool pipe) {
  std::int64_t bytes = o.bytes_read.contains(name) ? o.bytes_read.at(name) : 0;
  auto once = static_cast<std::int64_t>(size) * listings;
  EXPECT_GE(bytes, once) << name << ", pipe " << pipe;
  EXPECT_LE(bytes, pipe ? once : 2 * once) << name << ", pipe " << pipe;
}

// A large file changed while the file before it is searched, after it was
// opened ahead (and maybe read ahead): at its turn it is seen changed (the
// change waited long enough to be looked for), what was read of it ahead
// is dropped before its handle is closed, and it is opened and read then,
// as on one thread.  The change keeps the file's size: only its times
// tell it, and a handle opened at its turn may get the number of the one
// closed.
TEST(ParallelScan, ALargeFileChangedBeforeItsTurnIsReadAtItsTurn) {
  constexpr lineio::BlockSizes sizes{65536, 512, 512};
  const std::string large = large_file();
  std::string changed = large;
  changed.replace(changed.rfind("dog"), 3, "cat");
  for (const Threads& t : {serial, parallel[0], parallel[1], parallel[2]}) {
    Session s(sizes, false);
    add_fixture(s, {.list = "BIG1.TXT\r\nBIG2.TXT\r\nBIG3.TXT\r\nB.TXT\r\n"});
    for (const char* name : {"BIG1.TXT", "BIG2.TXT", "BIG3.TXT"}) s.add(name, large);
    ask_threads(s, t);
    bool done = false;
    s.fake.after_read_of = [&](const std::string& path) {
      if (done || path != "BIG2.TXT") return;
      done = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      testing_support::FakeFile& file = *s.fake.file("BIG3.TXT");
      file.bytes = changed;
      ++file.times.modified;
      ++file.times.changed;
    };
    Outcome o = outcome_of(s);
    ASSERT_EQ(o.status, 0) << o.error_output;
    std::vector<std::string> parts = sections(o.report);
    ASSERT_GE(parts.size(), 4u);
    EXPECT_TRUE(parts[3].starts_with(" --- FILE: BIG3.TXT")) << parts[3].substr(0, 40);
    EXPECT_TRUE(parts[3].ends_with("the last line, a cat with no line end\r\n"))
        << parts[3].substr(parts[3].size() - 200);
    auto hits = [](const std::string& part) { return part.substr(part.find('\n')); };
    EXPECT_EQ(hits(parts[1]), hits(parts[2]));
  }
}

// Reads of 1 MiB: a FIFO's batches become chunks of one read each, taken
// over from the unit without a copy; a disk file's blocks are read by the
// workers.  A file of several of them, with a spot that cannot be read in
// each block, at its start, inside it, and at its last byte.
TEST(ParallelScan, BlocksOfAMebibyteGiveTheSerialRun) {
  Fixture files = fixture;
  files.list = "BIG.TXT\r\nB.TXT\r\nBIG.TXT\r\n";
  std::string big;
  for (int n = 1; big.size() < (3u << 20) + 12345; ++n)
    big += "line " + std::to_string(n) + (n % 5000 == 0 ? " with a dog\r\n" : " of the big file\r\n");
  constexpr int mib = 1 << 20;
  for (bool pipe : {true, false}) {
    for (int spot : {-1, 0, 5, mib - 1, mib, mib + 700000, 2 * mib + 1, 3 * mib, 3 * mib + 12344}) {
      auto outcome = [&](const Threads& t) { return large_file_run(t, files, "BIG.TXT", big, pipe, spot); };
      Outcome expected = outcome(serial);
      EXPECT_EQ(expected.status, spot < 0 ? 0 : 4);
      EXPECT_TRUE(spot >= 0 || expected.report.find("  15000>line 15000 with a dog") != std::string::npos);
      for (const Threads& t : parallel) {
        Outcome o = outcome(t);
        EXPECT_EQ(difference(expected, o), "") << "spot " << spot << ", pipe " << pipe;
        EXPECT_EQ(o.reads_at_of["BIG.TXT"] > 0, !pipe);
        if (spot < 0) expect_each_byte_read_at_most_twice(o, "BIG.TXT", big.size(), 2, pipe);
      }
    }
  }
}

// Every line a hit: a chunk of 1 MiB holds far more hits than its list
// keeps, and the scan's thread searches the lines past the list again as
// it writes them; from a FIFO and from a disk file alike.
TEST(ParallelScan, ChunksWithMoreHitsThanTheirListGiveTheSerialRun) {
  Fixture files = fixture;
  files.list = "HITS.TXT\r\nB.TXT\r\n";
  std::string hits;
  for (int n = 1; n <= 200000; ++n) hits += "a dog " + std::to_string(n) + (n % 3 ? "\r\n" : " and a cat\r\n");
  for (bool pipe : {true, false}) {
    auto outcome = [&](const Threads& t) { return large_file_run(t, files, "HITS.TXT", hits, pipe); };
    Outcome expected = outcome(serial);
    ASSERT_EQ(expected.status, 0);
    ASSERT_NE(expected.report.find(" 200000>a dog 200000"), std::string::npos);
    for (const Threads& t : parallel) {
      Outcome o = outcome(t);
      EXPECT_EQ(difference(expected, o), "") << "pipe " << pipe;
      expect_each_byte_read_at_most_twice(o, "HITS.TXT", hits.size(), 1, pipe);
    }
  }
}

}  // namespace
