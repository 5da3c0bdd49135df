// The record rule on bytes already in a buffer, for callers that take many
// records at once (read_records in lineio.h): a CR ends a record and takes
// the one byte after it with it; every other byte is part of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lineio/text_codes.h"

namespace lineio {

/// The whole records that `bytes` begins with.
struct RecordRun {
  std::uint32_t records = 0;  // how many
  std::size_t next = 0;       // offset of the record after them
};

/// The records at the head of `bytes` (which starts at a record's first
/// byte) whose CR and the byte taken after it both lie before `limit`
/// (at most bytes.size()).
RecordRun whole_records(std::span<const char> bytes, std::size_t limit);

/// Offset of the CR that ends the record starting at bytes[from], when that
/// CR and the byte taken after it are both in `bytes`; otherwise npos.
std::size_t record_end(std::span<const char> bytes, std::size_t from);

/// Ends the record that the data's end at `end` leaves unfinished: it gets
/// the line end it lacks, or the byte its last CR would have taken, in the
/// two bytes of room after `end`.  The count of bytes added.
std::size_t end_unfinished_record(char* end);

}  // namespace lineio
