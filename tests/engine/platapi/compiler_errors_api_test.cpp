// Map diagnostics as a host sees them: a map with errors in its rules and its
// settings fails to load whole, and every error of the file is listed in
// order; an aggregate whose argument fails names its aggregate in the reject.
#include <gtest/gtest.h>

#include <string>

#include "run_test_support.h"

using namespace runtest;

namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

TEST(CompilerErrorsApi, OneLoadListsRuleAndSettingErrorsInFileOrder) {
    MapFixture m(R"(map m
options
  TraceSwitch = "on"
input In
  adapter FILE "path={dir}/in.csv"
  Backupp = 1
  format csv header
  field id integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field x = id & nope
  OnSuccess = "x"
  field y integer = "a"
)");
    EXPECT_EQ(-27, m.status());
    EXPECT_EQ(nullptr, m.map());
    EXPECT_EQ("t.map:3:17: TraceSwitch takes a number, not the text \"on\"\n"
              "t.map:6:3: unknown card setting 'Backupp'; did you mean 'Backup'?\n"
              "t.map:13:18: unknown field 'nope' in card In\n"
              "t.map:14:15: OnSuccess takes a number, not the text \"x\"\n"
              "t.map:15:21: field y is integer but its rule gives text; convert it with a number function\n",
              Replace(m.diagnostic(), m.Path("t.map"), "t.map"));
}

// An aggregate's argument that fails on a record makes the record a reject
// of its card, named by the output and the aggregate; the other records
// are aggregated.
TEST(CompilerErrorsApi, AFailingAggregateArgumentNamesTheAggregate) {
    const std::string text = R"(map agg
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field g text
  field n integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In group by g
  field g = g
  field share = AGG(100 / n)
REJECTS)";
    const std::string rejects =
        "output Bad\n  adapter FILE \"path={dir}/bad.csv\"\n  format csv\n  rejects of In\n"
        "  field record = record\n  field field = field\n  field reason = reason\n";
    for (const char* agg : {"sum", "count", "min", "max", "average"}) {
        SCOPED_TRACE(agg);
        MapFixture m(Replace(Replace(text, "AGG", agg), "REJECTS", rejects));
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        m.Write("in.csv", "a,4\na,0\nb,50\n");
        Outcome r = m.Run();
        ASSERT_EQ(kOk, r.code) << r.message;
        EXPECT_EQ(std::string(agg) == "count" ? "a,1\nb,1\n" : "a,25\nb,2\n", m.Read("out.csv"));
        EXPECT_EQ("2,Out " + std::string(agg) + "(),division by zero\n", m.Read("bad.csv"));
    }
    // Without a rejects card the record ends the run.
    MapFixture m(Replace(Replace(text, "AGG", "sum"), "REJECTS", ""));
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", "a,4\na,0\n");
    Outcome r = m.Run();
    EXPECT_EQ(kRecordFailed, r.code);
    EXPECT_EQ(0u, r.message.find("card In, record 2, field Out sum()")) << r.message;
}

}  // namespace
