#include "search/filter/text_counts.h"

#include <algorithm>

#include "lineio/text_codes.h"
#include "search/filter/filters.h"

namespace kovlat {

TextCounts::TextCounts(Tables tables)
    : bytes(tables.bytes ? 256 : 0),
      pairs(tables.pairs ? 65536 : 0),
      triples(tables.triples ? 65536 : 0),
      quads(tables.quads ? std::size_t{1} << WindowFilter::key_bits : 0) {}

namespace {

// The windows of four bytes from each place of the sample where four fit,
// counted in `table` by `key`.
template <class Key>
void count_windows(std::vector<std::uint32_t>& table, const unsigned char* p, std::size_t n, std::uint32_t fold,
                   Key key) {
  for (std::size_t i = 0; !table.empty() && i + 4 <= n; ++i) ++table[key(window_at(p + i, fold))];
}

}  // namespace

// Characters are counted as the probes compare them (a to z raised when
// case is ignored); pairs and windows as the window tables key them.  Each
// table has a loop of its own, so that a table not counted costs nothing.
void TextCounts::add(std::span<const char> sample, bool fold) {
  const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
  std::uint32_t f = fold ? fold_all : 0;
  for (std::size_t i = 0; !bytes.empty() && i < sample.size(); ++i) {
    unsigned char c = p[i];
    if (fold) c = static_cast<unsigned char>(lineio::to_capital(static_cast<char>(c)));
    ++bytes[c];
  }
  count_windows(pairs, p, sample.size(), f, WindowFilter::short_key<2>);
  count_windows(triples, p, sample.size(), f, WindowFilter::short_key<3>);
  count_windows(quads, p, sample.size(), f, WindowFilter::long_key);
}

namespace {

void add_table(std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& from) {
  std::size_t n = std::min(to.size(), from.size());
  for (std::size_t i = 0; i < n; ++i) to[i] += from[i];
}

}  // namespace

void TextCounts::add(const TextCounts& other) {
  add_table(bytes, other.bytes);
  add_table(pairs, other.pairs);
  add_table(triples, other.triples);
  add_table(quads, other.quads);
}

void TextCounts::clear() {
  for (std::vector<std::uint32_t>* table : {&bytes, &pairs, &triples, &quads})
    std::fill(table->begin(), table->end(), 0);
}

}  // namespace kovlat
