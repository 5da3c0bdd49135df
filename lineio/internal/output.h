// Character-level output shared by output statements and closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "internal/unit.h"

namespace lineio {

/// Writes one character of a record (the control character first on a
/// carriage-control unit at the start of a record).
IoStatus put_char(UNITREC& u, char c);

/// Writes the characters of `text` as put_char would, one buffer run at a time.
IoStatus put_text(UNITREC& u, std::string_view text);

/// Room for `most` characters of the current record straight in the
/// output buffer of a disk unit without carriage control, where the buffer
/// holds them before its end; nullptr elsewhere.
char* room_in_place(UNITREC& u, std::size_t most);

/// Takes the n characters laid out at room_in_place as put_text would have
/// put them there: each block they fill is due at the current record.
void put_in_place(UNITREC& u, std::size_t n);

/// Puts the records laid out for write_records from `lines` + `from` up to
/// the first of `ends` that the buffer of a plain disk unit that is being
/// written has no room for, as statements that write them would; their
/// ends are noted, not published.  Gives how many; 0 where the next
/// record needs a statement of its own (another kind of unit, no room, a
/// first write).
std::size_t put_records_in_place(UNITREC& u, const char* lines, std::uint32_t from,
                                 std::span<const std::uint32_t> ends);

/// Ends the current record: the line end of a plain unit, the pending
/// control character of an empty carriage-control record, and on a device
/// the buffer written out.
IoStatus end_record(UNITREC& u);

}  // namespace lineio
