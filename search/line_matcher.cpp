#include "search/line_matcher.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "search/aword.h"
#include "search/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovlat {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// The first position of the string that is not a blank: blanks are common
// in text, so a probe on one would let nearly every line through.
std::uint32_t first_probe_offset(const SearchString& entry) {
  std::int32_t at = 0;
  while (at + 1 < entry.STRLEN && entry.STRTEXT[static_cast<std::size_t>(at)] == ' ') ++at;
  return static_cast<std::uint32_t>(at);
}

// In AND mode a hit needs every string, so probing for one suffices: the
// longest, whose two ends are the least likely to meet by chance.
const SearchString& longest(const CRITERIA& c) {
  auto last = c.STRTAB.begin() + c.NSTR;
  return *std::max_element(c.STRTAB.begin(), last,
                           [](const SearchString& a, const SearchString& b) { return a.STRLEN < b.STRLEN; });
}

#if defined(__x86_64__)
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return yes;
}
#endif

}  // namespace

LineMatcher::LineMatcher(const CRITERIA& c)
    : fold_(c.EXACTFLAG != 'E'),
      all_(c.ANDFLAG == 'A'),
      prefix_(c.SKIPPFX.begin(), c.SKIPPFX.begin() + std::max(c.PFXLEN, 0)) {
  for (std::int32_t j = 0; j < c.NSTR; ++j) {
    const SearchString& e = c.STRTAB[static_cast<std::size_t>(j)];
    needles_.push_back({e.STRTEXT.data(), static_cast<std::size_t>(e.STRLEN), e.WORDFLAG == 'W'});
    if (!all_) add_probe(e);
  }
  if (all_ && c.NSTR > 0) add_probe(longest(c));
}

void LineMatcher::add_probe(const SearchString& e) {
  Probe p;
  p.first = first_probe_offset(e);
  p.second = static_cast<std::uint32_t>(e.STRLEN - 1);
  char a = e.STRTEXT[p.first], b = e.STRTEXT[p.second];
  p.first_mask = fold_ && is_capital(a) ? 0x20 : 0;
  p.second_mask = fold_ && is_capital(b) ? 0x20 : 0;
  p.first_value = static_cast<unsigned char>(a | p.first_mask);
  p.second_value = static_cast<unsigned char>(b | p.second_mask);
  if (std::any_of(probes_.begin(), probes_.end(), [&](const Probe& q) { return q.same_as(p); })) return;
  const unsigned char bytes[4] = {p.first_value, p.first_mask, p.second_value, p.second_mask};
  for (int k = 0; k < 4; ++k) std::memset(p.lanes[k], bytes[k], sizeof p.lanes[k]);
  probes_.push_back(p);
  reach_ = std::max<std::size_t>(reach_, p.second);
}

// The first occurrence decides; it lies within the n characters because a
// string never ends in a blank.  The blank at line[n] is the one after it.
bool LineMatcher::has(const char* line, std::size_t n, const Needle& needle) const {
  std::size_t at = std::string_view(line, n).find(std::string_view(needle.text, needle.length));
  if (at == std::string_view::npos) return false;
  if (!needle.word) return true;
  auto width = static_cast<std::int32_t>(n + 1);
  return AWORD(line, width, static_cast<std::int32_t>(at + 1), static_cast<std::int32_t>(needle.length)) == 'Y';
}

bool LineMatcher::matches(const char* text, std::size_t n) const {
  char line[line_read_width + 1];
  n = std::min<std::size_t>(n, line_read_width);
  std::memcpy(line, text, n);
  if (fold_) raise_letters(line, n);
  line[n] = ' ';
  if (!prefix_.empty() && prefix_.size() <= n && std::memcmp(line, prefix_.data(), prefix_.size()) == 0) return false;
  auto present = [&](const Needle& needle) { return has(line, n, needle); };
  if (all_) return std::all_of(needles_.begin(), needles_.end(), present);
  return std::any_of(needles_.begin(), needles_.end(), present);
}

// Some probe meets at p, with `room` bytes from p to the end of the bytes.
bool LineMatcher::probe_hits(const unsigned char* p, std::size_t room) const {
  return std::any_of(probes_.begin(), probes_.end(), [&](const Probe& q) {
    return q.second < room && (p[q.first] | q.first_mask) == q.first_value &&
           (p[q.second] | q.second_mask) == q.second_value;
  });
}

std::size_t LineMatcher::next_candidate_plain(std::span<const char> bytes, std::size_t from) const {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = from; at < bytes.size(); ++at) {
    if (probe_hits(p + at, bytes.size() - at)) return at;
  }
  return bytes.size();
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"))) inline __m256i lanes(const unsigned char* v) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

__attribute__((target("avx2"))) inline __m256i load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

// Each 32-byte block from `at` whose probe loads all lie before `stop` +
// reach: the first one in which some probe meets gives its first lane.
// npos when none does; `at` is left at the first block not scanned.
__attribute__((target("avx2,bmi"))) std::size_t LineMatcher::scan_blocks(const unsigned char* p, std::size_t& at,
                                                                        std::size_t stop) const {
  for (; at + 32 <= stop; at += 32) {
    __m256i any = _mm256_setzero_si256();
    for (const Probe& q : probes_) {
      __m256i a = _mm256_or_si256(load(p + at + q.first), lanes(q.lanes[1]));
      __m256i b = _mm256_or_si256(load(p + at + q.second), lanes(q.lanes[3]));
      __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, lanes(q.lanes[0])), _mm256_cmpeq_epi8(b, lanes(q.lanes[2])));
      any = _mm256_or_si256(any, both);
    }
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return npos;
}
#endif

std::size_t LineMatcher::next_candidate(std::span<const char> bytes, std::size_t from) const {
#if defined(__x86_64__)
  // Whole blocks while every probe load stays inside the bytes, then the
  // rest one offset at a time.
  if (has_avx2() && from + reach_ + 32 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t stop = bytes.size() - reach_;
    std::size_t found = scan_blocks(p, from, stop);
    if (found != npos) return found;
  }
#endif
  return next_candidate_plain(bytes, from);
}

}  // namespace kovlat
