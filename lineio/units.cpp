// The unit table, the console's connection at its first use, and the
// record of the most recent failure.
#include "lineio/unit.h"

namespace lineio {

IoState& io() {
  static IoState state;
  return state;
}

void reset_io(Platform& platform, BlockSizes sizes) {
  IoState& state = io();
  state.platform = &platform;
  state.sizes = sizes;
  state.table.entries.clear();
  state.failure = {};
  state.spare_input.clear();
}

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

IoStatus fail(const UNITREC& u, IoStatus s) {
  io().failure = {u.number, u.name, u.record_count, u.console};
  return s;
}

IoStatus fail_unconnected(int number, IoStatus s) {
  io().failure = {number, "", 0, false};
  return s;
}

namespace {

// Answers come from standard input.  At a terminal the prompts go back to
// that same terminal, so they are seen even when standard output is
// redirected; with redirected input they go to standard output.
UNITREC& connect_console() {
  Platform& p = *io().platform;
  UNITREC& u = io().table.take();
  u.number = console_unit;
  u.name = "STDIN";
  u.console = true;
  u.carriage_control = true;
  u.handle = p.standard_handle(StdHandle::input);
  u.device = p.is_terminal(u.handle);
  u.out_handle = u.device ? p.terminal_output(u.handle) : p.standard_handle(StdHandle::output);
  return u;
}

}  // namespace

UNITREC* unit_for_statement(int number) {
  if (UNITREC* u = io().table.find(number)) return u;
  if (number == console_unit) return &connect_console();
  return nullptr;
}

}  // namespace lineio
