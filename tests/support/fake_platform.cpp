#include "support/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace testing_support {

using lineio::SysResult;

FakePlatform::FakePlatform() = default;

void moved_on(FakeFile& file) {
  ++file.times.modified;
  ++file.times.changed;
}

// Replacing a path installs a new object with a new inode; handles opened earlier keep the old
// bytes through their shared pointer, much like an unlinked file.
FakeFile& FakePlatform::add_file(const std::string& path, std::string bytes) {
  auto file = std::make_shared<FakeFile>();
  file->bytes = std::move(bytes);
  file->inode = next_inode_++;
  files_[path] = file;
  return *file;
}

FakeFile* FakePlatform::file(const std::string& path) {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second.get();
}

// The faults sit in a multimap, so one operation can have several. nth counts from the platform's
// first call of that operation, not from the moment the fault is planned.
void FakePlatform::fail(Op op, int nth, int error) { faults_.emplace(static_cast<int>(op), std::pair{nth, error}); }

// Counts the call; the error to fail it with, or 0.  A write fault with
// error 0 asks for a short write, and the next write finds the disk full.
int FakePlatform::injected(Op op, const std::string& target) {
  std::lock_guard lock(mutex_);
  log.emplace_back(op, target);
  int n = ++counts_[static_cast<int>(op)];
  std::pair<int, std::string> key{static_cast<int>(op), target};
  int on_target = ++target_counts_[key];
  // The counters above have already moved, so a call that fails still uses up its number. A fault
  // on each call of a target wins over one aimed at its nth call, which in turn wins over one for
  // the operation as a whole.
  if (auto every = every_faults_.find(key); every != every_faults_.end()) return every->second;
  auto aimed = target_faults_.find(key);
  if (aimed != target_faults_.end() && aimed->second.first == on_target) return aimed->second.second;
  auto [first, last] = faults_.equal_range(static_cast<int>(op));
  for (auto it = first; it != last; ++it) {
    if (it->second.first != n) continue;
    // Both flags are for write(): short_write_ halves the current write, and disk_full_ stays set
    // for the one after it.
    if (it->second.second == 0) short_write_ = disk_full_ = true;
    return it->second.second;
  }
  return 0;
}

// A handle without an entry, such as a standard one, is named by its number, so faults and the log
// can refer to the console as "0".
std::string FakePlatform::target_of(int handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? std::to_string(handle) : it->second.path;
}

// Numbers start at 3 and are not reused, so a stale handle is not mistaken for a newer file. The
// path must already be in files_, because the lookup here would otherwise insert a null file.
SysResult FakePlatform::open_handle(const std::string& path, bool writable) {
  int h = next_handle_++;
  handles_[h] = Handle{path, files_[path], 0, writable};
  return {h, 0};
}

SysResult FakePlatform::open_existing(const std::string& path, lineio::Access access, lineio::OpenWait wait) {
  std::lock_guard lock(mutex_);
  bool read_only = access == lineio::Access::read;
  // Recorded before any check, so refused opens are listed too.
  opens.push_back({path, read_only, wait == lineio::OpenWait::no_wait});
  if (int e = injected(Op::open, path)) return {0, e};
  FakeFile* f = file(path);
  if (f == nullptr) return {0, ENOENT};
  if (f->directory) return {0, EISDIR};
  if (!f->readable || (!read_only && !f->writable)) return {0, EACCES};
  return open_handle(path, !read_only);
}

SysResult FakePlatform::create(const std::string& path) {
  std::lock_guard lock(mutex_);
  opens.push_back({path, false, false});
  if (int e = injected(Op::create, path)) return {0, e};
  // A path with a slash needs an entry for its parent: "out/a.txt" gives ENOENT until "out" has
  // been added.
  if (path.find('/') != std::string::npos && file(path.substr(0, path.rfind('/'))) == nullptr) return {0, ENOENT};
  if (file(path) == nullptr) add_file(path, "");  // an existing file is opened as it is
  return open_handle(path, true);
}

