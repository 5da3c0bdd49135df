// Input statements: one whole record into a fixed-width text field.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "internal/unit.h"
#include "lineio/records.h"
#include "lineio/text_codes.h"

namespace lineio {
namespace {

// Makes bytes available, or tells end of file (read_block_at).
IoStatus refill(UNITREC& u) {
  u.in_offset += static_cast<std::int64_t>(u.in_fill);
  u.in_fill = u.in_next = 0;
  return read_block_at(u, 0);
}

// Where the current record ends within the next n buffered bytes: its CR,
// or its CR or LF where the unit's records end at either, or on the
// console a CR or a lone LF; at a terminal also a Ctrl-Z, which ends the
// record's text (elsewhere the data ended at it when it was read).  nullptr
// when none of them is there.
const char* find_terminator(const UNITREC& u, const char* p, std::size_t n) {
  if (!u.console) {
    std::size_t end = next_line_end({p, n}, 0, u.ends);
    return end == npos ? nullptr : p + end;
  }
  const bool typed = is_typed(u);
  const char* end = std::find_if(p, p + n, [typed](char c) { return c == cr || c == lf || (typed && c == ctrl_z); });
  return end == p + n ? nullptr : end;
}

// The CR takes the byte after it with it, whatever that byte is.
IoStatus take_byte_after_cr(UNITREC& u) {
  if (u.in_next == u.in_fill) {
    IoStatus s = refill(u);
    if (s == status::end_of_file) return status::ok;
    if (s != status::ok) return s;
  }
  ++u.in_next;
  return status::ok;
}

// Takes up to `limit` characters of the current record into `dst` (nullptr
// to discard them), stopping after the record's terminator.  `taken`
// receives the number of characters stored.  The record has begun once a
// byte of it is taken; a Ctrl-Z that comes first in a typed answer is the
// end of input, like the end-of-file key, and the rest of its line goes
// with it.
IoStatus take_run(UNITREC& u, char* dst, std::size_t limit, std::size_t& taken) {
  taken = 0;
  while (!u.end_of_record && taken < limit) {
    if (u.in_next == u.in_fill) {
      IoStatus s = refill(u);
      if (s == status::end_of_file && !u.at_record_start) u.end_of_record = true;
      if (s != status::ok) return s;
    }
    const char* p = u.in.data() + u.in_next;
    std::size_t n = std::min(limit - taken, u.in_fill - u.in_next);
    const char* end = find_terminator(u, p, n);
    std::size_t chars = end ? static_cast<std::size_t>(end - p) : n;
    if (!u.record_cut && (chars > 0 || *end != ctrl_z)) u.at_record_start = false;
    if (dst && !u.record_cut) std::memcpy(dst + taken, p, chars);
    if (!u.record_cut) taken += chars;
    u.in_next += chars;
    if (end == nullptr) continue;
    ++u.in_next;
    // After a Ctrl-Z typed in an answer the rest of its line is dropped;
    // the next typed line is the next answer.
    if (*end == ctrl_z) {
      u.record_cut = true;
      continue;
    }
    u.end_of_record = true;
    if (*end == cr) return take_byte_after_cr(u);
  }
  return status::ok;
}

// What is left of a record beyond the field is read and dropped.
IoStatus skip_rest(UNITREC& u) {
  std::size_t dropped = 0;
  return take_run(u, nullptr, SIZE_MAX, dropped);
}

// The console can be read again after an end of input (the end-of-file
// key ends one read, not the terminal), except where a Ctrl-Z ended the
// data of answers that are not typed: nothing after it is ever read.
IoStatus begin_statement(UNITREC& u) {
  if (u.console && !u.ended_at_ctrl_z) u.end_state = EndState::none;
  ++u.record_count;
  u.at_record_start = true;
  u.end_of_record = u.record_cut = false;
  u.column = 0;
  return switch_to_reading(u);
}

}  // namespace

IoStatus read_record(int unit, int width, std::span<char> field) {
  UNITREC* u = unit_for_statement(unit);
  if (u == nullptr) return fail_unconnected(unit, status::read_failed);
  // The console takes an answer only once the blocks due before it are in
  // their files.
  if (u->console || u->device) {
    if (IoStatus due = write_due_blocks(); due != status::ok) return due;
  }
  IoStatus s = begin_statement(*u);
  auto w = static_cast<std::size_t>(std::max(width, 0));
  std::size_t dropped = 0;
  std::size_t taken = 0;
  if (s == status::ok && w > field.size()) s = take_run(*u, nullptr, w - field.size(), dropped);
  if (s == status::ok) s = take_run(*u, field.data(), std::min(w, field.size()), taken);
  if (s == status::ok) s = skip_rest(*u);
  // The end of the data ends a record that has begun; only a record that
  // never began is the end of file.  A typed answer whose first byte was a
  // Ctrl-Z never began, however much of its line followed.
  if (s == status::end_of_file && !u->at_record_start) s = status::ok;
  if (s == status::ok && u->at_record_start) s = status::end_of_file;
  if (s != status::ok) return fail(*u, s);
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(taken), field.end(), ' ');
  return status::ok;
}

}  // namespace lineio
