/*
 * Turns rows of group keys and aggregate arguments into one output row per group. Push only feeds
 * the group table; Finish closes the table, walks its groups, evaluates the field and order rules
 * through the shared evaluator and hands batches to the next operator. SetNext and the whole-input
 * results must be in place before Finish, which calls the next operator even when there were no
 * groups.
 */
#include "platapi/exec/op_aggregate.h"

#include "platapi/exec/run_error.h"

namespace zelengine {

AggregateOp::AggregateOp(const CardProgram& card, const ProjectOp& project, RuleRunner& rules,
                         const Workspace& workspace, std::function<void()> progress)
    : card_(card), project_(project), rules_(rules), progress_(std::move(progress)), aggregates_(card.aggregates.size()) {
    // The table holds only the per-group aggregates, in GroupAggregates() order: if card
    // aggregates 0 and 2 are per group and 1 is whole, table slot 1 stands for card aggregate 2.
    // Finish maps the slots back.
    std::vector<AggregateKind> kinds;
    std::vector<ValueType> types;
    for (size_t a : project_.GroupAggregates()) {
        kinds.push_back(card.aggregates[a].kind);
        types.push_back(card.aggregates[a].type);
    }
    groups_ = std::make_unique<GroupTable>(card.groupBy.size(), std::move(kinds), std::move(types), workspace);
    groups_->SetProgress(progress_);
}

void AggregateOp::Push(const RowBatch& batch) {
    try {
        for (size_t r = 0; r < batch.Size(); ++r) groups_->Add(batch.GroupKeys(r), batch.GroupArgs(r));
    } catch (const ValueError& e) {
        throw RunError(RunResult::RecordFailed, "card " + card_.name + ": an aggregate failed: " + e.what());
    }
}

void AggregateOp::Finish() {
    const CardProgram& c = card_;
    const std::vector<size_t>& groupAggs = project_.GroupAggregates();
    const std::vector<OutputShape>& shapes = project_.Shapes();
    Evaluator& eval = rules_.Eval();
    RuleSite& site = rules_.Site();
    // The rules below work on a group, so the evaluator must not still point at a record or reject
    // of the input.
    eval.SetRecord(nullptr);
    eval.SetReject(nullptr);
    RowShape shape;
    shape.values = c.outputs.size();
    if (sorted_) shape.orderKeys = c.orderBy.size();
    RowBatch out(shape);
    std::vector<Value> results(groupAggs.size());
    std::vector<Value> row(shape.Width());
    groups_->Finish();
    uint64_t count = 0;
    while (groups_->Next()) {
        if (++count % kProgressRows == 0 && progress_) progress_();
        const Value* keys = groups_->Keys();
        if (partialObserver_) partialObserver_(keys, groups_->States());
        try {
            groups_->Results(results.data());
            // Whole-input slots keep what the caller put there, so a field rule finds both kinds
            // of result under the card's own indexes.
            for (size_t i = 0; i < groupAggs.size(); ++i) aggregates_[groupAggs[i]] = results[i];
            eval.SetGroup(c.groupBy.empty() ? nullptr : keys, aggregates_.data());
            for (size_t k = 0; k < c.outputs.size(); ++k) {
                // Set before the evaluation, because site.Failure in the handler below describes
                // the place recorded here.
                site.rule = c.outputs[k].rule;
                site.Set(c, RuleWhat::Field, k);
                row[k] = shapes[k].Apply(eval.Eval(site.program.rules[static_cast<size_t>(site.rule)].expr));
            }
            // Runs after the values, since a key that names an output field reuses its shaped
            // value. With 3 outputs the first order key lands in row[3]; unsorted, the width is 0
            // and nothing is computed.
            for (size_t k = 0; k < shape.orderKeys; ++k) {
                const OrderKey& key = c.orderBy[k];
                site.rule = key.rule;
                row[shape.values + k] = key.outputField >= 0
                                            ? row[static_cast<size_t>(key.outputField)]
                                            : eval.Eval(site.program.rules[static_cast<size_t>(key.rule)].expr);
            }
        } catch (const ValueError& e) {
            std::string group;
            for (size_t k = 0; k < c.groupBy.size(); ++k) group += (k ? ", " : "") + keys[k].toString();
            // An error raised by fail() keeps its own message and result code; other errors gain
            // the card, group and rule.
            if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
            throw RunError(RunResult::RecordFailed, "card " + c.name + (c.groupBy.empty() ? "" : ", group " + group) +
                                                        ": " + site.Failure(e));
        }
        if (observer_) observer_(row.data(), shape.values, sorted_ ? 0 : out.Size());
        // A group's values may be views into its keys, which the next group
        // replaces: the batch keeps copies.
        out.Append(groups_->Groups(), row.data(), true);
        if (out.Full()) {
            next_->Push(out);
            out.Clear();
        }
    }
    // The evaluator still points at the keys of the last group, which go away with the table
    // below.
    eval.SetGroup(nullptr, nullptr);
    if (!out.Empty()) next_->Push(out);
    // Push, AddPartial and the group counts dereference the table, so none of them may be called
    // after this.
    groups_.reset();
    next_->Finish();
}

}  // namespace zelengine
