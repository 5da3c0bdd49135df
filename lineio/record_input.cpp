// Whole records of a disk unit handed out many at a time from its
// read-ahead, the buffer of its records: the record that crosses the end
// of one block is carried in front of the next, so every record is handed
// out whole and in one piece.
#include <algorithm>
#include <cstring>

#include "internal/record_buffer.h"
#include "internal/unit.h"
#include "lineio/record_batches.h"
#include "lineio/records.h"
#include "lineio/text_codes.h"

namespace lineio {
namespace {

// Room in front of each block for the carried part of a record: its first
// `width` characters and the CR that may end it.
std::size_t carry_room(std::size_t width) { return (width + 1 + 63) / 64 * 64; }

// The unit's read-ahead, as the buffer of its records.
RecordBuffer records_of(UNITREC& u) { return RecordBuffer(u.in, u.in_next, u.in_fill, u.ends, &u.marks); }

// Moves what is kept of the unfinished record in front of the block to be
// read, and reads that block.
IoStatus roll(UNITREC& u, std::size_t width) {
  std::size_t room = carry_room(width);
  u.in_offset += static_cast<std::int64_t>(u.in_fill) - static_cast<std::int64_t>(room);
  records_of(u).carry_head(room, width);
  return read_block_at(u, room, record_spare, CtrlZ::by_caller);
}

// The whole records that the buffer holds after the next index, if any.
// The count looks for the Ctrl-Z of the block just read in the same pass;
// where it finds one, the data end there.  (What was kept before the block
// was looked at when it was read.)
bool take_whole(UNITREC& u, RecordBatch& batch, RecordCount count) {
  if (count == RecordCount::by_caller && records_of(u).take_uncounted(batch)) return true;
  std::size_t ctrl_z_at = records_of(u).take_whole(batch);
  if (ctrl_z_at != npos) end_data_at(u, ctrl_z_at, record_spare);
  if (batch.records == 0) return false;
  u.record_count += batch.records - 1;
  return true;
}

// The end of the data ends a record that has begun.
IoStatus finish_last(UNITREC& u, RecordBatch& batch) {
  if (!records_of(u).finish_last(batch)) return fail(u, status::end_of_file);
  return status::ok;
}

void end_records(UNITREC& u) {
  u.at_record_start = false;
  u.end_of_record = true;
  u.column = 0;
}

// Reads blocks until the buffer holds a whole record, or the data end.
IoStatus take_batch(UNITREC& u, int width, RecordBatch& batch, RecordCount count) {
  auto w = static_cast<std::size_t>(std::max(width, 0));
  for (;;) {
    IoStatus s = roll(u, w);
    if (s == status::end_of_file) s = finish_last(u, batch);
    if (s != status::ok) return s;
    if (u.in_next == u.in_fill || take_whole(u, batch, count)) break;
  }
  end_records(u);
  return status::ok;
}

}  // namespace

std::size_t records_buffer_size(int width) {
  return carry_room(static_cast<std::size_t>(std::max(width, 0))) + io().sizes.disk_read + record_spare;
}

// The record count goes up by one as the first record of the batch begins,
// as at the start of an input statement, so that a read that fails or meets
// the end of the data is counted at the record being read.  An uncounted
// batch adds the rest once its caller has counted it.
IoStatus read_records(int unit, int width, RecordBatch& batch, RecordCount count) {
  UNITREC* u = unit_for_statement(unit);
  if (u == nullptr || u->console) return fail_unconnected(unit, status::read_failed);
  ++u->record_count;
  u->at_record_start = true;
  IoStatus s = switch_to_reading(*u);
  if (s != status::ok) return fail(*u, s);
  return take_batch(*u, width, batch, count);
}

void records_counted(int unit, std::uint32_t records) {
  UNITREC* u = unit_for_statement(unit);
  if (u != nullptr && records > 0) u->record_count += records - 1;
}

// The uncounted batch is the bytes just before the next index: handed out
// again from its start, counted, as the count of read_records takes them.
IoStatus take_counted(int unit, int width, RecordBatch& batch) {
  UNITREC* u = unit_for_statement(unit);
  if (u == nullptr || u->console) return fail_unconnected(unit, status::read_failed);
  u->in_next -= batch.bytes.size();
  if (take_whole(*u, batch, RecordCount::now)) {
    end_records(*u);
    return status::ok;
  }
  return take_batch(*u, width, batch, RecordCount::now);
}

}  // namespace lineio
