// System services: what the program asks of the system besides its units
// (the processors it may use, the threads it starts and where they run,
// the room held aside for its own thread, the size of a disk unit's reads,
// and its environment), through the
// platform that the units go through.  The units are in lineio.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lineio {

/// How many processors the process may run on, at least 1.
unsigned cpu_count();

/// Calls `start`, which starts threads; an interruption of the run never
/// reaches those threads, only the one that saves the output.
void start_threads(const std::function<void()>& start);

/// Starts a thread that runs `body` (which must not throw) on a stack of
/// `stack_size` bytes, from inside start_threads; the name to join it by,
/// or nothing when the system has no thread, stack or memory for it.
std::optional<std::int64_t> start_thread(std::function<void()> body, std::size_t stack_size);
/// Waits for the end of a thread that start_thread started.
void join_thread(std::int64_t thread);
/// Sleeps while `word` holds `seen` (or less long), and wakes the threads
/// that sleep on it: the platform's cheapest sleep on a word, no lock.
void sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
void wake_sleepers(std::atomic<std::uint32_t>& word, bool all);

/// Holds `bytes` aside for the run's thread while worker threads take
/// memory beside it: an allocation of the run's thread that the system
/// refuses, outside a CanDoWithout, gets them back and is tried again.
/// False when they cannot be had; nothing is held then.
bool hold_room(std::size_t bytes);
/// Whether the room held was given back to an allocation since hold_room.
bool room_spent();
/// Gives back the room held, if any; it is not spent then.
void release_room();

/// While one lives, what its thread allocates can be done without: an
/// allocation that the system refuses throws std::bad_alloc at once,
/// leaving the room held for what the run's thread cannot do without.
class CanDoWithout {
 public:
  CanDoWithout();
  ~CanDoWithout();
  CanDoWithout(const CanDoWithout&) = delete;
  CanDoWithout& operator=(const CanDoWithout&) = delete;
};

/// The size of one read of a disk unit's read-ahead, in bytes.
std::size_t read_ahead_size();

/// The value of the environment variable `name`, if it is set.
std::optional<std::string> environment_value(const std::string& name);

}  // namespace lineio
