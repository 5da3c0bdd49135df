/*
 * Gives tests scratch directories, whole-file access and comparable snapshots of files.
 * Directories that make_temp_dir creates are recorded in one process-wide list, which an exit
 * handler walks to delete them. Snapshots are taken by state_of, alone or for each regular file
 * through states_in, and compared with FileState's equality.
 */
#include "support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <vector>

namespace testing_support {
namespace {

std::vector<std::string>& made_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

// Set KOVLAT_KEEP_TEST_DIRS to look at a run's files after the tests.
void remove_made_dirs() {
  if (std::getenv("KOVLAT_KEEP_TEST_DIRS") != nullptr) return;
  for (const std::string& dir : made_dirs()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

}  // namespace

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kovlat-test-XXXXXX";
  // mkdtemp writes the unique name over the X's in tmpl itself; on failure the caller gets an
  // empty string and nothing is recorded.
  if (mkdtemp(tmpl.data()) == nullptr) return {};
  // mkdtemp gives mode 0700; a program run under another user id must be able to create files here
  // too.
  chmod(tmpl.c_str(), 0777);
  // Calling made_dirs() first constructs the static list before the handler is registered, so at
  // exit the handler runs before the list is destroyed. The empty list also marks the first
  // directory, so one handler serves them all.
  if (made_dirs().empty()) std::atexit(remove_made_dirs);
  made_dirs().push_back(tmpl);
  return tmpl;
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

const std::string& built_error_file_path() {
  static const std::string path = KOVLAT_ERROR_FILE;
  return path;
}

std::string built_error_file() { return read_file(built_error_file_path()); }

FileState state_of(const std::string& path) {
  struct stat st {};
  FileState s;
  // A missing path gives the default state, so two snapshots of an absent file compare equal.
  // Unlike file_exists, this follows links.
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  // Opening a FIFO here could block, hence the regular-file test. Above 64 MiB bytes stays empty,
  // and equality rests on size and time.
  if (S_ISREG(st.st_mode) && st.st_size <= (64 << 20)) s.bytes = read_file(path);
  return s;
}

std::map<std::string, FileState> states_in(const std::string& dir, const std::string& except) {
  std::map<std::string, FileState> states;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename();
    if (e.is_regular_file() && name != except) states[name] = state_of(e.path());
  }
  return states;
}

int open_fifo_writer(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int fd = -1;
  // With O_NONBLOCK, opening a FIFO for writing fails at once while it has no reader, so the loop
  // can retry and keep its deadline.
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
  return fd;
}

}  // namespace testing_support
