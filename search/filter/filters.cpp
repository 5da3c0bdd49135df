#include "search/filter/filters.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "lineio/cpu_features.h"
#include "lineio/text_codes.h"

namespace kovlat {
namespace {

// Up to this many short strings are watched by nibble masks.
constexpr std::size_t nibble_most = 48;

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// How often a character turns up in ordinary text, higher for more often:
// the guess before any text has been seen.
int commonness(char c, bool fold) {
  static constexpr std::string_view letters = "etaoinsrhldcumfpgwybvkxjqz";
  if (c == ' ') return 100;
  if (lineio::is_small_letter(c)) return 90 - static_cast<int>(letters.find(c));
  if (is_capital(c)) return (fold ? 90 : 50) - static_cast<int>(letters.find(static_cast<char>(c + 32)));
  if (c >= '0' && c <= '9') return 45;
  if (std::string_view(".,;:-'\"()/").find(c) != std::string_view::npos) return 55;
  return 20;
}

// Lower for rarer characters: the count in the sample decides, the guess
// breaks ties.
std::uint64_t rarity(char c, bool fold, const TextCounts* counts) {
  std::uint64_t guess = static_cast<std::uint64_t>(commonness(c, fold));
  if (counts == nullptr || counts->bytes.empty()) return guess;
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

bool has_vector_filters() { return lineio::has_avx2_scan(); }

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

bool ProbeFilter::fires(const unsigned char* p, std::size_t) const {
  return std::any_of(distinct_.begin(), distinct_.end(), [&](const Probe& q) { return q.meets(p); });
}

namespace {

// The offset of a string's `width` bytes that are least likely together:
// the product of their counts in the sample when given, else the least
// guessed commonness; the earliest of equals.
std::uint32_t fingerprint_offset(const Needle& n, unsigned width, bool fold, const TextCounts* counts) {
  std::uint32_t best = 0;
  double best_cost = 0;
  for (std::uint32_t at = 0; at + width <= n.length; ++at) {
    double cost = 1;
    for (std::uint32_t k = at; k < at + width; ++k) cost *= static_cast<double>(rarity(n.text[k], fold, counts) + 1);
    if (at == 0 || cost < best_cost) std::tie(best, best_cost) = std::pair(at, cost);
  }
  return best;
}

}  // namespace

// Up to eight strings each have a bucket of their own; more are sorted by
// their watched bytes and dealt into the buckets, alike ones together.
FingerprintFilter::FingerprintFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
                                     const TextCounts* counts) {
  if (watched.empty()) return;
  std::uint32_t shortest = UINT32_MAX;
  for (std::size_t j : watched) shortest = std::min(shortest, needles[j].length);
  width_ = static_cast<unsigned>(std::clamp<std::uint32_t>(shortest, 1, most_width));
  std::vector<Watch> order;
  for (std::size_t j : watched)
    order.push_back({static_cast<std::uint16_t>(j),
                     static_cast<std::uint16_t>(fingerprint_offset(needles[j], width_, fold, counts))});
  auto bytes = [&](const Watch& w) { return std::string_view(needles[w.needle].text + w.back, width_); };
  if (order.size() > buckets)
    std::stable_sort(order.begin(), order.end(), [&](const Watch& a, const Watch& b) { return bytes(a) < bytes(b); });
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::size_t b = i * buckets / std::max(order.size(), buckets);
    auto bit = static_cast<std::uint8_t>(1u << b);
    for (unsigned k = 0; k < width_; ++k) {
      auto c = static_cast<unsigned char>(bytes(order[i])[k]);
      high_codes_ = high_codes_ || c >= 128;
      tables_[k][0][c & 15] |= bit;
      tables_[k][1][c >> 4] |= bit;
      if (fold && is_capital(static_cast<char>(c))) tables_[k][1][(c | 0x20) >> 4] |= bit;
    }
    watches_.push_back(order[i]);
    first_[b + 1] = static_cast<std::uint16_t>(watches_.size());
  }
  for (std::size_t b = 1; b <= buckets; ++b) first_[b] = std::max(first_[b], first_[b - 1]);
}

WindowFilter::WindowFilter(std::span<const Needle> needles, std::span<const std::size_t> watched, bool fold,
                           const TextCounts* counts, bool nibbles)
    : fold_(fold ? fold_all : 0) {
  choose_shape(needles, watched, nibbles);
  std::vector<Entry> long_entries, short_entries;
  std::vector<std::size_t> shorts;
  for (std::size_t j : watched) {
    if (needles[j].length >= 4 && !merged_) {
      watch_long(needles[j], j, counts, long_entries);
    } else if (nibble_width_ != 0) {
      shorts.push_back(j);
    } else {
      watch_short(needles[j], j, counts, short_entries);
    }
  }
  if (!long_entries.empty()) link(std::move(long_entries), std::size_t{1} << key_bits, long_fires_, long_head_);
  if (!short_entries.empty()) link(std::move(short_entries), 65536, short_fires_, short_head_);
  if (!shorts.empty()) watch_by_nibbles(needles, std::move(shorts));
}

// The short strings in order of their first bytes, dealt into 16 buckets
// so that strings alike share one; a bucket fires where the nibbles of
// each of the first bytes are among its strings'.
void WindowFilter::watch_by_nibbles(std::span<const Needle> needles, std::vector<std::size_t> shorts) {
  auto head = [&](std::size_t j) {
    std::string key(needles[j].text, nibble_width_);
    for (char& c : key) c = static_cast<char>(c | static_cast<char>(fold_ & 0xFF));
    return key;
  };
  std::stable_sort(shorts.begin(), shorts.end(), [&](std::size_t a, std::size_t b) { return head(a) < head(b); });
  for (std::size_t i = shorts.size(); i-- > 0;) {
    std::size_t j = shorts[i], bucket = i * 16 / shorts.size();
    std::string key = head(j);
    for (unsigned k = 0; k < nibble_width_; ++k) {
      auto c = static_cast<unsigned char>(key[k]);
      auto bit = static_cast<std::uint8_t>(1u << (bucket % 8));
      nibbles_[k][bucket / 8 * 2][c & 15] |= bit;
      nibbles_[k][bucket / 8 * 2 + 1][c >> 4] |= bit;
    }
    watches_.push_back({static_cast<std::uint16_t>(j), 0, bucket_head_[bucket]});
    bucket_head_[bucket] = static_cast<std::uint16_t>(watches_.size());
  }
}

// The fewer look-ups, the faster; but the stride windows of a string must
// fit in the shortest long one: stride + 3 characters, and the stride is
// 1, 2 or 4, so that the long places of a block lie alike wherever it
// begins (at a multiple of 4).  The short group
// keys three bytes when no short string has fewer, and then, as it is
// looked up at every place anyway, the long strings join it, each watched
// by its rarest three bytes: one look-up a place instead of one and a half
// (measured 20 % faster on a hundred strings, a third of them short).
// Up to 48 short strings are cheaper still by nibble masks, which leave the
// long strings their stride (measured 8 % faster on the headers and 30 %
// on the synthetic text, a hundred strings, a third of them short).
void WindowFilter::choose_shape(std::span<const Needle> needles, std::span<const std::size_t> watched, bool nibbles) {
  std::uint32_t shortest_long = UINT32_MAX, shortest_short = 3;
  bool has_short_string = false;
  for (std::size_t j : watched) {
    std::uint32_t n = needles[j].length;
    if (n >= 4) shortest_long = std::min(shortest_long, n);
    if (n < 4) shortest_short = std::min(shortest_short, n);
    has_short_string = has_short_string || n < 4;
  }
  stride_ = shortest_long >= 7 ? 4 : shortest_long >= 5 ? 2 : 1;
  short_width_ = shortest_short == 3 ? 3 : 2;
  std::size_t shorts = 0;
  for (std::size_t j : watched) shorts += needles[j].length < 4;
  nibble_width_ = nibbles && has_short_string && shorts <= nibble_most ? shortest_short : 0;
  merged_ = nibble_width_ == 0 && short_width_ == 3 && has_short_string && shortest_long != UINT32_MAX;
}

// The run of `stride` windows of the string whose keys are rarest in the
// sample, or by the guess.
void WindowFilter::watch_long(const Needle& n, std::size_t needle, const TextCounts* counts,
                              std::vector<Entry>& out) const {
  bool fold = fold_ != 0;
  std::size_t best = 0;
  std::uint64_t best_cost = UINT64_MAX;
  for (std::size_t at = 0; at + 3 + stride_ <= n.length; ++at) {
    std::uint64_t cost = 0;
    for (std::size_t k = at; k < at + stride_; ++k) {
      cost += guessed_cost(n, k, 4, fold);
      if (counts != nullptr && !counts->quads.empty())
        cost += std::uint64_t{counts->quads[long_key(needle_window(n, k, fold_))]} * 1024;
    }
    if (cost < best_cost) std::tie(best, best_cost) = std::pair(at, cost);
  }
  for (std::size_t k = best; k < best + stride_; ++k)
    out.push_back(
        {long_key(needle_window(n, k, fold_)), static_cast<std::uint16_t>(needle), static_cast<std::uint16_t>(k)});
}

// When the group keys three bytes, a string is watched by its rarest three
// (a string of three by all of them); else a string of two or three
// characters by one of its pairs, a single character by every pair it
// begins.
void WindowFilter::watch_short(const Needle& n, std::size_t needle, const TextCounts* counts,
                               std::vector<Entry>& out) const {
  auto j = static_cast<std::uint16_t>(needle);
  if (short_width_ == 3) {
    std::size_t best = 0;
    std::uint64_t best_cost = UINT64_MAX;
    for (std::size_t at = 0; at + 3 <= n.length; ++at) {
      std::uint32_t key = short_key<3>(needle_window(n, at, fold_));
      std::uint64_t cost = guessed_cost(n, at, 3, fold_ != 0);
      if (counts != nullptr && !counts->triples.empty()) cost += std::uint64_t{counts->triples[key]} * 1024;
      if (cost < best_cost) std::tie(best, best_cost) = std::pair(at, cost);
    }
    out.push_back({short_key<3>(needle_window(n, best, fold_)), j, static_cast<std::uint16_t>(best)});
    return;
  }
  if (n.length == 1) {
    for (std::uint32_t next = 0; next < 256; ++next) {
      std::uint32_t w = (std::uint32_t{static_cast<unsigned char>(n.text[0])} | next << 8) | (fold_ & 0xFFFF);
      out.push_back({short_key<2>(w), j, 0});
    }
    return;
  }
  bool fold = fold_ != 0;
  std::size_t best = 0;
  std::uint64_t best_cost = UINT64_MAX;
  for (std::size_t at = 0; at + 2 <= n.length; ++at) {
    std::uint32_t key = short_key<2>(needle_window(n, at, fold_));
    std::uint64_t cost = guessed_cost(n, at, 2, fold);
    if (counts != nullptr && !counts->pairs.empty()) cost += std::uint64_t{counts->pairs[key]} * 1024;
    if (cost < best_cost) std::tie(best, best_cost) = std::pair(at, cost);
  }
  out.push_back({short_key<2>(needle_window(n, best, fold_)), j, static_cast<std::uint16_t>(best)});
}

// Chains the watches of each key, a string's later windows (its earlier
// starts) first, so that one string's starts at a place come in order.
void WindowFilter::link(std::vector<Entry> entries, std::size_t keys, std::vector<std::uint8_t>& fires,
                        std::vector<std::uint16_t>& head) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.key, b.back, a.needle) < std::tie(b.key, a.back, b.needle);
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) {
                              return a.key == b.key && a.needle == b.needle && a.back == b.back;
                            }),
                entries.end());
  fires.assign(keys, 0);
  head.assign(keys, 0);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Entry& e = entries[i];
    watches_.push_back({e.needle, e.back, head[e.key]});
    head[e.key] = static_cast<std::uint16_t>(watches_.size());
    fires[e.key] = 0x80;
  }
}

}  // namespace kovlat
