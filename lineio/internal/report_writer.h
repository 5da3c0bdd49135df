// The column-counting writer of failure reports: every line stays within
// 80 columns, and texts wrap at their blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lineio {

/// Collects the bytes of a report.  The column starts at 0 and every line
/// end (CR LF) sets it back to 0.
class ReportWriter {
 public:
  /// Writes `text`.  At its start and at each of its blanks, a line end
  /// comes first when the characters up to and including the next blank
  /// would reach column 80; so a line wrapped at a blank starts with it.
  void text(std::string_view text);
  /// Writes `value` in decimal, on a new line when column + 6 reaches 80.
  void number(std::int64_t value);
  void line_end();

  /// Everything written so far.
  const std::string& bytes() const { return bytes_; }

 private:
  void put(char c);
  void wrap_before(std::string_view word);

  std::string bytes_;
  std::size_t column_ = 0;
};

}  // namespace lineio
