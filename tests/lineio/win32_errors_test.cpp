// The Win32 error codes, told in POSIX error numbers, give the statuses
// their POSIX counterparts give: the opens of a file that must exist, the
// read-only fallback, the creation of the report and a failed write, each
// through the in-memory platform failing its call with the code's number.
#include <gtest/gtest.h>

#include <cstdint>

#include "internal/platform_win32_errors.h"
#include "lineio/lineio.h"
#include "support/fake_platform.h"

namespace {

using namespace lineio;
using testing_support::FakePlatform;
using testing_support::Op;

struct OpenCase {
  std::uint32_t code;
  IoStatus refused_once;    // the open for reading and writing fails, reading only would not
  IoStatus refused_always;  // every open fails
  IoStatus creating;        // the missing report cannot be created
};

constexpr OpenCase open_cases[] = {
    {win32_error::file_not_found, status::not_found, status::not_found, status::no_directory},
    {win32_error::path_not_found, status::not_found, status::not_found, status::no_directory},
    {win32_error::invalid_drive, status::not_found, status::not_found, status::no_directory},
    {win32_error::invalid_name, status::not_found, status::not_found, status::no_directory},
    {win32_error::bad_pathname, status::not_found, status::not_found, status::no_directory},
    {win32_error::bad_netpath, status::not_found, status::not_found, status::no_directory},
    {win32_error::directory, status::not_found, status::not_found, status::no_directory},
    {win32_error::access_denied, status::ok, status::access_refused, status::create_failed},
    {win32_error::sharing_violation, status::ok, status::access_refused, status::create_failed},
    {win32_error::lock_violation, status::ok, status::access_refused, status::create_failed},
    {win32_error::write_protect, status::ok, status::access_refused, status::create_failed},
    {win32_error::network_access_denied, status::ok, status::access_refused, status::create_failed},
    {win32_error::drive_locked, status::ok, status::access_refused, status::create_failed},
    {win32_error::too_many_open_files, status::too_many_files, status::too_many_files, status::too_many_files},
    {win32_error::sharing_buffer_exceeded, status::too_many_files, status::too_many_files, status::too_many_files},
    {win32_error::invalid_function, status::invalid_function, status::invalid_function, status::create_failed},
    {win32_error::not_supported, status::invalid_function, status::invalid_function, status::create_failed},
    {win32_error::bad_unit, status::invalid_function, status::invalid_function, status::create_failed},
    {win32_error::dev_not_exist, status::invalid_function, status::invalid_function, status::create_failed},
    {win32_error::bad_device, status::invalid_function, status::invalid_function, status::create_failed},
    // Any other failure is no missing file: it is told as a failure to read.
    {win32_error::disk_full, status::read_failed, status::read_failed, status::create_failed},
    {win32_error::file_exists, status::read_failed, status::read_failed, status::create_failed},
    {9999, status::read_failed, status::read_failed, status::create_failed},  // a code the table does not know
};

IoStatus open_failing(std::uint32_t code, std::initializer_list<int> failing_opens) {
  FakePlatform fake;
  reset_io(fake);
  fake.add_file("F.TXT", "x\r\n");
  for (int nth : failing_opens) fake.fail(Op::open, nth, errno_for_win32_error(code));
  return open_unit(22, "F.TXT", Missing::fail);
}

IoStatus create_failing(std::uint32_t code) {
  FakePlatform fake;
  reset_io(fake);
  fake.fail(Op::create, 1, errno_for_win32_error(code));
  return open_unit(21, "KOVLAT.OUT", Missing::create);
}

TEST(Win32Errors, OpensGiveTheStatusesOfTheirPosixCounterparts) {
  for (const OpenCase& c : open_cases) {
    EXPECT_EQ(open_failing(c.code, {1}), c.refused_once) << c.code;
    EXPECT_EQ(open_failing(c.code, {1, 2}), c.refused_always) << c.code;
    EXPECT_EQ(create_failing(c.code), c.creating) << c.code;
  }
}

// Whatever the code, a failed write of the report is the write failure.
TEST(Win32Errors, AFullDiskOrAClosedPipeFailsTheWrite) {
  for (std::uint32_t code : {win32_error::disk_full, win32_error::handle_disk_full, win32_error::no_data,
                             win32_error::broken_pipe, win32_error::access_denied}) {
    FakePlatform fake;
    reset_io(fake);
    ASSERT_EQ(open_unit(21, "KOVLAT.OUT", Missing::create), status::ok);
    constexpr Item line[] = {lit(" x")};
    ASSERT_EQ(write_statement(21, line), status::ok);
    fake.fail(Op::write, 1, errno_for_win32_error(code));
    EXPECT_EQ(close_unit(21), status::write_failed) << code;
  }
}

}  // namespace
