#include "search/prefilter.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

namespace kovlat {
namespace {

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// How often a character turns up in ordinary text, higher for more often:
// the guess before any text has been seen.
int commonness(char c, bool fold) {
  static constexpr std::string_view letters = "etaoinsrhldcumfpgwybvkxjqz";
  if (c == ' ') return 100;
  if (c >= 'a' && c <= 'z') return 90 - static_cast<int>(letters.find(c));
  if (is_capital(c)) return (fold ? 90 : 50) - static_cast<int>(letters.find(static_cast<char>(c + 32)));
  if (c >= '0' && c <= '9') return 45;
  if (std::string_view(".,;:-'\"()/").find(c) != std::string_view::npos) return 55;
  return 20;
}

// Lower for rarer characters: the count in the sample decides, the guess
// breaks ties.
std::uint64_t rarity(char c, bool fold, const TextCounts* counts) {
  std::uint64_t guess = static_cast<std::uint64_t>(commonness(c, fold));
  if (counts == nullptr) return guess;
  return std::uint64_t{counts->bytes[static_cast<unsigned char>(c)]} * 128 + guess;
}

// The two rarest positions of a string (one for a single character).
std::pair<std::uint32_t, std::uint32_t> probe_offsets(const Needle& n, bool fold, const TextCounts* counts) {
  auto rank = [&](std::uint32_t i) { return rarity(n.text[i], fold, counts); };
  std::uint32_t best = 0;
  for (std::uint32_t i = 1; i < n.length; ++i) {
    if (rank(i) < rank(best)) best = i;
  }
  std::uint32_t next = best;
  for (std::uint32_t i = 0; i < n.length; ++i) {
    if (i != best && (next == best || rank(i) < rank(next))) next = i;
  }
  return {best, next};
}

ProbeFilter::Probe make_probe(const Needle& n, std::size_t needle, bool fold, const TextCounts* counts) {
  ProbeFilter::Probe p;
  std::tie(p.first, p.second) = probe_offsets(n, fold, counts);
  char a = n.text[p.first], b = n.text[p.second];
  p.first_mask = fold && is_capital(a) ? 0x20 : 0;
  p.second_mask = fold && is_capital(b) ? 0x20 : 0;
  p.first_value = static_cast<unsigned char>(a | p.first_mask);
  p.second_value = static_cast<unsigned char>(b | p.second_mask);
  p.needle = static_cast<std::uint16_t>(needle);
  const unsigned char bytes[4] = {p.first_value, p.first_mask, p.second_value, p.second_mask};
  for (int k = 0; k < 4; ++k) std::memset(p.lanes[k], bytes[k], sizeof p.lanes[k]);
  return p;
}

// The bytes of a string's window at `at`, as the filter keys them.
std::uint32_t needle_window(const Needle& n, std::size_t at, std::uint32_t fold) {
  unsigned char bytes[4] = {};
  std::memcpy(bytes, n.text + at, std::min<std::size_t>(4, n.length - at));
  return window_at(bytes, fold);
}

// The guessed commonness of `width` characters of a string from `at`.
std::uint64_t guessed_cost(const Needle& n, std::size_t at, std::size_t width, bool fold) {
  std::uint64_t sum = 0;
  for (std::size_t i = at; i < at + width; ++i) sum += static_cast<std::uint64_t>(commonness(n.text[i], fold));
  return sum;
}

}  // namespace

bool has_vector_probes() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return yes;
#else
  return false;
#endif
}

TextCounts::TextCounts() : bytes(256), pairs(65536), quads(std::size_t{1} << WindowFilter::quad_bits) {}

// Characters are counted as the probes compare them (a to z raised when
// case is ignored); pairs and windows as the window tables key them.
void TextCounts::add(std::span<const char> sample, bool fold) {
  const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
  std::uint32_t f = fold ? fold_all : 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    unsigned char c = p[i];
    if (fold && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    ++bytes[c];
  }
  for (std::size_t i = 0; i + 4 <= sample.size(); ++i) {
    std::uint32_t w = window_at(p + i, f);
    ++pairs[WindowFilter::pair_key(w)];
    ++quads[WindowFilter::quad_key(w)];
  }
}

