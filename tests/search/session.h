// A whole run of the program in memory: the files, the typed answers, and
// what the run leaves on the console, in the report and on standard error.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "lineio/block_sizes.h"
#include "lineio/lineio.h"
#include "search/phases.h"
#include "support/fake_platform.h"

namespace search_testing {

class Session {
 public:
  explicit Session(lineio::BlockSizes sizes = {}, bool terminal = true) {
    fake.set_terminal(terminal);
    lineio::reset_io(fake, sizes);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  testing_support::FakeFile& add(const std::string& name, std::string bytes) {
    return fake.add_file(name, std::move(bytes));
  }

  /// Each answer becomes one typed line.
  void answer(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) answer(line);
  }
  void answer(std::string_view line) { fake.type(std::string(line) + "\n"); }
  /// Each line of `script` that a line feed ends becomes one typed line.
  void answer_script(std::string_view script) {
    std::size_t end = script.find('\n');
    while (end != std::string_view::npos) {
      answer(script.substr(0, end));
      script.remove_prefix(end + 1);
      end = script.find('\n');
    }
  }

  /// Runs the program to its exit and gives the exit status.
  int run() {
    try {
      kovlat::KOVLAT();
    } catch (const testing_support::ExitCalled& e) {
      return e.status;
    }
  }

  std::string report() {
    testing_support::FakeFile* f = fake.file("KOVLAT.OUT");
    return f == nullptr ? "<no report>" : f->bytes;
  }
  const std::string& console() const { return fake.console; }

  testing_support::FakePlatform fake;
};

/// LONG.TXT: hits spread over many chunks, lines longer than 130
/// characters, CR-only and CR CR line ends.
inline std::string long_file() {
  std::string text;
  for (int n = 1; n <= 400; ++n) {
    std::string line = "line " + std::to_string(n);
    if (n % 7 == 0) line += " with a dog";
    if (n % 11 == 0) line += " and a Cat";
    if (n % 13 == 0) line = "# dog " + line;
    if (n % 17 == 0) line += std::string(150, '-') + " dog past the end";
    text += line + (n % 19 == 0 ? "\r" : n % 23 == 0 ? "\r\r" : "\r\n");
  }
  return text;
}

/// The files of the scan's tests that a test may choose: the list, and
/// B.TXT and Z.TXT.
struct Fixture {
  std::string list;
  std::string b = "no match\r\nDOG\r\nconcatenate\r\n";
  std::string z =
      "a dog\r\n\x1a"
      "a dog not read\r\n";
};

/// The run of the scan's tests: ignore case; cat as a word, dog embedded;
/// OR; lines beginning with # are not searched.  Besides the list, B.TXT
/// and Z.TXT: A.TXT with a blank line, a line the prefix skips and a hit
/// past column 126; LONG.TXT; an empty file, one that cannot be read, a
/// directory and a name of twelve characters.
inline void add_fixture(Session& s, const Fixture& f) {
  s.answer({"", "cat", "w", "dog", "", "", "", "#"});
  s.add("KOVLAT.INP", f.list);
  s.add("A.TXT",
        "The cat sat.\r\n"
        "Concatenate\r\n"
        "\r\n"
        "# cat and dog\r\n"
        "hotdog stand\r\n" +
            std::string(126, '.') + "DOGS tail\r\n" +
            "Cat\t  \r\n"
            " # dog\r\n");
  s.add("B.TXT", f.b);
  s.add("EMPTY.TXT", "");
  s.add("LOCKED.TXT", "dog\r\n").readable = false;
  s.add("ADIR", "").directory = true;
  s.add("LONGNAME.TXT", "Hot DOG\r\n");
  s.add("LONG.TXT", long_file());
  s.add("Z.TXT", f.z);
}

}  // namespace search_testing
