#include "platapi/exec/operator.h"

namespace zelengine {

void RowBatch::Append(uint64_t tag, const Value* cells, bool keep) {
    tags_.push_back(tag);
    if (!keep) {
        cells_.insert(cells_.end(), cells, cells + width_);
        return;
    }
    kept_ = true;
    for (size_t k = 0; k < width_; ++k) cells_.push_back(arena_.Keep(cells[k]));
}

void RowBatch::Append(uint64_t tag, const Value* values, const Value* orderKeys, const Value* groupKeys,
                      const Value* groupArgs, const Value* wholeArgs, bool keep) {
    tags_.push_back(tag);
    kept_ = kept_ || keep;
    auto add = [&](const Value* part, size_t n) {
        if (keep) {
            for (size_t k = 0; k < n; ++k) cells_.push_back(arena_.Keep(part[k]));
        } else {
            cells_.insert(cells_.end(), part, part + n);
        }
    };
    add(values, shape_.values);
    add(orderKeys, shape_.orderKeys);
    add(groupKeys, shape_.groupKeys);
    add(groupArgs, shape_.groupArgs);
    add(wholeArgs, shape_.wholeArgs);
}

void RowBatch::Clear() {
    cells_.clear();
    tags_.clear();
    if (kept_) {
        arena_.Clear();
        kept_ = false;
    }
}

std::string RuleSite::Text() const {
    if (!card) return std::string();
    const CardProgram& c = *card;
    switch (what) {
        case RuleWhat::Where: return c.name + " where";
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

Value RuleRunner::RunRule(const CardProgram& card, int32_t rule, RuleWhat what, size_t index, bool tracing) {
    site_.rule = rule;
    site_.Set(card, what, index);
    const Rule& r = site_.program.rules[static_cast<size_t>(rule)];
    Value v = evaluator_.Eval(r.expr);
    if (tracing && trace_) trace_->TraceRule(r, v);
    return v;
}

}  // namespace zelengine
