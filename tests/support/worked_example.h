// The worked example's dialogue answers and the criteria block they put at
// the head of the report, shared by the runs of the real binary.
#pragma once

#include <string>

namespace testing_support {

/// Ignore case; cat as a word, dog embedded; OR; no prefix.
inline const std::string example_answers = "\ncat\nw\ndog\n\n\n\n\n";

/// The report's criteria block for those answers.
inline const std::string example_summary =
    " * String search, ignoring case.\r\n"
    "\r\n"
    "     The following strings have been ORed :\r\n"
    "     --------------------------------------\r\n"
    " W ->CAT<-\r\n"
    "   ->DOG<-\r\n"
    "     --------------------------------------\r\n"
    "\r\n";

}  // namespace testing_support
