// A word that threads sleep on until what they wait for is so, rung by the
// thread that makes it so, with no lock taken either way: a thread that
// held a lock while the system put it aside would keep the sleeper from
// what it waits for.
#pragma once

#include <atomic>
#include <cstdint>

#include "lineio/system.h"

namespace kovlat {

class WakeWord {
 public:
  /// Sleeps until ready(), which reads what it waits for in one order of
  /// all threads (seq_cst).  The sleeper counts itself before its last
  /// look and reads the word before it: a ring either comes before that
  /// look, or finds the sleeper counted and moves the word after the look,
  /// which ends the sleep at once.
  template <class Ready>
  void sleep_until(Ready ready) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
      std::uint32_t seen = word_.load(std::memory_order_seq_cst);
      if (ready()) break;
      lineio::sleep_while(word_, seen);
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

  /// After what a sleeper may wait for was made so (seq_cst): wakes one
  /// sleeper, or all; no call to the system while none sleeps.
  void ring(bool all) {
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    word_.fetch_add(1, std::memory_order_seq_cst);
    lineio::wake_sleepers(word_, all);
  }

 private:
  std::atomic<std::uint32_t> word_{0};
  std::atomic<unsigned> sleepers_{0};
};

}  // namespace kovlat
