// The operators of a run's pipelines take rows in batches: rows whose
// values lie in the record reader's own buffers (quoted CSV fields, records
// split across bursts) reach the sort, the groups and the totals intact,
// with and without BurstRestart (where rows wait for the end of a burst).
// That a record a later output fails stays out of the groups and sorts is a
// case as data in tests/engine/cases/.
#include <algorithm>
#include <map>

#include "run_test_support.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

class RunPipeline : public ::testing::TestWithParam<int> {};

TEST_P(RunPipeline, RowsFromTheReadersOwnBuffersReachSortGroupsAndTotals) {
    MapFixture m(R"(map batches
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 997
  format csv
  field name text
  field v integer
output Sorted
  adapter FILE "path={dir}/sorted.csv"
  format csv
  from In order by name
  field name = name
  field v = v
  trailer "rows " & count() & " last " & max(name)
output Grouped
  adapter FILE "path={dir}/grouped.csv"
  format csv
  from In group by name
  field name = name
  field n = count()
  field total = sum(v)
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    SetInt(m.map(), ZEL_MAP_PROP_BURST_RESTART, GetParam());
    struct Row {
        std::string name;
        int v;
        int seq;
    };
    std::vector<Row> rows;
    std::string in;
    for (int i = 0; i < 5000; ++i) {
        // Every name is quoted (it holds the separator); some hold quotes, so
        // the reader unquotes them into its own buffer.
        Row r{"k" + std::to_string((i * 7919) % 613) + (i % 3 ? ", said \"x\"" : ", plain"), i % 97 - 40, i};
        rows.push_back(r);
        in += Quoted(r.name) + "," + std::to_string(r.v) + "\n";
    }
    m.Write("in.csv", in);
    Outcome out = m.Run();
    ASSERT_EQ(kOk, out.code) << out.message;

    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    std::string sorted;
    for (const Row& r : rows) sorted += Quoted(r.name) + "," + std::to_string(r.v) + "\n";
    sorted += "rows 5000 last " + rows.back().name + "\n";
    EXPECT_TRUE(m.Read("sorted.csv") == sorted) << "the sorted output differs";

    std::map<std::string, std::pair<int, int>> groups;
    for (const Row& r : rows) {
        ++groups[r.name].first;
        groups[r.name].second += r.v;
    }
    std::string grouped;
    for (const auto& [name, g] : groups)
        grouped += Quoted(name) + "," + std::to_string(g.first) + "," + std::to_string(g.second) + "\n";
    EXPECT_TRUE(m.Read("grouped.csv") == grouped) << "the grouped output differs";
}

INSTANTIATE_TEST_SUITE_P(BurstRestart, RunPipeline, ::testing::Values(0, 1));

}  // namespace
}  // namespace runtest
