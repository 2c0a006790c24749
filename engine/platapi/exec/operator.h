// The operators of a run's pipelines. A run is a pipeline per output card:
// its source (the records of an input card), then operators (filter,
// project, lookup, aggregate, totals, sort, reject routing), then its sink
// (the card's writer and its bursts, in run/). The driver (run/run.cpp)
// wires each output's pipeline from its CardProgram and drives it.
//
// Rows travel between operators in batches (RowBatch) of up to kBatchRows
// rows, or one burst: an operator pays its per-call costs once per batch.
// The operators that evaluate rules (filter, project) work on the record
// that is current in the run's evaluator, one record at a time, since what
// the rules of one record do to every output (and what a debugger sees)
// goes in record order.
//
// Every operator states its memory contract in its header: what it holds,
// and what spills to the workspace past the budget. No operator keeps a
// batch after Push() returns unless its contract says so.
#ifndef ZEL_ENGINE_PLATAPI_OPERATOR_H
#define ZEL_ENGINE_PLATAPI_OPERATOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platapi/exec/arena.h"
#include "platapi/exec/evaluator.h"
#include "platapi/lang/program.h"
#include "platapi/types/value.h"
#include "platapi/types/value_error.h"

namespace zelengine {

constexpr size_t kBatchRows = 1024;
// Operators that hand on many rows at the end of the input (sort, groups)
// call the run's status check this often.
constexpr uint64_t kProgressRows = 4096;

// What the rows of one output carry, in this order: the values written,
// the order keys, the group keys, the arguments of the per-group
// aggregates and of the whole-input aggregates (trailers).
struct RowShape {
    size_t values = 0, orderKeys = 0, groupKeys = 0, groupArgs = 0, wholeArgs = 0;
    size_t Width() const { return values + orderKeys + groupKeys + groupArgs + wholeArgs; }
};

// The rows of one output between two operators. A row's values may be
// views into the source record's bytes: the batch is then handed on before
// those bytes go (the driver sees to it), or it keeps copies in its own
// arena (Append with keep, for rows that wait for the end of a burst).
class RowBatch {
public:
    explicit RowBatch(const RowShape& shape = RowShape()) : shape_(shape), width_(shape.Width()) {}

    const RowShape& Shape() const { return shape_; }
    size_t Size() const { return rows_; }
    bool Empty() const { return rows_ == 0; }
    bool Full() const { return rows_ >= kBatchRows; }

    // One row: `cells` holds Shape().Width() values in the order of RowShape.
    void Append(uint64_t tag, const Value* cells, bool keep);
    // One row from its parts (each as long as the shape says; null where
    // the shape has none). Without `keep` the parts are moved in.
    void Append(uint64_t tag, Value* values, Value* orderKeys, Value* groupKeys, Value* groupArgs, Value* wholeArgs,
                bool keep) {
        Value* row = NextRow(tag);
        if (keep) {
            AppendKept(row, values, orderKeys, groupKeys, groupArgs, wholeArgs);
            return;
        }
        for (size_t k = 0; k < shape_.values; ++k) *row++ = std::move(values[k]);
        for (size_t k = 0; k < shape_.orderKeys; ++k) *row++ = std::move(orderKeys[k]);
        for (size_t k = 0; k < shape_.groupKeys; ++k) *row++ = std::move(groupKeys[k]);
        for (size_t k = 0; k < shape_.groupArgs; ++k) *row++ = std::move(groupArgs[k]);
        for (size_t k = 0; k < shape_.wholeArgs; ++k) *row++ = std::move(wholeArgs[k]);
    }
    // A row whose parts the caller fills in place (a projection computes
    // into it); DropLast() takes it back.
    Value* Reserve(uint64_t tag) { return NextRow(tag); }
    void DropLast() { --rows_; }
    uint64_t Tag(size_t row) const { return tags_[row]; }
    const Value* Values(size_t row) const { return cells_.data() + row * width_; }
    const Value* OrderKeys(size_t row) const { return Values(row) + shape_.values; }
    const Value* GroupKeys(size_t row) const { return OrderKeys(row) + shape_.orderKeys; }
    const Value* GroupArgs(size_t row) const { return GroupKeys(row) + shape_.groupKeys; }
    const Value* WholeArgs(size_t row) const { return GroupArgs(row) + shape_.groupArgs; }

