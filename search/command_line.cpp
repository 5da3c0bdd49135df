// The answers to the command line's requests.  They are written with the
// standard library's streams, before the I/O layer is set up: no unit is
// connected and no file is opened.
#include "search/command_line.h"

#include <cstdio>
#include <string>

#include "lineio/platform.h"
#include "search/version.h"

namespace kovlat {
namespace {

// The three statuses repeat the last paragraph of the usage text, which is plain text and does not
// follow a change made here.
constexpr int exit_ok = 0;
constexpr int exit_unexpected_argument = 2;
constexpr int exit_output_failed = 4;

// The usage text, in pieces: the two systems write the list and read the
// manual in their own ways.
constexpr std::string_view usage_start =
    "Usage: kovlat [--lf]\n"
    "       kovlat -h | --help | --version\n"
    "\n"
    "Searches the text files named in KOVLAT.INP for the lines that hold one or\n"
    "more search strings, and writes those lines with their numbers to the\n"
    "report KOVLAT.OUT.  Both files are in the current directory.\n"
    "\n"
    "  KOVLAT.INP   read: the names of the files to search, one a line, each\n"
    "               cut at 12 characters or at its first blank\n"
    "  KOVLAT.OUT   written: the criteria and the matching lines, replaced\n"
    "               by every run; the hit lines go to it only\n"
    "  ZIVK.EER     read after an I/O failure: the texts of the failure\n"
    "               report, looked for in the current directory, then in\n"
    "               each directory of PATH, then beside the program\n"
    "\n"
    "Lines end at CR LF, in the list and in the searched files (a CR takes the\n"
    "byte after it; a lone LF is part of the line); a Ctrl-Z ends a file.  With\n"
    "--lf an LF that no CR takes ends a line too, for files with LF line ends;\n"
    "the report's lines still end in CR LF.  ";

#ifdef _WIN32
constexpr std::string_view usage_list =
    "A list of the folder's .TXT files\n"
    "(dir writes CR LF line ends):\n"
    "\n"
    "    dir /b *.TXT > KOVLAT.INP\n"
    "\n"
    "Names such as NUL, CON, PRN, AUX, COM1 and LPT1, with or without an\n"
    "extension (NUL.TXT), are Windows devices, not files.  A name may hold a\n"
    "folder and a drive letter (SUB\\A.TXT, D:\\A.TXT) within its 12 characters.\n"
    "\n";
constexpr std::string_view usage_manual = "The manual: KOVLAT.TXT, beside kovlat.exe.\n";
#else
constexpr std::string_view usage_list =
    "A list with CR LF line ends:\n"
    "\n"
    "    printf '%s\\r\\n' *.TXT > KOVLAT.INP\n"
    "\n";
constexpr std::string_view usage_manual = "The manual: man kovlat.\n";
#endif

constexpr std::string_view usage_rest =
    "Only the first 130 characters of a line are searched and shown, and line\n"
    "numbers from 1000000 on show as ******.\n"
    "\n"
    "The program asks how to search on the console.  A letter answer counts\n"
    "by its first character: E (exact), W (whole word), A (AND); Enter or any\n"
    "other answer picks the choice marked <cr>.  A word is made of letters and\n"
    "digits only, so __printf__ holds the word printf.  Only the first\n"
    "occurrence of each string in a line is judged: for the word \"the\", the\n"
    "line \"process them differently, the list\" is no hit.\n"
    "\n"
    "The answers may also come from redirected standard input, one a line\n"
    "(kovlat < ANSWERS.TXT): an empty line ends the strings, and after the\n"
    "100th string the next line is the AND answer.  Input that ends before\n"
    "the last answer ends the run with a failure report.\n"
    "\n"
    "The files are searched on one thread for each processor the program may\n"
    "run on; KOVLAT_THREADS=N in the environment sets the number (1: a single\n"
    "thread).  The report is the same whatever the number.\n"
    "\n"
    "  --lf         an LF alone also ends a line of the list and of the files\n"
    "  -h, --help   show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 after a normal run, 2 for an unexpected argument, 4 after\n"
    "an I/O failure.  ";

std::string usage() {
  std::string text(usage_start);
  text += usage_list;
  text += usage_rest;
  text += usage_manual;
  return text;
}

// Whole arguments are compared, case included, so --HELP is unexpected. An --lf in first place
// never gets here, as read_arguments takes it before.
Request::Kind kind_of(std::string_view argument) {
  if (argument == "-h" || argument == "--help") return Request::Kind::help;
  if (argument == "--version") return Request::Kind::version;
  return Request::Kind::unexpected;
}

// A short write or an error anywhere shows in the stream's error flag,
// which the flush settles.  A pipe that no one reads is such an error,
// not a signal that ends the process before it can tell.
int write_out(std::string_view text) {
  // Has to come before the first write, which may already meet the closed pipe.
  lineio::keep_failed_writes_as_errors();
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Both tests are needed: a write that failed inside fwrite may leave nothing for fflush to fail
  // on, but the error flag stays set.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_ok : exit_output_failed;
}

// The status is 2 whether or not the message could be written.
int complain(std::string_view argument) {
  std::string line = "kovlat: unexpected argument '" + std::string(argument) + "' (kovlat --help shows the usage)\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return exit_unexpected_argument;
}

}  // namespace

// The result's argument is a view of the caller's characters, not a copy, so those must outlive
// the request.
Request read_arguments(std::span<char* const> arguments) {
  if (arguments.empty()) return {};
  if (std::string_view(arguments[0]) == "--lf") {
    // The one path that sets lf. With anything after it, --lf --help for instance, the second
    // argument is the one complained about.
    if (arguments.size() == 1) return {Request::Kind::run, {}, true};
    return {Request::Kind::unexpected, arguments[1]};
  }
  Request request{kind_of(arguments[0]), arguments[0]};
  // A first argument that is itself unexpected stays the one reported: "foo --help" names foo,
  // while "--help foo" names foo as the extra one.
  if (request.kind != Request::Kind::unexpected && arguments.size() > 1)
    return {Request::Kind::unexpected, arguments[1]};
  return request;
}

int answer(const Request& request) {
  switch (request.kind) {
    case Request::Kind::help: return write_out(usage());
    case Request::Kind::version: return write_out("kovlat " + std::string(version) + "\n");
    case Request::Kind::unexpected: return complain(request.argument);
    case Request::Kind::run: break;
  }
  return exit_ok;
}

}  // namespace kovlat
