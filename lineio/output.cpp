// Writing characters and records into a unit's output buffer.
#include <algorithm>
#include <cstring>

#include "lineio/output_internal.h"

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
void make_buffer(UNITREC& u, std::size_t block) {
  u.out.resize(block);
  u.buffer_record_ends.reserve(block / 2 + 1);
}

IoStatus append_raw(UNITREC& u, std::string_view bytes) {
  const std::size_t block = block_size();
  while (!bytes.empty()) {
    if (u.out.size() < block) make_buffer(u, block);
    if (u.out_count == block) {
      IoStatus s = flush_output(u);
      if (s != status::ok) return s;
    }
    std::size_t n = std::min(bytes.size(), block - u.out_count);
    std::memcpy(u.out.data() + u.out_count, bytes.data(), n);
    u.out_count += n;
    bytes.remove_prefix(n);
  }
  return status::ok;
}

IoStatus put_control(UNITREC& u, char control) {
  u.start_of_record = false;
  if (control == '&') return status::ok;
  u.column = u.record_length = 1;
  return append_raw(u, line_advance(control));
}

void advance_column(UNITREC& u, std::size_t n) {
  u.column += static_cast<std::int32_t>(n);
  u.record_length = std::max(u.record_length, u.column);
}

}  // namespace

IoStatus flush_output(UNITREC& u) {
  Platform& p = *io().platform;
  std::size_t count = u.out_count;
  u.out_count = 0;
  if (count == 0) return status::ok;
  if (!u.device && !u.console && !p.seek(u.out_handle, u.out_offset).ok()) {
    withdraw_records(u);
    return fail(u, status::seek_failed);
  }
  if (!write_all(p, u.out_handle, u.out.data(), count).ok()) {
    withdraw_records(u);
    return fail(u, status::write_failed);
  }
  u.out_offset += static_cast<std::int64_t>(count);
  buffer_written(u);
  return status::ok;
}

IoStatus put_char(UNITREC& u, char c) { return put_text(u, std::string_view(&c, 1)); }

IoStatus put_text(UNITREC& u, std::string_view text) {
  if (text.empty()) return status::ok;
  if (u.carriage_control && u.start_of_record) {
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
    if (u.start_of_record) s = put_char(u, ' ');
    u.start_of_record = true;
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
