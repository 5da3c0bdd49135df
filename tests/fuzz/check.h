// The one way a fuzz target reports a disagreement: a message and an
// abort, which the fuzzer records as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

/// Printable form of a text: control and high bytes as \xHH.
inline void print_escaped(std::string_view text) {
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code < 127 && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02X", code);
  }
}

inline void require(bool holds, const char* what, std::string_view got = {}, std::string_view expected = {}) {
  if (holds) return;
  std::fprintf(stderr, "\nfuzz check failed: %s\n  got:      ", what);
  print_escaped(got);
  std::fprintf(stderr, "\n  expected: ");
  print_escaped(expected);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace fuzz
