// The unit table, the console's connection at its first use, and the
// record of the most recent failure.
#include <cstdlib>
#include <thread>

#include "internal/unit.h"

namespace lineio {
namespace {

// More than the failure report and the closes before it allocate: a
// report's texts, the error-text file's paths, the units' names.
constexpr std::size_t failure_reserve = 64 << 10;

}  // namespace

IoState io_state;

void reset_io(Platform& platform) { reset_io(platform, BlockSizes{}); }

void reset_io(Platform& platform, BlockSizes sizes) {
  IoState& state = io();
  platform.save_on_interrupt(nullptr);
  state.saved_unit = -1;
  state.platform = &platform;
  state.sizes = sizes;
  state.line_ends = LineEnds::cr_only;
  state.table.entries.clear();
  state.failure = {};
  state.spare_input.clear();
  state.program_unit.clear();
  state.before_closing_all = nullptr;
  state.ending_for_memory = false;
  state.run_thread = std::this_thread::get_id();
  watch_terminate();
  // Not operator new, not even its nothrow form: where the runtime could
  // not make its store of exceptions at load, a failed new ends the
  // process from inside the runtime.
  if (!state.reserve) state.reserve.reset(static_cast<char*>(std::malloc(failure_reserve)));
  state.standard_output = {platform.identity(platform.standard_handle(StdHandle::output))};
  state.standard_error = {platform.identity(platform.standard_handle(StdHandle::error))};
}

void name_program_unit(std::string_view name) { io().program_unit = std::string(name); }

void set_line_ends(LineEnds ends) { io().line_ends = ends; }

UNITREC* UNITTAB::find(int number) {
  for (UNITREC& u : entries)
    if (u.number == number) return &u;
  return nullptr;
}

UNITREC& UNITTAB::take() {
  if (UNITREC* spare = find(-1)) {
    *spare = UNITREC{};
    return *spare;
  }
  return entries.emplace_back();
}

void UNITTAB::remove(int number) {
  if (UNITREC* u = find(number)) entries.erase(entries.begin() + (u - entries.data()));
}

bool same_file(int unit_a, int unit_b) {
  UNITREC* a = io().table.find(unit_a);
  UNITREC* b = io().table.find(unit_b);
  if (a == nullptr || b == nullptr) return false;
  std::optional<FileId> id_a = io().platform->identity(a->handle);
  return id_a && id_a == io().platform->identity(b->handle);
}

// Marked even when the open is then refused (the file is locked, say): a
// failure report about it must not be written into it either.
void note_standard_files(const UNITREC& u) {
  if (u.device) return;
  if (std::optional<FileId> id = io().platform->identity(u.handle)) note_standard_file(*id, u);
}

// The first unit that opened the file is the one a report names.
void note_standard_file(const FileId& id, const UNITREC& u) {
  for (StandardFile* f : {&io().standard_output, &io().standard_error}) {
    if (f->file != id || f->opened_by_run) continue;
    f->opened_by_run = true;
    f->unit = u.number;
    f->name = u.name;
  }
}

const UNITREC* unit_with_file(const UNITREC& self, int handle) {
  Platform& p = *io().platform;
  std::optional<FileId> id = p.identity(handle);
  if (!id) return nullptr;
  for (const UNITREC& other : io().table.entries)
    if (&other != &self && other.number != -1 && !other.device && p.identity(other.handle) == id) return &other;
  return nullptr;
}

IoStatus fail(const UNITREC& u, IoStatus s) { return fail_at_record(u, s, u.record_count); }

IoStatus fail_at_record(const UNITREC& u, IoStatus s, std::uint32_t record) {
  io().failure = {u.number, u.name, record, u.console};
  return s;
}

IoStatus fail_unconnected(int number, IoStatus s) {
  io().failure = {number, "", 0, false};
  return s;
}

const FailureContext& last_failure() { return io().failure; }

// Standard output into a file of the run is the console's own fault and
// comes first; the report names the file it leads into.
IoStatus refuse_console_output(const UNITREC& console) {
  if (const UNITREC* other = console.device ? nullptr : unit_with_file(console, console.out_handle))
    return fail(*other, status::output_into_run_file);
  const StandardFile& e = io().standard_error;
  io().failure = {e.unit, e.name, 0, false};
  return status::error_into_run_file;
}

namespace {

// At a terminal, the handle to write it by: standard input itself, or one
// opened for writing when standard input was opened for reading only.  If
// there is none, the first output statement fails on standard input.
int terminal_output(Platform& p, int input) {
  SysResult r = p.terminal_output(input);
  return r.ok() ? static_cast<int>(r.value) : input;
}

// Answers come from standard input.  At a terminal the prompts go back to
// that same terminal, so they are seen even when standard output is
// redirected; with redirected input they go to standard output.  Output
// redirected into a file that a unit has open (the list, the report) is
// refused: the run would read its own prompts as names, or mix them into
// its report.  So is standard error redirected into one of them, before
// any question, as a failure report would be written into that file.
UNITREC& connect_console() {
  Platform& p = *io().platform;
  UNITREC& u = io().table.take();
  u.number = console_unit;
  u.name = "STDIN";
  u.console = true;
  u.carriage_control = true;
  u.handle = p.standard_handle(StdHandle::input);
  u.device = p.is_terminal(u.handle);
  u.may_wait = true;
  u.out_handle = u.device ? terminal_output(p, u.handle) : p.standard_handle(StdHandle::output);
  u.output_refused = (!u.device && unit_with_file(u, u.out_handle)) || io().standard_error.opened_by_run;
  return u;
}

}  // namespace

UNITREC* unit_for_statement(int number) {
  if (UNITREC* u = io().table.find(number)) return u;
  if (number == console_unit) return &connect_console();
  return nullptr;
}

}  // namespace lineio
