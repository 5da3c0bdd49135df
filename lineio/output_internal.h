// Character-level output shared by output statements and closes.
#pragma once

#include <string_view>

#include "lineio/unit.h"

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

/// Ends the current record: the line end of a plain unit, the pending
/// control character of an empty carriage-control record, and on a device
/// the buffer written out.
IoStatus end_record(UNITREC& u);

}  // namespace lineio
