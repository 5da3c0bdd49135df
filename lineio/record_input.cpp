// Whole records of a disk unit handed out many at a time from a rolling
// buffer: the record that crosses the end of one block is carried in front
// of the next, so every record is handed out whole and in one piece.
#include <algorithm>
#include <cstring>

#include "internal/unit.h"
#include "lineio/record_batches.h"
#include "lineio/records.h"
#include "lineio/text_codes.h"

namespace lineio {
namespace {

// Room in front of each block for the carried part of a record: its first
// `width` characters and the CR that may end it.
std::size_t carry_room(std::size_t width) { return (width + 1 + 63) / 64 * 64; }

// The spare bytes after each block read: those readable after a batch,
// and the line end that the last record of the data may be given.
constexpr std::size_t spare_after_block = records_readable_after + 2;

// Moves what is kept of the unfinished record in front of the block to be
// read, and reads that block.  A record that is still unfinished has no
// LF that ends it and at most one CR, its last byte; only its first
// `width` characters and that CR are kept, so the record as handed out is
// its head and its end.
IoStatus roll(UNITREC& u, std::size_t width) {
  std::size_t room = carry_room(width);
  std::size_t tail = u.in_fill - u.in_next;
  std::size_t keep = std::min(tail, width);
  bool ends_in_cr = tail > width && u.in[u.in_fill - 1] == cr;
  std::size_t start = room - keep - (ends_in_cr ? 1 : 0);
  if (tail > 0) std::memmove(u.in.data() + start, u.in.data() + u.in_next, keep);
  if (ends_in_cr) u.in[room - 1] = cr;
  u.in_offset += static_cast<std::int64_t>(u.in_fill) - static_cast<std::int64_t>(room);
  u.in_next = start;
  u.in_fill = room;
  return read_block_at(u, room, spare_after_block, CtrlZ::by_caller);
}

// The whole records that the buffer holds after the next index, if any.
// The count looks for the Ctrl-Z of the block just read in the same pass;
// where it finds one, the data end there.  (What was kept before the block
// was looked at when it was read.)
bool take_whole(UNITREC& u, RecordBatch& batch) {
  std::span<const char> bytes(u.in.data() + u.in_next, u.in_fill - u.in_next);
  ReadCount count = count_read_records(bytes, u.ends, room_for_marks(&u.marks, bytes.size()));
  if (count.ctrl_z_at != npos) end_data_at(u, u.in_next + count.ctrl_z_at, spare_after_block);
  RecordRun run = count.run;
  if (run.records == 0) return false;
  batch = {bytes.first(run.next), run.records, u.ends};
  batch.marks = held_marks(&u.marks, count);
  u.in_next += run.next;
  u.record_count += run.records - 1;
  return true;
}

// The end of the data ends a record that has begun; it is handed out with
// the line end it lacks, or the byte its last CR would have taken.
IoStatus finish_last(UNITREC& u, RecordBatch& batch) {
  std::size_t tail = u.in_fill - u.in_next;
  if (tail == 0) return fail(u, status::end_of_file);
  std::size_t added = end_unfinished_record(u.in.data() + u.in_fill);
  batch = {{u.in.data() + u.in_next, tail + added}, 1, u.ends};
  u.in_next = u.in_fill;
  return status::ok;
}

void end_records(UNITREC& u) {
  u.at_record_start = false;
  u.end_of_record = true;
  u.column = 0;
}

}  // namespace

// Only bytes of a few marks and more are worth them: below that the
// search counts the records between two places as fast by the bytes.
std::span<std::uint32_t> room_for_marks(MarkBuffer* marks, std::size_t n) {
  if (marks == nullptr || n < 4 * mark_every) return {};
  if (marks->size() <= n / mark_every) marks->resize(n / mark_every + 1);
  return *marks;
}

std::span<const std::uint32_t> held_marks(const MarkBuffer* marks, const ReadCount& count) {
  if (count.marks == 0) return {};
  return {marks->data(), count.marks};
}

std::size_t records_buffer_size(int width) {
  return carry_room(static_cast<std::size_t>(std::max(width, 0))) + io().sizes.disk_read + spare_after_block;
}

// The record count goes up by one as the first record of the batch begins,
// as at the start of an input statement, so that a read that fails or meets
// the end of the data is counted at the record being read.
IoStatus read_records(int unit, int width, RecordBatch& batch) {
  UNITREC* u = unit_for_statement(unit);
  if (u == nullptr || u->console) return fail_unconnected(unit, status::read_failed);
  ++u->record_count;
  u->at_record_start = true;
  IoStatus s = switch_to_reading(*u);
  if (s != status::ok) return fail(*u, s);
  auto w = static_cast<std::size_t>(std::max(width, 0));
  for (;;) {
    s = roll(*u, w);
    if (s == status::end_of_file) s = finish_last(*u, batch);
    if (s != status::ok) return s;
    if (u->in_next == u->in_fill || take_whole(*u, batch)) break;
  }
  end_records(*u);
  return status::ok;
}

}  // namespace lineio
