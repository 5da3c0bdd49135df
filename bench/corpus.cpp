// Writes the deterministic benchmark corpus into a directory: CORPnn.TXT
// files of CR LF text, the list file KOVLAT.INP naming them, and the files
// of search strings, one a line, that the workloads take (workloads.sh):
// STRINGS.TXT (the 100 strings of the table below), SHORT.TXT (33 strings
// of 2 or 3 letters), WORDS.TXT (the same 100, as whole words) and AND.TXT
// (the first three).
//
//   kovlat_corpus DIR TOTAL_MIB FILES
//
// Lines: about 3% blank, about 4% longer than 130 characters, the rest of 10
// to 100 characters, made of words from a fixed vocabulary.  The search
// strings are planted at fixed rates, in varied letter case, standing alone
// or glued into a word, and always ending at or before column 130, so that a
// tool that sees the whole line finds the same lines as one that sees only
// the first 130 characters.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t string_count = 100;
constexpr std::size_t plant_columns = 56;  // + 4 * 18 <= 130

// splitmix64: small, fast and the same on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(std::size_t per_million) { return below(1000000) < per_million; }
};

constexpr std::array<const char*, 40> syllables = {"ka",  "to", "ren", "mi",  "sa",  "lo",  "ver", "din", "tha", "pel",
                                                   "cor", "un", "es",  "bri", "gan", "hol", "ni",  "qua", "fen", "ros",
                                                   "te",  "ma", "lin", "dor", "ex",  "sti", "pra", "ju",  "wel", "on",
                                                   "ar",  "ic", "zu",  "bel", "mon", "tri", "ga",  "ol",  "ne",  "sh"};

std::string make_word(Random& r, std::size_t parts) {
  std::string w;
  for (std::size_t i = 0; i < parts; ++i) w += syllables[r.below(syllables.size())];
  return w;
}

std::string lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return s;
}

// The short strings: each holds a y, which no syllable has, so that they
// occur where they are planted and inside the few strings that hold them.
std::vector<std::string> make_short_strings() {
  std::vector<std::string> out;
  for (const char* s : {"yq", "yz", "yj", "jy", "zy", "yv", "vy", "yk", "ky", "yw", "wy", "yf", "fy"}) out.push_back(s);
  for (char c = 'a'; out.size() < 33; ++c) {
    out.push_back(std::string("yq") + c);
    out.push_back(std::string(1, c) + "yj");
  }
  out.resize(33);
  return out;
}

// The search strings: made of letters that the vocabulary's syllables never
// put together, so that they occur only where they are planted.
std::vector<std::string> make_strings() {
  constexpr std::array<const char*, 10> heads = {"xylo", "qwib", "zorv", "fjal", "vybr",
                                                 "kwyx", "jixo", "yugv", "wrax", "pyzz"};
  constexpr std::array<const char*, 10> tails = {"tek", "mund", "ax",  "oqua", "ilfy",
                                                 "usk", "ebbz", "orn", "ippy", "aqx"};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < string_count; ++i) out.push_back(std::string(heads[i % 10]) + tails[(i / 10 + i) % 10]);
  return out;
}

bool holds_any(const std::string& word, const std::vector<std::string>& strings) {
  std::string w = lower(word);
  return std::any_of(strings.begin(), strings.end(),
                     [&](const std::string& s) { return w.find(s) != std::string::npos; });
}

struct Vocabulary {
  std::vector<std::string> words;
  // Zipf-like: low indexes are common.
  const std::string& pick(Random& r) const {
    std::size_t a = r.below(words.size()), b = r.below(words.size());
    return words[std::min(a, b) * std::min(a, b) / words.size()];
  }
};

Vocabulary make_vocabulary(const std::vector<std::string>& strings) {
  Random r{42};
  Vocabulary v;
  for (const char* short_word : {"a", "the", "of", "to", "in", "is", "it", "and", "or", "on"})
    v.words.push_back(short_word);
  while (v.words.size() < 2000) {
    std::string w = make_word(r, 1 + r.below(4));
    if (!holds_any(w, strings)) v.words.push_back(w);
  }
  return v;
}

// Which string a planted line gets: strings 0 and 1 a fifth each, strings 2
// and 3 a tenth each, the other 96 share the rest.
std::size_t pick_string(Random& r) {
  std::size_t roll = r.below(100);
  if (roll < 20) return 0;
  if (roll < 40) return 1;
  if (roll < 50) return 2;
  if (roll < 60) return 3;
  return 4 + r.below(string_count - 4);
}

