// The one buffer that every reader of whole records goes through: a unit's
// own reading of its records, a part of a file read at its offset, a file
// read ahead whole or a piece at a time.  Each reader brings the bytes
// (from its source, into the room the buffer gives) and its own rule for
// what a Ctrl-Z does and how much of an unfinished record is kept; the
// buffer does the rest, each step once: the room after the bytes read, the
// padding after them, the count of the whole records and the look for a
// Ctrl-Z in one pass, the end of the data at a Ctrl-Z, the line end that
// the last record of the data lacks, and the carry of the record that is
// not whole yet to the buffer's front.
//
// The buffer holds bytes [0, have) of `bytes`; those from `next` on have
// not been handed out.  A reader that keeps those two indexes of its own
// (a unit keeps them in its UNITREC) gives them by reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lineio/record_batches.h"
#include "lineio/records.h"

namespace lineio {

/// Bytes after the bytes held: those readable after a batch, and the line
/// end that the last record of the data may be given.
inline constexpr std::size_t record_spare = records_readable_after + 2;

class RecordBuffer {
 public:
  RecordBuffer(ReadBuffer& bytes, std::size_t& next, std::size_t& have, LineEnds ends, MarkBuffer* marks = nullptr)
      : bytes_(bytes), next_(next), have_(have), ends_(ends), marks_(marks) {}

  /// Where up to `want` bytes are read next: after the bytes held, the
  /// buffer grown to hold them and the spare bytes after them.
  char* read_room(std::size_t want);
  /// `n` bytes were read there: they are held, and the spare bytes after
  /// them are zero.
  void add(std::size_t n);

  /// The whole records held from `next` on, counted in the same pass as
  /// the look for a Ctrl-Z among them: `batch` gets the whole records
  /// before the first Ctrl-Z (maybe none), which are handed out (`next`
  /// moves past them).  The Ctrl-Z's index in the buffer, or npos.
  std::size_t take_whole(RecordBatch& batch);
  /// The records held from `next` on, uncounted (RecordBatch::counted
  /// false): up to the last CR but the last byte held, and the byte it
  /// takes, as the count would have them where no CR stands right after
  /// another CR and no Ctrl-Z is among them.  False, with nothing taken,
  /// where a record may also end at an LF, where no CR is held, or where
  /// a Ctrl-Z stands in the bytes after them.
  bool take_uncounted(RecordBatch& batch);
  /// The first Ctrl-Z of bytes [from, to), for bytes that no count looks
  /// at (those before a part's first record, a piece that came short); npos
  /// when there is none.
  std::size_t ctrl_z_in(std::size_t from, std::size_t to) const;
  /// The data end at the Ctrl-Z at `at`: the bytes from it on are dropped.
  void end_at(std::size_t at);
  /// The data have ended: the record that has begun and not ended (the
  /// bytes from `next` on) is handed out with the line end it lacks, or
  /// the byte its last CR would have taken.  False when none has begun.
  bool finish_last(RecordBatch& batch);

  /// Moves the bytes not handed out to the buffer's front, whole.
  void carry_whole();
  /// Moves what is kept of the unfinished record (the bytes not handed out,
  /// which hold no LF that ends a record and at most one CR, their last
  /// byte) to end at `front`: its first `width` characters, and that CR.
  /// The record as handed out later is its head and its end.
  void carry_head(std::size_t front, std::size_t width);

  std::size_t next() const { return next_; }
  std::size_t have() const { return have_; }
  const char* data() const { return bytes_.data(); }

 private:
  void pad(std::size_t at);

  ReadBuffer& bytes_;
  std::size_t& next_;
  std::size_t& have_;
  LineEnds ends_;
  MarkBuffer* marks_;
};

}  // namespace lineio
