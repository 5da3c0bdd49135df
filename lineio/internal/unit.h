// Unit records and the table of connected units, private to the I/O layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lineio/block_sizes.h"
#include "lineio/failure_report.h"
#include "lineio/lineio.h"
#include "lineio/record_batches.h"

namespace lineio {

enum class LastOp { none, read, write };

/// none: data may follow; marked: a Ctrl-Z ended the data, the buffer may
/// still hold bytes before it; reported: end of file has been returned.
enum class EndState { none, marked, reported };

/// One connected unit.
///
/// Invariants: in_next <= in_fill <= in.size(); in_offset is the file offset
/// of in[0]; out_count <= out.size() and out_offset is the file offset of
/// out[0], which begins an output block.  The first out_written bytes are
/// whole blocks already written; out_count > out_written means output not
/// yet written.  A block is due once a byte follows it in the buffer: a
/// writer of one block at a time would have written it then, in the
/// statement whose record count due_records holds, one entry per due block
/// from out[0] on, so out_written <= due_records.size() * block size.  The
/// console reads `handle` and writes `out_handle`; for every other unit
/// they are the same.
struct UNITREC {
  int number = -1;  // -1: left over from a failed open or close
  std::string name;
  int handle = -1;
  int out_handle = -1;
  bool console = false;
  bool carriage_control = false;
  bool device = false;
  bool may_wait = false;  // a read may wait for its source: a pipe, a device, a socket, the console
  bool read_only = false;
  LineEnds ends = LineEnds::cr_only;  // what ends its records, as read
  bool output_refused = false;        // console: its output is a file a unit has open
  bool output_failed = false;         // its file is cut to whole records at an interruption (cut_at_interrupt)
  LastOp last = LastOp::none;
  std::optional<bool> closed_ahead;  // its file was closed before its close: whether that succeeded

  ReadBuffer in;
  std::int64_t in_offset = 0;
  std::size_t in_fill = 0;
  std::size_t in_next = 0;
  MarkBuffer marks;  // of the records read in bulk (count_read_records)
  EndState end_state = EndState::none;
  bool ended_at_ctrl_z = false;  // a Ctrl-Z ended the data: the end is for good
  bool positioned = false;       // read at `position` through read_at, not at the handle's
  std::int64_t position = 0;     // file offset of the next read, when positioned

  std::vector<char> out;
  std::int64_t out_offset = 0;
  std::size_t out_count = 0;
  std::size_t out_written = 0;
  std::vector<std::uint32_t> due_records;
  std::int64_t records_end = 0;  // file offset after the last whole record put out
  // The unit whose records an interruption saves: the file offset after
  // the last whole record before out[0], and after each one that ends in
  // the buffer, rising.  Its room is set when the buffer is and then never
  // grows, so that a published PendingOutput may point into it.
  std::int64_t earlier_end = 0;
  std::vector<std::int64_t> buffer_record_ends;

  bool at_record_start = false;  // input: no byte of the current record taken yet
  bool control_owed = false;     // output: the next character written is a new record's control character
  bool end_of_record = false;
  bool record_cut = false;  // typed console: a Ctrl-Z ended the record's text
  std::int32_t column = 0;
  std::int32_t record_length = 0;
  std::uint32_t record_count = 0;  // wraps at 2^32
};

/// The table of units, searched by number.
struct UNITTAB {
  std::vector<UNITREC> entries;

