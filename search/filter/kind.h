// The kinds of prefilter, as the matcher and its tests name them.
#pragma once

namespace kovlat {

/// Which prefilter watches the strings: chosen by the strings, or one
/// named (for tests and measurements).  windows_by_tables is the window
/// filter with its short strings always in a table, never by nibbles; the
/// filter built then is of the kind windows.
enum class FilterKind { chosen, probes, windows, windows_by_tables, fingerprints };

}  // namespace kovlat
