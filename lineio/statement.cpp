// Output statements: one walk over a layout, laying out each value.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "internal/output.h"

namespace lineio {
namespace {

std::string format_integer(std::int32_t v, int width) {
  std::string field(static_cast<std::size_t>(width), ' ');
  lay_out_integer(v, width, field.data());
  return field;
}

bool is_field(const Item& item) { return item.kind == ItemKind::text || item.kind == ItemKind::integer; }

class StatementWriter {
 public:
  StatementWriter(UNITREC& u, Layout layout, std::span<const Value> values) : u_(u), layout_(layout), values_(values) {}

  IoStatus run();

 private:
  bool step(const Item& item);
  void emit(std::string_view text);
  void emit_text(const Item& item, std::string_view text);
  void fill_gap();
  void next_record();
  std::size_t reversion_point() const;
  bool has_field_from(std::size_t i) const;

  UNITREC& u_;
  Layout layout_;
  std::span<const Value> values_;
  std::size_t next_value_ = 0;
  IoStatus status_ = status::ok;
};

void StatementWriter::emit(std::string_view text) {
  if (status_ == status::ok) status_ = put_text(u_, text);
}

// A skip only moves the column; its blanks appear before the next text.
void StatementWriter::fill_gap() {
  if (u_.column <= u_.record_length) return;
  std::int32_t gap = u_.column - u_.record_length;
  u_.column = u_.record_length;
  emit(std::string(static_cast<std::size_t>(gap), ' '));
}

void StatementWriter::emit_text(const Item& item, std::string_view text) {
  std::size_t width = item.width == 0 ? text.size() : static_cast<std::size_t>(item.width);
  if (width > text.size()) emit(std::string(width - text.size(), ' '));
  emit(text.substr(0, width));
}

void StatementWriter::next_record() {
  if (status_ == status::ok) status_ = end_record(u_);
  ++u_.record_count;
}

// Returns false at a field for which no value is left: the walk stops.
bool StatementWriter::step(const Item& item) {
  if (is_field(item) && next_value_ == values_.size()) return false;
  if (item.kind == ItemKind::literal || is_field(item)) fill_gap();
  switch (item.kind) {
    case ItemKind::literal: emit(item.text); break;
    case ItemKind::text: emit_text(item, values_[next_value_++].text); break;
    case ItemKind::integer: emit(format_integer(values_[next_value_++].integer, item.width)); break;
    case ItemKind::skip: u_.column += item.width; break;
    case ItemKind::record_break: next_record(); break;
    case ItemKind::group_begin:
    case ItemKind::group_end: break;
  }
  return true;
}

// The start of the last repeated group that is not inside another, or the
// layout's start when it has none.
std::size_t StatementWriter::reversion_point() const {
  std::size_t point = 0;
  int depth = 0;
  for (std::size_t i = 0; i < layout_.size(); ++i) {
    if (layout_[i].kind == ItemKind::group_begin && depth++ == 0) point = i;
    if (layout_[i].kind == ItemKind::group_end) --depth;
  }
  return point;
}

bool StatementWriter::has_field_from(std::size_t i) const {
  for (; i < layout_.size(); ++i)
    if (is_field(layout_[i])) return true;
  return false;
}

// At the end of the layout with values left, a new record begins at the
// reversion point; a layout without fields there could never use them.
IoStatus StatementWriter::run() {
  std::size_t i = 0;
  while (status_ == status::ok) {
    if (i < layout_.size()) {
      if (!step(layout_[i++])) break;
      continue;
    }
    if (next_value_ == values_.size()) break;
    std::size_t point = reversion_point();
    if (!has_field_from(point)) break;
    next_record();
    i = point;
  }
  if (status_ == status::ok) status_ = end_record(u_);
  return status_;
}

// The console shows a record only once the blocks due before it are in
// their files.
IoStatus begin_statement(UNITREC& u) {
  if (u.console || u.device) {
    IoStatus s = write_due_blocks();
    if (s != status::ok) return s;
  }
  ++u.record_count;
  if (u.read_only) return fail(u, status::write_failed);
  if (u.output_refused) return refuse_console_output(u);
  IoStatus s = switch_to_writing(u);
  u.column = u.record_length = 0;
  u.control_owed = u.carriage_control;
  return s;
}

}  // namespace

namespace {

// The two digits of each number from 0 to 99.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[static_cast<std::size_t>(2 * k)] = static_cast<char>('0' + k / 10);
    pairs[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

std::size_t digit_count(std::uint32_t magnitude) {
  std::size_t n = 1;
  for (std::uint64_t power = 10; n < 10 && magnitude >= power; power *= 10) ++n;
  return n;
}

}  // namespace

// Laid out straight into the field from the right, two digits at a time,
// as this runs for every hit line.
void lay_out_integer(std::int32_t v, int width, char* out) {
  std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  auto w = static_cast<std::size_t>(width);
  if (digit_count(magnitude) + (v < 0 ? 1u : 0u) > w) {
    std::memset(out, '*', w);
    return;
  }
  char* at = out + w;
  for (; magnitude >= 100; magnitude /= 100) {
    at -= 2;
    std::memcpy(at, &digit_pairs[2 * (magnitude % 100)], 2);
  }
  if (magnitude >= 10) {
    at -= 2;
    std::memcpy(at, &digit_pairs[2 * magnitude], 2);
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  if (v < 0) *--at = '-';
  std::memset(out, ' ', static_cast<std::size_t>(at - out));
}

namespace {

// The unit of an output statement, in `u`, and the statement begun on it.
IoStatus begin_output(int unit, UNITREC*& u) {
  u = unit_for_statement(unit);
  if (u == nullptr) return fail_unconnected(unit, status::write_failed);
  return begin_statement(*u);
}

}  // namespace

IoStatus write_statement(int unit, Layout layout, std::span<const Value> values) {
  UNITREC* u = nullptr;
  IoStatus s = begin_output(unit, u);
  if (s != status::ok) return s;
  return StatementWriter(*u, layout, values).run();
}

// A lone text field: the characters, then the record's end.
IoStatus write_record(int unit, std::string_view text) {
  UNITREC* u = nullptr;
  IoStatus s = begin_output(unit, u);
  if (s == status::ok) s = put_text(*u, text);
  if (s == status::ok) s = end_record(*u);
  return s;
}

// The records that the buffer has room for are put there without a
// statement each, and each such run is published once, at its end.
IoStatus write_records(int unit, std::string_view lines, std::span<const std::uint32_t> ends) {
  UNITREC* u = unit_for_statement(unit);
  std::uint32_t from = 0;
  while (!ends.empty()) {
    std::size_t put = u != nullptr ? put_records_in_place(*u, lines.data(), from, ends) : 0;
    if (put == 0) {
      std::string_view text(lines.data() + from, ends[0] - line_end_room - from);
      if (IoStatus s = write_record(unit, text); s != status::ok) return s;
      put = 1;
    } else {
      publish_records(*u);
    }
    from = ends[put - 1];
    ends = ends.subspan(put);
  }
  return status::ok;
}

IoStatus begin_record_at(int unit, std::size_t most, RecordPlace& place) {
  place = {};
  UNITREC* u = nullptr;
  IoStatus s = begin_output(unit, u);
  if (s != status::ok) return s;
  place = {u, room_in_place(*u, most)};
  return status::ok;
}

IoStatus end_record_at(const RecordPlace& place, const char* text, std::size_t n) {
  UNITREC& u = *place.unit;
  IoStatus s = status::ok;
  if (place.room != nullptr && text == place.room) {
    put_in_place(u, n);
  } else {
    s = put_text(u, {text, n});
  }
  if (s == status::ok) s = end_record(u);
  return s;
}

}  // namespace lineio
