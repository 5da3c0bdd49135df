// The failure report: the message text of the failure code from the
// error-text file, the file and record concerned, and the traceback.
#include "lineio/failure_report.h"

#include <array>

#include "internal/error_file.h"
#include "internal/report_writer.h"

namespace lineio {
namespace {

constexpr std::uint16_t end_of_file_code = 0x480E;
constexpr std::uint16_t code_offset = 0x004F;
constexpr std::uint16_t file_details_bit = 0x4000;
constexpr std::uint16_t record_details_bit = 0x0800;
constexpr std::uint16_t message_mask = 0x01FF;

using namespace error_file_format;

// Every failure the layer reports happens at the start of a record.
constexpr int reported_column = 0;

struct FailureCode {
  std::uint16_t code;
  int message;
  bool file_details;
  bool record_details;
};

// A status becomes the code of its message: the status plus 0x4F, in 16
// bits, with end of file (-1) counted as 0x480E.  The code's low nine bits
// are the message number; bit 14 asks for the file details, bit 11 for the
// record details.  So a write failure, 0x482D, has the code 0x487C:
// message 124, with both details; too many files, 0x3E, has 0x8D: message
// 141, with neither.
FailureCode failure_code(IoStatus s) {
  auto base = s == status::end_of_file ? end_of_file_code : static_cast<std::uint16_t>(s);
  auto code = static_cast<std::uint16_t>(base + code_offset);
  return {code, code & message_mask, (code & file_details_bit) != 0, (code & record_details_bit) != 0};
}

/// The texts one report needs.
struct ReportTexts {
  std::array<std::string, last_fixed - first_fixed + 1> fixed;
  ErrorRecord message;

  std::string& fixed_text(int number) { return fixed[static_cast<std::size_t>(number - first_fixed)]; }
  const std::string& fixed_text(int number) const { return fixed[static_cast<std::size_t>(number - first_fixed)]; }
};

enum class Lookup { found, no_file, incompatible, missing_text };

// The messages that this layer adds to those of an error-text file made to
// the older table, where their records are empty: the message that such a
// file gives for the same failure, if any, and a short text of the
// layer's own for a file that has neither.  So a report always says in
// words what failed.
struct AddedMessage {
  IoStatus status;
  IoStatus older;  // status::ok: none
  const char* own_text;
};

constexpr AddedMessage added_messages[] = {
    {status::out_of_memory, status::ok, "Not enough memory"},
    {status::in_use, status::access_refused, "The file is in use"},
    {status::output_into_run_file, status::access_refused, "Standard output leads into a file of the run"},
    {status::error_into_run_file, status::access_refused, "Standard error leads into a file of the run"},
    {status::is_directory, status::access_refused, "The name is a directory's"},
};

const AddedMessage* added_message(int message) {
  for (const AddedMessage& a : added_messages)
    if (failure_code(a.status).message == message) return &a;
  return nullptr;
}

// The record that stands in for an empty one of an added message.
ErrorRecord stand_in(Platform& p, int handle, const AddedMessage& added) {
  if (added.older != status::ok) {
    std::optional<ErrorRecord> older = read_error_record(p, handle, failure_code(added.older).message);
    if (older && !older->text.empty()) return *older;
  }
  return {added.own_text};
}

// A file that does not reach record 108, or lacks one of the fixed texts,
// is not a whole error-text file: without the fixed texts the report's
// pieces would run together.
Lookup read_texts(Platform& p, int handle, int message, ReportTexts& texts) {
  if (!read_error_record(p, handle, probe_record)) return Lookup::incompatible;
  for (int n = first_fixed; n <= last_fixed; ++n) {
    std::optional<ErrorRecord> r = read_error_record(p, handle, n);
    if (!r) return Lookup::incompatible;
    texts.fixed_text(n) = r->text;
  }
  std::optional<ErrorRecord> record = read_error_record(p, handle, message);
  if (!record) return Lookup::missing_text;
  const AddedMessage* added = record->text.empty() ? added_message(message) : nullptr;
  texts.message = added ? stand_in(p, handle, *added) : *record;
  return Lookup::found;
}

Lookup look_up(Platform& p, int message, ReportTexts& texts) {
  std::optional<int> handle = open_error_file(p);
  if (!handle) return Lookup::no_file;
  Lookup result = read_texts(p, *handle, message, texts);
  p.close(*handle);
  return result;
}

// Text 262, the numbers as 1.2.3.4 up to the first 0 after the first, and
// the text that the kind selects.
void write_reference(ReportWriter& out, const ErrorRecord& r, const ReportTexts& texts) {
  out.text(texts.fixed_text(reference_text));
  out.number(r.numbers[0]);
  for (std::size_t i = 1; i < r.numbers.size() && r.numbers[i] != 0; ++i) {
    out.text(".");
    out.number(r.numbers[i]);
  }
  int after = r.kind > 1 ? after_reference_above_1 : r.kind < 1 ? after_reference_below_1 : after_reference_1;
  out.text(texts.fixed_text(after));
}

void write_file_details(ReportWriter& out, const FailureContext& context) {
  out.text(", FILE=");
  out.text(context.name.empty() ? "SCRATCH" : context.name);
  out.text(", UNIT=");
  if (context.console)
    out.text("*");
  else
    out.number(context.unit);
}

void write_record_details(ReportWriter& out, const FailureContext& context, const ReportTexts& texts) {
  out.text(", RECORD=");
  out.number(context.record_count);
  out.text(texts.fixed_text(column_text));
  out.number(reported_column);
}

void write_report(ReportWriter& out, FailureCode f, const ReportTexts& texts, const FailureContext& context,
                  std::string_view program_unit) {
  out.line_end();
  out.text(texts.message.text);
  if (texts.message.has_trailer) write_reference(out, texts.message, texts);
  if (f.file_details) write_file_details(out, context);
  if (f.record_details) write_record_details(out, context, texts);
  out.text(texts.fixed_text(traceback_text));
  out.text(program_unit);
  out.line_end();
}

// What stands in place of the report when the error-text file fails it.
void write_lookup_failure(ReportWriter& out, Lookup lookup, FailureCode f) {
  switch (lookup) {
    case Lookup::no_file:
      out.text(std::string("Cannot Open Error file \"") + error_file_name + "\", error # ");
      // The number is the low byte of the failure code, counted from 1.
      out.number((f.code & 0x00FF) + 1);
      break;
    case Lookup::incompatible: out.text(std::string("Incompatible error file: ") + error_file_name); break;
    case Lookup::missing_text: out.text(" Missing Error Text"); break;
    case Lookup::found: break;
  }
}

}  // namespace

void write_failure_report(Platform& platform, IoStatus s, const FailureContext& context,
                          std::string_view program_unit) {
  write_failure_report(platform, s, context, program_unit, platform.standard_handle(StdHandle::error));
}

void write_failure_report(Platform& platform, IoStatus s, const FailureContext& context, std::string_view program_unit,
                          int handle) {
  FailureCode f = failure_code(s);
  ReportTexts texts;
  Lookup lookup = look_up(platform, f.message, texts);
  ReportWriter out;
  if (lookup == Lookup::found)
    write_report(out, f, texts, context, program_unit);
  else
    write_lookup_failure(out, lookup, f);
  // Nothing is left to tell of a report that its handle refuses.
  write_all(platform, handle, out.bytes().data(), out.bytes().size());
}

}  // namespace lineio
