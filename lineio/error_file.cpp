// Finding and reading the error-text file.
#include "internal/error_file.h"

#include <string_view>

#include "lineio/text_codes.h"

namespace lineio {
namespace {

using error_file_format::record_size;
using error_file_format::trailer_at;

// Only a disk file can be the error-text file; anything else of that name
// (a directory, a FIFO that would wait for a writer) is passed over.
std::optional<int> try_open(Platform& p, const std::string& path) {
  SysResult r = p.open_existing(path, Access::read, OpenWait::no_wait);
  if (!r.ok()) return std::nullopt;
  auto handle = static_cast<int>(r.value);
  if (p.file_kind(handle) == FileKind::regular) return handle;
  p.close(handle);
  return std::nullopt;
}

// A notice that cannot be written changes nothing: the search goes on.
void write_out(Platform& p, const std::string& text) {
  write_all(p, p.standard_handle(StdHandle::output), text.data(), text.size());
}

// The name in `directory`; an empty entry is the current directory.
std::optional<std::string> path_in(Platform& p, std::string_view directory) {
  SearchPathRules rules = p.search_path_rules();
  std::string path(directory);
  if (!path.empty() && path.back() != rules.directory_separator) path += rules.directory_separator;
  path += error_file_name;
  if (path.size() < rules.longest_path) return path;
  // The notice keeps its historical wording; only the limit behind it grew.
  write_out(p, "Path > 42 characters in length not processed");
  return std::nullopt;
}

std::optional<int> open_on_search_path(Platform& p, std::string_view search_path) {
  char separator = p.search_path_rules().list_separator;
  for (;;) {
    std::size_t end = search_path.find(separator);
    std::optional<std::string> path = path_in(p, search_path.substr(0, end));
    if (path)
      if (std::optional<int> handle = try_open(p, *path)) return handle;
    if (end == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(end + 1);
  }
}

// Beside the program itself last: a program started by its path, or
// unpacked into a folder of its own, finds the texts that came with it.
std::optional<int> open_beside_program(Platform& p) {
  std::optional<std::string> directory = p.program_directory();
  if (!directory) return std::nullopt;
  std::optional<std::string> path = path_in(p, *directory);
  return path ? try_open(p, *path) : std::nullopt;
}

}  // namespace

std::optional<int> open_error_file(Platform& platform) {
  if (std::optional<int> handle = try_open(platform, error_file_name)) return handle;
  if (std::optional<std::string> search_path = platform.environment("PATH"))
    if (std::optional<int> handle = open_on_search_path(platform, *search_path)) return handle;
  return open_beside_program(platform);
}

namespace {

// Reads up to one record at the handle's position; the bytes read.
std::size_t read_bytes(Platform& p, int handle, std::array<char, record_size>& bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    SysResult r = p.read(handle, bytes.data() + got, bytes.size() - got);
    if (!r.ok() || r.value == 0) break;
    got += static_cast<std::size_t>(r.value);
  }
  return got;
}

// A record has no trailer when bytes 147 and 148 are CR LF or both 0.
bool has_trailer(const std::array<char, record_size>& bytes) {
  char a = bytes[trailer_at], b = bytes[trailer_at + 1];
  return !(a == cr && b == lf) && !(a == '\0' && b == '\0');
}

ErrorRecord parse(const std::array<char, record_size>& bytes) {
  ErrorRecord record;
  std::string_view all(bytes.data(), trailer_at);
  record.text = std::string(all.substr(0, all.find('\0')));
  record.has_trailer = has_trailer(bytes);
  record.kind = static_cast<std::uint8_t>(bytes[trailer_at]);
  for (std::size_t i = 0; i < record.numbers.size(); ++i)
    record.numbers[i] = static_cast<std::uint8_t>(bytes[trailer_at + 1 + i]);
  return record;
}

}  // namespace

// The record's offset is computed in 16 bits, as the file's format has it.
std::optional<ErrorRecord> read_error_record(Platform& platform, int handle, int number) {
  auto offset = static_cast<std::uint16_t>(record_size * static_cast<std::size_t>(number));
  if (!platform.seek(handle, offset).ok()) return std::nullopt;
  std::array<char, record_size> bytes{};
  if (read_bytes(platform, handle, bytes) == 0) return std::nullopt;
  return parse(bytes);
}

}  // namespace lineio
