/*
 * Builds expected report text piece by piece, each line closed by CR LF, so that tests can join
 * the pieces and compare whole reports byte for byte.
 */
#include "support/report_text.h"

namespace testing_support {

// LONGNAME.TXTX becomes LONGNAME.TXT, and A.TXT gains seven spaces.
std::string field12(const std::string& name) {
  std::string field = name.substr(0, 12);
  field.resize(12, ' ');
  return field;
}

std::string heading(const std::string& name) { return " --- FILE: " + field12(name) + "\r\n"; }
std::string not_found(const std::string& name) { return " *** FILE: " + field12(name) + " not found ***\r\n"; }

std::string hit(long number, const std::string& text) {
  std::string digits = std::to_string(number);
  // 42 gets four leading spaces and 999999 fills the column; 1000000 has seven digits and becomes
  // six asterisks.
  std::string column = digits.size() > 6 ? std::string(6, '*') : std::string(6 - digits.size(), ' ') + digits;
  return " " + column + ">" + text + "\r\n";
}

std::string criteria_block(const Summary& s) {
  const std::string rule = "     --------------------------------------\r\n";
  std::string out = s.exact ? " * String search with case sensitivity.\r\n" : " * String search, ignoring case.\r\n";
  if (!s.prefix.empty()) out += " * Ignored lines beginning with ... \r\n ->" + s.prefix + "<-\r\n";
  // The space after ORed keeps both words five characters wide.
  out += "\r\n     The following strings have been " + std::string(s.all ? "ANDed" : "ORed ") + ":\r\n" + rule;
  for (const SummaryString& string : s.strings)
    out += std::string(string.word ? " W" : "  ") + " ->" + string.text + "<-\r\n";
  return out + rule + "\r\n";
}

std::string without_line_ends(std::string text) {
  // Each search restarts at the beginning, so a CR LF formed by joining the text around an erased
  // one is removed too.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
  return text;
}

}  // namespace testing_support
