// Sorting and grouping past the workspace budget: the rows spill to
// workspace files, are merged back (in more than one pass when there are
// many runs) and come out as they would from memory; no file stays behind.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "run_test_support.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

// Counts the entries whose names don't start with a dot, which leaves out "." and "..", but hidden
// files as well. A directory that can't be opened also counts as 0, so a result of 0 means
// "nothing left behind" only when the directory is known to exist.
size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// A small budget (the smallest: 64 KiB) in a workspace directory of its own.
void SmallWorkspace(MapFixture& m, const std::string& dir) {
    SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_PAGING_SIZE, 1);
    SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_PAGING_COUNT, 1);
    SetInt(m.map(), ZEL_MAP_PROP_WORKSPACE_DIRECTORY, 1);
    // A failed ASSERT returns from this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_EQ(0, zelPropertySetText(m.map(), ZEL_MAP_PROP_WORKSPACE_DIRECTORY_CUSTOM, 0, dir.c_str(), 0));
}

// A fixed scramble of the index, so each run gets the same scattered keys and the expected output
// can be computed beside the input. Unsigned multiplication wraps by definition, and Mix(0) is 0.
uint64_t Mix(uint64_t x) {
    x ^= x >> 31;
    x *= 0x9e3779b97f4a7c15ULL;
    return x ^ (x >> 29);
}

