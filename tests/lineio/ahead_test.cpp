// Reading ahead of the turn, held to what a read at the turn finds: a file
// opened ahead is still the one its name gives only while nothing of it
// changed, and an end of the list met ahead is read again at its turn.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/unit.h"
#include "lineio/lineio.h"
#include "lineio/record_batches.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::moved_on;
using testing_support::Op;

struct ChangeCase {
  const char* what;
  std::function<void(FakePlatform&)> change;
  bool still;
};

// clang-format off
const ChangeCase changes[] = {
    {"nothing changed", [](FakePlatform&) {}, true},
    {"deleted", [](FakePlatform& f) { f.remove("F"); }, false},
    {"replaced by another file of the same bytes", [](FakePlatform& f) { f.add_file("F", "a dog\r\nno\r\n"); }, false},
    {"truncated", [](FakePlatform& f) { f.file("F")->bytes.resize(7); moved_on(*f.file("F")); }, false},
    {"appended to", [](FakePlatform& f) { f.file("F")->bytes += "dog\r\n"; moved_on(*f.file("F")); }, false},
    {"written over in place, its size kept", [](FakePlatform& f) { f.file("F")->bytes[0] = 'A'; moved_on(*f.file("F")); }, false},
    {"its facts changed, not its data", [](FakePlatform& f) { ++f.file("F")->times.changed; }, false},
    {"a FIFO in its place", [](FakePlatform& f) { f.add_file("F", "").pipe = true; }, false},
};
// clang-format on

// Guards against a file read ahead standing in for what its name gives at
// its turn after it was deleted, replaced or changed.
TEST(AheadOfTurn, AFileIsStillAsOpenedOnlyWhileNothingOfItChanged) {
  for (bool read_first : {false, true}) {
    for (const ChangeCase& c : changes) {
      SCOPED_TRACE(std::string(c.what) + (read_first ? ", read and closed ahead" : ""));
      FakePlatform fake;
      fake.add_file("F", "a dog\r\nno\r\n");
      reset_io(fake);
      std::optional<FileAhead> file = open_ahead("F", std::nullopt);
      ASSERT_TRUE(file.has_value());
      if (read_first) {
        ReadBuffer buffer;
        RecordBatch batch;
        ASSERT_TRUE(read_whole_records(*file, buffer, batch));
        close_read_ahead(*file);
      }
      c.change(fake);
      EXPECT_EQ(still_as_opened("F", *file), c.still);
      close_ahead(*file);
    }
  }
}

struct ListCase {
  const char* what;
  std::string list;
  int names;             // records before the end
  bool may_move;         // the end met ahead is to be read again
  std::string appended;  // what the list gains before the end's turn
};

// clang-format off
const ListCase lists[] = {
    {"an end after whole records, the list grown", "A\r\nB\r\n", 2, true, "C\r\n"},
    {"an end after whole records, the list as it was", "A\r\nB\r\n", 2, true, ""},
    {"an empty list, grown", "", 0, true, "C\r\n"},
    // The data ended at a Ctrl-Z: nothing after it is ever read.
    {"an end at a Ctrl-Z", "A\r\n\x1a", 1, false, "C\r\n"},
    // The read of the last record met the end: the next read is the end
    // without asking the system, on one thread too.
    {"an end after a last record without its line end", "A\r\nB", 2, false, "\r\nC\r\n"},
};
// clang-format on

struct ListRead {
  std::string names;  // each name read, with a blank after it
  std::uint32_t records = 0;
  int list_reads = 0;  // reads of the system
};

// Reads the list to its end; `ahead` reads the end ahead of its turn,
// then lets the list grow, and at the end's turn reads on only if it has.
ListRead read_list(const ListCase& c, bool ahead) {
  FakePlatform fake;
  fake.add_file("L", c.list);
  reset_io(fake);
  EXPECT_EQ(open_unit(20, "L", Missing::fail, Access::read), status::ok);
  ListRead r;
  char field[4];
  auto read_one = [&] {
    IoStatus s = read_record(20, 4, field);
    if (s == status::ok) r.names += std::string(field, 1) + " ";
    return s;
  };
  for (int k = 0; k < c.names; ++k) EXPECT_EQ(read_one(), status::ok);
  std::int64_t end_at = -1;
  if (ahead) {
    EXPECT_EQ(read_record_ahead(20, 4, field, end_at), status::end_of_file);
    EXPECT_EQ(end_at >= 0, c.may_move);
  }
  fake.file("L")->bytes += c.appended;
  if (!ahead || take_back_end(20, end_at)) {
    while (read_one() == status::ok) {
    }
  }
  r.records = io().table.find(20)->record_count;
  r.list_reads = fake.calls(Op::read);
  return r;
}

// Guards against the end of the list met ahead being held: a name added to
// the list before the end's turn was never searched.
TEST(AheadOfTurn, AnEndOfTheListMetAheadIsReadAgainAtItsTurn) {
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.what);
    ListRead at_turn = read_list(c, false);
    ListRead ahead = read_list(c, true);
    EXPECT_EQ(ahead.names, at_turn.names);
    EXPECT_EQ(ahead.records, at_turn.records);
    // An end met ahead of a list that did not grow is not read again.
    if (c.appended.empty()) {
      EXPECT_EQ(ahead.list_reads, at_turn.list_reads);
    }
  }
}

struct LookCase {
  const char* what;
  bool waited;        // a read that may wait has ended since the open ahead
  int opened_ago_us;  // how long before its turn the file was opened
  bool worth_a_look;
};

constexpr LookCase look_cases[] = {
    {"its turn comes at once", false, 0, false},
    {"its turn comes a millisecond after its open", false, 1000, false},
    {"it waited ten milliseconds for its turn", false, 10000, true},
    {"it waited long for its turn", false, 5000000, true},
    {"the scan waited on a source since", true, 0, true},
};

// Guards against a change made while the scan waited on a source (or held
// the file long before its turn) being missed because the look at the name
// was left out; and holds that the look is left out for a file whose turn
// comes within ten milliseconds of its open, with no wait between.
TEST(AheadOfTurn, TheNameIsLookedAtAgainAfterAWaitOrAMillisecond) {
  for (const LookCase& c : look_cases) {
    FakePlatform fake;
    fake.add_file("F", "a dog\r\n");
    fake.add_file("PIPE", "x\r\n").pipe = true;
    reset_io(fake);
    ASSERT_EQ(open_unit(22, "PIPE", Missing::fail, Access::read), status::ok);
    std::optional<FileAhead> file = open_ahead("F", std::nullopt);
    ASSERT_TRUE(file.has_value());
    if (c.waited) {
      char field[4];
      ASSERT_EQ(read_record(22, 4, field), status::ok);
    }
    file->opened_at = std::chrono::steady_clock::now() - std::chrono::microseconds(c.opened_ago_us);
    EXPECT_EQ(worth_looking_again(*file), c.worth_a_look) << c.what;
    close_ahead(*file);
    EXPECT_EQ(close_unit(22), status::ok);
  }
}

}  // namespace
