// The fault sweep: one normal run over a few files with hits is traced,
// and then run again once for every open, lock (flock, and the record
// lock's fcntl), read, write, lseek, ftruncate and close that it makes,
// with that one call failed through strace.  A call is named by its number
// among the calls of its kind on its own file (strace's path filter), so
// that what a sanitizer's runtime or a library does on other files moves
// no call of the program's; the answers are read from a file and the
// console's output goes to one, so that the console's calls are counted
// on their own too.  Every run ends with status 0
// and the complete report (or the report that the failed open calls for),
// or with status 4, a failure report that names the file and unit of the
// failed call (none when no handle was left) and a report that is a prefix
// of the complete one; never another status, a signal or a hang (a failed
// write of the report leaves what the writes before it wrote); and every
// file that the run only reads keeps its bytes, size and time.  The
// error-text file lies in the run's directory.
//
// Every run is made serially (KOVLAT_THREADS=1) and again with the matching
// on four threads, and the two must end alike byte for byte: status,
// failure report, console output and report.  On four threads the listed
// files are opened and read ahead on any thread, and again at their turn
// when that failed: a failed open or read of one is failed there on every
// thread that makes it.  A.TXT takes several chunks,
// so that hits of earlier chunks are still pending when a later read fails.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

const std::vector<std::string> traced = {"openat", "flock", "fcntl", "read", "write", "lseek", "ftruncate", "close"};

// Of the fcntl calls only the report's record lock is failed: the others
// ask for or set a handle's flags.
bool is_swept(const std::string& name, const std::string& line) {
  return name != "fcntl" || line.find("F_OFD_SETLK") != std::string::npos;
}
constexpr std::size_t block = 512;

/// One traced call of the program itself.
struct Call {
  std::string syscall;
  int nth = 0;                    // among the calls of this system call on its file, from 1
  std::string target;             // the file: its name, or STDIN for the console
  bool creates = false;           // an openat with O_CREAT
  int report_write = 0;           // for writes and seeks of the report: which write
  std::size_t report_before = 0;  // the report's bytes that the writes before it moved
  std::string line;               // as traced
};

std::string trace_option() {
  std::string option = "trace=";
  for (const std::string& s : traced) option += (option.size() > 6 ? "," : "") + s;
  return option;
}

std::string quoted_path(const std::string& line) {
  std::size_t open = line.find('"');
  return line.substr(open + 1, line.find('"', open + 1) - open - 1);
}

int first_number(const std::string& line) { return std::stoi(line.substr(line.find('(') + 1)); }

int result_of(const std::string& line) { return std::stoi(line.substr(line.rfind(" = ") + 3)); }

// The program's calls, from its open of the list file on; the runtime's
// earlier calls on the same files count for the numbering only.
std::vector<Call> program_calls(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::pair<std::string, std::string>, int> counts;  // by call and file
  std::map<int, std::string> files = {{0, "STDIN"}, {1, "STDIN"}, {2, "STDERR"}};
  bool started = false;
  int report_writes = 0;
  std::size_t report_bytes = 0;
  std::istringstream in(trace);
  std::string main_thread;
  std::map<std::string, std::string> unfinished;  // by thread
  for (std::string line; std::getline(in, line);) {
    // Traced with its threads, each line begins with the thread's number:
    // calls are numbered by thread and by file, as an injection counts
    // them, and only the program's own thread's are kept.
    std::string thread;
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      thread = line.substr(0, line.find(' '));
      line = line.substr(line.find_first_not_of(' ', thread.size()));
      if (main_thread.empty()) main_thread = thread;
    }
    // A call that another thread's line cut in two is joined again.
    if (std::size_t cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
      unfinished[thread] = line.substr(0, cut);
      continue;
    }
    if (line.starts_with("<... ")) {
      std::size_t resumed = line.find("resumed>");
      if (resumed == std::string::npos || !unfinished.contains(thread)) continue;
      line = unfinished[thread] + line.substr(resumed + 8);
      unfinished.erase(thread);
    }
    std::string name = line.substr(0, line.find('('));
    if (std::find(traced.begin(), traced.end(), name) == traced.end()) continue;
    if (name == "openat" && result_of(line) >= 0) files[result_of(line)] = quoted_path(line);
    if (thread != main_thread) continue;
    std::string target = name == "openat" ? quoted_path(line) : files[first_number(line)];
    int nth = ++counts[{name, target}];
    if (name == "openat" && target == "KOVLAT.INP") started = true;
    if (!started || !is_swept(name, line)) continue;
    Call c{name, nth, target, name == "openat" && line.find("O_CREAT") != std::string::npos, 0, 0, line};
    if (c.target == "KOVLAT.OUT" && name == "lseek") c.report_write = report_writes + 1;
    if (c.target == "KOVLAT.OUT" && name == "write") c.report_write = ++report_writes;
    c.report_before = report_bytes;
    if (c.target == "KOVLAT.OUT" && name == "write") report_bytes += static_cast<std::size_t>(result_of(line));
    calls.push_back(c);
  }
  return calls;
}

