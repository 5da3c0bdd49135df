// Writing a unit's output buffer out to its file or device.
//
// A disk file's output blocks are collected and written many at a time,
// and every outcome is still the one of writing each block by itself as
// soon as it is due (unit.h): before the console shows a line or takes an
// answer, and before a failure ends the run, the blocks due by then are
// written (write_due_blocks); a failed write is the failure of the block
// that holds its first byte not written, shown with the record count of
// the statement that would have written that block; and a write that
// stopped after moving part of its bytes is made again from the start of
// the block it stopped in, one block at a time, as that block would have
// been written alone, so that a file that fills up or reaches its size
// limit is left with the same bytes, failing at the same block.
#include <algorithm>

#include "internal/unit.h"

namespace lineio {
namespace {

std::size_t block_size() { return io().sizes.write; }

// The bytes of a failed write are dropped.  The first `reached` of them
// are in the file: from now on an interruption cuts it after the last
// whole record there.
void drop_output(UNITREC& u, std::size_t reached) {
  cut_at_interrupt(u, reached);
  u.out_count = u.out_written = 0;
  u.due_records.clear();
}

// The record count a failure of the block holding out[at] shows: that of
// the statement in which the block became due, or, for a block not due
// yet (written by a close), that of the unit now.
std::uint32_t record_of_block(const UNITREC& u, std::size_t at) {
  std::size_t k = at / block_size();
  return k < u.due_records.size() ? u.due_records[k] : u.record_count;
}

// `at` is the first byte of the buffer that did not reach the file.
IoStatus fail_block(UNITREC& u, IoStatus s, std::size_t at) {
  fail_at_record(u, s, record_of_block(u, at));
  drop_output(u, at);
  return s;
}

IoStatus put_out(UNITREC& u, std::size_t from, std::size_t to, bool may_redo);

IoStatus put_out_by_blocks(UNITREC& u, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; at += block_size()) {
    IoStatus s = put_out(u, at, std::min(to, at + block_size()), false);
    if (s != status::ok) return s;
  }
  return status::ok;
}

// Writes out[from, to) at its place in the file (a device needs no
// positioning).
IoStatus put_out(UNITREC& u, std::size_t from, std::size_t to, bool may_redo) {
  Platform& p = *io().platform;
  std::int64_t at = u.out_offset + static_cast<std::int64_t>(from);
  if (!u.device && !u.console && !p.seek(u.out_handle, at).ok()) return fail_block(u, status::seek_failed, from);
  SysResult r = write_all(p, u.out_handle, u.out.data() + from, to - from);
  if (r.ok()) return status::ok;
  std::size_t stopped = from + static_cast<std::size_t>(r.value);
  std::size_t stopped_block = stopped - stopped % block_size();
  if (may_redo && r.value > 0 && to - stopped_block > block_size()) return put_out_by_blocks(u, stopped_block, to);
  return fail_block(u, status::write_failed, stopped);
}

// Only a disk unit collects blocks; the others write each record.
IoStatus write_due(UNITREC& u) {
  std::size_t due = u.due_records.size() * block_size();
  if (due <= u.out_written) return status::ok;
  IoStatus s = put_out(u, u.out_written, due, true);
  if (s == status::ok) u.out_written = due;
  return s;
}

}  // namespace

IoStatus flush_output(UNITREC& u) {
  std::size_t count = u.out_count;
  if (count == 0) return status::ok;
  if (count > u.out_written) {
    IoStatus s = put_out(u, u.out_written, count, true);
    if (s != status::ok) return s;
  }
  u.out_offset += static_cast<std::int64_t>(count);
  u.out_count = u.out_written = 0;
  u.due_records.clear();
  buffer_written(u);
  return status::ok;
}

IoStatus write_due_blocks() {
  for (UNITREC& u : io().table.entries) {
    if (u.number == -1 || u.device || u.console) continue;
    IoStatus s = write_due(u);
    if (s != status::ok) return s;
  }
  return status::ok;
}

}  // namespace lineio
