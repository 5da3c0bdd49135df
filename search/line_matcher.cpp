#include "search/line_matcher.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lineio/text_codes.h"
#include "search/aword.h"
#include "search/filter/prefilter.h"
#include "search/text.h"

namespace kovlat {
namespace {

// In AND mode a hit needs every string, so watching one suffices: the
// longest, the least likely to turn up by chance.
std::size_t longest(const CRITERIA& c) {
  auto last = c.STRTAB.begin() + c.NSTR;
  auto it = std::max_element(c.STRTAB.begin(), last,
                             [](const SearchString& a, const SearchString& b) { return a.STRLEN < b.STRLEN; });
  return static_cast<std::size_t>(it - c.STRTAB.begin());
}

}  // namespace

LineMatcher::LineMatcher(const CRITERIA& c, const FilterConfig& config)
    : fold_(c.EXACTFLAG != 'E'),
      all_(c.ANDFLAG == 'A'),
      config_(config),
      prefix_(c.SKIPPFX.begin(), c.SKIPPFX.begin() + std::max(c.PFXLEN, 0)) {
  for (std::int32_t j = 0; j < c.NSTR; ++j) {
    const SearchString& e = c.STRTAB[static_cast<std::size_t>(j)];
    needles_.push_back({e.STRTEXT.data(), static_cast<std::uint32_t>(e.STRLEN), e.WORDFLAG == 'W'});
  }
  if (all_ && c.NSTR > 0) watched_.push_back(longest(c));
  for (std::size_t j = 0; !all_ && j < needles_.size(); ++j) watched_.push_back(j);
  build_filter(nullptr);
}

LineMatcher::LineMatcher(LineMatcher&&) noexcept = default;
LineMatcher& LineMatcher::operator=(LineMatcher&&) noexcept = default;
LineMatcher::~LineMatcher() = default;

void LineMatcher::build_filter(const TextCounts* counts) {
  filter_ = std::make_unique<Prefilter>(needles_, watched_, fold_, config_, counts);
}

// Everything but the filter is as in `base`; the filter is built anew.
LineMatcher::LineMatcher(const LineMatcher& base, const TextCounts* counts)
    : fold_(base.fold_),
      all_(base.all_),
      config_(base.config_),
      prefix_(base.prefix_),
      needles_(base.needles_),
      watched_(base.watched_) {
  build_filter(counts);
}

LineMatcher LineMatcher::tuned_to(const TextCounts* counts) const { return LineMatcher(*this, counts); }

// The first occurrence decides; it lies within the n characters because a
// string never ends in a blank.  The blank at line[n] is the one after it.
bool LineMatcher::has(const char* line, std::size_t n, const Needle& needle) const {
  std::size_t at = std::string_view(line, n).find(std::string_view(needle.text, needle.length));
  if (at == std::string_view::npos) return false;
  if (!needle.word) return true;
  auto width = static_cast<std::int32_t>(n + 1);
  return AWORD(line, width, static_cast<std::int32_t>(at + 1), static_cast<std::int32_t>(needle.length)) == 'Y';
}

// The prefix never ends in a blank, so it cannot match a shorter line.
bool LineMatcher::is_skipped(const char* line, std::size_t n) const {
  if (prefix_.empty() || prefix_.size() > n) return false;
  for (std::size_t i = 0; i < prefix_.size(); ++i) {
    char c = line[i];
    if (fold_) c = lineio::to_capital(c);
    if (c != prefix_[i]) return false;
  }
  return true;
}

bool LineMatcher::matches(const char* text, std::size_t n) const {
  char line[line_read_width + 1];
  n = std::min<std::size_t>(n, line_read_width);
  std::memcpy(line, text, n);
  if (fold_) raise_letters(line, n);
  line[n] = ' ';
  if (is_skipped(line, n)) return false;
  auto present = [&](const Needle& needle) { return has(line, n, needle); };
  if (all_) return std::all_of(needles_.begin(), needles_.end(), present);
  return std::any_of(needles_.begin(), needles_.end(), present);
}

LineMatcher::Verdict LineMatcher::begin_line(const Line& line) const {
  return is_skipped(line.text, line.n) ? Verdict::miss : Verdict::undecided;
}

// In OR mode a string's first occurrence decides for that string alone: a
// hit unless it fails the word test, after which later occurrences of it do
// not count.  In AND mode the watched string's presence sends the whole
// line to the full match.
LineMatcher::Verdict LineMatcher::consider(Line& line, std::size_t needle, std::ptrdiff_t at) const {
  const Needle& s = needles_[needle];
  if (at < 0 || !occurs(line.text, line.n, static_cast<std::size_t>(at), s)) return Verdict::undecided;
  if (all_) return matches(line.text, line.n) ? Verdict::hit : Verdict::miss;
  if (!s.word) return Verdict::hit;
  std::uint64_t& judged = line.judged[needle / 64];
  std::uint64_t bit = std::uint64_t{1} << (needle % 64);
  if ((judged & bit) != 0) return Verdict::undecided;
  judged |= bit;
  auto width = static_cast<std::int32_t>(line.n);
  bool word = AWORD(line.text, width, static_cast<std::int32_t>(at + 1), static_cast<std::int32_t>(s.length)) == 'Y';
  return word ? Verdict::hit : Verdict::undecided;
}

// The string occurs at `at` in the n characters of `text`, compared as the
// line is compared: folded when case is ignored.
bool LineMatcher::occurs(const char* text, std::size_t n, std::size_t at, const Needle& s) const {
  if (at + s.length > n) return false;
  for (std::size_t i = 0; i < s.length; ++i) {
    char c = text[at + i];
    if (fold_) c = lineio::to_capital(c);
    if (c != s.text[i]) return false;
  }
  return true;
}

}  // namespace kovlat
