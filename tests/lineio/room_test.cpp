// The room held aside for the run's thread: only an allocation of that
// thread that it cannot do without gets it back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>

#include "lineio/lineio.h"
#include "lineio/system.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;

// More than any system can give, so that the allocation always fails;
// what is had is kept where the compiler cannot drop the allocation.
volatile std::size_t too_much = PTRDIFF_MAX / 2;
char* volatile kept = nullptr;

// Whether an allocation of too_much bytes failed with std::bad_alloc.
bool allocation_fails() {
  try {
    kept = new char[too_much];
    delete[] kept;
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

bool fails_where_done_without() {
  CanDoWithout sparing;
  return allocation_fails();
}

bool fails_on_another_thread() {
  bool failed = false;
  std::thread other([&failed] { failed = allocation_fails(); });
  other.join();
  return failed;
}

struct Case {
  const char* where;
  bool (*allocate)();
  bool spends;
};

// clang-format off
constexpr Case cases[] = {
    {"on the run's thread", allocation_fails, true},
    {"on the run's thread, where it can be done without", fails_where_done_without, false},
    {"on another thread", fails_on_another_thread, false},
};
// clang-format on

// Guards against the room held for the run's thread going to what a worker
// or a search that can do with less asks for, so that the run's thread
// later has none; and against a room that a failed allocation of the
// run's thread does not get back.
TEST(HeldRoom, OnlyWhatTheRunsThreadCannotDoWithoutSpendsIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators end the process at an allocation larger than they allow";
#else
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    FakePlatform fake;
    reset_io(fake);
    ASSERT_TRUE(hold_room(1 << 20));
    EXPECT_TRUE(c.allocate());
    EXPECT_EQ(room_spent(), c.spends);
    // A room still held is spent by the next allocation of the run's
    // thread that fails; one spent is not held any more.
    EXPECT_TRUE(allocation_fails());
    EXPECT_TRUE(room_spent());
    release_room();
    EXPECT_FALSE(room_spent());
  }
#endif
}

}  // namespace
