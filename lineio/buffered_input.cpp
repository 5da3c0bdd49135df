// Many records taken from a disk unit's buffer at once, for a reader that
// finds their ends itself (records.h) and needs no copy of each.
#include "lineio/unit.h"

namespace lineio {

std::span<const char> buffered_input(int unit) {
  const UNITREC* u = io().table.find(unit);
  if (u == nullptr || u->console || u->last != LastOp::read) return {};
  return {u->in.data() + u->in_next, u->in_fill - u->in_next};
}

// As after the last of `records` input statements: the record count is up
// by that many and the unit stands after a record's end.
void take_buffered(int unit, std::size_t bytes, std::uint32_t records) {
  UNITREC* u = io().table.find(unit);
  if (u == nullptr || records == 0) return;
  u->in_next += bytes;
  u->record_count += records;
  u->start_of_record = false;
  u->end_of_record = true;
  u->column = 0;
}

}  // namespace lineio