// EAGAIN for flock: another run holds the report; for the record lock:
// another program holds one; ENOLCK: the file system keeps no such locks,
// and the report is written without one.
std::vector<std::string> errors_for(const std::string& syscall) {
  if (syscall == "openat") return {"EACCES", "EIO", "EMFILE"};
  if (syscall == "flock" || syscall == "fcntl") return {"EAGAIN", "ENOLCK"};
  if (syscall == "write") return {"ENOSPC"};
  return {"EIO"};
}

/// What a run with one failed call must leave.
struct Expected {
  enum class Report { complete, variant, blocks, records, unchanged };
  int status = 0;
  Report report = Report::complete;
  std::string file;  // the failure report names it, and its unit
  std::string unit;
  std::string message;    // a piece of the failure's message text
  std::size_t bytes = 0;  // of the report, for Report::blocks
  bool missing_list = false;
};

std::string unit_of(const std::string& file) {
  if (file == "STDIN") return "*";
  if (file == "KOVLAT.INP") return "20";
  if (file == "KOVLAT.OUT") return "21";
  return "22";
}

// The message texts of the error-text file, by the kind of call failed.
// clang-format off
const std::map<std::string, std::string> messages = {
    {"read", "could not be read"},     {"write", "cannot be written"},  {"lseek", "cannot be positioned"},
    {"ftruncate", "cannot be written"}, {"close", "could not be closed"}, {"create", "cannot be created"},
    {"refused", "Access to the file is refused"}, {"no handle", "Too many files are open"},
    {"in use", "in use by another program or another run"},
};
// clang-format on

Expected failure(const std::string& file, const std::string& kind, Expected::Report report) {
  return {4, report, file, unit_of(file), messages.at(kind)};
}

// The list and the searched files are opened for reading only, so there is
// no fallback for them: a refused list is a failure of the run, a refused
// searched file is not found.  Any other failed open is a failure of the
// system and ends the run; only a name that leads to no file is missing.
Expected after_failed_open(const Call& c, const std::string& error) {
  bool refused = error == "EACCES";
  // With no handle left the report names no file.
  if (error == "EMFILE") {
    Expected e = failure(c.target, "no handle", Expected::Report::unchanged);
    e.file.clear();
    if (c.target != "KOVLAT.INP" && c.target != "KOVLAT.OUT") e.report = Expected::Report::records;
    return e;
  }
  const char* kind = refused ? "refused" : "read";
  if (c.target == "KOVLAT.INP") return failure(c.target, kind, Expected::Report::unchanged);
  if (c.target != "KOVLAT.OUT")
    return refused ? Expected{.report = Expected::Report::variant, .file = c.target}
                   : failure(c.target, kind, Expected::Report::records);
  if (c.creates) return failure("KOVLAT.OUT", "create", Expected::Report::unchanged);
  // The report refused for reading and writing is opened for reading only:
  // a missing one is missing still and is created, an old one opens and its
  // first write fails.
  bool exists = result_of(c.line) >= 0;
  if (!refused) return failure("KOVLAT.OUT", kind, Expected::Report::unchanged);
  if (!exists) return {};
  return failure("KOVLAT.OUT", "write", Expected::Report::unchanged);
}

