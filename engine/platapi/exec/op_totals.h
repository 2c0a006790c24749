// The whole-input aggregates of an output (those its trailer reads): one
// running result per aggregate over every row that passed the filter.
//
// Memory: one AggregateState per aggregate.
#ifndef ZEL_ENGINE_PLATAPI_OP_TOTALS_H
#define ZEL_ENGINE_PLATAPI_OP_TOTALS_H

#include <vector>

#include "platapi/exec/group.h"
#include "platapi/exec/operator.h"

namespace zelengine {

class TotalsOp final : public RowOperator {
public:
    // `aggregates`: the card's whole-input aggregates (indexes into CardProgram::aggregates).
    TotalsOp(const CardProgram& card, std::vector<size_t> aggregates);

    // Adds the rows' whole-input arguments. Throws RunError(RecordFailed)
    // when an aggregate fails.
    void Push(const RowBatch& batch) override;
    void Finish() override {}
    // Sets the results into `results` (one slot per CardProgram::aggregates).
    // Throws RunError(RecordFailed) for a result out of range.
    void Results(std::vector<Value>& results) const;

private:
    const CardProgram& card_;
    std::vector<size_t> aggregates_;
    std::vector<AggregateState> states_;
};

}  // namespace zelengine

#endif
