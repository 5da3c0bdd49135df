// The table of units when a connected unit is opened again.
#include <gtest/gtest.h>

#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;

// Opening a unit that is connected takes a second unit record of that
// number; closing the unit closes and removes the record it found, and the
// other one stays connected until it is closed in turn.
TEST(ReopenedUnit, EachCloseClosesOneRecordAndNoHandleIsLeft) {
  FakePlatform fake;
  reset_io(fake);
  ASSERT_EQ(open_unit(21, "A", Missing::create), status::ok);
  ASSERT_EQ(open_unit(21, "B", Missing::create), status::ok);
  ASSERT_EQ(close_unit(21), status::ok);
  EXPECT_EQ(fake.open_handles(), 1);
  ASSERT_EQ(close_all(), status::ok);
  EXPECT_EQ(fake.open_handles(), 0);
}

}  // namespace
