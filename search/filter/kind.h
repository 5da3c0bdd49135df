// The kinds of prefilter, and what may be asked of one when it is built.
#pragma once

#include <optional>

namespace kovlat {

/// The kind of prefilter built: two bytes of each string compared at once
/// (probes), tables of the text's windows (windows), or fingerprints of a
/// few strings' first bytes (fingerprints).
enum class FilterKind { probes, windows, fingerprints };

/// What is asked of a prefilter as it is built.  By default the strings and
/// the processor choose its kind and shape; a test or a measurement may
/// name the kind, and keep the window filter's short strings in a table
/// instead of its nibble masks.  Whatever is asked, every answer of the
/// matcher is the same: only its speed changes.
struct FilterConfig {
  std::optional<FilterKind> kind;  // nothing: chosen by the strings and the processor
  bool short_by_nibbles = true;    // windows: short strings by nibble masks where they fit
};

}  // namespace kovlat
