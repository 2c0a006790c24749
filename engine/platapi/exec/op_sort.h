// The sort of an output: its rows in the order of its order keys (stable,
// null first, last when descending), handed on in batches once the input
// ended.
//
// Memory: the Sorter's (sorter.h): rows up to the workspace budget, the rest
// in sorted runs in spill files, merged at the end; one batch on the way out.
#ifndef ZEL_ENGINE_PLATAPI_OP_SORT_H
#define ZEL_ENGINE_PLATAPI_OP_SORT_H

#include <functional>
#include <memory>

#include "platapi/exec/operator.h"
#include "platapi/exec/sorter.h"

namespace zelengine {

class SortOp final : public RowOperator {
public:
    // `next` takes the sorted rows (values only, each with its source
    // record's number as its tag); `progress` is the run's status check.
    SortOp(const CardProgram& card, const Workspace& workspace, RowOperator& next, std::function<void()> progress);

    // Told of every row in order, with its order keys and tag (a part of a
    // partitioned run keeps them for the merge).
    void SetPartialObserver(
        std::function<void(const Value* keys, const Value* values, size_t count, uint64_t tag)> observer) {
        partialObserver_ = std::move(observer);
    }
    // Rows that are equal in their keys keep the order of their tags rather
    // than the order they came in (the merge of parts that each hold rows of
    // the whole input, tagged with their place in it).
    void SetTiesByTag(bool on) { tiesByTag_ = on; }

    void Push(const RowBatch& batch) override;
    void Finish() override;

private:
    std::function<void(const Value*, const Value*, size_t, uint64_t)> partialObserver_;
    bool tiesByTag_ = false;
    std::vector<Value> keys_;
    const CardProgram& card_;
    const Workspace& workspace_;
    RowOperator& next_;
    std::function<void()> progress_;
    std::unique_ptr<Sorter> sorter_;
    size_t width_ = 0;
};

}  // namespace zelengine

#endif
