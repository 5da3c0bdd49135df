// How many threads a run uses, counted in a trace of the threads it
// starts beside its own: KOVLAT_THREADS when it holds a whole number from
// 1 up (more than 64 count as 64, and 1 is the serial scan, with no thread
// started), otherwise one for each processor that the run may use.  The report is
// the same in every run.  And which of its threads may take an
// interruption: the program's own thread alone.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// The first `n` processors that this process may run on, for taskset.
std::string first_processors(int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ::sched_getaffinity(0, sizeof set, &set);
  std::string list;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && n > 0; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    --n;
  }
  return list;
}

// The threads that the clone calls of a trace started.
int clones(const std::string& trace) {
  int n = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    n += line.find("clone") != std::string::npos && line.find(" = -1 ") == std::string::npos &&
         line.find("resumed>") == std::string::npos && line.find("exited") == std::string::npos;
  return n;
}

// ThreadSanitizer's runtime starts a thread of its own along with the
// program's first.
#ifdef __SANITIZE_THREAD__
constexpr int runtime_threads = 1;
#else
constexpr int runtime_threads = 0;
#endif

// Runs `o` under a trace of the threads it starts: the run's threads in
// all, its own included.
int threads_of(Workspace& w, RunOptions o, RunResult& r) {
  std::vector<std::string> trace = {"strace", "-f", "-qq", "-o", w.path("trace"), "-e", "trace=clone,clone3"};
  o.wrapper.insert(o.wrapper.end(), trace.begin(), trace.end());
  r = run_kovlat(o);
  int n = clones(read_file(w.path("trace")));
  return 1 + (n > 0 ? n - runtime_threads : 0);
}

class Threads : public ::testing::Test {
 protected:
  Threads() {
    w_.add("KOVLAT.INP", "A.TXT\r\nA.TXT\r\n");
    w_.add("A.TXT", "a cat\r\nno\r\nhotdog\r\n");
  }

  // Threads that one run uses, its own included; `variable` unset when
  // nullopt.
  int used(std::optional<std::string> variable, const std::string& cpus = "") {
    RunOptions o = w_.options(example_answers);
    if (variable) o.env["KOVLAT_THREADS"] = *variable;
    if (!cpus.empty()) o.wrapper = {"taskset", "-c", cpus};
    RunResult r;
    int n = threads_of(w_, o, r);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(w_.report(), expected_report());
    return n;
  }

 private:
  std::string expected_report() const {
    std::string a = heading("A.TXT") + hit(1, "a cat") + hit(3, "hotdog");
    return example_summary + a + a + end_of_job;
  }

  Workspace w_;
};

TEST_F(Threads, KovlatThreadsSetsTheNumberAndOneIsTheSerialScan) {
  EXPECT_EQ(used("1"), 1);
  EXPECT_EQ(used("3"), 3);
  EXPECT_EQ(used("64"), 64);
  EXPECT_EQ(used("65"), 64);
  EXPECT_EQ(used("99999999999999999999999"), 64);
}

// Empty, zero, negative, signed, with blanks or letters: as if not set.
TEST_F(Threads, AnyOtherValueCountsAsUnset) {
  int expected = std::min(processors(), 64);
  EXPECT_EQ(used(std::nullopt), expected);
  for (const char* value : {"", "0", "-2", "+3", " 3", "3 ", "4x", "abc", "0x10"})
    EXPECT_EQ(used(value), expected) << "KOVLAT_THREADS=\"" << value << "\"";
}

TEST_F(Threads, UnsetOneForEachProcessorTheRunMayUse) {
  if (processors() < 2) GTEST_SKIP() << "needs two processors";
  EXPECT_EQ(used(std::nullopt, first_processors(1)), 1);
  EXPECT_EQ(used(std::nullopt, first_processors(2)), 2);
  EXPECT_EQ(used("5", first_processors(2)), 5);
}

// Guards against threads beyond the number asked for: the files searched
// ahead and the parts of a large file had threads each of their own, 2(n-1)
// workers beside the program's thread (11 at KOVLAT_THREADS=6) once the
// list held both shapes.  Small files, a file of several blocks, and small
// files again: one pool of workers does them all, and the report is the
// one thread's.
TEST(ThreadsInAll, BothShapesOfWorkShareTheNumberAskedFor) {
  Workspace w;
  std::string big;
  for (int n = 0; big.size() < (12u << 20); ++n)
    big += n % 97 == 0 ? "a cat sat here\r\n" : "nothing to see in this line\r\n";
  w.add("BIG.TXT", big);
  std::string list;
  for (int k = 0; k < 40; ++k) {
    std::string name = "S" + std::to_string(k) + ".TXT";
    w.add(name, "one cat\r\nno dog\r\n");
    list += name + "\r\n";
    if (k == 20) list += "BIG.TXT\r\n";
  }
  w.add("KOVLAT.INP", list);
  RunOptions one = w.options(example_answers);
  one.env["KOVLAT_THREADS"] = "1";
  ASSERT_EQ(run_kovlat(one).exit_status, 0);
  const std::string serial = w.report();
  for (int threads : {2, 3, 6}) {
    RunOptions o = w.options(example_answers);
    o.env["KOVLAT_THREADS"] = std::to_string(threads);
    RunResult r;
    EXPECT_EQ(threads_of(w, o, r), threads);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(w.report(), serial) << threads;
  }
}

