// The POSIX platform: the only file of the I/O layer that talks to the
// system directly.
#include "lineio/platform.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace lineio {
namespace {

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

class PosixPlatform final : public Platform {
 public:
  // A closed pipe on the console's output is a failed write, not a signal
  // that ends the run without a report.
  PosixPlatform() {
    occupy_closed_standard_handles();
    std::signal(SIGPIPE, SIG_IGN);
  }

  SysResult open_existing(const std::string& path, bool read_only) override {
    constexpr int common = O_CLOEXEC | O_NOCTTY;
    if (!read_only && is_fifo(path)) return {0, EACCES};
    int flags = (read_only ? O_RDONLY : O_RDWR) | common;
    return opened(from_call(retry([&] { return ::open(path.c_str(), flags); })));
  }

  SysResult create(const std::string& path) override {
    constexpr int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY;
    return opened(from_call(retry([&] { return ::open(path.c_str(), flags, 0666); })));
  }

  SysResult read(int handle, char* data, std::size_t size) override {
    return moved(handle, from_call(retry([&] { return ::read(handle, data, size); })));
  }

  SysResult write(int handle, const char* data, std::size_t size) override {
    return moved(handle, from_call(retry([&] { return ::write(handle, data, size); })));
  }

  // Output is written block after block, each positioned where the last one
  // ended: a seek to where the handle already stands is not made again.
  SysResult seek(int handle, std::int64_t offset) override {
    auto known = positions_.find(handle);
    if (known != positions_.end() && known->second == offset) return {offset, 0};
    SysResult r = from_call(::lseek(handle, static_cast<off_t>(offset), SEEK_SET));
    if (r.ok())
      positions_[handle] = offset;
    else
      positions_.erase(handle);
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

  SysResult close(int handle) override {
    positions_.erase(handle);
    return from_call(::close(handle));
  }

  bool is_device(int handle) override {
    struct stat st {};
    return ::fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
  }

  std::optional<FileId> identity(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }

  bool is_terminal(int handle) override { return ::isatty(handle) == 1; }

  int standard_handle(StdHandle which) override {
    switch (which) {
      case StdHandle::input: return STDIN_FILENO;
      case StdHandle::output: return STDOUT_FILENO;
      case StdHandle::error: return STDERR_FILENO;
    }
    return STDERR_FILENO;
  }

  std::optional<std::string> environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  // The processors of the affinity mask, which taskset and cgroup cpusets
  // narrow; not those of the machine.  A mask wider than the set asked for
  // is refused with EINVAL, so the set grows until it holds the mask.
  unsigned cpu_count() override {
    for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 16); cpus *= 2) {
      cpu_set_t* set = CPU_ALLOC(cpus);
      if (set == nullptr) return 1;
      std::size_t size = CPU_ALLOC_SIZE(cpus);
      int n = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : -errno;
      CPU_FREE(set);
      if (n != -EINVAL) return n > 0 ? static_cast<unsigned>(n) : 1;
    }
    return 1;
  }

  [[noreturn]] void exit_process(int status) override { ::_exit(status); }

 private:
  // A new handle's position is known only once this platform has set it.
  SysResult opened(SysResult r) {
    if (r.ok()) positions_.erase(static_cast<int>(r.value));
    return r;
  }

  // A read or write moves the position by what it moved; after a failure
  // the position is no longer known.
  SysResult moved(int handle, SysResult r) {
    auto known = positions_.find(handle);
    if (known == positions_.end()) return r;
    if (r.ok())
      known->second += r.value;
    else
      positions_.erase(known);
    return r;
  }

  std::unordered_map<int, std::int64_t> positions_;  // handle -> file position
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

Platform& posix_platform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace lineio
