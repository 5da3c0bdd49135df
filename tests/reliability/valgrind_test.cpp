// The real binary under valgrind, on a normal run and on failure runs: no
// invalid access, no memory lost and no file left open at the exit.
#include <unistd.h>

#include <sstream>

#include "reliability/workspace.h"

namespace {

using namespace reliability;

struct Case {
  const char* what;
  std::string answers;
  bool full_report;  // KOVLAT.OUT is the full device: its first write fails
  int status;
};

const Case cases[] = {
    {"normal run", example_answers, false, 0},
    {"console ends at the word question", "\ncat\n", false, 4},
    {"report cannot be written", example_answers, true, 4},
};

// Descriptors that the process itself left open: valgrind lists each one,
// and those it got from its parent say so on the next line.
std::string own_open_descriptors(const std::string& log) {
  std::istringstream in(log);
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    if (line.find("Open file descriptor") == std::string::npos) continue;
    std::string next;
    std::getline(in, next);
    if (next.find("<inherited from parent>") == std::string::npos) found += line + "\n";
  }
  return found;
}

TEST(Valgrind, NoInvalidAccessNoLeakNoOpenFile) {
  for (const Case& c : cases) {
    Workspace w;
    w.add("KOVLAT.INP", "A.TXT\r\nMISSING\r\nB.TXT\r\n");
    w.add("A.TXT", "The cat sat.\r\nConcatenate\r\nhotdog stand\r\n");
    w.add("B.TXT", std::string(100000, 'x') + "\r\na dog\r\n");
    if (c.full_report) {
      ASSERT_EQ(symlink("/dev/full", w.path("KOVLAT.OUT").c_str()), 0);
    }
    std::string log = w.path("valgrind.log");
    RunOptions o = w.options(c.answers);
    o.wrapper = {"valgrind",
                 "--error-exitcode=99",
                 "--leak-check=full",
                 "--show-leak-kinds=definite,indirect,possible",
                 "--errors-for-leak-kinds=definite,indirect,possible",
                 "--track-fds=yes",
                 "--log-file=" + log};
    RunResult r = run_kovlat(o);
    std::string text = read_file(log);
    EXPECT_EQ(r.exit_status, c.status) << c.what << "\n" << r.err << text;
    EXPECT_NE(text.find("ERROR SUMMARY: 0 errors"), std::string::npos) << c.what << "\n" << text;
    EXPECT_NE(text.find("definitely lost: 0 bytes"), std::string::npos) << c.what << "\n" << text;
    EXPECT_EQ(own_open_descriptors(text), "") << c.what;
    EXPECT_EQ(r.err.empty(), c.status == 0) << c.what;
    expect_kept(w);
  }
}

}  // namespace
