// Waits that do not sleep, for what another thread is about to do.
#pragma once

#include <chrono>

namespace kovlat {

// How long a thread that waits looks for what it waits for before it
// sleeps: about what a wake-up costs the thread that wakes it, no more.
// A longer wait that does not sleep holds a processor that, on a busy
// machine, the thread it waits for may need.
inline constexpr auto spin_time = std::chrono::microseconds(4);

// One step of a wait that does not sleep: a hint to the processor, never
// a call to the system.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace kovlat
