// The end by std::terminate that stands for memory that cannot be had.
#include <cstdlib>
#include <exception>
#include <thread>

#include "internal/unit.h"

namespace lineio {
namespace {

std::terminate_handler earlier_handler = nullptr;

// About what the runtime asks for to make one exception object.
constexpr std::size_t exception_room = 256;

bool small_allocation_fails() {
  void* p = std::malloc(exception_room);
  std::free(p);
  return p == nullptr;
}

// At the smallest limits of address space the runtime could not make its
// emergency store of exceptions when the program was loaded; a failed
// allocation then cannot throw, and the runtime calls terminate with no
// exception active.  That is the failure of memory: on the run's thread it
// ends through out_of_memory, which gives the reserve back first; a second
// end while that is under way (the report could not be made) tells so in
// a fixed text and ends with status 4, and one on a worker ends with
// status 4 and whatever was written.  Any other end by terminate is left
// to the handler that was there before.
[[noreturn]] void on_terminate() {
  IoState& state = io();
  if (state.ending_for_memory) {
    tell_no_memory();
    state.platform->exit_process(4);
  }
  if (!std::current_exception() && small_allocation_fails()) {
    if (std::this_thread::get_id() != state.run_thread) state.platform->exit_process(4);
    out_of_memory();
  }
  if (earlier_handler) earlier_handler();
  std::abort();
}

}  // namespace

void watch_terminate() {
  static const bool installed = [] {
    earlier_handler = std::set_terminate(on_terminate);
    return true;
  }();
  (void)installed;
}

}  // namespace lineio
