// The POSIX platform: the only file of the I/O layer that talks to the
// system directly.
#include "lineio/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <utility>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

namespace lineio {
namespace {

// A processor set of the size the system's mask needs.
struct FreeCpuSet {
  void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};
struct CpuSet {
  std::unique_ptr<cpu_set_t, FreeCpuSet> set;
  std::size_t size = 0;  // in bytes
  std::size_t cpus = 0;  // processors it can name
};

CpuSet empty_cpu_set(std::size_t cpus) {
  CpuSet s{std::unique_ptr<cpu_set_t, FreeCpuSet>(CPU_ALLOC(cpus)), CPU_ALLOC_SIZE(cpus), cpus};
  if (s.set) CPU_ZERO_S(s.size, s.set.get());
  return s;
}

// The calling thread's affinity mask, which taskset and cgroup cpusets
// narrow; no set when it cannot be read.  A mask wider than the set asked
// for is refused with EINVAL, so the set grows until it holds the mask.
CpuSet affinity() {
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 16); cpus *= 2) {
    CpuSet s = empty_cpu_set(cpus);
    if (!s.set) return {};
    if (::sched_getaffinity(0, s.size, s.set.get()) == 0) return s;
    if (errno != EINVAL) return {};
  }
  return {};
}

// A thread's body, owned by the thread once it runs.
void* run_thread(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return nullptr;
}

// A thread is named to the caller by the bytes of its pthread_t.
static_assert(sizeof(pthread_t) <= sizeof(std::int64_t), "a thread's name fits in the value of a result");

std::int64_t thread_value(pthread_t thread) {
  std::int64_t value = 0;
  std::memcpy(&value, &thread, sizeof thread);
  return value;
}

pthread_t thread_of(std::int64_t value) {
  pthread_t thread{};
  std::memcpy(&thread, &value, sizeof thread);
  return thread;
}

SysResult from_call(std::int64_t value) {
  if (value < 0) return {0, errno};
  return {value, 0};
}

// A FIFO opened for reading and writing makes the program its own writer,
// so its end would never be seen; a FIFO is therefore only ever read.
bool is_fifo(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A standard handle closed at start-up would be reused by the first file
// opened, and the list file would then receive the prompts or the failure
// report, or be read as the answers.  The null device holds those numbers.
void occupy_closed_standard_handles() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDWR | O_NOCTTY);
}

// The output to save at an interruption; read by the signal handler, so
// only ever swapped whole (the I/O layer fills a structure the handler
// does not see, then publishes it here).
std::atomic<const PendingOutput*> pending_output{nullptr};
static_assert(std::atomic<const PendingOutput*>::is_always_lock_free);

// The signals whose usual action ends the process and that a handler may
// take: the interruptions of the user and of other processes, the timers,
// the limit of processor time, and the signals that carry no meaning of
// their own (the user's, the real-time ones).  The signals that tell of a
// fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGABRT, SIGSYS) keep their usual action: once the program's state is not
// to be trusted, neither is what it would write.  SIGPIPE and SIGXFSZ are
// ignored: they come as failed writes.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(__linux__)
    SIGIO,  SIGPWR, SIGSTKFLT,  // elsewhere the first two are ignored as usual
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

