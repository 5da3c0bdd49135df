// Builds the error-text file from its readable source: each line of the
// source is a record number and a text in double quotes; blank lines and
// lines starting with '#' are comments.  Usage: make_error_file SOURCE OUTPUT
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "lineio/error_file_format.h"

namespace {

using lineio::error_file_format::longest_text;
using lineio::error_file_format::record_size;
constexpr int last_fixed_record = lineio::error_file_format::last_fixed;
constexpr int last_record = lineio::error_file_format::last_reachable_record;

struct Entry {
  int number;
  std::string text;
};

bool is_comment(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

bool is_printable(const std::string& text) {
  for (char c : text)
    if (c < ' ' || c > '~') return false;
  return true;
}

// The entry of one line, or nothing with `why` set.
std::optional<Entry> parse_line(const std::string& line, std::string& why) {
  std::istringstream in(line);
  Entry e{-1, {}};
  if (!(in >> e.number) || e.number < 0 || e.number > last_record) {
    why = "expected a record number from 0 to " + std::to_string(last_record);
    return std::nullopt;
  }
  std::size_t open = line.find('"'), close = line.rfind('"');
  if (open == std::string::npos || close == open || line.find_first_not_of(" \t", close + 1) != std::string::npos) {
    why = "expected the text in double quotes after the number";
    return std::nullopt;
  }
  e.text = line.substr(open + 1, close - open - 1);
  if (e.text.size() > longest_text) why = "the text is longer than " + std::to_string(longest_text) + " characters";
  if (!is_printable(e.text)) why = "the text holds a character that is not printable ASCII";
  if (!why.empty()) return std::nullopt;
  return e;
}

bool fail(const std::string& source, int line, const std::string& why) {
  std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), line, why.c_str());
  return false;
}

bool read_source(const std::string& source, std::map<int, std::string>& texts) {
  std::ifstream in(source);
  if (!in) return fail(source, 0, "cannot be read");
  std::string line, why;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_comment(line)) continue;
    std::optional<Entry> e = parse_line(line, why);
    if (!e) return fail(source, number, why);
    if (!texts.emplace(e->number, e->text).second)
      return fail(source, number, "record " + std::to_string(e->number) + " is given twice");
  }
  return true;
}

// Records 0 to the highest listed (at least the last fixed text), each its
// text and NUL bytes: bytes 147 and 148 both 0 mean no reference trailer.
std::string build(const std::map<int, std::string>& texts) {
  int highest = std::max(texts.empty() ? 0 : texts.rbegin()->first, last_fixed_record);
  std::string bytes(record_size * static_cast<std::size_t>(highest + 1), '\0');
  for (const auto& [number, text] : texts)
    bytes.replace(record_size * static_cast<std::size_t>(number), text.size(), text);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_error_file SOURCE OUTPUT\n");
    return 2;
  }
  std::map<int, std::string> texts;
  if (!read_source(argv[1], texts)) return 1;
  std::string bytes = build(texts);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