SysResult FakePlatform::console_read(char* data, std::size_t size) {
  if (typed_.empty()) return {0, 0};
  std::string& next = typed_.front();
  std::size_t n = std::min(size, next.size());
  std::memcpy(data, next.data(), n);
  // What did not fit stays queued: "abc" read with size 2 gives "ab", then "c". At a terminal a
  // read ends with its string, even when there is room for more.
  next.erase(0, n);
  if (next.empty()) typed_.pop_front();
  if (!terminal_) {
    // Redirected input has no line boundaries, so the buffer is filled across queued strings until
    // it is full or the queue is empty.
    while (n < size && !typed_.empty()) {
      auto more = static_cast<std::size_t>(console_read(data + n, size - n).value);
      n += more;
    }
  }
  return {static_cast<std::int64_t>(n), 0};
}

SysResult FakePlatform::read(int handle, char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (int e = injected(Op::read, target_of(handle))) return {0, e};
  if (handle == 0) return console_read(data, size);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return {0, EBADF};
  SysResult r = read_file(it->second, it->second.position, data, size);
  if (r.ok()) it->second.position += r.value;
  return r;
}

SysResult FakePlatform::read_at(int handle, std::int64_t offset, char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (int e = injected(Op::read_at, target_of(handle))) return {0, e};
  // The owner's reads stop at the first test and are not counted. The count is 1 at the first
  // worker read, so the default fault number 0 matches none.
  if (std::this_thread::get_id() != owner_ && ++worker_reads_at_ == worker_fault_.first)
    return {0, worker_fault_.second};
  auto it = handles_.find(handle);
  if (it == handles_.end() || handle == 0) return {0, EBADF};
  // Shortened before the bad spots are checked, so a read cut to 4 bytes at offset 0 does not fail
  // for a spot at 6.
  if (most_read_at_ > 0) size = std::min(size, most_read_at_);
  return read_file(it->second, offset, data, size);
}

// The stack size asked for is noted, not given: the test's own threads
// have the system's default.
SysResult FakePlatform::start_thread(std::function<void()> body, std::size_t stack_size) {
  std::lock_guard lock(mutex_);
  // Noted before the fault check, so a refused start counts as well and the next one gets the
  // following number.
  stack_sizes_.push_back(stack_size);
  auto n = static_cast<int>(stack_sizes_.size());
  for (const auto& [nth, error] : thread_faults_)
    if (nth == n) return {0, error};
  std::int64_t id = next_thread_++;
  threads_.emplace(id, std::thread(std::move(body)));
  return {id, 0};
}

void FakePlatform::join_thread(std::int64_t thread) {
  std::thread t;
  {
    std::lock_guard lock(mutex_);
    auto it = threads_.find(thread);
    if (it == threads_.end()) return;
    // The thread is taken out under the lock but joined after its release: a worker still calling
    // the platform needs this lock to finish, and joining while holding it would deadlock.
    t = std::move(it->second);
    threads_.erase(it);
  }
  t.join();
}

int FakePlatform::thread_starts() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(stack_sizes_.size());
}

std::vector<std::size_t> FakePlatform::stack_sizes() const {
  std::lock_guard lock(mutex_);
  return stack_sizes_;
}

int FakePlatform::bad_spot(const Handle& h, std::int64_t offset, std::size_t size) const {
  // The range is half open and clipped to the file's end: 50 bytes asked at offset 100 of a
  // 120-byte file hit a spot at 119, but not one at 120.
  auto end = std::min(offset + static_cast<std::int64_t>(size), static_cast<std::int64_t>(h.file->bytes.size()));
  for (const BadSpot& b : bad_spots_)
    if (b.path == h.path && offset <= b.position && b.position < end) return b.error;
  return 0;
}

SysResult FakePlatform::read_file(Handle& h, std::int64_t offset, char* data, std::size_t size) {
  if (int e = bad_spot(h, offset, size)) return {0, e};
  const std::string& bytes = h.file->bytes;
  auto pos = static_cast<std::size_t>(std::min<std::int64_t>(offset, static_cast<std::int64_t>(bytes.size())));
  std::size_t n = std::min(size, bytes.size() - pos);
  std::memcpy(data, bytes.data() + pos, n);
  bytes_read_[h.path] += static_cast<std::int64_t>(n);
  cut_if_due(h, offset + static_cast<std::int64_t>(n));
  if (after_read) after_read(calls(Op::read) + calls(Op::read_at));
  if (after_read_of) after_read_of(h.path);
  return {static_cast<std::int64_t>(n), 0};
}

