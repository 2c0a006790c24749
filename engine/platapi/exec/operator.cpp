/*
 * Stores a batch's rows side by side in one flat cell array, copying values into the batch's arena
 * when they must outlive their source bytes, and words the place and cause of a rule failure for
 * messages.
 */
#include "platapi/exec/operator.h"

#include <algorithm>

namespace zelengine {

void RowBatch::Grow() {
    // Room for a batch, and for more when the rows wait for a burst's end.
    size_t room = std::max(kBatchRows, rows_ * 2);
    // NextRow takes tags_.size() as the room, so both vectors grow together: at width 5, 1024 tags
    // go with 5120 cells. Growing can move the cells, so row pointers taken earlier no longer
    // hold.
    tags_.resize(room);
    cells_.resize(room * width_);
}

void RowBatch::Append(uint64_t tag, const Value* cells, bool keep) {
    Value* row = NextRow(tag);
    kept_ = kept_ || keep;
    for (size_t k = 0; k < width_; ++k) row[k] = keep ? arena_.Keep(cells[k]) : cells[k];
}

void RowBatch::AppendKept(Value* row, const Value* values, const Value* orderKeys, const Value* groupKeys,
                          const Value* groupArgs, const Value* wholeArgs) {
    kept_ = true;
    auto add = [&](const Value* part, size_t n) {
        for (size_t k = 0; k < n; ++k) *row++ = arena_.Keep(part[k]);
    };
    // The parts must follow the order of RowShape, because OrderKeys, GroupKeys and the other
    // accessors find theirs by adding up the lengths before it.
    add(values, shape_.values);
    add(orderKeys, shape_.orderKeys);
    add(groupKeys, shape_.groupKeys);
    add(groupArgs, shape_.groupArgs);
    add(wholeArgs, shape_.wholeArgs);
}

void RowBatch::Clear() {
    rows_ = 0;
    if (kept_) {
        // The rows' values refer to the arena: they go before it is emptied.
        std::fill(cells_.begin(), cells_.end(), Value());
        arena_.Clear();
        kept_ = false;
    }
}

std::string RuleSite::Text() const {
    if (!card) return std::string();
    const CardProgram& c = *card;
    switch (what) {
        case RuleWhat::Where: return c.name + " where";
        // An index past the list falls back to the card's name, so building a message cannot
        // itself read out of range.
        case RuleWhat::Field: return index < c.outputs.size() ? c.name + "." + c.outputs[index].name : c.name;
        case RuleWhat::GroupBy: return c.name + " group by";
        case RuleWhat::OrderBy: return c.name + " order by";
        case RuleWhat::Aggregate:
            return index < c.aggregates.size() ? c.name + " " + AggregateName(c.aggregates[index].kind) + "()" : c.name;
        case RuleWhat::SourceField: return index < c.layout.fields.size() ? c.layout.fields[index].name : c.name;
    }
    return c.name;
}

std::string RuleSite::Failure(const ValueError& e) const {
    std::string text = e.what();
    if (rule >= 0) {
        const Rule& r = program.rules[static_cast<size_t>(rule)];
        text += " (" + r.location + ": " + r.text + ")";
    }
    return text;
}

}  // namespace zelengine
