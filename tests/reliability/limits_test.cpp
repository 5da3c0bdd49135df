// A long list under a low limit of open files: every searched file is
// closed again, so the run reaches its end.
#include "reliability/workspace.h"

namespace {

using namespace reliability;

TEST(Limits, AThousandNamesRunToTheirEndWithSixteenOpenFiles) {
  Workspace w;
  std::string list;
  std::string expected = example_summary;
  for (int n = 0; n < 1000; ++n) {
    std::string name = "N" + std::to_string(1000 + n) + ".TXT";
    list += name + "\r\n";
    if (n % 3 == 2) {
      expected += not_found(name);
      continue;
    }
    w.add(name, "a dog " + std::to_string(n) + "\r\n");
    expected += heading(name) + hit(1, "a dog " + std::to_string(n));
  }
  w.add("KOVLAT.INP", list);
  RunOptions o = w.options(example_answers);
  o.open_file_limit = 16;
  RunResult r = run_kovlat(o);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(w.report(), expected + end_of_job);
  expect_kept(w);
}

}  // namespace
