// What the I/O layer asks of every platform in the same way, whichever
// system serves it.
#include "lineio/platform.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace lineio {
namespace {

std::mutex sleep_mutex;
std::condition_variable sleepers;

}  // namespace

// The word is read under the mutex that a wake takes after the word
// changed: either the sleeper reads the new word, or it sleeps before the
// wake, which reaches every sleeper.
void Platform::sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  std::unique_lock lock(sleep_mutex);
  if (word.load(std::memory_order_seq_cst) == seen) sleepers.wait(lock);
}

void Platform::wake_sleepers(std::atomic<std::uint32_t>& word, bool all) {
  (void)word;
  (void)all;
  { std::lock_guard lock(sleep_mutex); }
  sleepers.notify_all();
}

SysResult write_all(Platform& platform, int handle, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    SysResult r = platform.write(handle, data + done, size - done);
    if (r.error == EINTR) continue;
    if (!r.ok()) return {static_cast<std::int64_t>(done), r.error};
    if (r.value <= 0) return {static_cast<std::int64_t>(done), EIO};
    done += static_cast<std::size_t>(r.value);
  }
  return {static_cast<std::int64_t>(done), 0};
}

// Records are few in a block: a search from the end is quick enough.
std::int64_t whole_records_end(const PendingOutput& pending, std::size_t written) {
  if (written >= pending.size) return pending.offset + static_cast<std::int64_t>(pending.size);
  const std::int64_t reached = pending.offset + static_cast<std::int64_t>(written);
  for (std::size_t i = pending.record_count; i > 0; --i)
    if (pending.record_ends[i - 1] <= reached) return pending.record_ends[i - 1];
  return pending.earlier_end;
}

}  // namespace lineio
