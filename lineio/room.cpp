// Room held aside for the run's thread while worker threads take memory
// beside it: what the run's thread cannot do without gets it back.
#include <cstdlib>
#include <new>
#include <thread>

#include "internal/unit.h"
#include "lineio/system.h"

namespace lineio {
namespace {

// Held by hold_room in two halves, given back by release_room, or a half
// at a time by an allocation of the run's thread that failed: the second
// half is there for what that thread asks for after the first, until it
// has the workers give their memory back.  All of it happens on the run's
// thread alone.
char* held[2] = {nullptr, nullptr};
bool spent = false;

// How many CanDoWithout live on this thread.
thread_local unsigned doing_without = 0;

// Called by operator new when the system has no memory for it: on the run's
// thread, outside what it can do without, the room held is given back and
// the allocation tried again; anywhere else it fails as it would with no
// handler.
void on_memory_refused() {
  if (doing_without == 0 && std::this_thread::get_id() == io().run_thread) {
    for (char*& half : held) {
      if (half == nullptr) continue;
      std::free(half);
      half = nullptr;
      spent = true;
      return;
    }
  }
  throw std::bad_alloc();
}

}  // namespace

// Not operator new: a room that cannot be had is not an allocation that
// fails, and must not take the room held before it.
bool hold_room(std::size_t bytes) {
  std::set_new_handler(on_memory_refused);
  spent = false;
  for (char*& half : held) {
    if (half == nullptr) half = static_cast<char*>(std::malloc(bytes / 2 + 1));
  }
  if (held[0] != nullptr && held[1] != nullptr) return true;
  release_room();
  return false;
}

bool room_spent() { return spent; }

void release_room() {
  for (char*& half : held) {
    std::free(half);
    half = nullptr;
  }
  spent = false;
}

CanDoWithout::CanDoWithout() { ++doing_without; }
CanDoWithout::~CanDoWithout() { --doing_without; }

}  // namespace lineio
