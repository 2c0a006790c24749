// Operators of a run's pipelines, alone: the batches they hand on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platapi/exec/op_sort.h"
#include "support/files.h"
#include "zel.h"

using namespace zelengine;

namespace {

// Takes batches and keeps the text of every row as it was when pushed.
class Collect final : public RowOperator {
public:
    void Push(const RowBatch& batch) override {
        sizes.push_back(batch.Size());
        for (size_t r = 0; r < batch.Size(); ++r) {
            std::string row = std::to_string(batch.Tag(r));
            for (size_t k = 0; k < batch.Shape().values; ++k) row += " " + batch.Values(r)[k].toString();
            rows.push_back(row);
        }
    }
    void Finish() override { finished = true; }

    std::vector<size_t> sizes;
    std::vector<std::string> rows;
    bool finished = false;
};

class SortOperator : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { ASSERT_EQ(0, zelInitAPI(0)); }
    void TearDown() override { zelTermAPI(); }
};

// In memory and past the budget (rows merged back from spill files), the
// sorted rows come in batches of at most kBatchRows, each row intact when
// its batch arrives, in a stable order, then Finish; no spill file stays.
TEST_P(SortOperator, HandsOnSortedRowsInBatchesThatStayIntact) {
    ZelScratchDir dir;
    Workspace workspace;
    workspace.budget = GetParam();
    workspace.directory = dir.path();
    CardProgram card;
    card.name = "Out";
    card.orderBy.resize(1);
    card.orderBy[0].descending = true;
    Collect next;
    SortOp sort(card, workspace, next, nullptr);

    RowShape shape;
    shape.values = 2;
    shape.orderKeys = 1;
    RowBatch batch(shape);
    std::vector<std::string> expect;
    struct Row {
        int64_t key;
        uint64_t seq;
        std::string text;
    };
    std::vector<Row> rows;
    for (uint64_t i = 1; i <= 40000; ++i) {
        Row r{static_cast<int64_t>((i * 7919) % 701), i, "value number " + std::to_string(i) + " of the input"};
        rows.push_back(r);
        Value cells[] = {Value::text(r.text), Value::integer(r.key), Value::integer(r.key)};
        batch.Append(r.seq, cells, true);
        if (batch.Full()) {
            sort.Push(batch);
            batch.Clear();
        }
    }
    sort.Push(batch);
    sort.Finish();

    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key > b.key; });
    for (const Row& r : rows) expect.push_back(std::to_string(r.seq) + " " + r.text + " " + std::to_string(r.key));
    EXPECT_TRUE(next.rows == expect) << "the sorted rows differ";
    EXPECT_TRUE(next.finished);
    ASSERT_FALSE(next.sizes.empty());
    for (size_t n : next.sizes) EXPECT_LE(n, kBatchRows);
    EXPECT_TRUE(dir.Files().empty()) << "a spill file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(Budget, SortOperator, ::testing::Values(size_t(64) << 20, size_t(1) << 20));

}  // namespace
