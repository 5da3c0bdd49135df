#include "search/aword.h"

namespace kovlat {

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Only the two neighbours count; the edges of the line are separators.
char AWORD(const char* line, std::int32_t W, std::int32_t P, std::int32_t M) {
  bool word_before = P > 1 && is_word_char(line[P - 2]);
  std::int64_t last = static_cast<std::int64_t>(P) + M - 1;
  bool word_after = last < W && is_word_char(line[last]);
  return word_before || word_after ? 'N' : 'Y';
}

}  // namespace kovlat