sigset_t interruptions() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// The published bytes, written where they belong, by write_all's policy:
// a signal handler may not use the platform object, so it is spelt out.
// The count that reached the file.
std::size_t write_at(const PendingOutput& p) {
  if (::lseek(p.handle, static_cast<off_t>(p.offset), SEEK_SET) < 0) return 0;
  std::size_t done = 0;
  while (done < p.size) {
    ssize_t n = ::write(p.handle, p.data + done, p.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Writes the published bytes where they belong and cuts the file after
// them, or after the last whole record that reached it when the write
// failed (a full disk), then ends the process by the same signal with its
// usual action, a core dump where that is it.  It calls only lseek, write,
// ftruncate, close, sigaction, sigemptyset, sigaddset, sigprocmask, raise
// and _exit, all safe in a signal handler, and reads only the published
// structure; it never returns, so the program never goes on from a state
// the handler has changed.  The signals it is set for wait meanwhile: a
// limit of processor time sends its signal again each second.
extern "C" void save_and_end(int sig) {
  if (const PendingOutput* p = pending_output.load(std::memory_order_acquire); p != nullptr) {
    ::ftruncate(p->handle, static_cast<off_t>(whole_records_end(*p, write_at(*p))));
    ::close(p->handle);
  }
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  ::sigaction(sig, &usual, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// An interruption that the program was started to ignore stays ignored.
// While one is saved the others wait, so the saving is done once.
void catch_interruptions() {
  struct sigaction action {};
  action.sa_handler = save_and_end;
  action.sa_mask = interruptions();
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction before {};
    if (sigismember(&action.sa_mask, sig) != 1) continue;
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
  }
}

class PosixPlatform final : public Platform {
  using Position = std::atomic<std::int64_t>;
  static constexpr std::int64_t unknown_position = -1;

 public:
  // A closed pipe on the console's output, and a write beyond the limit of
  // a file's size, are failed writes, not signals that end the run without
  // a report.
  PosixPlatform() {
    for (Position& p : positions_) p.store(unknown_position, std::memory_order_relaxed);
    occupy_closed_standard_handles();
    keep_failed_writes_as_errors();
    catch_interruptions();
  }

  // Without waiting: the open does not wait for a FIFO's writer, a lease's
  // holder or a device; then the handle waits as usual again.
  SysResult open_existing(const std::string& path, Access access, OpenWait wait) override {
    constexpr int common = O_CLOEXEC | O_NOCTTY;
    bool read_only = access == Access::read;
    if (!read_only && is_fifo(path)) return {0, EACCES};
    int flags = (read_only ? O_RDONLY : O_RDWR) | common | (wait == OpenWait::no_wait ? O_NONBLOCK : 0);
    SysResult r = not_directory(from_call(retry([&] { return ::open(path.c_str(), flags); })));
    if (r.ok() && wait == OpenWait::no_wait) r = waiting_again(static_cast<int>(r.value));
    return opened(r);
  }

  SysResult create(const std::string& path) override {
    constexpr int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY;
    return opened(from_call(retry([&] { return ::open(path.c_str(), flags, 0666); })));
  }

  SysResult read(int handle, char* data, std::size_t size) override {
    return moved(handle, from_call(retry([&] { return ::read(handle, data, size); })));
  }

  // The handle's known position is left alone: pread does not move it.
  SysResult read_at(int handle, std::int64_t offset, char* data, std::size_t size) override {
    return from_call(retry([&] { return ::pread(handle, data, size, static_cast<off_t>(offset)); }));
  }

  // Short and interrupted writes are left to write_all.
  SysResult write(int handle, const char* data, std::size_t size) override {
    return moved(handle, from_call(::write(handle, data, size)));
  }

  // Output is written block after block, each positioned where the last one
  // ended: a seek to where the handle already stands is not made again.
  SysResult seek(int handle, std::int64_t offset) override {
    Position* known = position_of(handle);
    if (known != nullptr && known->load(std::memory_order_relaxed) == offset) return {offset, 0};
    SysResult r = from_call(::lseek(handle, static_cast<off_t>(offset), SEEK_SET));
    if (known != nullptr) known->store(r.ok() ? offset : unknown_position, std::memory_order_relaxed);
    return r;
  }

  SysResult size(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return {0, errno};
    return {static_cast<std::int64_t>(st.st_size), 0};
  }

  SysResult truncate(int handle, std::int64_t length) override {
    return from_call(retry([&] { return ::ftruncate(handle, static_cast<off_t>(length)); }));
  }

  // Locks of the open file, not of the process: closing another handle on
  // the same file (a listed name that is the report) leaves them held.
  // Other runs take the whole-file lock; other programs take record locks
  // (fcntl, lockf), which that lock does not see, so a record lock is
  // taken beside it.  Either held elsewhere refuses the file; one that the
  // file system does not keep is left out.
  SysResult lock_exclusive(int handle) override {
    SysResult whole = from_call(retry([&] { return ::flock(handle, LOCK_EX | LOCK_NB); }));
    if (whole.error == EWOULDBLOCK) return whole;
    SysResult record = record_lock(handle);
    if (record.error == EWOULDBLOCK || !whole.ok()) return record;
    return whole;
  }

  SysResult close(int handle) override {
    forget_position(handle);
    return from_call(::close(handle));
  }

  FileKind file_kind(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return FileKind::other;
    return kind_of(st.st_mode);
  }

  FileKind path_kind(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileKind::other;
    return kind_of(st.st_mode);
  }

  std::optional<FileId> identity(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

  std::optional<HandleFacts> describe(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return facts_of(st);
  }

  std::optional<HandleFacts> describe_path(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return facts_of(st);
  }

  // One open that does not wait and leaves the handle so: a regular file
  // read at offsets never waits, and anything else is closed again.
  SysResult open_to_read_ahead(const std::string& path) override {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return opened(from_call(retry([&] { return ::open(path.c_str(), flags); })));
  }

  bool is_terminal(int handle) override { return ::isatty(handle) == 1; }

  // A terminal given as standard input for reading only (`exec </dev/tty`)
  // is written through a handle of its own on the same device.
  SysResult terminal_output(int handle) override {
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0) return {0, errno};
    if ((flags & O_ACCMODE) != O_RDONLY) return {handle, 0};
    char name[256];
    if (int e = ::ttyname_r(handle, name, sizeof name); e != 0) return {0, e};
    return opened(from_call(retry([&] { return ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC); })));
  }

  // The null device and the controlling terminal; the others do not exist.
  std::optional<std::string> device_path(const std::string& name) override {
    if (name == "NUL") return "/dev/null";
    if (name == "CON") return "/dev/tty";
    return std::nullopt;
  }

  SearchPathRules search_path_rules() override { return {':', '/', 4096}; }

  int standard_handle(StdHandle which) override {
    switch (which) {
      case StdHandle::input: return STDIN_FILENO;
      case StdHandle::output: return STDOUT_FILENO;
      case StdHandle::error: return STDERR_FILENO;
    }
    return STDERR_FILENO;
  }

  void save_on_interrupt(const PendingOutput* pending) override {
    pending_output.store(pending, std::memory_order_release);
  }

  std::optional<std::string> environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  // The link /proc/self/exe names the program's file whatever path it was
  // started by; the directory is that name up to its last slash.
  std::optional<std::string> program_directory() override {
    std::string name(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", name.data(), name.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= name.size()) return std::nullopt;
    name.resize(static_cast<std::size_t>(n));
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return name.substr(0, slash == 0 ? 1 : slash);
  }

  // Threads start with the mask of the thread that starts them.  They
  // share the one allocation arena: the C library would give each thread
  // that allocates an arena of its own, mapping and unmapping address space
  // for it, and while it does every page fault of the process waits.
  // Threads that allocate seldom lose nothing by sharing one.
  void start_threads(const std::function<void()>& start) override {
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, 1);
#endif
    sigset_t held = interruptions(), before;
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    start();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  // The stack is asked for as a size of its own: the default, the limit
  // of the main thread's stack, is 8 MiB of address space a thread.
  SysResult start_thread(std::function<void()> body, std::size_t stack_size) override {
    std::unique_ptr<std::function<void()>> owned(new (std::nothrow) std::function<void()>(std::move(body)));
    if (!owned) return {0, ENOMEM};
    pthread_attr_t attributes;
    if (int e = ::pthread_attr_init(&attributes)) return {0, e};
    auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    int e = ::pthread_attr_setstacksize(&attributes, std::max(stack_size, least));
    pthread_t thread{};
    if (e == 0) e = ::pthread_create(&thread, &attributes, run_thread, owned.get());
    ::pthread_attr_destroy(&attributes);
    if (e != 0) return {0, e};
    owned.release();
    return {thread_value(thread), 0};
  }

  void join_thread(std::int64_t thread) override { ::pthread_join(thread_of(thread), nullptr); }

#if defined(__linux__)
  // The system's own wait on a word of memory: the check of the word and
  // the sleep are one step, and neither takes a lock of the process.
  // (The standard library's wait gives the processor away a few times
  // before it sleeps, and on a busy machine a thread that gives it away
  // waits its turn to have it back; a condition variable's wake-up of all
  // waiters waits for the ones woken before to run.)
  void sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t seen) override {
    ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
  }
  void wake_sleepers(std::atomic<std::uint32_t>& word, bool all) override {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1, nullptr,
              nullptr, 0);
  }
#endif

  // The processors of the affinity mask, not those of the machine.
  unsigned cpu_count() override {
    CpuSet mask = affinity();
    int n = mask.set ? CPU_COUNT_S(mask.size, mask.set.get()) : 0;
    return n > 0 ? static_cast<unsigned>(n) : 1;
  }

  [[noreturn]] void exit_process(int status) override { ::_exit(status); }

 private:
  static FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISCHR(mode)) return FileKind::device;
    if (S_ISFIFO(mode)) return FileKind::pipe;
    if (S_ISDIR(mode)) return FileKind::directory;
    return FileKind::other;
  }

  static std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
  }

  static HandleFacts facts_of(const struct stat& st) {
    return HandleFacts{kind_of(st.st_mode), static_cast<std::int64_t>(st.st_size),
                       FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                       FileTimes{nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)}};
  }

  // Files read ahead of their turn are opened and closed on other threads.
  void forget_position(int handle) {
    if (Position* known = position_of(handle)) known->store(unknown_position, std::memory_order_relaxed);
  }

  // A new handle's position is known only once this platform has set it.
  SysResult opened(SysResult r) {
    if (r.ok()) forget_position(static_cast<int>(r.value));
    return r;
  }

  // A write lock on every byte the file has or will have, held by the
  // open file (F_OFD_SETLK) where the system has such locks.  A conflict
  // is told as EWOULDBLOCK, whichever error the system gives for it.
  static SysResult record_lock(int handle) {
#ifdef F_OFD_SETLK
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    SysResult r = from_call(retry([&] { return ::fcntl(handle, F_OFD_SETLK, &whole_file); }));
    if (r.error == EAGAIN || r.error == EACCES) return {0, EWOULDBLOCK};
    return r;
#else
    (void)handle;
    return {0, ENOLCK};
#endif
  }

  // The handle of an open that did not wait waits on reads and writes.
  static SysResult waiting_again(int handle) {
    int flags = ::fcntl(handle, F_GETFL);
    if (flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0) return {handle, 0};
    int e = errno;
    ::close(handle);
    return {0, e};
  }

  // A directory opens for reading only; as a file it is refused as an
  // open for writing refuses it.
  SysResult not_directory(SysResult r) {
    if (!r.ok() || file_kind(static_cast<int>(r.value)) != FileKind::directory) return r;
    ::close(static_cast<int>(r.value));
    return {0, EISDIR};
  }

  // A read or write moves the position by what it moved; after a failure
  // the position is no longer known.
  SysResult moved(int handle, SysResult r) {
    Position* known = position_of(handle);
    if (known == nullptr) return r;
    std::int64_t at = known->load(std::memory_order_relaxed);
    if (at == unknown_position) return r;
    known->store(r.ok() ? at + r.value : unknown_position, std::memory_order_relaxed);
    return r;
  }

  // The positions of the first handles, the only ones the program writes
  // by, are kept in place, one slot a handle: a handle is used by one
  // thread at a time, so no lock is taken and nothing is allocated, and a
  // process that ends from inside an allocation (no memory left,
  // lineio/terminate.cpp) can still write its last words.  The threads
  // that open and close files ahead touch only their own handles' slots.
  Position* position_of(int handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= positions_.size()) return nullptr;
    return &positions_[static_cast<std::size_t>(handle)];
  }

  std::array<Position, 256> positions_;  // by handle: its file position, once this platform has set it
  // A call interrupted by a signal is made again; it has not happened.
  template <typename Call>
  static std::int64_t retry(Call call) {
    for (;;) {
      auto result = static_cast<std::int64_t>(call());
      if (result >= 0 || errno != EINTR) return result;
    }
  }
};

}  // namespace

Platform& system_platform() {
  static PosixPlatform platform;
  return platform;
}

void keep_failed_writes_as_errors() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace lineio
