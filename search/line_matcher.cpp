#include "search/line_matcher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

#include "search/aword.h"
#include "search/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovlat {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// How often a character turns up in ordinary text, higher for more often;
// the probes sit on the rarest characters of a string.  This is the guess
// before any text has been seen (see tune).
int commonness(char c, bool fold) {
  static constexpr std::string_view letters = "etaoinsrhldcumfpgwybvkxjqz";
  if (c == ' ') return 100;
  if (c >= 'a' && c <= 'z') return 90 - static_cast<int>(letters.find(c));
  if (is_capital(c)) return (fold ? 90 : 50) - static_cast<int>(letters.find(static_cast<char>(c + 32)));
  if (c >= '0' && c <= '9') return 45;
  if (std::string_view(".,;:-'\"()/").find(c) != std::string_view::npos) return 55;
  return 20;
}

// The two rarest positions of a string (one for a single character).
std::pair<std::uint32_t, std::uint32_t> probe_offsets(const char* text, std::size_t length,
                                                      const std::array<std::uint64_t, 256>& rarity) {
  auto rank = [&](std::uint32_t i) { return rarity[static_cast<unsigned char>(text[i])]; };
  auto n = static_cast<std::uint32_t>(length);
  std::uint32_t best = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    if (rank(i) < rank(best)) best = i;
  }
  std::uint32_t next = best;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i != best && (next == best || rank(i) < rank(next))) next = i;
  }
  return {best, next};
}

// In AND mode a hit needs every string, so watching one suffices: the
// longest, the least likely to turn up by chance.
std::size_t longest(const CRITERIA& c) {
  auto last = c.STRTAB.begin() + c.NSTR;
  auto it = std::max_element(c.STRTAB.begin(), last,
                             [](const SearchString& a, const SearchString& b) { return a.STRLEN < b.STRLEN; });
  return static_cast<std::size_t>(it - c.STRTAB.begin());
}

#if defined(__x86_64__)
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return yes;
}
#endif

}  // namespace

bool LineMatcher::Probe::same_bytes(const Probe& o) const {
  return first == o.first && second == o.second && first_value == o.first_value && first_mask == o.first_mask &&
         second_value == o.second_value && second_mask == o.second_mask;
}

bool LineMatcher::Probe::meets(const unsigned char* p) const {
  return (p[first] | first_mask) == first_value && (p[second] | second_mask) == second_value;
}

LineMatcher::LineMatcher(const CRITERIA& c)
    : fold_(c.EXACTFLAG != 'E'),
      all_(c.ANDFLAG == 'A'),
      prefix_(c.SKIPPFX.begin(), c.SKIPPFX.begin() + std::max(c.PFXLEN, 0)) {
  for (std::int32_t j = 0; j < c.NSTR; ++j) {
    const SearchString& e = c.STRTAB[static_cast<std::size_t>(j)];
    needles_.push_back({e.STRTEXT.data(), static_cast<std::size_t>(e.STRLEN), e.WORDFLAG == 'W'});
  }
  if (all_ && c.NSTR > 0) watched_needle_ = longest(c);
  for (std::size_t b = 0; b < 256; ++b) rarity_[b] = guessed_rarity(b);
  place_probes();
}

