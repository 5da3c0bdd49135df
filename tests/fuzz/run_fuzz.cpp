// A whole run of the program on the in-memory platform: arbitrary answers,
// list file and listed files, block sizes from 1 byte, and up to three
// failing platform calls.  Every run ends with status 0 or 4, changes no
// file it only reads and leaves no handle open.  Without a fault the report
// is exactly the modelled one; with faults it is a complete report (a file
// whose open failed shown as not found) or, after a failure, a prefix of
// one that ends at a record or a block.
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "fuzz/check.h"
#include "fuzz/run_model.h"
#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "search/phases.h"
#include "support/fake_platform.h"
#include "support/files.h"
#include "support/report_text.h"

namespace {

using testing_support::ExitCalled;
using testing_support::FakePlatform;
using testing_support::Op;
using testing_support::without_line_ends;

constexpr const char* searched_names[] = {"A.TXT", "B", "LONG.NAME.TX", "R.TXT"};
constexpr int errors[] = {EIO, ENOSPC, EACCES, ENOENT, EMFILE, EISDIR, EROFS, 0};
const std::string old_report = [] {
  std::string text;
  while (text.size() < 700) text += "an old report line\r\n";
  return text;
}();

// The error-text file that the build made, so that failure reports are
// made in full.
const std::string error_texts = testing_support::built_error_file();

enum class OldReport { none, writable, read_only };

struct Fault {
  Op op;
  int nth;
  int error;  // 0: a short write, then the disk is full
};

struct Case {
  bool terminal = false;
  bool list_missing = false;
  OldReport report = OldReport::none;
  lineio::BlockSizes sizes;
  std::vector<Fault> faults;
  std::string answers;
  std::string list;
  std::map<std::string, std::string> files;
};

std::size_t block_size(std::uint8_t b, std::size_t usual) { return b == 0 ? usual : b; }

Fault read_fault(fuzz::ByteSource& in) {
  auto op = static_cast<Op>(in.byte() % static_cast<int>(Op::count));
  int nth = 1 + static_cast<int>(in.byte());
  int error = errors[in.byte() % std::size(errors)];
  if (error == 0 && op != Op::write) error = EIO;
  return {op, nth, error};
}

Case read_case(fuzz::ByteSource& in) {
  Case c;
  std::uint8_t flags = in.byte();
  c.terminal = flags & 1;
  c.list_missing = (flags & 2) != 0;
  c.report = static_cast<OldReport>((flags >> 2) % 3);
  std::size_t disk = block_size(in.byte(), lineio::BlockSizes{}.disk_read);
  std::size_t console = block_size(in.byte(), 512);
  c.sizes = {disk, console, block_size(in.byte(), 512)};
  for (int n = (flags >> 4) & 3; n > 0; --n) c.faults.push_back(read_fault(in));
  c.answers = in.text(4096);
  c.list = in.text(2048);
  for (const char* name : searched_names) c.files[name] = in.text(8192);
  return c;
}

// At a terminal each line is typed on its own; redirected input is one.
std::vector<std::string> typed_lines(const Case& c) {
  if (!c.terminal) return c.answers.empty() ? std::vector<std::string>{} : std::vector{c.answers};
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < c.answers.size();) {
    std::size_t end = c.answers.find('\n', at);
    end = end == std::string::npos ? c.answers.size() : end + 1;
    lines.push_back(c.answers.substr(at, end - at));
    at = end;
  }
  return lines;
}

void install(FakePlatform& fake, const Case& c, const std::vector<std::string>& typed) {
  fake.set_terminal(c.terminal);
  for (const std::string& line : typed) fake.type(line);
  if (!c.list_missing) fake.add_file("KOVLAT.INP", c.list);
  for (const auto& [name, bytes] : c.files) fake.add_file(name, bytes);
  fake.file("R.TXT")->writable = false;
  fake.add_file("U.TXT", "unreadable\r\n").readable = false;
  fake.add_file("DIR", "").directory = true;
  fake.add_file("ZIVK.EER", error_texts);
  if (c.report != OldReport::none) fake.add_file("KOVLAT.OUT", old_report).writable = c.report == OldReport::writable;
  for (const Fault& f : c.faults) fake.fail(f.op, f.nth, f.error);
}

// The files that open, as the model sees them: readable, not directories.
std::map<std::string, std::string> openable(const Case& c) {
  std::map<std::string, std::string> files = c.files;
  if (!c.list_missing) files["KOVLAT.INP"] = c.list;
  files["ZIVK.EER"] = error_texts;
  return files;
}

int run(FakePlatform& fake, const Case& c) {
  lineio::reset_io(fake, c.sizes);
  try {
    kovlat::KOVLAT();
  } catch (const ExitCalled& e) {
    return e.status;
  }
}

std::optional<std::string> report_of(FakePlatform& fake) {
  testing_support::FakeFile* f = fake.file("KOVLAT.OUT");
  return f ? std::optional(f->bytes) : std::nullopt;
}

