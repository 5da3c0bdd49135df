// Line wrapping of failure reports.
#include "internal/report_writer.h"

namespace lineio {
namespace {

// A report's lines stay within 80 columns.  A number that would start
// within 6 columns of the end begins a new line instead, so that short
// numbers (units, counts, columns) are not broken across two lines.
constexpr std::size_t line_width = 80;
constexpr std::size_t number_room = 6;

// The characters from `at` up to and including the next blank after it,
// or to the end of the text when no blank follows.
std::string_view word_at(std::string_view text, std::size_t at) {
  std::size_t blank = text.find(' ', at + 1);
  return text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at + 1);
}

}  // namespace

void ReportWriter::line_end() {
  bytes_ += "\r\n";
  column_ = 0;
}

void ReportWriter::put(char c) {
  if (column_ >= line_width) line_end();
  bytes_ += c;
  ++column_;
}

// The rule holds at every column, column 0 included: a word that would
// reach column 80 from the start of a line is put on a line of its own
// after an empty one, and put then breaks it at column 80.
void ReportWriter::wrap_before(std::string_view word) {
  if (column_ + word.size() >= line_width) line_end();
}

void ReportWriter::text(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || text[i] == ' ') wrap_before(word_at(text, i));
    put(text[i]);
  }
}

void ReportWriter::number(std::int64_t value) {
  if (column_ + number_room >= line_width) line_end();
  std::string digits = std::to_string(value);
  for (char c : digits) put(c);
}

}  // namespace lineio