void FakePlatform::cut_if_due(const Handle& h, std::int64_t reached) {
  // Only reads of the chosen path advance the count, and testing for equality makes the cut happen
  // once.
  if (h.path != cut_.path || ++cut_.reads != cut_.nth) return;
  cut_.at = reached;
  h.file->bytes.resize(static_cast<std::size_t>(reached));
}

void FakePlatform::interrupt(std::size_t reaching) {
  if (pending_ == nullptr) return;
  auto it = handles_.find(pending_->handle);
  // pending_ is not cleared here, so a second interruption with the same output ends up at this
  // throw, its handle being gone.
  if (it == handles_.end()) throw std::logic_error("an interruption would write to a closed handle");
  std::string& bytes = it->second.file->bytes;
  std::size_t written = std::min(reaching, pending_->size);
  auto offset = static_cast<std::size_t>(pending_->offset);
  bytes.resize(std::max(bytes.size(), offset + written), '\0');
  if (written > 0) bytes.replace(offset, written, pending_->data, written);
  // whole_records_end gives a length for the whole file, not one relative to the pending offset.
  bytes.resize(static_cast<std::size_t>(lineio::whole_records_end(*pending_, written)), '\0');
  handles_.erase(it);
}

SysResult FakePlatform::write(int handle, const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  // The coming write is not counted yet, hence the + 1: for nth 3 this holds when two writes have
  // been counted.
  if (interrupt_at_write_ != 0 && counts_[static_cast<int>(Op::write)] + 1 == interrupt_at_write_) {
    interrupt();
    throw Interrupted{};
  }
  // Taken before injected(), which may set the flag anew for the next write. With a fault of error
  // 0 on write 1, 10 bytes become 5, write 2 gets ENOSPC and write 3 works again.
  bool disk_full = std::exchange(disk_full_, false);
  if (int e = injected(Op::write, target_of(handle))) return {0, e};
  if (disk_full && !short_write_) return {0, ENOSPC};
  if (short_write_ || calls(Op::write) == shorten_write_) {
    short_write_ = false;
    size /= 2;
  }
  // The terminal's own writing handle has no entry in handles_; it is turned into handle 0 so that
  // its text lands on the console.
  if (handle == terminal_writer_)
    handle = 0;
  else if (handle == 0 && terminal_read_only_)
    return {0, EBADF};
  SysResult r = write_handle(handle, data, size);
  if (r.ok() && after_write) after_write(target_of(handle));
  return r;
}

SysResult FakePlatform::write_handle(int handle, const char* data, std::size_t size) {
  std::string text(data, size);
  if (handle == 0 || handle == 1) {
    (handle == 0 && terminal_ ? console : standard_output) += text;
    if (handle == 1 && !terminal_) console += text;
    return {static_cast<std::int64_t>(size), 0};
  }
  if (handle == 2) {
    error_output += text;
    return {static_cast<std::int64_t>(size), 0};
  }
  auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second.writable) return {0, EBADF};
  Handle& h = it->second;
  auto limit = limits_.find(h.path);
  if (limit != limits_.end() && !h.file->device) {
    auto [most, error] = limit->second;
    if (h.position >= most) return {0, error};
    size = std::min(size, static_cast<std::size_t>(most - h.position));
    text.resize(size);
  }
  writes_[h.path].push_back(text);
  if (h.file->device) return {static_cast<std::int64_t>(size), 0};
  std::string& bytes = h.file->bytes;
  auto pos = static_cast<std::size_t>(h.position);
  if (bytes.size() < pos + size) bytes.resize(pos + size, '\0');
  bytes.replace(pos, size, text);
  moved_on(*h.file);
  h.position += static_cast<std::int64_t>(size);
  return {static_cast<std::int64_t>(size), 0};
}

SysResult FakePlatform::seek(int handle, std::int64_t offset) {
  std::lock_guard lock(mutex_);
  if (int e = injected(Op::seek, target_of(handle))) return {0, e};
  auto it = handles_.find(handle);
  if (it == handles_.end()) return {0, EBADF};
  it->second.position = offset;
  return {offset, 0};
}

SysResult FakePlatform::size(int handle) {
  std::lock_guard lock(mutex_);
  if (int e = injected(Op::size, target_of(handle))) return {0, e};
  auto it = handles_.find(handle);
  if (it == handles_.end()) return {0, EBADF};
  return {static_cast<std::int64_t>(it->second.file->bytes.size()), 0};
}

