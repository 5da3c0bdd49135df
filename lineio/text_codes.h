// The character codes that the record rules and the program share, and
// the one folding of small letters: each defined here and nowhere else.
#pragma once

#include <cstddef>

namespace lineio {

/// Ends a record, and takes the byte after it with it.
inline constexpr char cr = '\r';
/// Ends an answer on the console, as a CR does.
inline constexpr char lf = '\n';
/// Ends the data of a file; on the console, the text of the answer.
inline constexpr char ctrl_z = '\x1a';

/// "No such offset", where a function returns an offset.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

/// True for the codes 97 to 122, a to z; no locale takes part.
constexpr bool is_small_letter(char c) { return static_cast<unsigned char>(c - 'a') < 26; }

/// The capital A to Z of a small letter a to z; every other code, 128 to
/// 255 included, unchanged.  Without a branch, so that a loop over many
/// codes can be vectorised.
constexpr char to_capital(char c) { return static_cast<char>(c - (is_small_letter(c) ? 32 : 0)); }

}  // namespace lineio