Expected expected_for(const Call& c, const std::string& error) {
  if (c.syscall == "openat") return after_failed_open(c, error);
  if (c.syscall == "flock" || c.syscall == "fcntl")
    return error == "EAGAIN" ? failure(c.target, "in use", Expected::Report::unchanged) : Expected{};
  if (c.report_write > 0) {
    Expected e = failure("KOVLAT.OUT", c.syscall, Expected::Report::blocks);
    e.bytes = c.report_before;
    return e;
  }
  if (c.syscall == "ftruncate") return failure(c.target, c.syscall, Expected::Report::unchanged);
  // A failed close of the list file or of the report comes after the
  // report's last block has been written.
  bool after_report = c.syscall == "close" && (c.target == "KOVLAT.INP" || c.target == "KOVLAT.OUT");
  return failure(c.target, c.syscall, after_report ? Expected::Report::complete : Expected::Report::records);
}

std::string injected_line(const std::string& trace) {
  std::size_t at = trace.find("(INJECTED)");
  if (at == std::string::npos) return {};
  std::size_t start = trace.rfind('\n', at);
  return trace.substr(start == std::string::npos ? 0 : start + 1, at - start);
}

// The same system call on the same file or handle, failed with `error`.
bool same_call(const std::string& line, const Call& c, const std::string& error) {
  if (!line.starts_with(c.syscall + "(") || line.find(" = -1 " + error) == std::string::npos) return false;
  if (c.syscall == "openat") return quoted_path(line) == quoted_path(c.line);
  return first_number(line) == first_number(c.line);
}

bool is_searched(const std::string& target) {
  return target == "A.TXT" || target == "C.TXT" || target == "MISSING.TXT";
}

// The calls as the run's order shows them: every call on the report and
// the console, each with its file; then those on the list, which is read
// ahead of the writes on four threads.  The calls on the searched files
// are left out: on four threads they are opened, read and closed ahead,
// on other threads.  Calls on handles that the program did not open are
// left out too: a sanitizer's runtime makes some when the first thread
// starts.
std::vector<std::string> in_order(const std::vector<Call>& calls) {
  std::vector<std::string> seen, list;
  for (const Call& c : calls) {
    if (c.target.empty()) continue;
    std::string call = c.syscall + " " + c.target;
    if (c.target == "KOVLAT.INP") {
      list.push_back(call);
    } else if (!is_searched(c.target)) {
      seen.push_back(call);
    }
  }
  seen.insert(seen.end(), list.begin(), list.end());
  return seen;
}

// An open or a read of a searched file is made ahead on four threads, on
// any thread, and made again at the file's turn when it failed: there the
// file fails on every thread, every open of it, or every read at an offset
// and the same read of its unit.
// Their closes are failed there by file too: a file read whole ahead is
// closed ahead, on another thread.  So is every other close: the
// process's count of closes depends on where those were made.
bool is_made_ahead(const Call& c) {
  return (is_searched(c.target) && (c.syscall == "openat" || c.syscall == "read")) || c.syscall == "close";
}

class Sweep {
 public:
  /// A.TXT has `lines` lines: 90000 take about 1 MiB, and a file of three
  /// or more is read by the workers at offsets.
  explicit Sweep(bool old_report, int lines = 90000) : old_report_(old_report) {
    w_.add_error_file();
    w_.add(answers, example_answers);
    w_.add("KOVLAT.INP", "A.TXT\r\nMISSING.TXT\r\nC.TXT\r\n");
    std::string a;
    std::string a_hits;
    for (int n = 1; n <= lines; ++n) {
      std::string line = n % 700 == 0 ? "line " + std::to_string(n) + " with a dog" : "line " + std::to_string(n);
      a += line + "\r\n";
      if (n % 700 == 0) a_hits += hit(n, line);
    }
    w_.add("A.TXT", a);
    w_.add("C.TXT", "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n");
    blocks_ = {{"A.TXT", heading("A.TXT") + a_hits},
               {"MISSING.TXT", not_found("MISSING.TXT")},
               {"C.TXT", heading("C.TXT") + hit(1, "The cat sat.") + hit(3, "hotdog stand")}};
    complete_ = report_without("");
  }