bool ProbeFilter::Probe::same_bytes(const Probe& o) const {
  return first == o.first && second == o.second && first_value == o.first_value && first_mask == o.first_mask &&
         second_value == o.second_value && second_mask == o.second_mask;
}

ProbeFilter::ProbeFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
                         const TextCounts* counts) {
  for (std::size_t j : watched) {
    Probe p = make_probe(needles[j], j, fold, counts);
    watched_.push_back(p);
    reach_ = std::max<std::size_t>(reach_, std::max(p.first, p.second));
    folds_ = folds_ || p.first_mask != 0 || p.second_mask != 0;
    if (std::none_of(distinct_.begin(), distinct_.end(), [&](const Probe& q) { return q.same_bytes(p); }))
      distinct_.push_back(p);
  }
}

bool ProbeFilter::fires(const unsigned char* p) const {
  return std::any_of(distinct_.begin(), distinct_.end(), [&](const Probe& q) { return q.meets(p); });
}

WindowFilter::WindowFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
                           const TextCounts* counts)
    : quad_fires_(std::size_t{1} << quad_bits),
      pair_fires_(65536),
      quad_head_(std::size_t{1} << quad_bits),
      pair_head_(65536),
      fold_(fold ? fold_all : 0) {
  for (std::size_t j : watched) {
    if (needles[j].length >= 4) {
      watch_quad(needles[j], j, counts);
    } else {
      watch_pair(needles[j], j, counts);
    }
  }
}

// A key's watches are chained from its head; the same string at the same
// offset is watched once.
void WindowFilter::add(std::vector<std::uint8_t>& fires, std::vector<std::uint16_t>& head, std::uint32_t key,
                       std::size_t needle, std::size_t back) {
  for (std::uint16_t at = head[key]; at != 0; at = watches_[at - 1].next)
    if (watches_[at - 1].needle == needle && watches_[at - 1].back == back) return;
  watches_.push_back({static_cast<std::uint16_t>(needle), static_cast<std::uint16_t>(back), head[key]});
  head[key] = static_cast<std::uint16_t>(watches_.size());
  fires[key] = 1;
}

void WindowFilter::watch_quad(const Needle& n, std::size_t needle, const TextCounts* counts) {
  bool fold = fold_ != 0;
  std::size_t best = 0;
  std::uint64_t best_cost = UINT64_MAX;
  for (std::size_t at = 0; at + 4 <= n.length; ++at) {
    std::uint32_t key = quad_key(needle_window(n, at, fold_));
    std::uint64_t cost = guessed_cost(n, at, 4, fold);
    if (counts != nullptr) cost += std::uint64_t{counts->quads[key]} * 1024;
    if (cost < best_cost) std::tie(best, best_cost) = std::pair(at, cost);
  }
  add(quad_fires_, quad_head_, quad_key(needle_window(n, best, fold_)), needle, best);
  has_quads_ = true;
}

// A string of two or three characters is watched by one of its pairs; a
// single character by every pair it begins.
void WindowFilter::watch_pair(const Needle& n, std::size_t needle, const TextCounts* counts) {
  has_pairs_ = true;
  if (n.length == 1) {
    for (std::uint32_t next = 0; next < 256; ++next) {
      std::uint32_t w = (std::uint32_t{static_cast<unsigned char>(n.text[0])} | next << 8) | (fold_ & 0xFFFF);
      add(pair_fires_, pair_head_, pair_key(w), needle, 0);
    }
    return;
  }
  bool fold = fold_ != 0;
  std::size_t best = 0;
  std::uint64_t best_cost = UINT64_MAX;
  for (std::size_t at = 0; at + 2 <= n.length; ++at) {
    std::uint32_t key = pair_key(needle_window(n, at, fold_));
    std::uint64_t cost = guessed_cost(n, at, 2, fold);
    if (counts != nullptr) cost += std::uint64_t{counts->pairs[key]} * 1024;
    if (cost < best_cost) std::tie(best, best_cost) = std::pair(at, cost);
  }
  add(pair_fires_, pair_head_, pair_key(needle_window(n, best, fold_)), needle, best);
}

}  // namespace kovlat
