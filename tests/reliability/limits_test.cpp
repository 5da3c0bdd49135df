// Runs under limits: of open files, and of address space.
#include "reliability/workspace.h"

namespace {

using namespace reliability;

// A long list under a low limit of open files: every searched file is
// closed again, so the run reaches its end.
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

// Under a limit of address space, from below what the program needs to be
// loaded up to more than every thread needs, a run with 1 to 64 threads
// gives the report of a run without the limit, or ends through the failure
// path: the message of memory that cannot be had, exit status 4, and a
// report of the whole lines written before it.  A limit that lets the
// serial scan run lets every number of threads run: the search goes on
// with as many threads as memory allows.  Nothing ends by a signal.  The
// sanitizers' runtimes reserve far more address space than any of these.
TEST(Limits, EveryLimitOfAddressSpaceGivesTheWholeReportOrTheFailureOfMemory) {
#ifdef KOVLAT_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtimes need more address space than the limits allow";
#else
  Workspace w;
  w.add_error_file();
  std::string big, small;
  for (int n = 1; n <= 120000; ++n) {
    std::string line = "line " + std::to_string(n) + (n % 97 == 0 ? " a cat sat" : n % 89 == 0 ? " hotdog" : "");
    big += line + std::string(static_cast<std::size_t>(n % 37), '-') + "\r\n";
    if (n <= 2000) small += line + "\r\n";
  }
  w.add("BIG.TXT", big);      // read by blocks at their offsets
  w.add("SMALL.TXT", small);  // added in batches
  w.add("KOVLAT.INP", "BIG.TXT\r\nSMALL.TXT\r\nBIG.TXT\r\nMISSING\r\n");
  RunResult unlimited = w.run(example_answers);
  ASSERT_EQ(unlimited.exit_status, 0) << unlimited.err;
  const std::string full = w.report();
  ASSERT_NE(full.find(hit(119989, "line 119989 a cat sat" + std::string(119989 % 37, '-'))), std::string::npos);
  const std::string old_report = "an old report\r\n";
  constexpr unsigned threads[] = {1, 4, 15, 64};
  constexpr unsigned long mebibytes[] = {4, 6, 8, 12, 20, 40, 100, 300};
  for (unsigned long limit : mebibytes) {
    bool serial_ran = false;
    for (unsigned n : threads) {
      std::string what = std::to_string(limit) + " MiB, " + std::to_string(n) + " threads";
      write_file(w.path("KOVLAT.OUT"), old_report);
      RunOptions o = w.options(example_answers);
      o.address_space_limit = limit << 20;
      o.env["KOVLAT_THREADS"] = std::to_string(n);
      RunResult r = run_kovlat(o);
      EXPECT_EQ(r.signal, 0) << what << "\n" << r.err;
      expect_kept(w);
      // Below some limit the system cannot even load the program.
      if (r.exit_status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) {
        EXPECT_LE(limit, 4u) << what;
        EXPECT_EQ(w.report(), old_report) << what;
        continue;
      }
      std::string report = w.report();
      if (n == 1) serial_ran = r.exit_status == 0;
      if (r.exit_status == 0) {
        EXPECT_EQ(report, full) << what;
        continue;
      }
      EXPECT_FALSE(serial_ran) << what << ": the serial scan ran with this limit\n" << r.err;
      EXPECT_EQ(r.exit_status, 4) << what << "\n" << r.err;
      EXPECT_NE(without_line_ends(r.err).find("There is not enough memory for the program to go on"), std::string::npos)
          << what << "\n"
          << r.err;
      // A report not written to yet keeps what it held.
      if (report == old_report) continue;
      EXPECT_TRUE(report.empty() || report.ends_with("\r\n")) << what;
      EXPECT_EQ(full.substr(0, report.size()), report) << what;
    }
  }
#endif
}

// Guards against a run on more threads than one that ends with the memory
// report, its report cut short, under a limit of address space at which
// the run on one thread completes: the workers' chunks, hit lines, buffers
// and stacks took what the scan's own thread then could not have (its
// read-ahead after a file read by blocks, above all).  At every limit in
// steps of 2 MiB, each number of threads completes with the report of one
// thread wherever one thread completes; nothing ends by a signal.  The
// files make a report of tens of megabytes: a large file read by blocks,
// listed twice, and many small ones searched ahead.
TEST(Limits, WhereOneThreadCompletesEveryNumberOfThreadsCompletesWithTheSameReport) {
#ifdef KOVLAT_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtimes need more address space than the limits allow";
#else
  Workspace w;
  w.add_error_file();
  constexpr const char* words[] = {" a cat sat", " the dog", " concatenate", " cat", " hotdog ran"};
  std::string big, list = "BIG.TXT\r\n";
  for (int n = 1; n <= 400000; ++n) big += "line " + std::to_string(n) + words[n % 5] + words[n % 3] + "\r\n";
  w.add("BIG.TXT", big);
  for (int f = 0; f < 300; ++f) {
    std::string name = "S" + std::to_string(100 + f) + ".TXT", small;
    for (int n = 1; n <= 400 + 7 * f; ++n) small += "small " + std::to_string(n) + words[(n + f) % 5] + "\r\n";
    w.add(name, small);
    list += name + "\r\n";
  }
  w.add("KOVLAT.INP", list + "BIG.TXT\r\n");
  const std::string answers = "\ncat\n\n\n\n";
  RunOptions unlimited = w.options(answers);
  unlimited.env["KOVLAT_THREADS"] = "1";
  RunResult first = run_kovlat(unlimited);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const std::string full = w.report();
  ASSERT_GT(full.size(), std::size_t{20} << 20);
  constexpr unsigned threads[] = {1, 4, 15, 64};
  int serial_completed = 0;
  for (unsigned long mebibytes = 8; mebibytes <= 80; mebibytes += 2) {
    bool serial_ran = false;
    for (unsigned n : threads) {
      std::string what = std::to_string(mebibytes) + " MiB, " + std::to_string(n) + " threads";
      RunOptions o = w.options(answers);
      o.address_space_limit = mebibytes << 20;
      o.env["KOVLAT_THREADS"] = std::to_string(n);
      RunResult r = run_kovlat(o);
      EXPECT_EQ(r.signal, 0) << what << "\n" << r.err;
      if (n == 1) serial_ran = r.exit_status == 0;
      if (!serial_ran) continue;
      serial_completed += n == 1;
      EXPECT_EQ(r.exit_status, 0) << what << ": one thread completed at this limit\n" << r.err;
      EXPECT_TRUE(w.report() == full) << what << ": the report differs from the one thread's";
    }
  }
  EXPECT_GT(serial_completed, 0) << "no limit let one thread complete";
#endif
}

// Guards against the end by SIGABRT ("terminate called without an active
// exception") in the narrow band of address space just above what the
// program needs to be loaded: there the runtime has no room for its own
// store of exceptions, so memory that cannot be had could not even be
// told.  At every limit, in steps finer than the band, the run completes,
// or ends with status 4 and its memory report, or, where not even that
// can be made, with status 4 and a fixed text that says memory ran out;
// nothing ends by a signal.
TEST(Limits, NoLimitOfAddressSpaceNearTheSmallestEndsTheRunByASignal) {
#ifdef KOVLAT_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtimes need more address space than the limits allow";
#else
  Workspace w;
  w.add_error_file();
  w.add("KOVLAT.INP", "");
  const std::string answers = "\ncat\n\n\n\n";
  const std::string full = criteria_block({.strings = {{"CAT", false}}}) + end_of_job;
  const std::string old_report = "an old report\r\n";
  int completed = 0, reported = 0;
  for (unsigned long kib = 4096; kib <= 10240; kib += 4) {
    std::string what = std::to_string(kib) + " KiB";
    write_file(w.path("KOVLAT.OUT"), old_report);
    RunOptions o = w.options(answers);
    o.address_space_limit = kib << 10;
    o.env["KOVLAT_THREADS"] = "1";
    RunResult r = run_kovlat(o);
    ASSERT_EQ(r.signal, 0) << what << "\n" << r.err;
    if (r.exit_status == 127) {
      // The system could not load the program: nothing of it has run.
      EXPECT_EQ(reported + completed, 0) << what << ": the loader failed above a limit where the program ran";
      EXPECT_EQ(w.report(), old_report) << what;
      continue;
    }
    if (r.exit_status == 0) {
      ++completed;
      EXPECT_EQ(w.report(), full) << what;
      continue;
    }
    ASSERT_EQ(r.exit_status, 4) << what << "\n" << r.err;
    if (r.err != "\r\nNot enough memory\r\n") ++reported;
    EXPECT_TRUE(r.err == "\r\nNot enough memory\r\n" ||
                without_line_ends(r.err).find("There is not enough memory for the program to go on") !=
                    std::string::npos)
        << what << "\n"
        << r.err;
    EXPECT_EQ(completed, 0) << what << ": memory failed above a limit where the run completed";
  }
  EXPECT_GT(completed, 0) << "no limit let the run complete";
  EXPECT_GT(reported, 0) << "no limit gave the memory report";
#endif
}

}  // namespace