  /// The complete report with `name` not found.
  std::string report_without(const std::string& name) const {
    std::string report = example_summary;
    for (const auto& [listed, text] : blocks_) report += listed == name ? not_found(name) : text;
    return report + end_of_job;
  }

  const std::string& complete() const { return complete_; }

  /// A normal run is traced with its threads, whose opens of the searched
  /// files name the handles that the program's thread closes.  A call
  /// injected into is counted on the file `c` names alone.
  RunResult run(const std::string& inject, const std::string& trace_file, const std::string& threads = "1",
                const Call* c = nullptr) {
    RunOptions o = options(threads);
    o.wrapper = {"strace", "-o", trace_file, "-e", trace_option()};
    if (inject.empty()) o.wrapper.insert(o.wrapper.begin() + 1, "-f");
    if (c != nullptr) add_paths(o.wrapper, *c);
    if (!inject.empty()) o.wrapper.insert(o.wrapper.end(), {"-e", inject});
    return run_traced(o);
  }

  /// A run on four threads with every thread traced, the reads at offsets
  /// (pread64) of A.TXT failed as `when` says, counted on each thread from
  /// its first read of A.TXT; gives those reads traced.
  int fail_reads_at_offsets(const std::string& when) {
    SCOPED_TRACE("pread64 failed at " + when);
    RunOptions o = options("4");
    o.wrapper = {"strace", "-f",
                 "-o",     w_.path("trace.offsets"),
                 "-P",     "A.TXT",
                 "-P",     w_.path("A.TXT"),
                 "-e",     "trace=pread64,openat"};
    if (!when.empty()) o.wrapper.insert(o.wrapper.end(), {"-e", "inject=pread64:error=EIO:when=" + when});
    RunResult r = run_traced(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    last_status_ = r.exit_status;
    std::string report = w_.report();
    if (r.exit_status == 0) {
      EXPECT_EQ(report, complete_);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exit_status, 4) << r.err;
      std::string err = without_line_ends(r.err);
      EXPECT_NE(err.find("could not be read"), std::string::npos) << r.err;
      EXPECT_NE(err.find(", FILE=A.TXT, UNIT=22"), std::string::npos) << r.err;
      EXPECT_TRUE(complete_.starts_with(report) && report.ends_with("\r\n")) << report;
    }
    expect_kept(w_);
    return reads_at_offsets(read_file(w_.path("trace.offsets")));
  }

  int last_status() const { return last_status_; }

  static int reads_at_offsets(const std::string& trace) {
    int reads = 0;
    for (std::size_t at = 0; (at = trace.find("pread64(", at)) != std::string::npos; ++at) ++reads;
    return reads;
  }

  std::vector<Call> trace_normal_run() {
    RunResult r = run("", w_.path("trace"));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(w_.report(), complete_);
    expect_kept(w_);
    serial_calls_ = program_calls(read_file(w_.path("trace")));
    RunResult p = run("", w_.path("trace.threads"), "4");
    EXPECT_EQ(p.exit_status, 0) << p.err;
    EXPECT_EQ(w_.report(), complete_);
    parallel_calls_ = program_calls(read_file(w_.path("trace.threads")));
    EXPECT_EQ(in_order(parallel_calls_), in_order(serial_calls_));
    return serial_calls_;
  }

  /// The same call in the run on four threads: the same system call on the
  /// same file, as often made on it before.
  const Call* on_four_threads(const Call& c) const {
    for (const Call& other : parallel_calls_)
      if (other.syscall == c.syscall && other.target == c.target && other.nth == c.nth) return &other;
    return nullptr;
  }

