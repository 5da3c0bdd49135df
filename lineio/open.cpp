// Connecting a unit to a file by name.
#include <cerrno>
#include <optional>
#include <string>

#include "lineio/unit.h"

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
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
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

bool is_access_refused(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }
bool is_too_many(int e) { return e == EMFILE || e == ENFILE; }
bool is_invalid_function(int e) { return e == ENXIO || e == ENODEV || e == EOPNOTSUPP; }

IoStatus refused_status(int e) {
  if (is_too_many(e)) return status::too_many_files;
  if (is_access_refused(e)) return status::access_refused;
  if (is_invalid_function(e)) return status::invalid_function;
  return status::not_found;
}

// Reading and writing first; reading only when access is refused.
SysResult open_existing(UNITREC& u, const std::string& path) {
  Platform& p = *io().platform;
  SysResult r = p.open_existing(path, false);
  if (r.ok() || !is_access_refused(r.error)) return r;
  SysResult ro = p.open_existing(path, true);
  if (ro.ok()) u.read_only = true;
  return ro.ok() || !is_access_refused(ro.error) ? ro : r;
}

IoStatus create_status(int e) {
  if (e == ENOENT || e == ENOTDIR) return status::no_directory;
  if (is_too_many(e)) return status::too_many_files;
  return status::create_failed;
}

IoStatus connect(UNITREC& u, const std::string& path, bool must_exist) {
  SysResult r = open_existing(u, path);
  if (!r.ok()) {
    IoStatus s = refused_status(r.error);
    if (s != status::not_found || must_exist) return s;
    r = io().platform->create(path);
    if (!r.ok()) return create_status(r.error);
  }
  u.handle = u.out_handle = static_cast<int>(r.value);
  u.device = io().platform->is_device(u.handle);
  return status::ok;
}

// A device the system does not have is a file that is not there and
// cannot be made.
IoStatus connect_device(UNITREC& u, const std::string& device, bool must_exist) {
  std::optional<std::string> path = io().platform->device_path(device);
  if (!path) return must_exist ? status::not_found : status::create_failed;
  return connect(u, *path, must_exist);
}

}  // namespace

IoStatus open_unit(int number, std::string_view field, bool must_exist) {
  std::string_view name = resolve_name(field);
  UNITREC& u = io().table.take();
  u.number = number;
  u.name = std::string(name.substr(0, max_name));
  IoStatus s = status::ok;
  if (name.size() > max_name) {
    s = status::name_too_long;
  } else if (std::optional<std::string> device = device_name(name)) {
    u.carriage_control = true;
    s = connect_device(u, *device, must_exist);
  } else {
    s = connect(u, std::string(name), must_exist);
  }
  if (s == status::ok) return s;
  fail(u, s);
  u.number = -1;
  return s;
}

}  // namespace lineio
