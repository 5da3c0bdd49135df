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

}  // namespace search_testing
