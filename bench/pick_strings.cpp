// Picks the benchmark's search strings from a text, at realistic rates:
// each occurs (as KOVLAT compares, ignoring case) from a few to a few
// hundred times per 100 MB of the text.  Writes into DIR:
//   STRINGS.TXT  100 identifiers of 6 to 21 characters, found embedded
//   SHORT.TXT    33 strings of 2 or 3 letters and digits
//   WORDS.TXT    100 words of letters and digits, counted as whole words
//   AND.TXT      3 strings that share lines: an identifier found early in
//                the text and two words found mostly on the lines that
//                hold it
// The order of the candidates is a fixed hash of their text, so that the
// same text always gives the same strings.
//
//   kovlat_pick_strings TEXT_FILE DIR
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

constexpr double per_100mb_low = 3, per_100mb_high = 300;

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_ident(char c) { return is_alnum(c) || c == '_'; }

std::uint64_t fnv(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;  // mixed, so that short texts spread too
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

using Counts = std::unordered_map<std::string, std::uint64_t>;

// The maximal runs of the characters `in` accepts, folded, with counts.
template <class In>
Counts runs(const std::string& text, In in) {
  Counts counts;
  for (std::size_t at = 0; at < text.size();) {
    if (!in(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && in(text[end])) ++end;
    ++counts[text.substr(at, end - at)];
    at = end;
  }
  return counts;
}

// The candidates in the fixed hash order.
std::vector<std::string> in_hash_order(const Counts& counts) {
  std::vector<std::string> out;
  for (const auto& [s, n] : counts) out.push_back(s);
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return fnv(a) != fnv(b) ? fnv(a) < fnv(b) : a < b; });
  return out;
}

// How often `s` occurs embedded in the text: inside identifier runs only,
// as it is made of identifier characters.
std::uint64_t embedded(const Counts& idents, const std::string& s) {
  std::uint64_t total = 0;
  for (const auto& [t, n] : idents)
    for (std::size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) total += n;
  return total;
}

class Picker {
 public:
  explicit Picker(const std::string& folded) : text_(folded), scale_(100e6 / static_cast<double>(text_.size())) {
    idents_ = runs(text_, is_ident);
    words_ = runs(text_, is_alnum);
  }

  bool realistic(std::uint64_t count) const {
    double rate = static_cast<double>(count) * scale_;
    return rate >= per_100mb_low && rate <= per_100mb_high;
  }

  std::vector<std::string> identifiers(std::size_t wanted) const {
    std::vector<std::string> out;
    for (const std::string& s : in_hash_order(idents_)) {
      if (out.size() == wanted) break;
      if (s.size() < 6 || s.size() > 21 || !realistic(idents_.at(s)) || !realistic(embedded(idents_, s))) continue;
      if (!has_letter(s)) continue;
      out.push_back(s);
    }
    return out;
  }

  std::vector<std::string> words(std::size_t wanted) const {
    std::vector<std::string> out;
    for (const std::string& s : in_hash_order(words_)) {
      if (out.size() == wanted) break;
      if (s.size() >= 4 && s.size() <= 16 && has_letter(s) && realistic(words_.at(s))) out.push_back(s);
    }
    return out;
  }

  // Pairs and triples of letters and digits, counted wherever they occur.
  std::vector<std::string> short_strings(std::size_t wanted) const {
    Counts grams;
    for (std::size_t at = 0; at + 1 < text_.size(); ++at) {
      if (!is_alnum(text_[at]) || !is_alnum(text_[at + 1])) continue;
      ++grams[text_.substr(at, 2)];
      if (at + 2 < text_.size() && is_alnum(text_[at + 2])) ++grams[text_.substr(at, 3)];
    }
    std::vector<std::string> out;
    std::size_t pairs = 0;
    for (const std::string& s : in_hash_order(grams)) {
      if (out.size() == wanted) break;
      if (!realistic(grams.at(s)) || !has_letter(s)) continue;
      if (s.size() == 2 && pairs >= wanted / 2) continue;
      pairs += s.size() == 2;
      out.push_back(s);
    }
    return out;
  }

  // A word often on the lines that hold every string of `held` but rare
  // elsewhere (most lines with it hold them too), so that lines with all of
  // them exist and an OR of them is not swamped by a common word.
  std::string companion(const std::vector<std::string>& held) const {
    Counts near;
    const std::string& s = held.front();
    for (std::size_t at = text_.find(s); at != std::string::npos; at = text_.find(s, at + 1)) {
      std::size_t start = text_.rfind('\n', at);
      start = start == std::string::npos ? 0 : start + 1;
      std::string line = text_.substr(start, std::min(text_.find('\r', at), start + 130) - start);
      bool all = std::all_of(held.begin(), held.end(),
                             [&](const std::string& h) { return line.find(h) != std::string::npos; });
      if (!all) continue;
      for (const auto& [word, n] : runs(line, is_alnum)) {
        const std::string& w = word;
        bool apart = std::none_of(held.begin(), held.end(), [&](const std::string& h) {
          return w.find(h) != std::string::npos || h.find(w) != std::string::npos;
        });
        if (w.size() >= 4 && apart) near[w] += n;
      }
    }
    std::string best;
    double best_score = 0;
    for (const auto& [w, n] : near) {
      if (n < 2) continue;
      double score = static_cast<double>(n) * static_cast<double>(n) / static_cast<double>(words_.at(w));
      if (score > best_score || (score == best_score && w < best)) std::tie(best, best_score) = std::pair(w, score);
    }
    return best;
  }

 private:
  static bool has_letter(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  }

  std::string text_;
  double scale_;
  Counts idents_, words_;
};

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream f(path, std::ios::binary);
  for (const std::string& s : lines) f << s << '\n';
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEXT_FILE DIR\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    std::fprintf(stderr, "kovlat_pick_strings: no text in %s\n", argv[1]);
    return 1;
  }
  std::string folded = text;
  std::transform(folded.begin(), folded.end(), folded.begin(), fold);
  Picker picker(folded);
  std::vector<std::string> identifiers = picker.identifiers(100);
  // As first written in the text, for the exact workload.
  for (std::string& s : identifiers) s = text.substr(folded.find(s), s.size());
  std::vector<std::string> short_ones = picker.short_strings(33);
  std::vector<std::string> words = picker.words(100);
  if (identifiers.size() < 100 || short_ones.size() < 33 || words.size() < 100) {
    std::fprintf(stderr, "kovlat_pick_strings: too few strings at the wanted rates in %s\n", argv[1]);
    return 1;
  }
  // The first identifier found early in the text, so that a corpus of a
  // part of it still holds lines with all three.
  std::string first;
  for (std::string s : identifiers) {
    std::transform(s.begin(), s.end(), s.begin(), fold);
    if (folded.find(s) < (std::size_t{8} << 20)) {
      first = s;
      break;
    }
  }
  if (first.empty()) std::transform(identifiers[0].begin(), identifiers[0].end(), std::back_inserter(first), fold);
  std::vector<std::string> both = {first};
  for (int k = 0; k < 2; ++k) {
    std::string w = picker.companion(both);
    if (!w.empty()) both.push_back(w);
  }
  std::string dir = argv[2];
  bool ok = write_lines(dir + "/STRINGS.TXT", identifiers) && write_lines(dir + "/SHORT.TXT", short_ones) &&
            write_lines(dir + "/WORDS.TXT", words) && write_lines(dir + "/AND.TXT", both);
  return ok ? 0 : 1;
}
