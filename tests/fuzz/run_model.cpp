/*
 * Computes the report a run should give and compares a real one with it. The console's answers
 * become CRITERIA, which give the head; the list's names are then looked up one by one, and each
 * opened file's records go through reference_match to become hit lines. Each block keeps both its
 * found and its not-found form, so that a report made under failing opens can still be matched.
 * Matching walks the report from the front, taking head, blocks and tail in that order.
 */
#include "fuzz/run_model.h"

#include <algorithm>

#include "fuzz/match_model.h"
#include "search/criteria.h"
#include "support/report_text.h"

namespace fuzz {
namespace {

using kovlat::CRITERIA;
using kovlat::SearchString;

// Position of the last non-blank among the first `count` (at most 250).
std::int32_t significant(std::string_view text, std::size_t count) {
  std::size_t n = std::min({count, text.size(), std::size_t{250}});
  while (n > 0 && text[n - 1] == ' ') --n;
  return static_cast<std::int32_t>(n);
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// `letter` must be a capital; its small form is accepted too, and any other answer counts as
// blank. The answer must not be empty, which a read of width 1 ensures by padding with a blank.
char flag(const std::string& answer, char letter) {
  char c = answer[0];
  return c == letter || c == letter - 'A' + 'a' ? letter : ' ';
}

// The text must hold at least Width characters, since copy_n does not check; the answers come
// padded with blanks to 80.
template <std::size_t Width>
void store(std::array<char, Width>& field, const std::string& text) {
  std::copy_n(text.begin(), Width, field.begin());
}

// The dialogue's answers into CRITERIA; false when the console ends first.
// Each answer is read after its prompt.
bool ask(RecordStream& console, CRITERIA& c) {
  // The prompt must come before each read: at a terminal it drops what is left of an overlong
  // answer, which would otherwise answer the next question.
  auto after_prompt = [&](std::size_t width) {
    console.prompt();
    return console.read(width, width);
  };
  auto exact = after_prompt(1);
  if (!exact) return false;
  c.EXACTFLAG = flag(*exact, 'E');
  // Without E the strings and the prefix are stored in capitals, because reference_match folds
  // only the line: a stored "abc" could never be found in "ABC".
  auto as_stored = [&](const std::string& typed) { return c.EXACTFLAG == 'E' ? typed : upper(typed); };
  // A blank answer ends the strings, and so does a full table, in which case no blank answer is
  // read and the next answer is already the join or the prefix.
  while (c.NSTR < kovlat::max_strings) {
    auto answer = after_prompt(80);
    if (!answer) return false;
    if (significant(*answer, 80) == 0) break;
    SearchString& s = c.STRTAB[static_cast<std::size_t>(c.NSTR++)];
    store(s.STRTEXT, as_stored(*answer));
    s.STRLEN = significant(as_stored(*answer), 80);
    auto word = after_prompt(1);
    if (!word) return false;
    s.WORDFLAG = flag(*word, 'W');
  }
  if (c.NSTR == 0) return true;
  if (c.NSTR > 1) {
    auto join = after_prompt(1);
    if (!join) return false;
    c.ANDFLAG = flag(*join, 'A');
  }
  auto prefix = after_prompt(80);
  if (!prefix) return false;
  store(c.SKIPPFX, as_stored(*prefix));
  c.PFXLEN = significant(as_stored(*prefix), 80);
  return true;
}

std::string summary(const CRITERIA& c) {
  testing_support::Summary shown{.exact = c.EXACTFLAG == 'E', .all = c.ANDFLAG == 'A'};
  shown.prefix = std::string(c.SKIPPFX.data(), static_cast<std::size_t>(c.PFXLEN));
  for (int j = 0; j < c.NSTR; ++j) {
    const SearchString& s = c.STRTAB[static_cast<std::size_t>(j)];
    shown.strings.push_back({std::string(s.STRTEXT.data(), static_cast<std::size_t>(s.STRLEN)), s.WORDFLAG == 'W'});
  }
  return testing_support::criteria_block(shown);
}

std::string hits(const std::string& file, const CRITERIA& c) {
  RecordStream lines = RecordStream::disk(file);
  std::string out;
  std::int32_t number = 0;
  // Takes up to 130 characters of a record and pads them with blanks to 255. Every record is
  // counted, hit or not, so a hit on the third record shows 3.
  while (auto line = lines.read(130, 255)) {
    ++number;
    kovlat::LineText text;
    kovlat::LineText compared;
    std::copy_n(line->begin(), text.size(), text.begin());
    if (!reference_match(text, c, compared)) continue;
    // The line is shown as read, not as folded. Its text ends by position 130, so the limit of 250
    // in significant cuts nothing.
    out += testing_support::hit(number, line->substr(0, static_cast<std::size_t>(significant(*line, 255))));
  }
  return out;
}

// Leading blanks skipped; the name ends at a blank or a NUL.
std::string resolved(const std::string& field) {
  std::size_t start = field.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  std::string name = field.substr(start);
  // The length 2 keeps the NUL in the set of ending characters; a plain literal would stop before
  // it. "  A.TXT     " gives "A.TXT".
  return name.substr(0, name.find_first_of(std::string(" \0", 2)));
}

std::vector<ReportBlock> scan(const std::string& list, const CRITERIA& c,
                              const std::map<std::string, std::string>& openable) {
  std::vector<ReportBlock> blocks;
  RecordStream names = RecordStream::disk(list);
  while (auto name = names.read(12, 12)) {
    if (significant(*name, 12) == 0) continue;
    ReportBlock b;
    b.not_found = " *** FILE: " + *name + " not found ***\r\n";
    auto file = openable.find(resolved(*name));
    // KOVLAT.OUT gets the not-found line even if the map holds it. The lookup uses the resolved
    // name, while both report lines show the 12-character field with its blanks.
    b.opens = file != openable.end() && file->first != "KOVLAT.OUT";
    b.found = " --- FILE: " + *name + "\r\n" + (b.opens ? hits(file->second, c) : "");
    blocks.push_back(b);
  }
  return blocks;
}

// Consumes `part` from the front of `rest`; with `prefix`, a rest that is
// a proper prefix of `part` ends the match as a success.
enum class Step { taken, ends_inside, differs };

// `rest` moves only when the part is taken, so the caller can try another part from the same
// place. With `prefix`, an empty rest before a non-empty part is ends_inside, which lets a report
// stop exactly between two blocks.
Step take(std::string_view& rest, std::string_view part, bool prefix) {
  if (rest.substr(0, part.size()) == part) {
    rest.remove_prefix(part.size());
    return Step::taken;
  }
  bool inside = prefix && rest.size() < part.size() && part.substr(0, rest.size()) == rest;
  return inside ? Step::ends_inside : Step::differs;
}

}  // namespace

std::string ExpectedRun::report() const {
  std::string out = head;
  for (const ReportBlock& b : blocks) out += b.opens ? b.found : b.not_found;
  return out + tail;
}

bool ExpectedRun::matches(std::string_view report, bool opens_may_fail, bool prefix) const {
  std::string_view rest = report;
  Step s = take(rest, head, prefix);
  if (s != Step::taken) return s == Step::ends_inside;
  for (const ReportBlock& b : blocks) {
    Step usual = take(rest, b.opens ? b.found : b.not_found, prefix);
    if (usual == Step::taken) continue;
    Step other = b.opens && opens_may_fail ? take(rest, b.not_found, prefix) : Step::differs;
    if (other == Step::taken) continue;
    // The report may stop inside either form: a rest of " --" fits only the heading, a single
    // blank fits both.
    return usual == Step::ends_inside || other == Step::ends_inside;
  }
  s = take(rest, tail, prefix);
  if (s != Step::taken) return s == Step::ends_inside;
  // Bytes after the tail make the match fail, with `prefix` or without.
  return rest.empty();
}

ExpectedRun model_run(std::vector<Chunk> answers, bool terminal, const std::optional<std::string>& list,
                      const std::map<std::string, std::string>& openable) {
  ExpectedRun run;
  // The list is checked before any answer is taken, so a missing list decides the end even when
  // the console has no data.
  if (!list) {
    run.end = ExpectedRun::End::missing_list;
    return run;
  }
  RecordStream console = RecordStream::console(std::move(answers), terminal);
  CRITERIA c;
  if (!ask(console, c)) {
    run.end = ExpectedRun::End::console_ended;
    return run;
  }
  // With no string the run still ends as done, and the report is the tail alone, without head or
  // blocks.
  if (c.NSTR == 0) return run;
  run.head = summary(c);
  run.blocks = scan(*list, c, openable);
  return run;
}

}  // namespace fuzz
