/*
 * Folds each row's whole-input arguments into running states as batches arrive, and reads the
 * finished values out through Results, which leaves the states as they are and turns a value error
 * into a RunError naming the card.
 */
#include "platapi/exec/op_totals.h"

#include "platapi/exec/run_error.h"

namespace zelengine {

TotalsOp::TotalsOp(const CardProgram& card, std::vector<size_t> aggregates)
    : card_(card), aggregates_(std::move(aggregates)), states_(aggregates_.size()) {}

void TotalsOp::Push(const RowBatch& batch) {
    try {
        for (size_t r = 0; r < batch.Size(); ++r) {
            const Value* args = batch.WholeArgs(r);
            // Three lists run in step: with aggregates_ {2, 5}, args[1] feeds states_[1] using the
            // kind of aggregate 5, and Results writes it to results[5].
            for (size_t i = 0; i < states_.size(); ++i) states_[i].Add(card_.aggregates[aggregates_[i]].kind, args[i]);
        }
    } catch (const ValueError& e) {
        throw RunError(RunResult::RecordFailed, "card " + card_.name + ": an aggregate failed: " + e.what());
    }
}

void TotalsOp::Results(std::vector<Value>& results) const {
    for (size_t i = 0; i < aggregates_.size(); ++i) {
        const Aggregate& a = card_.aggregates[aggregates_[i]];
        try {
            results[aggregates_[i]] = states_[i].Result(a.kind, a.type);
        } catch (const ValueError& e) {
            throw RunError(RunResult::RecordFailed, "card " + card_.name + ", trailer: " + e.what());
        }
    }
}

}  // namespace zelengine