  UNITREC* find(int number);
  /// An entry left by a failed open if there is one, else a new one.
  UNITREC& take();
  /// Removes the entry that find(number) gives.
  void remove(int number);
};

/// A standard handle that output goes to (standard output, standard
/// error), and whether the file behind it is one the run has opened on a
/// unit: nothing may then be written through the handle, or it would land
/// in that file (the list, the report).
struct StandardFile {
  std::optional<FileId> file;  // what the handle leads to, if it can be told
  bool opened_by_run = false;
  int unit = -1;     // the unit that opened it first, when opened_by_run
  std::string name;  // that unit's file name
};

/// Gives back memory taken from malloc.
struct FreeMemory {
  void operator()(char* p) const { std::free(p); }
};

/// Everything the I/O layer keeps for the run.
struct IoState {
  Platform* platform = nullptr;
  std::string program_unit;  // named in the traceback of failure reports
  BlockSizes sizes;
  LineEnds line_ends = LineEnds::cr_only;  // of the files opened from now on (set_line_ends)
  UNITTAB table;
  FailureContext failure;    // the unit of the most recent failed operation
  ReadBuffer spare_input;    // a closed unit's read-ahead, for the next unit
  int saved_unit = -1;       // the unit whose records an interruption saves
  PendingOutput pending[2];  // the published one and the one filled next
  std::size_t next_pending = 0;
  std::function<void()> before_closing_all;  // see on_closing_all
  // Memory set aside at the start of the run and given back when memory
  // runs out, so that the failure report can still be made.  It is taken
  // from malloc, which cannot throw (see watch_terminate).
  std::unique_ptr<char, FreeMemory> reserve;
  bool ending_for_memory = false;             // out_of_memory has begun
  std::atomic<std::uint64_t> waits_ended{0};  // see waits_ended()
  std::thread::id run_thread;                 // the thread that the run's statements are made on
  StandardFile standard_output;
  StandardFile standard_error;
};

/// The layer's one state, for the whole run: an object of namespace scope
/// rather than a function's static, so that the many calls of a long
/// report's output statements do not each test whether it was made.  No
/// static object of the program calls the layer before main.
extern IoState io_state;
inline IoState& io() { return io_state; }

/// Where a failure report goes: standard error, or standard output when
/// standard error is a file the run has opened (the list, the report);
/// nowhere when both are.
std::optional<int> failure_report_handle();

/// Tells on the failure report's handle, in a fixed text, that memory ran
/// out: for where not even the failure report can be made.
void tell_no_memory();

/// Makes the process's end by std::terminate, when the runtime had no room
/// for the exception that tells of memory that cannot be had, the end of
/// the run through out_of_memory.  Installed once; other ends by terminate
/// are left as they were.
void watch_terminate();

/// Remembers `u` as the unit of a failed operation and passes `s` through.
IoStatus fail(const UNITREC& u, IoStatus s);

/// The same with the record count `record` shown for the unit.
IoStatus fail_at_record(const UNITREC& u, IoStatus s, std::uint32_t record);

/// The same for a unit that is not connected at all.
IoStatus fail_unconnected(int number, IoStatus s);

/// Marks standard output and standard error as opened by the run when the
/// disk file of `u`, just opened, is the file behind them.
void note_standard_files(const UNITREC& u);
/// The same for the disk file of `u` known by its identity.
void note_standard_file(const FileId& id, const UNITREC& u);

/// The unit other than `self` that has open the disk file `handle` is
/// connected to; nullptr when there is none.
const UNITREC* unit_with_file(const UNITREC& self, int handle);

/// The failure of an output statement on the console whose output is
/// refused (UNITREC::output_refused), remembered for the report: standard
/// output or standard error leads into a file the run has open.
IoStatus refuse_console_output(const UNITREC& console);

/// The unit, connecting the console at its first use; nullptr when the unit
/// is not connected.
UNITREC* unit_for_statement(int number);

/// True for the console at a terminal: each of its reads is one typed line,
/// and a Ctrl-Z there ends only the answer it stands in.
inline bool is_typed(const UNITREC& u) { return u.console && u.device; }

/// Counts a read or an open of `u` that may have waited for its source.
inline void note_wait_ended(const UNITREC& u) {
  if (u.may_wait) io().waits_ended.fetch_add(1, std::memory_order_acq_rel);
}

/// The size of one read of the unit: a typed line on the console, the
/// read-ahead block on a disk file.
std::size_t read_block(const UNITREC& u);

/// Who looks for the Ctrl-Z that ends a file's data in a block just read.
enum class CtrlZ : std::uint8_t {
  at_read,    // read_block_at, before it returns
  by_caller,  // the caller, before any byte of the block is used: it counts
              // the block's records and looks for it in the same pass
};

/// Reads the next block into u.in from index `at` on, the buffer grown to
/// hold it and `spare` bytes more; u.in_fill becomes the end of what was
/// read, and the `spare` bytes after it are zero.  A Ctrl-Z ends the data
/// there (end_data_at).  -1 when no byte came; a failed read is remembered
/// as the unit's failure.
IoStatus read_block_at(UNITREC& u, std::size_t at, std::size_t spare = 0, CtrlZ look = CtrlZ::at_read);

/// Ends the data of a file at the Ctrl-Z at u.in[at]: the bytes from it on
/// are dropped, the `spare` bytes after the new end made zero, and the next
/// read reports the end without asking the system.
void end_data_at(UNITREC& u, std::size_t at, std::size_t spare);

/// Writes out the output buffer at its file position; the buffer is then
/// empty.
IoStatus flush_output(UNITREC& u);

/// Writes the due blocks (see UNITREC) that every disk unit still holds,
/// so that the files hold what a writer of one block at a time would have
/// written by now: before the console shows a line or takes an answer, and
/// before a failure ends the run.  The first failure, or 0.
IoStatus write_due_blocks();

/// Makes the disk unit `u`, just switched to writing, the one whose whole
/// records reach its file when the process is interrupted.
void save_records_at_interrupt(UNITREC& u);
/// Tells the platform what an interruption must write of `u` now, if it is
/// that unit: the whole records its buffer holds, and where the file ends.
void publish_records(const UNITREC& u);
/// A record of `u` has ended with the last byte of its buffer: it is
/// published whole.
void record_ended(UNITREC& u);
/// The same, noted but not yet published: for a run of records that is
/// published once, at its end.
void note_record_end(UNITREC& u);
/// The buffer of `u` has been written out: every whole record is in the
/// file, and what an interruption writes starts anew.
void buffer_written(UNITREC& u);
/// The output of `u` failed, and the first `reached` bytes of its buffer
/// are in its file: if it is the unit whose records an interruption saves,
/// an interruption from now on only cuts the file after the last whole
/// record in it, and the handle stays open for that to the end of the
/// process (UNITREC::output_failed).
void cut_at_interrupt(UNITREC& u, std::size_t reached);
/// Nothing of `u` is saved any more: its handle is about to be closed.
void withdraw_records(const UNITREC& u);

/// Makes `u` ready for an output statement after reading (or nothing).
IoStatus switch_to_writing(UNITREC& u);
/// Makes `u` ready for an input statement after writing (or nothing).
IoStatus switch_to_reading(UNITREC& u);

}  // namespace lineio