  void fail_call(const Call& c, const std::string& error) {
    SCOPED_TRACE(c.syscall + " #" + std::to_string(c.nth) + " on " + c.target + " with " + error + ": " + c.line);
    std::string inject = "inject=" + c.syscall + ":error=" + error + ":when=" + std::to_string(c.nth);
    RunResult r = run(inject, w_.path("trace.failed"), "1", &c);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0);
    ASSERT_TRUE(same_call(injected_line(read_file(w_.path("trace.failed"))), c, error))
        << "the call failed is not the one traced";
    check(expected_for(c, error), r);
    expect_kept(w_);
    std::string serial_report = w_.report();
    if (is_made_ahead(c)) return fail_on_every_thread(c, error, r, serial_report);
    const Call* pc = on_four_threads(c);
    ASSERT_NE(pc, nullptr) << "no such call on four threads";
    RunResult p = run(inject, w_.path("trace.failed"), "4", pc);
    ASSERT_TRUE(same_call(injected_line(read_file(w_.path("trace.failed"))), *pc, error))
        << "on four threads the call failed is not the one traced";
    EXPECT_EQ(p.exit_status, r.exit_status);
    EXPECT_EQ(p.signal, 0);
    EXPECT_EQ(p.err, r.err);
    EXPECT_EQ(p.out, r.out);
    EXPECT_EQ(w_.report(), serial_report);
    expect_kept(w_);
  }

 private:
  static constexpr const char* answers = "ANSWERS";  // standard input
  static constexpr const char* console = "CONSOLE";  // standard output

  /// A run with the answers read from their file and the console's output
  /// written to its own, the report removed or put back as it was.
  RunOptions options(const std::string& threads) {
    std::filesystem::remove(w_.path("KOVLAT.OUT"));
    if (old_report_) write_file(w_.path("KOVLAT.OUT"), std::string(3000, 'o'));
    RunOptions o = w_.options("");
    o.stdin_path = w_.path(answers);
    o.stdout_path = w_.path(console);
    o.env["KOVLAT_THREADS"] = threads;
    return o;
  }

  /// The run, with what reached the console as its output.  strace tells
  /// on standard error where each relative path led: those lines go.
  RunResult run_traced(const RunOptions& o) {
    RunResult r = run_kovlat(o);
    r.out = w_.file(console);
    while (r.err.starts_with("strace: ")) r.err.erase(0, r.err.find('\n') + 1);
    return r;
  }

  /// strace's path filter for the file of `c`: its name as opened and the
  /// path a handle of it leads to; the console's calls are those on the
  /// answers and on the output.
  void add_paths(std::vector<std::string>& wrapper, const Call& c) const {
    std::vector<std::string> names = {c.target};
    if (c.target == "STDIN") names = {answers, console};
    for (const std::string& name : names) wrapper.insert(wrapper.end(), {"-P", name, "-P", w_.path(name)});
  }

  void fail_on_every_thread(const Call& c, const std::string& error, const RunResult& serial,
                            const std::string& serial_report) {
    RunOptions o = options("4");
    o.wrapper = {"strace", "-f", "-o", w_.path("trace.failed")};
    add_paths(o.wrapper, c);
    std::string nth = std::to_string(c.nth);
    if (c.syscall == "openat") {
      o.wrapper.insert(o.wrapper.end(), {"-e", "inject=openat:error=" + error + ":when=" + nth + "+"});
    } else if (c.syscall == "close") {
      o.wrapper.insert(o.wrapper.end(), {"-e", "inject=close:error=" + error + ":when=" + nth});
    } else {
      o.wrapper.insert(o.wrapper.end(),
                       {"-e", "inject=pread64:error=" + error, "-e", "inject=read:error=" + error + ":when=" + nth});
    }
    RunResult p = run_traced(o);
    ASSERT_FALSE(p.timed_out);
    EXPECT_NE(read_file(w_.path("trace.failed")).find("(INJECTED)"), std::string::npos);
    EXPECT_EQ(p.exit_status, serial.exit_status);
    EXPECT_EQ(p.signal, 0);
    EXPECT_EQ(p.err, serial.err);
    EXPECT_EQ(p.out, serial.out);
    EXPECT_EQ(w_.report(), serial_report);
    expect_kept(w_);
  }

  void check(const Expected& e, const RunResult& r) {
    ASSERT_EQ(r.exit_status, e.status) << r.err;
    std::string err = without_line_ends(r.err);
    if (e.status == 4) {
      EXPECT_TRUE(r.err.starts_with("\r\n") && r.err.ends_with("\r\n")) << r.err;
      EXPECT_TRUE(err.ends_with(" - in program unit KOVLAT")) << r.err;
      EXPECT_NE(err.find(e.message), std::string::npos) << r.err;
      if (!e.file.empty()) {
        EXPECT_NE(err.find(", FILE=" + e.file + ", UNIT=" + e.unit), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(err.find(", FILE="), std::string::npos) << r.err;
      }
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.find("You must create a file named KOVLAT.INP") != std::string::npos, e.missing_list);
    check_report(e);
  }

  void check_report(const Expected& e) {
    bool exists = file_exists(w_.path("KOVLAT.OUT"));
    std::string report = w_.report();
    std::string old = old_report_ ? std::string(3000, 'o') : std::string();
    switch (e.report) {
      case Expected::Report::complete: EXPECT_EQ(report, complete_); break;
      case Expected::Report::variant: EXPECT_EQ(report, report_without(e.file)); break;
      case Expected::Report::blocks: EXPECT_EQ(report, complete_.substr(0, e.bytes)); break;
      case Expected::Report::unchanged: EXPECT_EQ(report, old) << "existed: " << exists; break;
      case Expected::Report::records:
        if (old_report_ && report == old) break;
        EXPECT_TRUE(complete_.starts_with(report)) << report;
        EXPECT_TRUE(report.empty() || report.ends_with("\r\n")) << report;
        break;
    }
  }

  Workspace w_;
  int last_status_ = -1;
  std::vector<Call> serial_calls_, parallel_calls_;
  bool old_report_;
  std::vector<std::pair<std::string, std::string>> blocks_;  // per listed name
  std::string complete_;
};