// The run in the directory `dir`, found by its working directory.
std::optional<int> process_in(const std::string& dir) {
  std::filesystem::path wanted = std::filesystem::canonical(dir);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path() / "cwd", ignored) != wanted) continue;
    if (read_file(entry.path() / "comm") == "kovlat\n") return std::stoi(name);
  }
  return std::nullopt;
}

// The signals of a thread that /proc shows in the field `kind`: "SigBlk"
// those it holds back, "SigCgt" those it has a handler for.
std::uint64_t signals_of(const std::filesystem::path& task, const std::string& kind) {
  std::ifstream in(task / "status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(kind + ":")) return std::stoull(line.substr(kind.size() + 1), nullptr, 16);
  return 0;
}

std::uint64_t mask_of(std::initializer_list<int> signals) {
  std::uint64_t mask = 0;
  for (int sig : signals) mask |= std::uint64_t{1} << (sig - 1);
  return mask;
}

// Every signal whose usual action ends the process, apart from those of a
// fault of the program, which keep that action.
std::uint64_t ending_signals() {
  std::uint64_t mask = mask_of({SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT});
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) mask |= mask_of({sig});
  return mask;
}

const std::uint64_t fault_signals = mask_of({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS});

// Guards against an interruption taken by a worker: the saving of the
// report would then run beside the scan's thread, which goes on writing
// it; and against a signal that ends the process left out of the
// interruptions, its usual action losing the report's buffer.  The signals
// of a fault are left alone.  The run waits on a FIFO after its workers
// have started: the threads are looked at once their number has stayed
// the same a while, not while the program's thread may still be starting
// one (a sanitizer's runtime blocks every signal while it does).
TEST(ThreadsAndInterruptions, OnlyTheProgramsOwnThreadTakesThem) {
  Workspace w;
  w.add("KOVLAT.INP", "A.TXT\r\nPIPE\r\n");
  w.add("A.TXT", "a cat\r\n");
  ASSERT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
  RunOptions o = w.options(example_answers);
  o.env["KOVLAT_THREADS"] = "4";
  RunResult r;
  std::thread run([&] { r = run_kovlat(o); });
  int fifo = open_fifo_writer(w.path("PIPE"));
  std::optional<int> pid = process_in(w.dir);
  std::vector<std::uint64_t> workers;
  std::uint64_t own = ~std::uint64_t{0};
  std::uint64_t caught = 0;
  std::size_t last_count = 0;
  int steady = 0;
  for (int tries = 0; pid && (workers.size() < 3 || steady < 20) && tries < 3000; ++tries) {
    last_count = workers.size();
    workers.clear();
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(*pid) + "/task")) {
      bool is_own = task.path().filename() == std::to_string(*pid);
      (is_own ? own : workers.emplace_back()) = signals_of(task.path(), "SigBlk");
      if (is_own) caught = signals_of(task.path(), "SigCgt");
    }
    steady = workers.size() == last_count ? steady + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fifo >= 0) ::close(fifo);
  run.join();
  ASSERT_GE(fifo, 0) << "the run never opened the FIFO";
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::uint64_t interruptions = ending_signals();
  EXPECT_EQ(caught & interruptions, interruptions) << std::hex << caught;
#ifndef KOVLAT_SANITIZED
  // A sanitizer's runtime takes faults over to tell of them.
  EXPECT_EQ(caught & fault_signals, 0u) << std::hex << caught;
#endif
  EXPECT_EQ(own & interruptions, 0u);
  ASSERT_GE(workers.size(), 3u);
  for (std::uint64_t mask : workers) EXPECT_EQ(mask & interruptions, interruptions) << std::hex << mask;
}

// Guards against a signal that the program was started to ignore (as
// nohup starts it) being taken over, so that it ended the run after all;
// the other signals that end the process are taken as usual.
TEST(ThreadsAndInterruptions, ASignalIgnoredAtTheStartStaysIgnored) {
  Workspace w;
  w.add("KOVLAT.INP", "PIPE\r\n");
  ASSERT_EQ(::mkfifo(w.path("PIPE").c_str(), 0644), 0);
  RunOptions o = w.options(example_answers);
  o.ignored_signals = {SIGHUP, SIGQUIT, SIGXCPU, SIGRTMIN};
  RunResult r;
  std::thread run([&] { r = run_kovlat(o); });
  int fifo = open_fifo_writer(w.path("PIPE"));
  std::optional<int> pid = process_in(w.dir);
  std::uint64_t ignored = 0, caught = 0;
  if (pid) {
    std::filesystem::path own = "/proc/" + std::to_string(*pid);
    ignored = signals_of(own, "SigIgn");
    caught = signals_of(own, "SigCgt");
  }
  if (fifo >= 0) ::close(fifo);
  run.join();
  ASSERT_GE(fifo, 0) << "the run never opened the FIFO";
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::uint64_t kept = mask_of({SIGHUP, SIGQUIT, SIGXCPU, SIGRTMIN});
  EXPECT_EQ(ignored & kept, kept) << std::hex << ignored;
  EXPECT_EQ(caught & kept, 0u) << std::hex << caught;
  EXPECT_EQ(caught & ending_signals() & ~kept, ending_signals() & ~kept) << std::hex << caught;
}

}  // namespace
