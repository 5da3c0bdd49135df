// What the reliability tests share on top of the test support: the check
// that a run left the files it only reads as they were, and the bound on
// the program's memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/report_text.h"
#include "support/workspace.h"

namespace reliability {

using namespace testing_support;

/// Every file the run only reads kept its bytes, size and time.
inline void expect_kept(const Workspace& w) {
  EXPECT_EQ(w.changed_files(), std::vector<std::string>{}) << "files the run only reads have changed";
}

/// Bigger than any run of the program needs, far smaller than the inputs
/// of the big tests: a run that held a file or a line whole would pass it.
/// AddressSanitizer keeps up to 256 MiB of freed memory in quarantine.
#ifdef KOVLAT_SANITIZED
inline constexpr long memory_bound_kib = 512 * 1024;
#else
inline constexpr long memory_bound_kib = 64 * 1024;
#endif

}  // namespace reliability
