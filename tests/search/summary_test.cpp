// The criteria block at the head of the report.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "session.h"

namespace {

using search_testing::Session;

struct SummaryCase {
  std::string_view answers;  // one typed line each
  std::string_view block;
};

constexpr SummaryCase summary_cases[] = {
    {// Ignore case; "  abc" embedded, "Dog  " as a word; AND; prefix "  rem".
     "\n  abc\n\nDog  \nw\n\nand\n  rem\n",
     " * String search, ignoring case.\r\n"
     " * Ignored lines beginning with ... \r\n"
     " ->  REM<-\r\n"
     "\r\n"
     "     The following strings have been ANDed:\r\n"
     "     --------------------------------------\r\n"
     "   ->  ABC<-\r\n"
     " W ->DOG<-\r\n"
     "     --------------------------------------\r\n"
     "\r\n"},
    {// Exact; "Cat" as a word, "dog" embedded; OR; no prefix.
     "E\nCat\nW\ndog\n\n\no\n\n",
     " * String search with case sensitivity.\r\n"
     "\r\n"
     "     The following strings have been ORed :\r\n"
     "     --------------------------------------\r\n"
     " W ->Cat<-\r\n"
     "   ->dog<-\r\n"
     "     --------------------------------------\r\n"
     "\r\n"},
    {// Exact; one string with blanks around it; a tab as the prefix.
     "e\n  x  \n\n\n\t\n",
     " * String search with case sensitivity.\r\n"
     " * Ignored lines beginning with ... \r\n"
     " ->\t<-\r\n"
     "\r\n"
     "     The following strings have been ORed :\r\n"
     "     --------------------------------------\r\n"
     "   ->  x<-\r\n"
     "     --------------------------------------\r\n"
     "\r\n"},
};

TEST(Summary, HeadsTheReportWithTheCriteriaAsStored) {
  for (const SummaryCase& c : summary_cases) {
    Session s;
    s.add("KOVLAT.INP", "");
    s.answer_script(c.answers);
    ASSERT_EQ(s.run(), 0) << c.answers;
    EXPECT_EQ(s.report(), std::string(c.block) + " - EOJ -\r\n") << c.answers;
    EXPECT_EQ(s.console().find("String search"), std::string::npos) << "the block goes to the report only";
    EXPECT_EQ(s.console().find("->"), std::string::npos) << "the block goes to the report only";
  }
}

}  // namespace
