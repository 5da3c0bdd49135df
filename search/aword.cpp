#include "search/aword.h"

namespace kovlat {
namespace {

// The 62 word characters: A to Z, a to z and 0 to 9.
bool is_word_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Only the two neighbours count; the edges of the line are separators.
char AWORD(const char* line, std::int32_t W, std::int32_t P, std::int32_t M) {
  bool word_before = P > 1 && is_word_char(line[P - 2]);
  std::int64_t last = static_cast<std::int64_t>(P) + M - 1;
  bool word_after = last < W && is_word_char(line[last]);
  return word_before || word_after ? 'N' : 'Y';
}

}  // namespace kovlat
