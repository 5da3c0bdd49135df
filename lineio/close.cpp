// Closing units, the check and the stop.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

#include "internal/output.h"
#include "internal/unit.h"

namespace lineio {
namespace {

bool is_standard(int handle) {
  Platform& p = *io().platform;
  return handle == p.standard_handle(StdHandle::input) || handle == p.standard_handle(StdHandle::output) ||
         handle == p.standard_handle(StdHandle::error);
}

// The console's last line end is written only now; then whatever the
// buffer holds reaches the file.
IoStatus finish_output(UNITREC& u) {
  if (u.last == LastOp::write && u.carriage_control) {
    u.control_owed = true;
    IoStatus s = put_char(u, ' ');
    if (s != status::ok) return s;
  }
  return u.out_count > 0 ? flush_output(u) : status::ok;
}

// A file closed ahead of the unit's close is not closed again: its close
// fails now as it failed then.
bool close_handle(const UNITREC& u) {
  if (u.closed_ahead) return *u.closed_ahead;
  return u.console || is_standard(u.handle) || io().platform->close(u.handle).ok();
}

IoStatus close_entry(UNITREC& u) {
  IoStatus s = finish_output(u);
  if (u.output_failed) return s;
  withdraw_records(u);
  if (!close_handle(u) && s == status::ok) s = fail(u, status::close_failed);
  return s;
}

}  // namespace

// A unit whose output failed stays open to the last step of the failure
// path (close_failed_outputs): up to then an interruption, while the
// failure report is looked up and written too, cuts its file after its
// last whole record.
IoStatus close_unit(int number) {
  UNITREC* u = io().table.find(number);
  if (u == nullptr || number == -1 || u->output_failed) return status::ok;
  IoStatus s = close_entry(*u);
  // The searched files are opened one after another: each reuses the
  // read-ahead buffer of the one before.
  if (u->in.size() > io().spare_input.size()) io().spare_input = std::move(u->in);
  if (s == status::ok)
    io().table.remove(number);
  else
    u->number = -1;
  return s;
}

// The status and the unit of the first failed close are the ones kept.
IoStatus close_all() {
  IoStatus first = status::ok;
  FailureContext first_unit;
  std::vector<int> numbers;
  for (const UNITREC& u : io().table.entries)
    if (u.number != -1) numbers.push_back(u.number);
  for (int number : numbers) {
    IoStatus s = close_unit(number);
    if (first != status::ok || s == status::ok) continue;
    first = s;
    first_unit = io().failure;
  }
  if (first != status::ok) io().failure = first_unit;
  return first;
}

void on_closing_all(std::function<void()> quiet) { io().before_closing_all = std::move(quiet); }

namespace {

// The last step before the process ends on the failure path.
void close_failed_outputs() {
  for (UNITREC& u : io().table.entries) {
    if (!u.output_failed) continue;
    withdraw_records(u);
    io().platform->close(u.out_handle);
  }
}

}  // namespace

// Standard error, or standard output when standard error is a file the
// run has opened (the list, the report), so that no failure report is
// written into that file; none when both are such files.
std::optional<int> failure_report_handle() {
  Platform& p = *io().platform;
  if (!io().standard_error.opened_by_run) return p.standard_handle(StdHandle::error);
  if (!io().standard_output.opened_by_run) return p.standard_handle(StdHandle::output);
  return std::nullopt;
}

// A text of the layer's own, written as it stands, with nothing asked of
// memory.
void tell_no_memory() {
  static constexpr char text[] = "\r\nNot enough memory\r\n";
  if (std::optional<int> handle = failure_report_handle()) write_all(*io().platform, *handle, text, sizeof text - 1);
}

// Other threads that read a unit's file stop before its handle is closed.
// Blocks due before the failure are written first: when one of them fails,
// that failure came first.
void check(IoStatus s) {
  if (s == status::ok) return;
  if (IoStatus due = write_due_blocks(); due != status::ok) s = due;
  FailureContext context = io().failure;
  if (std::function<void()> quiet = std::exchange(io().before_closing_all, nullptr)) quiet();
  close_all();
  Platform& p = *io().platform;
  if (std::optional<int> handle = failure_report_handle())
    write_failure_report(p, s, context, io().program_unit, *handle);
  close_failed_outputs();
  p.exit_process(4);
}

namespace {

// A record that was being written when memory ran out is not whole: a
// disk unit keeps its output up to the end of its last whole record, and
// a file that already holds the record's first bytes (a block written
// before) is cut before them.  The blocks still owed end there too.
void keep_whole_records(UNITREC& u) {
  if (u.last != LastOp::write || u.carriage_control || u.device) return;
  std::size_t whole = u.records_end > u.out_offset ? static_cast<std::size_t>(u.records_end - u.out_offset) : 0;
  if (u.records_end < u.out_offset || whole < u.out_written) io().platform->truncate(u.out_handle, u.records_end);
  u.out_count = std::min(u.out_count, whole);
  u.out_written = std::min(u.out_written, u.out_count);
  u.due_records.resize(std::min(u.due_records.size(), u.out_count / io().sizes.write));
}

}  // namespace

// The memory set aside and the units' read-ahead are given back first, for
// the closes and the report.  Should even they find none, the run ends
// with a fixed text in place of the report.
void out_of_memory() {
  IoState& state = io();
  state.ending_for_memory = true;
  state.reserve.reset();
  state.spare_input = ReadBuffer();
  for (UNITREC& u : state.table.entries) {
    u.in = ReadBuffer();
    keep_whole_records(u);
  }
  try {
    check(status::out_of_memory);
  } catch (const std::bad_alloc&) {
    tell_no_memory();
  }
  state.platform->exit_process(4);
  std::abort();  // exit_process does not return
}

void stop() {
  check(close_all());
  io().platform->exit_process(0);
  std::abort();  // exit_process does not return
}

}  // namespace lineio
