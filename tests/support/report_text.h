// The expected bytes of the report and of failure reports, built from what
// they show, so that a test names the criteria and the hits instead of
// spelling out each line; and the worked example's answers.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline const std::string end_of_job = " - EOJ -\r\n";

/// The 12-character name field as the report shows it.
std::string field12(const std::string& name);

/// The heading of a listed file that was opened, and the line of one that was not.
std::string heading(const std::string& name);
std::string not_found(const std::string& name);

/// A hit record: the line number in six columns (asterisks beyond), then the text.
std::string hit(long number, const std::string& text);

/// One search string of the summary, as stored (capitals when case is
/// ignored), with its word mark.
struct SummaryString {
  std::string text;
  bool word = false;
};

/// What the criteria block at the head of the report shows.
struct Summary {
  bool exact = false;
  std::vector<SummaryString> strings;
  bool all = false;    // ANDed rather than ORed
  std::string prefix;  // as stored; empty: no line is skipped
};

/// The criteria block, its closing empty line included.
std::string criteria_block(const Summary& summary);

/// The text with every CR LF taken out, as a failure report reads unwrapped.
std::string without_line_ends(std::string text);

/// Ignore case; cat as a word, dog embedded; OR; no prefix.
inline const std::string example_answers = "\ncat\nw\ndog\n\n\n\n\n";
/// The report's criteria block for those answers.
inline const std::string example_summary = criteria_block({.strings = {{"CAT", true}, {"DOG", false}}});

}  // namespace testing_support