bool has_fault(const Case& c, Op op, bool short_write_only = false) {
  for (const Fault& f : c.faults)
    if (f.op == op && (!short_write_only || f.error == 0)) return true;
  return false;
}

// A whole failure report.  A fault may keep parts of the error-text file
// from being read: a fixed text is then left out, or a stand-in text takes
// the report's place.
void check_failure_report(const FakePlatform& fake, const Case& c) {
  if (has_fault(c, Op::write)) return;  // the report's own write may fail
  const std::string& err = fake.error_output;
  std::string text = without_line_ends(err);
  bool whole = err.starts_with("\r\n") && err.ends_with("\r\n") && text.ends_with(" - in program unit KOVLAT");
  if (whole || c.faults.empty()) return fuzz::require(whole, "failure report", err);
  bool cut = err.starts_with("\r\n") && err.ends_with("KOVLAT\r\n");
  bool stand_in = text.starts_with("Cannot Open Error file \"ZIVK.EER\", error # ") ||
                  text == "Incompatible error file: ZIVK.EER" || text == " Missing Error Text";
  fuzz::require(cut || stand_in, "failure report", err);
}

bool reminded(const FakePlatform& fake) {
  return fake.console.find("* You must create a file named KOVLAT.INP *") != std::string::npos;
}

void check_files_kept(FakePlatform& fake, const Case& c) {
  for (const auto& [name, bytes] : openable(c)) {
    const std::string& now = fake.file(name)->bytes;
    fuzz::require(now == bytes, "a file that is only read was changed", now, bytes);
  }
}

// Without faults the model tells the status and every byte of the report.
void check_exact(FakePlatform& fake, const Case& c, const fuzz::ExpectedRun& e, int status,
                 const std::optional<std::string>& before) {
  std::optional<std::string> report = report_of(fake);
  std::string shown = report.value_or("(none)");
  if (e.end == fuzz::ExpectedRun::End::missing_list) {
    fuzz::require(status == 0 && reminded(fake), "the missing-list end");
    fuzz::require(report == before, "report touched without a list", shown, before.value_or("(none)"));
    return;
  }
  if (c.report == OldReport::read_only || e.end == fuzz::ExpectedRun::End::console_ended) {
    fuzz::require(status == 4, "a failure end", std::to_string(status));
    check_failure_report(fake, c);
    fuzz::require(report == before.value_or(""), "report after a failure end", shown, before.value_or(""));
    return;
  }
  fuzz::require(status == 0 && fake.error_output.empty(), "a normal end", fake.error_output);
  fuzz::require(report == e.report(), "report", shown, e.report());
}

// A failure end leaves the report as it was, or a prefix of a report that
// ends where a record or a block ended.
void check_failure_end(FakePlatform& fake, const Case& c, const fuzz::ExpectedRun& e,
                       const std::optional<std::string>& before) {
  std::optional<std::string> report = report_of(fake);
  check_failure_report(fake, c);
  if (report == before || (!before && report == "")) return;
  fuzz::require(report.has_value(), "report removed");
  fuzz::require(e.end == fuzz::ExpectedRun::End::done && e.matches(*report, true, true),
                "report after a failure is no prefix of a report", *report, e.report());
  bool at_boundary = report->size() % c.sizes.write == 0 || report->ends_with("\r\n");
  fuzz::require(at_boundary || has_fault(c, Op::write, true), "report cut inside a record and a block", *report);
}

void check_with_faults(FakePlatform& fake, const Case& c, const fuzz::ExpectedRun& e, int status,
                       const std::optional<std::string>& before) {
  if (status == 4) return check_failure_end(fake, c, e, before);
  fuzz::require(fake.error_output.empty(), "a failure report at a normal end", fake.error_output);
  std::optional<std::string> report = report_of(fake);
  if (reminded(fake) && report == before) return;
  fuzz::require(report.has_value() && e.end == fuzz::ExpectedRun::End::done, "a normal end without a report");
  fuzz::require(e.matches(*report, has_fault(c, Op::open), false), "report", *report, e.report());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteSource in(data, size);
  Case c = read_case(in);
  std::vector<std::string> typed = typed_lines(c);
  FakePlatform fake;
  install(fake, c, typed);
  std::optional<std::string> before = report_of(fake);
  int status = run(fake, c);
  fuzz::require(status == 0 || status == 4, "exit status", std::to_string(status));
  fuzz::require(fake.open_handles() == 0, "a handle left open");
  check_files_kept(fake, c);
  std::optional<std::string> list;
  if (!c.list_missing) list = c.list;
  std::vector<fuzz::Chunk> reads = fuzz::console_reads(typed, c.sizes.console_read);
  fuzz::ExpectedRun e = fuzz::model_run(std::move(reads), c.terminal, list, openable(c));
  if (c.faults.empty())
    check_exact(fake, c, e, status, before);
  else
    check_with_faults(fake, c, e, status, before);
  return 0;
}
