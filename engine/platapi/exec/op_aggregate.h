// The groups of an output (`group by`, or aggregates over the whole input
// without it): adds every row's group keys and aggregate arguments to the
// group table; once the input ended, computes one row per group (the
// card's field rules over the group's keys and aggregate results) and
// hands those on in batches, in key order.
//
// Memory: the GroupTable's (group.h): groups up to the workspace budget,
// the rest in sorted runs of partial results in spill files, merged at the
// end; one batch on the way out.
#ifndef ZEL_ENGINE_PLATAPI_OP_AGGREGATE_H
#define ZEL_ENGINE_PLATAPI_OP_AGGREGATE_H

#include <functional>
#include <memory>
#include <vector>

#include "platapi/exec/group.h"
#include "platapi/exec/op_project.h"
#include "platapi/exec/operator.h"

namespace zelengine {

class AggregateOp final : public RowOperator {
public:
    // `project` knows the card's aggregates and field shapes; `next` takes
    // the rows of the groups (values, and order keys when it sorts them).
    AggregateOp(const CardProgram& card, const ProjectOp& project, RuleRunner& rules, const Workspace& workspace,
                std::function<void()> progress);

    void SetNext(RowOperator* next, bool sorted) {
        next_ = next;
        sorted_ = sorted;
    }
    // Told of every group's row before it is handed on (the trace of a run),
    // with how many rows of groups wait in the batch before it.
    void SetObserver(std::function<void(const Value* values, size_t count, size_t waiting)> observer) {
        observer_ = std::move(observer);
    }
    // The results of the whole-input aggregates, which the field rules of a
    // group may read (one slot per CardProgram::aggregates); set before Finish.
    std::vector<Value>& Aggregates() { return aggregates_; }

    // Told of every group's keys and running results before its row is
    // computed (a part of a partitioned run keeps them for the merge).
    void SetPartialObserver(std::function<void(const Value* keys, const AggregateState* states)> observer) {
        partialObserver_ = std::move(observer);
    }
    // A group's partial results from another part (the merge of a
    // partitioned run), in place of records.
    void AddPartial(const Value* keys, const AggregateState* states) { groups_->AddPartial(keys, states); }
    size_t GroupKeyCount() const { return groups_->KeyCount(); }
    size_t GroupAggregateCount() const { return groups_->AggregateCount(); }

    // Throws RunError(RecordFailed) when an aggregate fails.
    void Push(const RowBatch& batch) override;
    // Throws RunError when a group's rule fails (MapFailed for fail()).
    void Finish() override;

private:
    const CardProgram& card_;
    const ProjectOp& project_;
    RuleRunner& rules_;
    std::function<void()> progress_;
    std::unique_ptr<GroupTable> groups_;
    RowOperator* next_ = nullptr;
    bool sorted_ = false;
    std::function<void(const Value*, size_t, size_t)> observer_;
    std::function<void(const Value*, const AggregateState*)> partialObserver_;
    std::vector<Value> aggregates_;
};

}  // namespace zelengine

#endif