// Sorts the same rows in memory and compares the whole output byte for byte, so a lost, repeated
// or misplaced row fails the test.
TEST(RunSpill, SortPastTheBudgetMergesManyRunsStably) {
    MapFixture m(R"(map sorted
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 65536
  format csv
  field k integer
  field name text
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In order by k desc
  field k = k
  field name = name
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    std::string work = m.Path("work");
    ASSERT_EQ(0, mkdir(work.c_str(), 0700));
    SmallWorkspace(m, work);
    struct Row {
        int64_t k;
        // The row's place in the input, written into the name field; it makes rows with equal keys
        // distinguishable, so their order can be checked.
        int seq;
    };
    std::vector<Row> rows;
    std::string in;
    for (int i = 0; i < 60000; ++i) {
        // 60000 rows share at most 5000 keys, about twelve rows a key, so ties are common and can
        // fall in different runs.
        Row r{static_cast<int64_t>(Mix(static_cast<uint64_t>(i)) % 5000), i};
        rows.push_back(r);
        in += std::to_string(r.k) + ",n" + std::to_string(r.seq) + "\n";
    }
    m.Write("in.csv", in);
    Outcome out = m.Run();
    ASSERT_EQ(kOk, out.code) << out.message;
    // Descending by key, yet rows with equal keys keep their input order: reversing an ascending
    // sort would not give this result.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.k > b.k; });
    std::string expect;
    for (const Row& r : rows) expect += std::to_string(r.k) + ",n" + std::to_string(r.seq) + "\n";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts in full.
    EXPECT_TRUE(m.Read("out.csv") == expect) << "the sorted output differs";
    EXPECT_EQ(0u, FilesIn(work));
}

TEST(RunSpill, GroupsPastTheBudgetCombineAcrossRuns) {
    MapFixture m(R"(map grouped
input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 65536
  format csv
  field k text
  field v integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In group by k
  field k = k
  field n = count()
  field total = sum(v)
  field low = min(v)
  field mean = average(v)
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    std::string work = m.Path("work");
    ASSERT_EQ(0, mkdir(work.c_str(), 0700));
    SmallWorkspace(m, work);
    struct Group {
        // The low starts at the largest value, so the first row of a group always replaces it.
        int64_t n = 0, total = 0, low = INT64_MAX;
    };
    std::map<std::string, Group> groups;
    std::string in;
    for (int i = 0; i < 60000; ++i) {
        // About three rows for each possible key, scattered over the input, so a group's partial
        // results have to be combined across runs.
        std::string k = "key" + std::to_string(Mix(static_cast<uint64_t>(i) * 7) % 20000);
        // The cast comes before the subtraction because the remainder is unsigned and would wrap
        // below zero. Values run from -500 to 499; row 0 gives -500.
        int64_t v = static_cast<int64_t>(Mix(static_cast<uint64_t>(i)) % 1000) - 500;
        Group& g = groups[k];
        ++g.n;
        g.total += v;
        g.low = std::min(g.low, v);
        in += k + "," + std::to_string(v) + "\n";
    }
    m.Write("in.csv", in);
    Outcome out = m.Run();
    ASSERT_EQ(kOk, out.code) << out.message;
    std::string text = m.Read("out.csv");
    size_t lines = 0, at = 0, checked = 0;
    std::string previous;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1, ++lines) {
        std::string line = text.substr(at, nl - at);
        std::string k = line.substr(0, line.find(','));
        // Strictly less, so a key that comes out twice fails too. The order is that of text:
        // "key10" comes before "key2".
        EXPECT_LT(previous, k) << "groups come out in key order";
        previous = k;
        const Group& g = groups[k];
        // The closing comma ends the low, so an expected -5 can't match a line holding -50. The
        // mean that follows is not compared.
        std::string expect = k + "," + std::to_string(g.n) + "," + std::to_string(g.total) + "," + std::to_string(g.low) + ",";
        if (line.compare(0, expect.size(), expect) == 0) ++checked;
        else ADD_FAILURE() << line << " expected " << expect;
    }
    EXPECT_EQ(groups.size(), lines);
    EXPECT_EQ(groups.size(), checked);
    EXPECT_EQ(0u, FilesIn(work));
}

// A lookup card past the budget goes to the workspace: lookups, the records
// of an output read from the card, duplicates under every rule and null keys
// give what the index in memory gives.
TEST(RunSpill, ALookupCardPastTheBudgetFindsWhatMemoryFinds) {
    // Each rule gets its own map, run twice on the same input: first with the workspace settings
    // untouched, then with the small budget. The first run supplies the expected results.
    for (const char* rule : {"first", "last", "reject", "error"}) {
        SCOPED_TRACE(rule);
        MapFixture m(std::string(R"(map joined
input Names
  adapter FILE "path={dir}/names.csv"
  format csv
  field k integer
  field name text
  key k on duplicate )") + rule + R"(
input Orders
  adapter FILE "path={dir}/orders.csv"
  format csv
  field id integer
  field k integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from Orders
  field id = id
  field name = lookup(Names, k).name ?? "none"
  field next = lookup(Names, k + 1).name ?? "none"
  field known = exists(Names, k * 2)
output Copy
  adapter FILE "path={dir}/copy.csv"
  format csv
  from Names
  field k = k
  field name = name
output Bad
  adapter FILE "path={dir}/bad.csv"
  format csv
  rejects of Names
)");
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        std::string names, orders;
        // 30000 rows over 12000 possible keys must contain duplicates, so each rule has work to
        // do. Every 997th row, starting with row 0, has an empty key: 31 in all.
        for (int i = 0; i < 30000; ++i) {
            // Keys met two or three times, a few of them missing.
            std::string k = i % 997 == 0 ? "" : std::to_string(Mix(static_cast<uint64_t>(i)) % 12000);
            names += k + ",name" + std::to_string(i) + "\n";
        }
        // Order keys reach 12999 but name keys stop at 11999, so some lookups miss; k + 1 and k *
        // 2 probe further keys, up to 25998.
        for (int i = 0; i < 20000; ++i) orders += std::to_string(i) + "," + std::to_string(Mix(i * 3u) % 13000) + "\n";
        m.Write("names.csv", names);
        m.Write("orders.csv", orders);
        Outcome memory = m.Run();
        // Read before the second run, which writes to the same paths.
        std::string out = m.Read("out.csv"), copy = m.Read("copy.csv"), bad = m.Read("bad.csv");
        if (std::string(rule) == "error") EXPECT_NE(kOk, memory.code);
        else ASSERT_EQ(kOk, memory.code) << memory.message;

        std::string work = m.Path("work");
        ASSERT_EQ(0, mkdir(work.c_str(), 0700));
        SmallWorkspace(m, work);
        Outcome disk = m.Run();
        EXPECT_EQ(memory.code, disk.code);
        EXPECT_EQ(memory.message, disk.message);
        // When the run fails, as under the "error" rule, only its code and message are compared,
        // not the output files.
        if (memory.code == kOk) {
            EXPECT_TRUE(out == m.Read("out.csv")) << "the lookups differ";
            EXPECT_TRUE(copy == m.Read("copy.csv")) << "the records read from the card differ";
            EXPECT_TRUE(bad == m.Read("bad.csv")) << "the rejects differ";
        }
        // Checked under every rule, so a failed run has to clear its workspace files too.
        EXPECT_EQ(0u, FilesIn(work));
    }
}

TEST(RunSpill, AWorkspaceThatCannotBeWrittenFailsTheRun) {
    MapFixture m(R"(map sorted
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field k integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In order by k
  field k = k
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    // This directory is never created, so the sort has nowhere to spill.
    SmallWorkspace(m, m.Path("no/such/dir"));
    std::string in;
    for (int i = 0; i < 20000; ++i) in += std::to_string(Mix(static_cast<uint64_t>(i)) % 1000) + "\n";
    m.Write("in.csv", in);
    // Earlier content at the output path, which the failed run must leave as it was.
    m.Write("out.csv", "old\n");
    Outcome out = m.Run();
    EXPECT_EQ(kWorkspace, out.code) << out.message;
    EXPECT_NE(std::string::npos, out.message.find("no/such/dir")) << out.message;
    EXPECT_EQ("old\n", m.Read("out.csv"));
}

}  // namespace
}  // namespace runtest
