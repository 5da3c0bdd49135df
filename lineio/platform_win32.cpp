// The Win32 platform: the only file of the I/O layer that talks to Windows
// directly.  Names and environment values are in the system code page, as
// the program's bytes are; the calls take them in UTF-16.
#include "lineio/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <new>
#include <process.h>
#include <utility>
#include <vector>
#include <windows.h>

#include "internal/platform_win32_errors.h"

namespace lineio {
namespace {

// A handle of 64-bit Windows fits in 32 bits: the system keeps handles that
// small so that they may be truncated and sign-extended again.
int to_int(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }
HANDLE to_handle(int h) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h)); }

// A thread's body, owned by the thread once it runs.
unsigned __stdcall run_thread(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return 0;
}

SysResult last_error() { return {0, errno_for_win32_error(GetLastError())}; }

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// The largest count one ReadFile or WriteFile takes.
DWORD call_size(std::size_t size) { return size > 0x7fffffffu ? 0x7fffffffu : static_cast<DWORD>(size); }

// Another program may hold the file open, for reading or for writing, as an
// editor does: the search neither waits for it nor locks it out.
constexpr DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool names_directory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows refuses a directory as a file; POSIX says what it is.
SysResult opened(HANDLE h, const std::wstring& path) {
  if (h != INVALID_HANDLE_VALUE) return {to_int(h), 0};
  SysResult r = last_error();
  if (r.error == EACCES && names_directory(path)) r.error = EISDIR;
  return r;
}

SysResult open_file(const std::string& path, DWORD access, DWORD disposition) {
  std::wstring name = wide(path);
  HANDLE h = CreateFileW(name.c_str(), access, shared, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return opened(h, name);
}

SysResult moved_to(HANDLE h, std::int64_t offset, DWORD from) {
  LARGE_INTEGER distance{}, now{};
  distance.QuadPart = offset;
  if (!SetFilePointerEx(h, distance, &now, from)) return last_error();
  return {now.QuadPart, 0};
}

// A standard handle missing at start-up would leave the prompts or the
// failure report nowhere to go; the null device stands in for it.
void occupy_missing_standard_handles() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, shared, nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(which, null_device);
  }
}

// A FILETIME counts hundreds of nanoseconds.
std::int64_t nanoseconds(const FILETIME& t) {
  return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 100;
}

// A file on a disk (or a directory): its kind, size, identity and times.
std::optional<HandleFacts> disk_facts(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  HandleFacts facts{directory ? FileKind::directory : FileKind::regular, static_cast<std::int64_t>(size),
                    FileId{info.dwVolumeSerialNumber, index}, FileTimes{nanoseconds(info.ftLastWriteTime), 0}};
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    facts.times.changed = static_cast<std::int64_t>(basic.ChangeTime.QuadPart) * 100;
  return facts;
}

