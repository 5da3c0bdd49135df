// A search string as the matcher and its filters compare it.
#pragma once

#include <cstdint>

namespace kovlat {

/// A search string as lines are compared with it (no small letters a to z
/// when case is ignored).
struct Needle {
  const char* text;
  std::uint32_t length;
  bool word;
};

}  // namespace kovlat
