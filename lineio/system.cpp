// What the program asks of the system besides its units: the processors it
// may use, the threads it starts and where they run, the size of its
// reads, and its environment.
#include <utility>

#include "internal/unit.h"
#include "lineio/system.h"

namespace lineio {

unsigned cpu_count() { return io().platform->cpu_count(); }

void start_threads(const std::function<void()>& start) { io().platform->start_threads(start); }

// A thread that cannot be had is done without.
std::optional<std::int64_t> start_thread(std::function<void()> body, std::size_t stack_size) {
  CanDoWithout sparing;
  SysResult r = io().platform->start_thread(std::move(body), stack_size);
  if (!r.ok()) return std::nullopt;
  return r.value;
}

void join_thread(std::int64_t thread) { io().platform->join_thread(thread); }

void sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  io().platform->sleep_while(word, seen);
}

void wake_sleepers(std::atomic<std::uint32_t>& word, bool all) { io().platform->wake_sleepers(word, all); }



std::size_t read_ahead_size() { return io().sizes.disk_read; }

std::optional<std::string> environment_value(const std::string& name) { return io().platform->environment(name); }

}  // namespace lineio
