// The record rule on bytes already in a buffer, for callers that take many
// records at once (read_records in record_batches.h): a CR ends a record
// and takes the one byte after it with it; where a file's records may also
// end at an LF (LineEnds::cr_or_lf), an LF that is not the byte a CR takes
// ends a record alone.  Every other byte is part of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lineio/text_codes.h"

namespace lineio {

/// Which bytes end the records of a file that is read.
enum class LineEnds : std::uint8_t {
  cr_only,   // a CR, with the byte it takes
  cr_or_lf,  // that, or an LF alone
};

/// The whole records that `bytes` begins with.
struct RecordRun {
  std::uint32_t records = 0;  // how many
  std::size_t next = 0;       // offset of the record after them
};

/// The records at the head of `bytes` (which starts at a record's first
/// byte) whose line end (a CR and the byte taken after it, or an LF) lies
/// wholly before `limit` (at most bytes.size()).
RecordRun whole_records(std::span<const char> bytes, std::size_t limit, LineEnds ends = LineEnds::cr_only);

/// How far apart the marks of a count are: a mark for each mark_every
/// bytes, that tells how many records ended before it.
inline constexpr std::size_t mark_every = 1024;

/// What count_read_records tells.
struct ReadCount {
  RecordRun run;                 // the whole records before the first Ctrl-Z
  std::size_t ctrl_z_at = npos;  // that Ctrl-Z, or npos
  std::size_t marks = 0;         // how many of the marks were set and hold (0: none)
};

/// For bytes just read, which end where the data ends if they hold a
/// Ctrl-Z: whole_records of the bytes before the first Ctrl-Z (of all of
/// them, with limit bytes.size(), when there is none), and the Ctrl-Z's
/// offset; one pass over the bytes tells both.  It also sets the first
/// count.marks of `marks` (room for bytes.size() / mark_every + 1 counts,
/// or empty) where it can: for the later count of the records between two
/// offsets of the same bytes, or of a batch that begins with them
/// (records_from), without counting most of the bytes between again.
ReadCount count_read_records(std::span<const char> bytes, LineEnds ends, std::span<std::uint32_t> marks);

/// whole_records(bytes.subspan(from), limit - from, ends), for `from` the
/// start of a record of bytes that begin with those that count_read_records
/// counted, `marks` the ones it told hold (empty: counted from the bytes).
RecordRun records_from(std::span<const char> bytes, std::span<const std::uint32_t> marks, std::size_t from,
                       std::size_t limit, LineEnds ends);

/// Offset of the first byte at or after `from` that ends a record when it
/// is not a byte taken by a CR: a CR, or (LineEnds::cr_or_lf) a CR or an
/// LF; npos when there is none.
std::size_t next_line_end(std::span<const char> bytes, std::size_t from, LineEnds ends);

/// Offset of the line end of the record starting at bytes[from], when that
/// line end lies wholly in `bytes`; otherwise npos.
std::size_t record_end(std::span<const char> bytes, std::size_t from, LineEnds ends = LineEnds::cr_only);

/// A record of a batch of whole records: its characters end at `end`,
/// where its line end is, and the next record begins at `next`.
struct RecordBounds {
  std::size_t end = 0;
  std::size_t next = 0;
};

/// The bounds of the record that begins at bytes[from] in a batch whose
/// records are all whole (each has its line end in `bytes`).
RecordBounds bounds_in_batch(std::span<const char> bytes, std::size_t from, LineEnds ends);

/// Where a record surely begins in bytes read at an offset that may fall
/// anywhere in a record or a line end: after the first line end that has
/// a byte other than a CR before it.  Whatever came before such a CR or
/// LF, it ends a record.  npos when `bytes` holds no such line end whole.
/// The bytes before `from` (at least 1) are known to hold none.
std::size_t first_record_start(std::span<const char> bytes, std::size_t from, LineEnds ends);

/// Ends the record that the data's end at `end` leaves unfinished: it gets
/// the line end it lacks, or the byte its last CR would have taken, in the
/// two bytes of room after `end`.  The count of bytes added.
std::size_t end_unfinished_record(char* end);

}  // namespace lineio