std::string vary_case(Random& r, std::string s) {
  switch (r.below(4)) {
    case 0: return s;
    case 1:
      for (char& c : s) c = static_cast<char>(c - 32);
      return s;
    case 2: s[0] = static_cast<char>(s[0] - 32); return s;
    default:
      for (char& c : s)
        if (r.chance(500000)) c = static_cast<char>(c - 32);
      return s;
  }
}

std::size_t target_length(Random& r) {
  std::size_t roll = r.below(1000);
  if (roll < 30) return 0;
  if (roll < 70) return 131 + r.below(270);
  return 10 + (r.below(91) + r.below(91)) / 2;
}

class LineMaker {
 public:
  LineMaker(const Vocabulary& v, const std::vector<std::string>& s) : vocabulary_(v), strings_(s) {}

  std::string make(Random& r) {
    std::size_t length = target_length(r);
    if (length == 0) return {};
    std::string line = r.chance(100000) ? "// " : (r.chance(50000) ? "    " : "");
    append_words(r, line, length);
    if (r.chance(20000)) plant(r, line, pick_string(r));
    if (r.chance(1000))
      for (std::size_t j = 0; j < 3; ++j) plant(r, line, j);
    if (r.chance(500)) plant(r, line, string_count + r.below(strings_.size() - string_count));
    return line;
  }

 private:
  void append_words(Random& r, std::string& line, std::size_t length) {
    bool sentence_start = true;
    while (line.size() < length) {
      std::string w = vocabulary_.pick(r);
      if (sentence_start) w[0] = static_cast<char>(w[0] >= 'a' ? w[0] - 32 : w[0]);
      sentence_start = r.chance(80000);
      line += w;
      line += sentence_start ? ". " : (r.chance(60000) ? ", " : " ");
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }

  // Puts the string in at a word boundary, alone or glued to a word part.
  // A line gets at most four strings of at most 17 characters with their
  // blank, each begun within the first columns, so that even when later
  // ones push it right it still ends within the searched columns.
  void plant(Random& r, std::string& line, std::size_t j) {
    std::string s = vary_case(r, strings_[j]);
    if (r.chance(300000)) s = (r.chance(500000) ? "pre" : "") + s + (r.chance(500000) ? "ed" : "s");
    std::size_t at = r.below(std::min(line.size(), plant_columns) + 1);
    while (at > 0 && line[at - 1] != ' ') --at;
    line.insert(at, s + " ");
  }

  const Vocabulary& vocabulary_;
  const std::vector<std::string>& strings_;
};

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& s : lines) text += s + "\n";
  return write_file(path, text);
}

bool write_corpus(const std::string& dir, std::size_t total_bytes, int files) {
  std::vector<std::string> strings = make_strings();
  std::vector<std::string> short_strings = make_short_strings();
  Vocabulary vocabulary = make_vocabulary(strings);
  std::vector<std::string> planted = strings;
  planted.insert(planted.end(), short_strings.begin(), short_strings.end());
  LineMaker maker(vocabulary, planted);
  Random r{7};
  std::string list;
  std::size_t per_file = total_bytes / static_cast<std::size_t>(files);
  for (int f = 0; f < files; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "CORP%02d.TXT", f);
    std::string text;
    text.reserve(per_file + 512);
    while (text.size() < per_file) text += maker.make(r) + "\r\n";
    if (!write_file(dir + "/" + name, text)) return false;
    list += std::string(name) + "\r\n";
  }
  std::vector<std::string> first_three(strings.begin(), strings.begin() + 3);
  return write_file(dir + "/KOVLAT.INP", list) && write_lines(dir + "/STRINGS.TXT", strings) &&
         write_lines(dir + "/SHORT.TXT", short_strings) && write_lines(dir + "/WORDS.TXT", strings) &&
         write_lines(dir + "/AND.TXT", first_three);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR TOTAL_MIB FILES\n", argv[0]);
    return 2;
  }
  std::size_t mib = std::strtoull(argv[2], nullptr, 10);
  int files = std::atoi(argv[3]);
  if (files < 1 || files > 100 || mib < 1) {
    std::fprintf(stderr, "kovlat_corpus: TOTAL_MIB must be at least 1 and FILES from 1 to 100\n");
    return 2;
  }
  if (!write_corpus(argv[1], mib << 20, files)) {
    std::fprintf(stderr, "kovlat_corpus: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
