// The output that an interruption of the process must not lose: the whole
// records of the disk unit being written.  The platform keeps a pointer to
// one published PendingOutput; the layer fills the other one of two and
// then publishes it, so the one the platform may read at any moment is
// never half changed, nor are the buffer bytes and the record ends it
// points to (both are only ever added after them, and reused only once a
// record-free PendingOutput has been published).
#include "internal/unit.h"

namespace lineio {

void save_records_at_interrupt(UNITREC& u) {
  io().saved_unit = u.number;
  u.records_end = u.earlier_end = u.out_offset;
  u.buffer_record_ends.clear();
  publish_records(u);
}

// Bytes of whole records in the buffer are written again where they belong;
// a record begun in a block already written is cut off by the file's end,
// as is one that does not reach the file whole when the saving's own write
// fails (a full disk).
void publish_records(const UNITREC& u) {
  IoState& state = io();
  if (u.number != state.saved_unit || u.number == -1) return;
  PendingOutput& next = state.pending[state.next_pending];
  next = {u.out_handle, u.records_end, nullptr, 0, u.records_end, nullptr, 0};
  if (u.records_end > u.out_offset) {
    next.offset = u.out_offset;
    next.data = u.out.data();
    next.size = static_cast<std::size_t>(u.records_end - u.out_offset);
    next.earlier_end = u.earlier_end;
    next.record_ends = u.buffer_record_ends.data();
    next.record_count = u.buffer_record_ends.size();
  }
  state.platform->save_on_interrupt(&next);
  state.next_pending = 1 - state.next_pending;
}

// Past the room set with the buffer, an end is not noted: the saving then
// cuts at an earlier end when its write fails, never inside a record.
void note_record_end(UNITREC& u) {
  u.records_end = u.out_offset + static_cast<std::int64_t>(u.out_count);
  if (u.number != io().saved_unit) return;
  std::vector<std::int64_t>& ends = u.buffer_record_ends;
  if (ends.size() < ends.capacity()) ends.push_back(u.records_end);
}

void record_ended(UNITREC& u) {
  note_record_end(u);
  publish_records(u);
}

// The ends noted stay as they are in memory until the next record ends,
// after the record-free PendingOutput published here.
void buffer_written(UNITREC& u) {
  u.earlier_end = u.records_end;
  u.buffer_record_ends.clear();
  publish_records(u);
}

// The published output still describes the buffer and its record ends,
// which stay as they are until the buffer is dropped after this.
void cut_at_interrupt(UNITREC& u, std::size_t reached) {
  IoState& state = io();
  if (u.number != state.saved_unit || u.number == -1) return;
  const PendingOutput& published = state.pending[1 - state.next_pending];
  std::int64_t in_file = u.out_offset + static_cast<std::int64_t>(reached);
  std::size_t written = in_file > published.offset ? static_cast<std::size_t>(in_file - published.offset) : 0;
  std::int64_t end = whole_records_end(published, written);
  PendingOutput& next = state.pending[state.next_pending];
  next = {u.out_handle, end, nullptr, 0, end, nullptr, 0};
  state.platform->save_on_interrupt(&next);
  state.next_pending = 1 - state.next_pending;
  u.output_failed = true;
}

void withdraw_records(const UNITREC& u) {
  if (u.number != io().saved_unit) return;
  io().platform->save_on_interrupt(nullptr);
  io().saved_unit = -1;
}

}  // namespace lineio