void sweep(bool old_report) {
  Sweep s(old_report);
  std::vector<Call> calls = s.trace_normal_run();
  ASSERT_GT(s.complete().size(), 4 * block) << "the report should take several blocks";
  std::map<std::string, int> seen;
  for (const Call& c : calls) {
#ifdef KOVLAT_SANITIZED
    // A sanitizer's runtime learns whether memory can be read by writing
    // it to a pipe of its own (the check of a virtual call's dynamic type
    // does so): no call of the program's, on no file of its.
    if (c.target.empty()) continue;
#endif
    ASSERT_NE(c.target, "") << "a call on a handle the program did not open: " << c.line;
    ++seen[c.syscall];
    // The report is written in whole blocks, but for the last write.
    if (c.syscall == "write" && c.report_write > 0) {
      EXPECT_EQ(c.report_before % block, 0u) << c.line;
    }
    for (const std::string& error : errors_for(c.syscall)) s.fail_call(c, error);
  }
  for (const char* syscall : {"openat", "flock", "fcntl", "read", "write", "lseek", "close"})
    EXPECT_GT(seen[syscall], 0) << syscall;
  EXPECT_EQ(seen["ftruncate"], old_report ? 1 : 0);
}

TEST(FaultSweep, EveryCallOfARunWithANewReport) { sweep(false); }

// A.TXT of about 3.5 MiB is read by blocks at offsets on every thread.  A
// worker's read that fails is read again by the unit in its turn; a read of
// the unit's own that fails ends the run with the failure report.  Failed
// one by one (strace counts each thread's calls), then every one of them.
TEST(FaultSweep, ReadsAtOffsetsOnEveryThread) {
  Sweep s(false, 300000);
  ASSERT_GT(s.fail_reads_at_offsets(""), 40);
  int read_again = 0;
  for (int nth : {1, 2, 3, 5, 8, 13, 17}) {
    s.fail_reads_at_offsets(std::to_string(nth));
    read_again += s.last_status() == 0;
  }
  EXPECT_GT(read_again, 0);
  s.fail_reads_at_offsets("2+3");
  s.fail_reads_at_offsets("1+");
  EXPECT_EQ(s.last_status(), 4);
}

TEST(FaultSweep, EveryCallOfARunThatReplacesAnOldReport) { sweep(true); }

}  // namespace
