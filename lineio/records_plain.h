// The record count one record at a time: the fallback of whole_records
// (records.h) where the processor has no vector path, and the reference
// that tests and measurements hold the vector path to.  Callers of the
// layer use whole_records.
#pragma once

#include "lineio/records.h"

namespace lineio {

/// What whole_records(bytes, limit, ends) gives, counted one record at a
/// time.
RecordRun whole_records_plain(std::span<const char> bytes, std::size_t limit, LineEnds ends = LineEnds::cr_only);

}  // namespace lineio
