#include "search/text.h"

namespace kovlat {

// Only the first 250 positions are ever looked at, even in wider fields.
void ICLEN(std::int32_t& result, const char* text, std::int32_t count) {
  std::int32_t length = std::min<std::int32_t>(count, 250);
  while (length > 0 && text[length - 1] == ' ') --length;
  result = length;
}

// Without a branch, so that the compiler can raise many codes at once.
void raise_letters(char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    auto code = static_cast<unsigned char>(text[i]);
    bool small = static_cast<unsigned char>(code - 97) < 26;
    text[i] = static_cast<char>(code - (small ? 32 : 0));
  }
}

}  // namespace kovlat
