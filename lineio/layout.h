// Output layouts: the fixed description an output statement follows, as
// data.  A layout is a list of items walked in order; each field takes the
// next value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lineio {

enum class ItemKind { literal, text, integer, skip, record_break, group_begin, group_end };

struct Item {
  ItemKind kind;
  std::string_view text;  // literal only
  int width = 0;          // text (0: the value's own width), integer, skip
};

/// Literal text, written as it stands.
constexpr Item lit(std::string_view text) { return {ItemKind::literal, text, 0}; }
/// Text field of `width` columns, or of the value's own width when 0.
constexpr Item text_field(int width = 0) { return {ItemKind::text, {}, width}; }
/// Integer field of `width` columns, right-aligned, asterisks when too narrow.
constexpr Item int_field(int width) { return {ItemKind::integer, {}, width}; }
/// Moves the column on by `columns`; blanks appear only if text follows.
constexpr Item skip(int columns) { return {ItemKind::skip, {}, columns}; }
/// Ends the current record and begins the next.
constexpr Item record_break() { return {ItemKind::record_break, {}, 0}; }
/// Brackets a group that is used again, in a new record, while values remain.
constexpr Item group_begin() { return {ItemKind::group_begin, {}, 0}; }
constexpr Item group_end() { return {ItemKind::group_end, {}, 0}; }

using Layout = std::span<const Item>;

/// What an integer field of `width` columns (at most 11) shows of `v`: its
/// digits and sign right-aligned, or `width` asterisks when they do not
/// fit; written to the `width` bytes at `out`.
void lay_out_integer(std::int32_t v, int width, char* out);

/// One value of an output statement: a text or a 32-bit integer.
struct Value {
  bool is_text;
  std::string_view text;
  std::int32_t integer = 0;

  constexpr Value(std::string_view t) : is_text(true), text(t) {}
  constexpr Value(const char* t) : is_text(true), text(t) {}
  Value(const std::string& t) : is_text(true), text(t) {}
  Value(std::string&&) = delete;  // a view of a temporary would dangle
  constexpr Value(std::int32_t i) : is_text(false), integer(i) {}
};

}  // namespace lineio
