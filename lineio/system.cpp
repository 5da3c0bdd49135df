// What the program asks of the system besides its units: the processors it
// may use, the threads it starts, the size of its reads, and its
// environment.
#include "lineio/unit.h"

namespace lineio {

unsigned cpu_count() { return io().platform->cpu_count(); }

void start_threads(const std::function<void()>& start) { io().platform->start_threads(start); }

std::size_t read_ahead_size() { return io().sizes.disk_read; }

std::optional<std::string> environment_value(const std::string& name) { return io().platform->environment(name); }

}  // namespace lineio
