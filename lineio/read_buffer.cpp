// A disk unit's read-ahead buffer exchanged for another, so that a batch of
// records can be kept without copying it.
#include <algorithm>

#include "internal/unit.h"
#include "lineio/record_batches.h"

namespace lineio {

// The bytes not handed out yet stay at the same index, so the buffer's
// fields keep their meaning.
void exchange_read_buffer(int unit, ReadBuffer& buffer) {
  UNITREC* u = io().table.find(unit);
  if (u == nullptr) return;
  if (buffer.size() < u->in.size()) buffer.resize(u->in.size());
  auto first = u->in.begin() + static_cast<std::ptrdiff_t>(u->in_next);
  auto last = u->in.begin() + static_cast<std::ptrdiff_t>(u->in_fill);
  std::copy(first, last, buffer.begin() + static_cast<std::ptrdiff_t>(u->in_next));
  u->in.swap(buffer);
}

}  // namespace lineio
