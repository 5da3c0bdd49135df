// Writing characters and records into a unit's output buffer.
#include <algorithm>
#include <cstring>
#include <span>

#include "internal/output.h"

namespace lineio {
namespace {

// The bytes a carriage-control character puts before its record's text;
// "&" continues the current line and is handled by the caller.
std::string_view line_advance(char control) {
  switch (control) {
    case '+': return "\r";
    case '0': return "\r\n\n";
    case '1': return "\r\n\f";
    default: break;
  }
  static constexpr char feeds[] = "\r\n\n\n\n\n\n\n\n\n\n";
  if (control >= '2' && control <= '9') return {feeds, static_cast<std::size_t>(control - '0' + 2)};
  return "\r\n";
}

std::size_t block_size() { return io().sizes.write; }

// The buffer, and room for the ends of the records it can hold: a record
// of a plain unit ends with CR LF, so one ends in two bytes at most.
void make_buffer(UNITREC& u, std::size_t size) {
  u.out.resize(size);
  u.buffer_record_ends.reserve(size / 2 + 1);
}

// A disk file collects many blocks before it writes them; the console and
// the other devices write each record, a block at a time.
std::size_t capacity(const UNITREC& u) {
  std::size_t blocks = u.device || u.console ? 1 : std::max<std::size_t>(io().sizes.blocks_a_disk_write, 1);
  return blocks * block_size();
}

// A full block with a byte to follow it is due; a full buffer is written.
IoStatus make_room(UNITREC& u, std::size_t capacity) {
  std::size_t block = block_size();
  if (u.out_count == 0 || u.out_count % block != 0) return status::ok;
  if (u.due_records.size() < u.out_count / block) u.due_records.push_back(u.record_count);
  return u.out_count == capacity ? flush_output(u) : status::ok;
}

IoStatus append_raw(UNITREC& u, std::string_view bytes) {
  const std::size_t block = block_size();
  const std::size_t room = capacity(u);
  if (u.out.size() < room) make_buffer(u, room);
  while (!bytes.empty()) {
    IoStatus s = make_room(u, room);
    if (s != status::ok) return s;
    std::size_t n = std::min(bytes.size(), block - u.out_count % block);
    std::memcpy(u.out.data() + u.out_count, bytes.data(), n);
    u.out_count += n;
    bytes.remove_prefix(n);
  }
  return status::ok;
}

IoStatus put_control(UNITREC& u, char control) {
  u.control_owed = false;
  if (control == '&') return status::ok;
  u.column = u.record_length = 1;
  return append_raw(u, line_advance(control));
}

void advance_column(UNITREC& u, std::size_t n) {
  u.column += static_cast<std::int32_t>(n);
  u.record_length = std::max(u.record_length, u.column);
}

}  // namespace

IoStatus put_char(UNITREC& u, char c) { return put_text(u, std::string_view(&c, 1)); }

// A full buffer is written before a byte follows it (make_room), so the
// room must lie wholly before the buffer's end.
char* room_in_place(UNITREC& u, std::size_t most) {
  if (u.console || u.device || u.carriage_control) return nullptr;
  std::size_t room = capacity(u);
  if (u.out.size() < room || u.out_count + most > room) return nullptr;
  return u.out.data() + u.out_count;
}

// Each full block that a byte of them follows is due at the current
// record, as make_room notes it before that byte: every block before the
// first that is not due yet is, so that one is the next.
void put_in_place(UNITREC& u, std::size_t n) {
  std::size_t block = block_size();
  std::size_t end = u.out_count + n;
  while ((u.due_records.size() + 1) * block < end) u.due_records.push_back(u.record_count);
  u.out_count = end;
  advance_column(u, n);
}

// The records that fit are copied at once with their rooms, which then
// get the line ends; each is counted, taken as put in place (its blocks
// due) and noted as its statement would.
std::size_t put_records_in_place(UNITREC& u, const char* lines, std::uint32_t from,
                                 std::span<const std::uint32_t> ends) {
  if (u.last != LastOp::write || u.read_only || u.output_refused) return 0;
  char* room = room_in_place(u, 0);
  if (room == nullptr) return 0;
  std::size_t space = capacity(u) - u.out_count;
  std::size_t n = 0;
  while (n < ends.size() && ends[n] - from <= space) ++n;
  if (n == 0) return 0;
  std::memcpy(room, lines + from, ends[n - 1] - from);
  const std::size_t at = u.out_count - from;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t end = at + ends[k];
    std::memcpy(u.out.data() + end - line_end_room, "\r\n", line_end_room);
    ++u.record_count;
    put_in_place(u, end - u.out_count);
    note_record_end(u);
  }
  u.control_owed = false;
  u.column = u.record_length = 0;
  return n;
}

IoStatus put_text(UNITREC& u, std::string_view text) {
  if (text.empty()) return status::ok;
  if (u.carriage_control && u.control_owed) {
    IoStatus s = put_control(u, text.front());
    if (s != status::ok) return s;
    text.remove_prefix(1);
  }
  IoStatus s = append_raw(u, text);
  if (s == status::ok) advance_column(u, text.size());
  return s;
}

IoStatus end_record(UNITREC& u) {
  IoStatus s = status::ok;
  if (u.carriage_control) {
    if (u.control_owed) s = put_char(u, ' ');
    u.control_owed = true;
  } else {
    s = append_raw(u, "\r\n");
  }
  if (s == status::ok && (u.device || u.console)) s = flush_output(u);
  u.column = u.record_length = 0;
  if (s != status::ok) return s;
  record_ended(u);
  return s;
}

}  // namespace lineio
