#include "search/text.h"

#include "lineio/text_codes.h"

namespace kovlat {

// Only the first 250 positions are ever looked at, even in wider fields.
void ICLEN(std::int32_t& result, const char* text, std::int32_t count) {
  std::int32_t length = std::min<std::int32_t>(count, 250);
  while (length > 0 && text[length - 1] == ' ') --length;
  result = length;
}

void raise_letters(char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) text[i] = lineio::to_capital(text[i]);
}

}  // namespace kovlat
