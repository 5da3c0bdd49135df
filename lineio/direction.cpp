// The two changes of direction of a unit, and nowhere else.
#include "internal/unit.h"

namespace lineio {

// Output of the last record stays pending with its line end; what the
// buffer holds is written now so that the reader sees it in order.  A file
// is read on from the end of that output, which is where the next switch to
// writing takes its position from.
IoStatus switch_to_reading(UNITREC& u) {
  LastOp before = u.last;
  u.last = LastOp::read;
  if (before != LastOp::write) return status::ok;
  IoStatus s = flush_output(u);
  if (u.console) return s;
  u.in_offset = u.out_offset;
  u.in_fill = u.in_next = 0;
  return s;
}

// The console with redirected input keeps its read-ahead: those bytes are
// answers not yet used.  A device drops it, the console at a terminal too:
// there they are the rest of a typed line that its answer did not take
// (after a CR typed inside it), and the next answer is typed after the
// prompt.  A disk file drops it and is cut at the reading position, so that
// output replaces what followed.
IoStatus switch_to_writing(UNITREC& u) {
  LastOp before = u.last;
  u.last = LastOp::write;
  if (before == LastOp::write || (u.console && !u.device)) return status::ok;
  std::int64_t position = u.in_offset + static_cast<std::int64_t>(u.in_next);
  u.in_offset = position;
  u.in_fill = u.in_next = 0;
  u.end_state = EndState::none;
  u.out_offset = position;
  if (u.device) return status::ok;
  Platform& p = *io().platform;
  SysResult size = p.size(u.handle);
  if (!size.ok()) return fail(u, status::write_failed);
  if (position < size.value && !p.truncate(u.handle, position).ok()) return fail(u, status::write_failed);
  save_records_at_interrupt(u);
  return status::ok;
}

}  // namespace lineio