    // Forgets the rows (and the bytes kept for them). The slots stay for the
    // next batch: values they still hold are let go as they are overwritten.
    void Clear();

private:
    Value* NextRow(uint64_t tag) {
        if (rows_ == tags_.size()) Grow();
        tags_[rows_] = tag;
        return cells_.data() + rows_++ * width_;
    }
    void Grow();

    void AppendKept(Value* row, const Value* values, const Value* orderKeys, const Value* groupKeys,
                    const Value* groupArgs, const Value* wholeArgs);

    RowShape shape_;
    size_t width_;
    size_t rows_ = 0;
    std::vector<Value> cells_;    // room for cells_.size() / width_ rows
    std::vector<uint64_t> tags_;  // as long as the room
    ByteArena arena_{size_t(256) << 10};
    bool kept_ = false;
};

// An operator that takes rows and hands rows on (or keeps them).
class RowOperator {
public:
    virtual ~RowOperator() = default;
    // Takes a batch; the batch is the caller's again when Push() returns.
    virtual void Push(const RowBatch& batch) = 0;
    // The input ended: hands on what is held, then finishes downstream.
    virtual void Finish() = 0;
};

// What a rule being evaluated computes, for messages ("Shipped.total").
enum class RuleWhat : uint8_t { Where, Field, GroupBy, OrderBy, Aggregate, SourceField };

// Where the run's evaluation stands, for the messages of a failure. One per
// run, shared by its operators (they run on the run's thread).
struct RuleSite {
    explicit RuleSite(const Program& program) : program(program) {}

    const Program& program;
    int32_t rule = -1;  // the rule being evaluated (Program::rules), or -1
    const CardProgram* card = nullptr;
    RuleWhat what = RuleWhat::Field;
    size_t index = 0;

    void Set(const CardProgram& c, RuleWhat w, size_t i = 0) {
        card = &c;
        what = w;
        index = i;
    }
    // "Shipped.total", "Shipped where", "Shipped sum()"...
    std::string Text() const;
    // The failure with the rule's place and text: "division by zero (map.zel:7:3: field x = a / b)".
    std::string Failure(const ValueError& e) const;
};

// The run's trace file, for the operators that trace rules.
class TraceSink {
public:
    // "  rule N place text -> value"
    virtual void TraceRule(const Rule& rule, const Value& value) = 0;

protected:
    ~TraceSink() = default;
};

// Evaluates the rules of the operators: keeps the site up to date and,
// when `tracing`, writes "rule N place text -> value" to the trace.
class RuleRunner {
public:
    RuleRunner(Evaluator& evaluator, RuleSite& site, TraceSink* trace)
        : evaluator_(evaluator), site_(site), trace_(trace) {}

    Value RunRule(const CardProgram& card, int32_t rule, RuleWhat what, size_t index, bool tracing) {
        site_.rule = rule;
        site_.Set(card, what, index);
        const Rule& r = site_.program.rules[static_cast<size_t>(rule)];
        Value v = evaluator_.Eval(r.expr);
        if (tracing && trace_) trace_->TraceRule(r, v);
        return v;
    }
    // An expression of no rule of its own (an aggregate's argument).
    Value Expr(const CardProgram& card, int32_t expr, RuleWhat what, size_t index) {
        site_.rule = -1;
        site_.Set(card, what, index);
        return evaluator_.Eval(expr);
    }

    Evaluator& Eval() { return evaluator_; }
    RuleSite& Site() { return site_; }

private:
    Evaluator& evaluator_;
    RuleSite& site_;
    TraceSink* trace_;
};

}  // namespace zelengine

#endif