SysResult FakePlatform::truncate(int handle, std::int64_t length) {
  std::lock_guard lock(mutex_);
  if (int e = injected(Op::truncate, target_of(handle))) return {0, e};
  auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second.writable) return {0, EINVAL};
  it->second.file->bytes.resize(static_cast<std::size_t>(length), '\0');
  moved_on(*it->second.file);
  return {0, 0};
}

SysResult FakePlatform::close(int handle) {
  std::lock_guard lock(mutex_);
  int e = injected(Op::close, target_of(handle));
  auto it = handles_.find(handle);
  if (it != handles_.end() && it->second.file->lock_holder == handle) it->second.file->lock_holder = -1;
  // The handle goes away even when an error was injected, so a failed close must not be tried
  // again on it.
  handles_.erase(handle);
  return {0, e};
}

SysResult FakePlatform::lock_exclusive(int handle) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return {0, EBADF};
  FakeFile& f = *it->second.file;
  // The holder is kept in the file, so a second handle is refused even through a linked name,
  // while the holder itself may lock again.
  if (f.locked_elsewhere || (f.lock_holder != -1 && f.lock_holder != handle)) return {0, EWOULDBLOCK};
  f.lock_holder = handle;
  return {0, 0};
}

std::optional<lineio::FileId> FakePlatform::identity(int handle) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return std::nullopt;
  // Links share the inode and so compare as the same file.
  return lineio::FileId{1, it->second.file->inode};
}

lineio::FileKind FakePlatform::file_kind(int handle) {
  std::lock_guard lock(mutex_);
  using lineio::FileKind;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return FileKind::other;
  const FakeFile& f = *it->second.file;
  if (f.device) return FileKind::device;
  if (f.directory) return FileKind::directory;
  return f.pipe ? FileKind::pipe : FileKind::regular;
}

// Files opened ahead of their turn are asked about by name first.
lineio::FileKind FakePlatform::path_kind(const std::string& path) {
  using lineio::FileKind;
  std::lock_guard lock(mutex_);
  const FakeFile* f = file(path);
  if (f == nullptr) return FileKind::other;
  if (f->device) return FileKind::device;
  if (f->directory) return FileKind::directory;
  return f->pipe ? FileKind::pipe : FileKind::regular;
}

// The facts of the interface's own describe, made of the other calls
// (which count and may fail), with the file's times.
std::optional<lineio::HandleFacts> FakePlatform::describe(int handle) {
  std::optional<lineio::HandleFacts> facts = Platform::describe(handle);
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  if (facts && facts->kind == lineio::FileKind::regular && it != handles_.end()) facts->times = it->second.file->times;
  return facts;
}

std::optional<lineio::HandleFacts> FakePlatform::describe_path(const std::string& path) {
  std::lock_guard lock(mutex_);
  const FakeFile* f = file(path);
  if (f == nullptr) return std::nullopt;
  lineio::FileKind kind = path_kind(path);
  if (kind != lineio::FileKind::regular) return lineio::HandleFacts{kind, 0, std::nullopt, {}};
  return lineio::HandleFacts{kind, static_cast<std::int64_t>(f->bytes.size()), lineio::FileId{1, f->inode}, f->times};
}

bool FakePlatform::is_terminal(int handle) { return handle == 0 && terminal_; }

SysResult FakePlatform::terminal_output(int handle) {
  if (handle != 0 || !terminal_) return {0, ENOTTY};
  // For a read-only terminal this is the separate number that write() maps back to the console.
  return {terminal_read_only_ ? terminal_writer_ : 0, 0};
}

std::optional<std::string> FakePlatform::device_path(const std::string& name) {
  auto it = devices.find(name);
  if (it == devices.end()) return std::nullopt;
  return it->second;
}

int FakePlatform::standard_handle(lineio::StdHandle which) {
  switch (which) {
    case lineio::StdHandle::input: return 0;
    case lineio::StdHandle::output: return 1;
    case lineio::StdHandle::error: return 2;
  }
  return 2;
}

std::optional<std::string> FakePlatform::environment(const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// Throwing keeps the promise not to return while leaving the test process alive.
void FakePlatform::exit_process(int status) { throw ExitCalled{status}; }

}  // namespace testing_support
