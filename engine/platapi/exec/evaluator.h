// The evaluator: computes the expressions of a compiled program (program.h)
// over the current record, the lookup indexes and the aggregates of a group.
//
// One evaluator serves one run on one thread. The run tells it what is
// current (SetRecord, SetReject, SetGroup) and asks for values (Eval) and
// conditions (Test). Failures are thrown as ValueError (value_error.h): a
// field that does not convert, a division by zero, an overflow, a bad
// argument, and fail() (ValueErrc::Fail). Nothing else is thrown.
//
// Null logic: an operation with a null operand gives null (arithmetic,
// comparisons, functions, except `??`, coalesce, concat, is null, and the
// three-valued `and`/`or`/`not`: false and null is false, true or null is
// true). `where` and `if` take null as false.
//
// Lookups: a lookup without a match (a key with a null part matches
// nothing) is null where it is the left side of `??`, and a failure of the
// record everywhere else ("no Customers record with key 42"). A key field of
// text matches the text of any key value.
#ifndef ZEL_ENGINE_PLATAPI_EVALUATOR_H
#define ZEL_ENGINE_PLATAPI_EVALUATOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platapi/types/functions.h"
#include "platapi/lang/program.h"
#include "platapi/io/reader.h"
#include "platapi/types/value.h"

namespace zelengine {

class KeyIndex;
class Evaluator;

// The current record of an input card as the rules see it: the record as
// split, and the converted values of its declared fields (in the order of
// layout.fields; only the fields some rule uses are converted).
struct SourceRecord {
    uint64_t number = 0;
    int32_t card = -1;                         // the input card (index into Program::cards)
    static constexpr uint64_t kNoOffset = ~uint64_t(0);
    uint64_t offset = 0;                       // byte offset of the record in its input, or kNoOffset
    std::string_view bytes;                    // the record as read, without its terminator
    const std::string_view* fields = nullptr;  // the record's fields (columns) as bytes
    size_t fieldCount = 0;
    const Value* values = nullptr;             // one per declared field
    size_t declared = 0;
};

// Whether two expressions compute the same thing (same operators, fields,
// functions and literals); aggregates are never the same.
bool SameExpr(const Program& program, int32_t a, int32_t b);

// For every expression of a grouped output's field and order rules that is
// one of the output's group keys (textually), the key's index; -1 elsewhere.
// One table for the whole program, indexed by expression.
std::vector<int16_t> GroupKeyTable(const Program& program);

// Watches a debug run (debug_run.h): told around every rule's expression
// and every function call. May throw RunError to end the run. Null in a
// normal run, which then pays one test per expression.
class EvalObserver {
public:
    virtual ~EvalObserver() = default;
    // Evaluates rule `rule` (Program::rules) through `eval` (which may
    // throw ValueError) and returns its value.
    virtual Value ObserveRule(int32_t rule, Evaluator& eval, int32_t expr) = 0;
    // Calls function call `call` (Program::calls) through `call`.
    virtual Value ObserveCall(int32_t call, const Value* args, int count, EvalContext& context) = 0;
};

class Evaluator {
public:
    Evaluator(const Program& program, const EvalContext& context);

    // The index of a keyed input card, for lookup() and exists().
    void SetIndex(int32_t card, const KeyIndex* index);
    // The column that a field named only by its name (a card whose fields a
    // header line names) stands in, once the header was read; -1 when the
    // header has no such column.
    void SetNameColumn(int32_t expr, int32_t column) { nameColumns_[static_cast<size_t>(expr)] = column; }
    int32_t NameColumn(int32_t expr) const { return nameColumns_[static_cast<size_t>(expr)]; }

    void SetRecord(const SourceRecord* record) { record_ = record; }
    const SourceRecord* record() const { return record_; }
    // The fields of the reject being written (kRejectFieldCount values).
    void SetReject(const Value* fields) { reject_ = fields; }
    // The group being written: its key values and the values of the output
    // card's aggregates (one per CardProgram::aggregates); keys null while
    // rules run per source record.
    void SetGroup(const Value* keys, const Value* aggregates) {
        groupKeys_ = keys;
        aggregates_ = aggregates;
    }

    Value Eval(int32_t expr);
    // A condition: true only when the expression gives true.
    bool Test(int32_t expr);

    EvalContext& context() { return context_; }

    // Debug runs only: `observer` sees every rule and call from now on.
    void SetObserver(EvalObserver* observer);
    // The value of a rule's expression without telling the observer.
    Value EvalUnobserved(int32_t expr);
    // Debug runs only: takes what `other` has current (indexes, header
    // columns, record, reject, group), for a program that extends other's
    // with expressions of its own. `record` (if given) replaces other's.
    void Borrow(const Evaluator& other, const SourceRecord* record);

private:
    Value Field(const Expr& e, int32_t index);
    Value Binary(const Expr& e);
    Value In(const Expr& e);
    Value Call(const Expr& e);
    const Value* FindKey(const Expr& e, std::string* missing);
    Value LookupField(const Expr& e, int32_t index, bool tolerant);
    // Eval of the left side of `??`: in all of it a lookup without a match
    // is null rather than a failure, and that null travels through the
    // operators and functions around the lookup as any null does.
    Value EvalTolerant(int32_t index);

    const Program& program_;
    EvalContext context_;
    std::vector<const KeyIndex*> indexes_;  // per card
    std::vector<int32_t> nameColumns_;      // per expression
    std::vector<int16_t> groupKeyOf_;       // per expression
    std::vector<std::vector<char>> textKey_;  // per card, per key field: the field is text
    const SourceRecord* record_ = nullptr;
    const Value* reject_ = nullptr;
    const Value* groupKeys_ = nullptr;
    const Value* aggregates_ = nullptr;
    uint32_t lookupCount_ = 0;  // slots of the record FindKey found
    EvalObserver* observer_ = nullptr;
    std::vector<int32_t> ruleOf_;  // per expression: the rule whose expression it is, or -1 (with an observer)
    int32_t unobserved_ = -1;      // the expression EvalUnobserved is evaluating
    int tolerant_ = 0;             // how many left sides of `??` are being evaluated
};

}  // namespace zelengine

#endif
