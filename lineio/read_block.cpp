// One block of a unit's read-ahead, for both ways of taking records.
#include <cstring>
#include <utility>

#include "internal/unit.h"
#include "lineio/text_codes.h"

namespace lineio {
namespace {

// The read-ahead buffer, taken over from a closed unit where one is spare.
void ensure_buffer(UNITREC& u, std::size_t size) {
  if (u.in.size() >= size) return;
  if (u.in.empty()) u.in = std::move(io().spare_input);
  u.in.resize(size);
}

// A unit read at offsets reads to the end of the block of the read-ahead
// size that its position lies in, so that its blocks end where they would
// had it been read from the start, one block after another.
SysResult read_next(UNITREC& u, char* data, std::size_t size) {
  Platform& p = *io().platform;
  if (!u.positioned) return p.read(u.handle, data, size);
  size -= static_cast<std::size_t>(u.position % static_cast<std::int64_t>(size));
  SysResult r = p.read_at(u.handle, u.position, data, size);
  if (r.ok()) u.position += r.value;
  return r;
}

}  // namespace

std::size_t read_block(const UNITREC& u) { return u.console ? io().sizes.console_read : io().sizes.disk_read; }

// At a terminal a Ctrl-Z ends only the answer it stands in (input.cpp).
// Answers that are not typed (a file, a pipe) end at their first Ctrl-Z,
// as a disk file's data does.
IoStatus read_block_at(UNITREC& u, std::size_t at, std::size_t spare, CtrlZ look) {
  if (u.end_state != EndState::none) {
    u.end_state = EndState::reported;
    return status::end_of_file;
  }
  // While a read waits for its source, the files hold what a writer of
  // one block at a time would have written by then: a signal, a kill or a
  // power cut meets them so, and a full disk or a size limit is told at
  // once rather than once the source has more to give.
  if (u.may_wait) {
    if (IoStatus due = write_due_blocks(); due != status::ok) return due;
  }
  ensure_buffer(u, at + read_block(u) + spare);
  SysResult r = read_next(u, u.in.data() + at, read_block(u));
  note_wait_ended(u);
  if (!r.ok()) return fail(u, status::read_failed);
  auto n = static_cast<std::size_t>(r.value);
  u.in_fill = at + n;
  std::memset(u.in.data() + u.in_fill, 0, spare);
  if (look == CtrlZ::at_read && !is_typed(u)) {
    if (const void* z = std::memchr(u.in.data() + at, ctrl_z, n))
      end_data_at(u, static_cast<std::size_t>(static_cast<const char*>(z) - u.in.data()), spare);
  }
  if (u.in_fill > at) return status::ok;
  u.end_state = EndState::reported;
  return status::end_of_file;
}

void end_data_at(UNITREC& u, std::size_t at, std::size_t spare) {
  u.in_fill = at;
  u.end_state = EndState::marked;
  u.ended_at_ctrl_z = true;
  std::memset(u.in.data() + at, 0, spare);
}

}  // namespace lineio