// Counts the characters of a piece of the text to be searched, as they are
// compared, and moves the probes onto the characters rarest in it; the
// guess of commonness only breaks ties.  The answers stay the same.
void LineMatcher::tune(std::span<const char> sample) {
  std::array<std::uint64_t, 256> counts{};
  for (char c : sample) {
    if (fold_ && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    ++counts[static_cast<unsigned char>(c)];
  }
  for (std::size_t b = 0; b < 256; ++b) rarity_[b] = counts[b] * 128 + guessed_rarity(b);
  tuned_ = true;
  place_probes();
}

std::uint64_t LineMatcher::guessed_rarity(std::size_t code) const {
  return static_cast<std::uint64_t>(commonness(static_cast<char>(code), fold_));
}

void LineMatcher::place_probes() {
  watched_.clear();
  probes_.clear();
  reach_ = 0;
  if (all_ && !needles_.empty()) watch(watched_needle_);
  for (std::size_t j = 0; !all_ && j < needles_.size(); ++j) watch(j);
}

void LineMatcher::watch(std::size_t needle) {
  const Needle& n = needles_[needle];
  Probe p;
  std::tie(p.first, p.second) = probe_offsets(n.text, n.length, rarity_);
  char a = n.text[p.first], b = n.text[p.second];
  p.first_mask = fold_ && is_capital(a) ? 0x20 : 0;
  p.second_mask = fold_ && is_capital(b) ? 0x20 : 0;
  p.first_value = static_cast<unsigned char>(a | p.first_mask);
  p.second_value = static_cast<unsigned char>(b | p.second_mask);
  p.needle = needle;
  const unsigned char bytes[4] = {p.first_value, p.first_mask, p.second_value, p.second_mask};
  for (int k = 0; k < 4; ++k) std::memset(p.lanes[k], bytes[k], sizeof p.lanes[k]);
  watched_.push_back(p);
  reach_ = std::max<std::size_t>(reach_, std::max(p.first, p.second));
  if (std::none_of(probes_.begin(), probes_.end(), [&](const Probe& q) { return q.same_bytes(p); })) probes_.push_back(p);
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

// The prefix never ends in a blank, so it cannot match a shorter line.
bool LineMatcher::is_skipped(const char* line, std::size_t n) const {
  return !prefix_.empty() && prefix_.size() <= n && std::memcmp(line, prefix_.data(), prefix_.size()) == 0;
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

// Every earlier candidate of the line has passed, so once `at` lies beyond
// the searched characters no string occurs in them.  A string that does
// occur at `at` decides at once in OR mode when it needs no word test and
// no prefix can skip the line; otherwise the whole line is matched.
LineMatcher::Verdict LineMatcher::judge(const char* text, std::size_t n, std::size_t at) const {
  n = std::min<std::size_t>(n, line_read_width);
  if (at >= n) return Verdict::miss;
  auto found = std::find_if(watched_.begin(), watched_.end(), [&](const Probe& q) { return occurs(text, n, at, q); });
  if (found == watched_.end()) return Verdict::pass;
  if (!all_ && !needles_[found->needle].word && prefix_.empty()) return Verdict::hit;
  return matches(text, n) ? Verdict::hit : Verdict::miss;
}

// The watched string of `q` occurs at `at` in the n characters of `text`,
// compared as the line is compared: folded when case is ignored.
bool LineMatcher::occurs(const char* text, std::size_t n, std::size_t at, const Probe& q) const {
  const Needle& s = needles_[q.needle];
  if (at + s.length > n || !q.meets(reinterpret_cast<const unsigned char*>(text + at))) return false;
  for (std::size_t i = 0; i < s.length; ++i) {
    char c = text[at + i];
    if (fold_ && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != s.text[i]) return false;
  }
  return true;
}

// Some probe meets at p, with `room` bytes from p to the end of the bytes.
bool LineMatcher::probe_hits(const unsigned char* p, std::size_t room) const {
  return std::any_of(probes_.begin(), probes_.end(),
                     [&](const Probe& q) { return std::max(q.first, q.second) < room && q.meets(p); });
}

std::size_t LineMatcher::next_place_plain(std::span<const char> bytes, std::size_t from) const {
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

// Where both bytes of a probe meet in 32 lanes; without Fold no mask is set.
template <bool Fold>
__attribute__((target("avx2"))) inline __m256i meet(const unsigned char* p, std::uint32_t first, std::uint32_t second,
                                                    const __m256i (&c)[4]) {
  __m256i a = load(p + first), b = load(p + second);
  if constexpr (Fold) {
    a = _mm256_or_si256(a, c[1]);
    b = _mm256_or_si256(b, c[3]);
  }
  return _mm256_and_si256(_mm256_cmpeq_epi8(a, c[0]), _mm256_cmpeq_epi8(b, c[2]));
}

__attribute__((target("avx2,bmi"))) inline std::size_t first_lane(__m256i lo, __m256i hi) {
  auto m = (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32) |
           static_cast<std::uint32_t>(_mm256_movemask_epi8(lo));
  return static_cast<std::size_t>(__builtin_ctzll(m));
}

}  // namespace

// Each 64-byte span from `at` whose probe loads all lie before `stop` +
// reach; the first in which some probe meets gives its first lane.  npos
// when none does; `at` is left at the first span not scanned.  For a few
// probes their bytes stay in registers.
template <std::size_t N, bool Fold>
__attribute__((target("avx2,bmi"))) std::size_t LineMatcher::scan_few(const Probe* q, const unsigned char* p,
                                                                     std::size_t& at, std::size_t stop) {
  __m256i c[N][4];
  for (std::size_t k = 0; k < N; ++k)
    for (int i = 0; i < 4; ++i) c[k][i] = lanes(q[k].lanes[i]);
  for (; at + 64 <= stop; at += 64) {
    __m256i lo = meet<Fold>(p + at, q[0].first, q[0].second, c[0]);
    __m256i hi = meet<Fold>(p + at + 32, q[0].first, q[0].second, c[0]);
    for (std::size_t k = 1; k < N; ++k) {
      lo = _mm256_or_si256(lo, meet<Fold>(p + at, q[k].first, q[k].second, c[k]));
      hi = _mm256_or_si256(hi, meet<Fold>(p + at + 32, q[k].first, q[k].second, c[k]));
    }
    __m256i any = _mm256_or_si256(lo, hi);
    if (!_mm256_testz_si256(any, any)) return at + first_lane(lo, hi);
  }
  return npos;
}

__attribute__((target("avx2,bmi"))) std::size_t LineMatcher::scan_many(const std::vector<Probe>& probes,
                                                                      const unsigned char* p, std::size_t& at,
                                                                      std::size_t stop) {
  for (; at + 64 <= stop; at += 64) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (const Probe& q : probes) {
      const __m256i c[4] = {lanes(q.lanes[0]), lanes(q.lanes[1]), lanes(q.lanes[2]), lanes(q.lanes[3])};
      lo = _mm256_or_si256(lo, meet<true>(p + at, q.first, q.second, c));
      hi = _mm256_or_si256(hi, meet<true>(p + at + 32, q.first, q.second, c));
    }
    __m256i any = _mm256_or_si256(lo, hi);
    if (!_mm256_testz_si256(any, any)) return at + first_lane(lo, hi);
  }
  return npos;
}

std::size_t LineMatcher::scan_blocks(const unsigned char* p, std::size_t& at, std::size_t stop) const {
  const Probe* q = probes_.data();
  bool fold = std::any_of(probes_.begin(), probes_.end(), [](const Probe& r) { return r.first_mask | r.second_mask; });
  switch (probes_.size() * 2 + (fold ? 1 : 0)) {
    case 2: return scan_few<1, false>(q, p, at, stop);
    case 3: return scan_few<1, true>(q, p, at, stop);
    case 4: return scan_few<2, false>(q, p, at, stop);
    case 5: return scan_few<2, true>(q, p, at, stop);
    case 6: return scan_few<3, false>(q, p, at, stop);
    case 7: return scan_few<3, true>(q, p, at, stop);
    default: return scan_many(probes_, p, at, stop);
  }
}
#endif

std::size_t LineMatcher::next_place(std::span<const char> bytes, std::size_t from) const {
#if defined(__x86_64__)
  // Whole blocks while every probe load stays inside the bytes, then the
  // rest one offset at a time.
  if (has_avx2() && from + reach_ + 64 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t found = scan_blocks(p, from, bytes.size() - reach_);
    if (found != npos) return found;
  }
#endif
  return next_place_plain(bytes, from);
}

// Most places where the probes meet hold no string; they are passed over
// here, before anyone looks for the record they lie in.
std::size_t LineMatcher::next_candidate(std::span<const char> bytes, std::size_t from) const {
  for (;;) {
    std::size_t at = next_place(bytes, from);
    if (at == bytes.size()) return at;
    auto occurs_here = [&](const Probe& q) { return occurs(bytes.data(), bytes.size(), at, q); };
    if (std::any_of(watched_.begin(), watched_.end(), occurs_here)) return at;
    from = at + 1;
  }
}

}  // namespace kovlat
