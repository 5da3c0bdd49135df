// Units and statements: the operations the search program calls to open
// and close units, run input and output statements, check a status and
// stop.  Units are numbered channels; every operation returns an I/O
// status (status.h).  Reading a disk unit's records in batches, and beside
// the unit, is in record_batches.h; threads, processors and the
// environment in system.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "lineio/failure_report.h"
#include "lineio/layout.h"
#include "lineio/platform.h"
#include "lineio/records.h"
#include "lineio/status.h"

namespace lineio {

/// The console unit: connected at its first use, never opened or closed.
inline constexpr int console_unit = 5;

/// What an open does when the named file does not exist.
enum class Missing {
  fail,    // the open fails with status::not_found: the file must exist
  create,  // the file is created empty
};

/// Connects `unit` to the file named in the text field `name` (leading
/// blanks skipped, the name ends at the first blank or NUL).  A file
/// opened with Access::read is never written, cut or locked, and the
/// system sees no writer open on it.  One opened with Access::read_write
/// falls back to reading only when writing is refused; its first output
/// statement then fails.
IoStatus open_unit(int unit, std::string_view name, Missing missing, Access access = Access::read_write);

/// Writes out what the unit still holds and disconnects it; a unit that is
/// not connected is left alone and gives 0.
IoStatus close_unit(int unit);

/// Closes every connected unit; non-zero if any close failed.
IoStatus close_all();

/// Reads one whole record of `unit` into `field` (its length is the span's
/// size), taking at most `width` characters and filling the rest with
/// blanks.  -1 at end of file.
IoStatus read_record(int unit, int width, std::span<char> field);

/// Makes the records of every file opened from now on for reading (disk
/// files and devices, not the console) end as `ends` says; LineEnds::cr_only
/// until it is called.  The console's answers keep their own rule.
void set_line_ends(LineEnds ends);

/// A failure met ahead of its turn: its status and what the failure report
/// would say of its unit at that moment.
struct HeldFailure {
  IoStatus status = status::ok;
  FailureContext context;
};

/// The failure `s` of the operation just made, held for check_held.
HeldFailure hold_failure(IoStatus s);

/// The check of a held failure, reported as it was met.
void check_held(const HeldFailure& held);

/// What the failure report would say now of the unit of the most recent
/// operation that failed or met the end of its data: its number, file name
/// and record count.  Empty after reset_io.
const FailureContext& last_failure();

/// Writes the records that `layout` describes with `values` to `unit`.
IoStatus write_statement(int unit, Layout layout, std::span<const Value> values = {});

/// Writes one record of the characters `text` to `unit`, as an output
/// statement of one text field of the text's own width would: for the
/// records of a long report, which pay for no layout.
IoStatus write_record(int unit, std::string_view text);

/// The bytes that each record laid out for write_records has after its
/// text, of any value: room for its line end.
inline constexpr std::size_t line_end_room = 2;

/// Records laid out end to end in `lines`, each text followed by
/// line_end_room bytes, record k ending with them at ends[k] (rising, at
/// most lines.size()): written as write_record would write each text in
/// turn, stopping at the first that fails.  A disk file's records are
/// copied into its buffer a run at a time.
IoStatus write_records(int unit, std::string_view lines, std::span<const std::uint32_t> ends);

struct UNITREC;

/// Where the text of one record begun by begin_record_at is laid out:
/// `room` is in the output buffer of the unit, which has `most` bytes of
/// room there, or nullptr when it has not (a device, a full buffer): the
/// text is then laid out elsewhere.
struct RecordPlace {
  UNITREC* unit = nullptr;
  char* room = nullptr;
};

/// write_record in two steps, so that a report of many records has each
/// laid out straight into the unit's buffer rather than copied there:
/// begins a record of at most `most` characters, which end_record_at ends
/// as write_record would have written the n characters at `text` (at
/// place.room when that was given).
IoStatus begin_record_at(int unit, std::size_t most, RecordPlace& place);
IoStatus end_record_at(const RecordPlace& place, const char* text, std::size_t n);

/// True when two connected units are connected to one and the same file.
bool same_file(int unit_a, int unit_b);

/// Returns for status 0; otherwise closes all units, writes the failure
/// report to standard error and ends the process with status 4.
void check(IoStatus s);

/// Ends the run when memory cannot be had, as the check ends it after a
/// failure (status::out_of_memory): every disk unit's output up to its
/// last whole record reaches its file, and the failure report follows.
/// To be called where the allocation's failure has been caught, once no
/// other thread of the run is left.
[[noreturn]] void out_of_memory();

/// Makes the check call `quiet` (once) before it closes the units: a search
/// whose threads read a unit's file through its positioned reader stops
/// them there.  nullptr: nothing to call.
void on_closing_all(std::function<void()> quiet);

/// Ends a normal run: closes all units and exits with status 0 (or goes
/// through the check when a close fails).
[[noreturn]] void stop();

/// Forgets every unit and the program unit's name, and makes `platform`
/// the one all I/O goes through.
void reset_io(Platform& platform);

/// Names the program unit whose statements the layer runs: the traceback
/// of a failure report shows it.  The program gives it at its start.
void name_program_unit(std::string_view name);

}  // namespace lineio
