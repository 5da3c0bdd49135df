// The whole-word test.
#pragma once

#include <cstdint>

namespace kovlat {

/// "Y" when the occurrence at position P (from 1) of length M in `line` of
/// width W has no word character just before or just after it, else "N".
char AWORD(const char* line, std::int32_t W, std::int32_t P, std::int32_t M);

}  // namespace kovlat
