// The sorter and the group table on a workspace far smaller than any a map
// can ask for, so that thousands of runs spill: runs merged while rows still
// come in, on several levels, and more runs left at the end than one merge
// takes. The rows come out as from memory, and no spill file has a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platapi/exec/group.h"
#include "platapi/exec/sorter.h"
#include "support/files.h"

namespace zelengine {
namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 31;
    x *= 0x9e3779b97f4a7c15ULL;
    return x ^ (x >> 29);
}

Workspace Tiny(const ZelScratchDir& dir) {
    Workspace w;
    w.budget = 2048;
    w.directory = dir.path();
    return w;
}

TEST(SpillMerge, ThousandsOfSortRunsMergeOnEveryLevelStably) {
    ZelScratchDir dir;
    Workspace w = Tiny(dir);
    Sorter sorter({false}, 1, w);
    struct Row {
        int64_t key, seq;
    };
    std::vector<Row> rows;
    for (int64_t i = 0; i < 150000; ++i) {
        Row r{static_cast<int64_t>(Mix(static_cast<uint64_t>(i)) % 4000), i};
        Value key = Value::integer(r.key), seq = Value::integer(r.seq);
        sorter.Add(&key, &seq, static_cast<uint64_t>(i));
        rows.push_back(r);
    }
    // Enough runs for merges of merged runs, and more than one merge at the end.
    EXPECT_GT(sorter.RunsSpilled(), Sorter::kFanIn * (Sorter::kFanIn + 1));
    EXPECT_TRUE(dir.Files().empty()) << "a spill file has a name: " << dir.Files()[0];
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    size_t at = 0, wrong = 0;
    while (sorter.Next()) {
        if (at >= rows.size()) break;
        const Row& r = rows[at++];
        wrong += sorter.Keys()[0].rawInteger() != r.key || sorter.Values()[0].rawInteger() != r.seq ||
                 sorter.Tag() != static_cast<uint64_t>(r.seq);
    }
    EXPECT_EQ(rows.size(), at);
    EXPECT_EQ(0u, wrong) << "rows out of order, or equal keys not in the order they came";
}

TEST(SpillMerge, GroupsSplitOverThousandsOfRunsCombine) {
    ZelScratchDir dir;
    Workspace w = Tiny(dir);
    GroupTable groups(1, {AggregateKind::Count, AggregateKind::Sum, AggregateKind::Min},
                      {ValueType::Integer, ValueType::Integer, ValueType::Integer}, w);
    struct Expect {
        int64_t n = 0, sum = 0, low = INT64_MAX;
    };
    std::map<int64_t, Expect> expect;
    for (int64_t i = 0; i < 200000; ++i) {
        int64_t k = static_cast<int64_t>(Mix(static_cast<uint64_t>(i) * 7) % 30000);
        int64_t v = static_cast<int64_t>(Mix(static_cast<uint64_t>(i)) % 1000) - 500;
        Value key = Value::integer(k);
        Value args[3] = {Value::integer(v), Value::integer(v), Value::integer(v)};
        groups.Add(&key, args);
        Expect& e = expect[k];
        ++e.n;
        e.sum += v;
        e.low = std::min(e.low, v);
    }
    EXPECT_GT(groups.RunsSpilled(), GroupTable::kFanIn * (GroupTable::kFanIn + 1));
    EXPECT_TRUE(dir.Files().empty());
    auto it = expect.begin();
    size_t wrong = 0, seen = 0;
    Value results[3];
    while (groups.Next() && it != expect.end()) {
        groups.Results(results);
        wrong += groups.Keys()[0].rawInteger() != it->first || results[0].rawInteger() != it->second.n ||
                 results[1].rawInteger() != it->second.sum || results[2].rawInteger() != it->second.low;
        ++it;
        ++seen;
    }
    EXPECT_EQ(expect.size(), seen);
    EXPECT_FALSE(groups.Next()) << "more groups than keys";
    EXPECT_EQ(0u, wrong) << "groups out of key order or combined wrongly";
}

}  // namespace
}  // namespace zelengine