bool is_directory(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The output to save at an interruption, published whole by the I/O layer.
std::atomic<const PendingOutput*> pending_output{nullptr};
static_assert(std::atomic<const PendingOutput*>::is_always_lock_free);

// The program's thread, stopped before the output is saved: the handler of
// an interruption runs in a thread of its own.
HANDLE program_thread = nullptr;

// The count of the published bytes that reached the file.
std::size_t write_at(const PendingOutput& p) {
  HANDLE h = to_handle(p.handle);
  if (!moved_to(h, p.offset, FILE_BEGIN).ok()) return 0;
  std::size_t done = 0;
  while (done < p.size) {
    DWORD put = 0;
    if (!WriteFile(h, p.data + done, call_size(p.size - done), &put, nullptr) || put == 0) break;
    done += put;
  }
  return done;
}

// Ctrl-C, Ctrl-Break and the console's closing: the program's thread is
// stopped, the published bytes are written where they belong and the file
// is cut after them, or after the last whole record that reached it when
// the write failed (a full disk), and the process ends with the status
// Ctrl-C gives.  It ends at once, running nothing of the stopped program's
// on the way out.
BOOL WINAPI save_and_end(DWORD) {
  const PendingOutput* p = pending_output.load(std::memory_order_acquire);
  if (p == nullptr) return FALSE;
  SuspendThread(program_thread);
  HANDLE h = to_handle(p->handle);
  std::int64_t end = whole_records_end(*p, write_at(*p));
  if (moved_to(h, end, FILE_BEGIN).ok()) SetEndOfFile(h);
  CloseHandle(h);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

void watch_interruptions() {
  HANDLE process = GetCurrentProcess();
  DuplicateHandle(process, GetCurrentThread(), process, &program_thread, THREAD_SUSPEND_RESUME, FALSE, 0);
  SetConsoleCtrlHandler(save_and_end, TRUE);
}

// The C runtime's standard streams, which the command line's answers are
// written with, pass their bytes on unchanged, as on POSIX: no CR is put
// before each LF.  Set before main, as the program starts.
bool make_standard_streams_binary() {
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  return true;
}

[[maybe_unused]] const bool standard_streams_binary = make_standard_streams_binary();

class Win32Platform final : public Platform {
 public:
  Win32Platform() {
    occupy_missing_standard_handles();
    watch_interruptions();
  }

  // An open here never waits: a busy pipe or a held file fails at once.
  SysResult open_existing(const std::string& path, Access access, OpenWait) override {
    DWORD rights = access == Access::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    return open_file(path, rights, OPEN_EXISTING);
  }

  SysResult create(const std::string& path) override {
    return open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  }

  // A pipe whose writer has gone, and the end of a file, are the end of data.
  SysResult read(int handle, char* data, std::size_t size) override {
    DWORD got = 0;
    if (ReadFile(to_handle(handle), data, call_size(size), &got, nullptr)) return {got, 0};
    DWORD code = GetLastError();
    if (code == win32_error::broken_pipe || code == win32_error::handle_eof) return {0, 0};
    return {0, errno_for_win32_error(code)};
  }

  // A read at an offset of a handle opened for ordinary reads: it moves the
  // handle's position, which no other read of that unit then relies on.
  SysResult read_at(int handle, std::int64_t offset, char* data, std::size_t size) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (ReadFile(to_handle(handle), data, call_size(size), &got, &at)) return {got, 0};
    DWORD code = GetLastError();
    if (code == win32_error::handle_eof) return {0, 0};
    return {0, errno_for_win32_error(code)};
  }

  SysResult write(int handle, const char* data, std::size_t size) override {
    DWORD put = 0;
    if (!WriteFile(to_handle(handle), data, call_size(size), &put, nullptr)) return last_error();
    return {put, 0};
  }

  SysResult seek(int handle, std::int64_t offset) override { return moved_to(to_handle(handle), offset, FILE_BEGIN); }

  SysResult size(int handle) override {
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(to_handle(handle), &bytes)) return last_error();
    return {bytes.QuadPart, 0};
  }

  // The file ends where the handle stands, so the handle goes there and
  // back; the cut, as on POSIX, leaves the position where it was.
  SysResult truncate(int handle, std::int64_t length) override {
    HANDLE h = to_handle(handle);
    SysResult here = moved_to(h, 0, FILE_CURRENT);
    if (!here.ok()) return here;
    SysResult there = moved_to(h, length, FILE_BEGIN);
    if (!there.ok()) return there;
    SysResult r = SetEndOfFile(h) ? SysResult{} : last_error();
    SysResult back = moved_to(h, here.value, FILE_BEGIN);
    return r.ok() ? SysResult{0, back.error} : r;
  }

  SysResult close(int handle) override {
    if (!CloseHandle(to_handle(handle))) return last_error();
    return {};
  }

  // The lock covers every byte the file can have.  Windows' locks keep out
  // the reads and writes of other handles too, not only their locks.
  SysResult lock_exclusive(int handle) override {
    OVERLAPPED from_start{};
    constexpr DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(to_handle(handle), flags, 0, MAXDWORD, MAXDWORD, &from_start)) return {};
    DWORD code = GetLastError();
    return {0, code == win32_error::lock_violation ? EWOULDBLOCK : errno_for_win32_error(code)};
  }

  FileKind file_kind(int handle) override {
    HANDLE h = to_handle(handle);
    switch (GetFileType(h)) {
      case FILE_TYPE_CHAR: return FileKind::device;
      case FILE_TYPE_PIPE: return FileKind::pipe;
      case FILE_TYPE_DISK: return is_directory(h) ? FileKind::directory : FileKind::regular;
      default: return FileKind::other;
    }
  }

  std::optional<FileId> identity(int handle) override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(to_handle(handle), &info)) return std::nullopt;
    std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return FileId{info.dwVolumeSerialNumber, index};
  }

  std::optional<HandleFacts> describe(int handle) override {
    FileKind kind = file_kind(handle);
    if (kind != FileKind::regular) return HandleFacts{kind, 0, std::nullopt, {}};
    return disk_facts(to_handle(handle));
  }

  // The name is opened for its attributes alone, which neither reads nor
  // keeps out any other program's open.
  std::optional<HandleFacts> describe_path(const std::string& path) override {
    constexpr DWORD any_sharing = shared | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, any_sharing, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<HandleFacts> facts = GetFileType(h) == FILE_TYPE_DISK ? disk_facts(h) : std::nullopt;
    CloseHandle(h);
    return facts;
  }

  bool is_terminal(int handle) override {
    DWORD mode = 0;
    return GetConsoleMode(to_handle(handle), &mode) != 0;
  }

  // The console's input cannot be written: its output is the console's
  // screen buffer, opened once, kept to the end of the run.
  SysResult terminal_output(int) override {
    if (screen_ == INVALID_HANDLE_VALUE)
      screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, shared, nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE) return last_error();
    return {to_int(screen_), 0};
  }

  // The system knows its devices by these names itself.
  std::optional<std::string> device_path(const std::string& name) override { return name; }

  SearchPathRules search_path_rules() override { return {';', '\\', MAX_PATH}; }

  int standard_handle(StdHandle which) override {
    switch (which) {
      case StdHandle::input: return to_int(GetStdHandle(STD_INPUT_HANDLE));
      case StdHandle::output: return to_int(GetStdHandle(STD_OUTPUT_HANDLE));
      case StdHandle::error: return to_int(GetStdHandle(STD_ERROR_HANDLE));
    }
    return to_int(GetStdHandle(STD_ERROR_HANDLE));
  }

  void save_on_interrupt(const PendingOutput* pending) override {
    pending_output.store(pending, std::memory_order_release);
  }

  std::optional<std::string> environment(const std::string& name) override {
    std::wstring key = wide(name);
    DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return narrow(value);
  }

  // The program's own module, whatever path or search found it; the
  // directory is its name up to the last backslash.
  std::optional<std::string> program_directory() override {
    std::wstring name(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0 || n >= name.size()) return std::nullopt;
    name.resize(n);
    std::size_t slash = name.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::nullopt;
    return narrow(name.substr(0, slash));
  }

  // The stack size is what the thread reserves of address space, not what
  // it commits at its start.  The C runtime's start of a thread sets up
  // the runtime's own state for it too.
  SysResult start_thread(std::function<void()> body, std::size_t stack_size) override {
    std::unique_ptr<std::function<void()>> owned(new (std::nothrow) std::function<void()>(std::move(body)));
    if (!owned) return {0, ENOMEM};
    std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), run_thread, owned.get(),
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return {0, errno != 0 ? errno : EAGAIN};
    owned.release();
    return {static_cast<std::int64_t>(thread), 0};
  }

  void join_thread(std::int64_t thread) override {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(thread));
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }

  // The processors of the process's affinity mask (start /affinity
  // narrows it), not those of the machine.
  unsigned cpu_count() override {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    unsigned n = static_cast<unsigned>(__builtin_popcountll(static_cast<unsigned long long>(process)));
    return n > 0 ? n : 1;
  }

  [[noreturn]] void exit_process(int status) override { ExitProcess(static_cast<UINT>(status)); }

 private:
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

}  // namespace

Platform& system_platform() {
  static Win32Platform platform;
  return platform;
}

// Windows ends no process for a write: one to a pipe that no one reads,
// like one to a full disk, fails with an error of its own.
void keep_failed_writes_as_errors() {}

}  // namespace lineio
