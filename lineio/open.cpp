// Connecting a unit to a file by name.
#include <cerrno>
#include <optional>
#include <string>

#include "internal/unit.h"
#include "lineio/record_batches.h"
#include "lineio/text_codes.h"

namespace lineio {
namespace {

constexpr std::size_t max_name = 51;

// The name starts at the first non-blank and ends before the next blank or
// NUL, so the blanks that fill a name field are not part of it.
std::string_view resolve_name(std::string_view field) {
  std::size_t start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  field.remove_prefix(start);
  return field.substr(0, field.find_first_of(std::string_view(" \0", 2)));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_capital(c);
  return out;
}

// The reserved device names, in any letter case, a trailing colon dropped:
// the name in upper case without its colon, or nothing for any other name.
std::optional<std::string> device_name(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  std::string key = upper(name);
  for (const char* device : {"NUL", "CON", "AUX", "PRN", "COM1", "COM2", "LPT1", "LPT2", "LPT3"})
    if (key == device) return key;
  return std::nullopt;
}

// The refusals after which a file is opened again for reading only.
bool is_access_refused(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }
bool is_too_many(int e) { return e == EMFILE || e == ENFILE; }
bool is_invalid_function(int e) { return e == ENXIO || e == ENODEV || e == EOPNOTSUPP; }
// A name that leads to no file: nothing there, or no way through to it.
bool is_missing(int e) { return e == ENOENT || e == ENOTDIR || e == ELOOP || e == ENAMETOOLONG; }
// A file another process holds (a lease on it, a lock) is refused to an
// open that does not wait, and to a lock that does not wait.
bool is_held_elsewhere(int e) { return e == EWOULDBLOCK || e == EAGAIN; }

// Only a name that leads to no file is "not found": any other failure of
// the system (an I/O error, no memory) is told as a failure to read it,
// so that no caller takes it for a missing file.
IoStatus refused_status(int e) {
  if (is_too_many(e)) return status::too_many_files;
  if (is_held_elsewhere(e)) return status::in_use;
  if (e == EISDIR) return status::is_directory;
  if (is_access_refused(e)) return status::access_refused;
  if (is_invalid_function(e)) return status::invalid_function;
  if (is_missing(e)) return status::not_found;
  return status::read_failed;
}

// Reading and writing first; reading only when access is refused.  A
// unit that only reads asks for reading alone, and may wait at its open
// (a FIFO for its writer).  A unit for writing does not wait: a FIFO or
// a file another process holds must not stop the run before it begins.
SysResult open_existing(UNITREC& u, const std::string& path, Access access) {
  Platform& p = *io().platform;
  u.read_only = access == Access::read;
  if (u.read_only) return p.open_existing(path, Access::read, OpenWait::may_wait);
  SysResult r = p.open_existing(path, Access::read_write, OpenWait::no_wait);
  if (r.ok() || !is_access_refused(r.error)) return r;
  SysResult ro = p.open_existing(path, Access::read, OpenWait::no_wait);
  if (ro.ok()) u.read_only = true;
  return ro.ok() || !is_access_refused(ro.error) ? ro : r;
}

IoStatus create_status(int e) {
  if (e == ENOENT || e == ENOTDIR) return status::no_directory;
  if (is_too_many(e)) return status::too_many_files;
  return status::create_failed;
}

// A unit for writing takes a disk file or a character device; output to a
// pipe, a socket or a block device would not be the report of one run.
IoStatus accept_kind(UNITREC& u, Access access) {
  FileKind kind = io().platform->file_kind(u.handle);
  u.device = kind == FileKind::device;
  u.may_wait = kind != FileKind::regular;
  note_wait_ended(u);
  if (access == Access::read || u.device || kind == FileKind::regular) return status::ok;
  return status::invalid_function;
}

// A disk file for writing is locked for as long as it is connected, before
// anything is cut or written: a second run that writes the same file is
// refused rather than mixing its records into the first run's, and so is
// a run while another program holds a lock on it.  Where the file system
// keeps no locks the file is written without one.
IoStatus lock_for_writing(const UNITREC& u, Access access) {
  if (access == Access::read || u.device) return status::ok;
  SysResult r = io().platform->lock_exclusive(u.handle);
  return is_held_elsewhere(r.error) ? status::in_use : status::ok;
}

// A file for writing that another unit has open (a list file that is a
// link to the report) is refused before it can be cut.
IoStatus accept_sharing(const UNITREC& u, Access access) {
  if (access == Access::read || u.device || !unit_with_file(u, u.handle)) return status::ok;
  return status::access_refused;
}

// The checks of a handle just opened; a refused one is closed again.
IoStatus accept(UNITREC& u, Access access) {
  IoStatus s = accept_kind(u, access);
  if (s == status::ok) note_standard_files(u);
  if (s == status::ok) s = accept_sharing(u, access);
  if (s == status::ok) s = lock_for_writing(u, access);
  if (s != status::ok) io().platform->close(u.handle);
  return s;
}

IoStatus connect(UNITREC& u, const std::string& path, Missing missing, Access access) {
  SysResult r = open_existing(u, path, access);
  if (!r.ok()) {
    IoStatus s = refused_status(r.error);
    if (s != status::not_found || missing == Missing::fail) return s;
    r = io().platform->create(path);
    if (!r.ok()) return create_status(r.error);
  }
  u.handle = u.out_handle = static_cast<int>(r.value);
  return accept(u, access);
}

// A device the system does not have is a file that is not there and
// cannot be made.
IoStatus connect_device(UNITREC& u, const std::string& device, Missing missing, Access access) {
  std::optional<std::string> path = io().platform->device_path(device);
  if (!path) return missing == Missing::fail ? status::not_found : status::create_failed;
  return connect(u, *path, missing, access);
}

}  // namespace

IoStatus open_unit(int number, std::string_view field, Missing missing, Access access) {
  std::string_view name = resolve_name(field);
  UNITREC& u = io().table.take();
  u.number = number;
  u.name = std::string(name.substr(0, max_name));
  u.ends = io().line_ends;
  IoStatus s = status::ok;
  if (name.size() > max_name) {
    s = status::name_too_long;
  } else if (std::optional<std::string> device = device_name(name)) {
    u.carriage_control = true;
    s = connect_device(u, *device, missing, access);
  } else {
    s = connect(u, std::string(name), missing, access);
  }
  if (s == status::ok) return s;
  fail(u, s);
  u.number = -1;
  return s;
}

// Only a name that the system calls a regular file is opened ahead, and
// without waiting, so that a FIFO put in its place meanwhile never waits
// for its writer; the handle is kept only when it is a regular file too.
// One look at the handle tells its kind, its size and its identity.
std::optional<FileAhead> open_ahead(std::string_view field, const std::optional<FileId>& not_this) {
  std::string_view name = resolve_name(field);
  if (name.empty() || name.size() > max_name || device_name(name)) return std::nullopt;
  Platform& p = *io().platform;
  std::string path(name);
  if (p.path_kind(path) != FileKind::regular) return std::nullopt;
  std::uint64_t waits = waits_ended();
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  SysResult r = p.open_to_read_ahead(path);
  if (!r.ok()) return std::nullopt;
  FileAhead file{static_cast<int>(r.value), 0, std::nullopt, io().line_ends};
  file.waits_before = waits;
  file.opened_at = at;
  std::optional<HandleFacts> facts = p.describe(file.handle);
  if (facts && facts->kind == FileKind::regular && (!not_this || facts->id != not_this)) {
    file.size = facts->size;
    file.id = facts->id;
    file.times = facts->times;
    return file;
  }
  close_ahead(file);
  return std::nullopt;
}

// A file replaced under its name (renamed over) has another inode; one
// cut, grown or written in place, another size or time of change.
bool still_as_opened(std::string_view field, const FileAhead& file) {
  std::optional<HandleFacts> now = io().platform->describe_path(std::string(resolve_name(field)));
  return now && now->kind == FileKind::regular && file.id && now->id == file.id && now->size == file.size &&
         now->times == file.times;
}

std::uint64_t waits_ended() { return io().waits_ended.load(std::memory_order_acquire); }

// A change made while the scan waited on a source is one that the run on
// one thread is bound to meet; the count of waits is taken before the open
// ahead, so a file opened during a wait is looked at too.
bool worth_looking_again(const FileAhead& file) {
  constexpr auto long_wait = std::chrono::milliseconds(10);
  return waits_ended() != file.waits_before || std::chrono::steady_clock::now() - file.opened_at >= long_wait;
}

void close_ahead(const FileAhead& file) {
  if (!file.closed) io().platform->close(file.handle);
}

void close_read_ahead(FileAhead& file) {
  file.closed = io().platform->close(file.handle).ok();
  file.handle = -1;
}

// The checks of open_unit for a regular file opened for reading only: it
// is a disk file, not a device, and it is neither locked nor shared; and,
// as any file the run opens, it is noted when it is a standard handle's.
IoStatus adopt_unit(int number, std::string_view field, const FileAhead& file) {
  std::string_view name = resolve_name(field);
  UNITREC& u = io().table.take();
  u.number = number;
  u.name = std::string(name.substr(0, max_name));
  u.read_only = true;
  u.ends = file.ends;
  u.handle = u.out_handle = file.handle;
  u.closed_ahead = file.closed;
  if (file.id) note_standard_file(*file.id, u);
  return status::ok;
}

// The unit met the end of the data after the last record, and counted that
// read as a record.
IoStatus adopt_read_unit(int number, std::string_view field, const FileAhead& file, std::uint32_t records) {
  IoStatus s = adopt_unit(number, field, file);
  io().table.find(number)->record_count = records + 1;
  return s;
}

}  // namespace lineio
