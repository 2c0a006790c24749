// The compiled program of a map: what the map set holds, shared and
// read-only once loaded, and what the evaluator runs.
//
// Cards stand in the order of the card records: inputs first, numbered from
// 1. Expressions live in one arena (Program::exprs) and refer to each other
// by index. Every top-level expression of an output card is a numbered rule
// (Program::rules) with its place "file:line:column" and its source text;
// every call of a built-in function is a numbered call (Program::calls).
// Both are numbered from 0 in the order they stand in the file.
#ifndef ZEL_ENGINE_PLATAPI_PROGRAM_H
#define ZEL_ENGINE_PLATAPI_PROGRAM_H

#include <cstdint>
#include <string>
#include <vector>

#include "platapi/lang/ast.h"
#include "platapi/lang/diagnostics.h"
#include "platapi/types/functions.h"
#include "platapi/io/layout.h"
#include "platapi/types/value.h"

namespace zelengine {

enum class ExprKind : uint8_t {
    Literal,      // value
    Field,        // a field of the current record of `card`: `field`, or by `name` when field is -1
    RejectField,  // a field of the reject record being written: `slot` (RejectFieldId)
    Unary,        // op (Neg, Not) a
    Binary,       // a op b (arithmetic, Concat, comparisons, And, Or, Coalesce)
    IsNull,       // a is null; `negated`: a is not null
    In,           // a in (args...); `negated`: not in
    If,           // if a then b else c
    Call,         // function(args...); `slot` is the call's number in Program::calls
    Lookup,       // the field (`field` or `name`) of the record of input `card` whose key equals args
                  // (a text key field matches the canonical text of a key value of another type)
    Exists,       // whether input `card` has a record whose key equals args
    Aggregate,    // the value of aggregate `slot` of the output card
};

// The fields of a reject record, in this order (RejectField::slot).
enum class RejectFieldId : uint8_t { Card, Record, Field, Reason, Data };
constexpr int kRejectFieldCount = 5;
const char* RejectFieldName(RejectFieldId id);  // "card", "record", "field", "reason", "data"

struct Expr {
    ExprKind kind = ExprKind::Literal;
    Op op = Op::None;
    bool negated = false;
    ValueType type = ValueType::Null;  // static type; Null for `null` and fail()
    int32_t a = -1, b = -1, c = -1;    // operands (indexes into Program::exprs)
    std::vector<int32_t> args;         // In: the list; Call: arguments; Lookup, Exists: the key values
    int32_t card = -1;                 // Field, Lookup, Exists: index into Program::cards
    int32_t field = -1;                // Field, Lookup: index into the card's layout.fields; -1: by name
    int32_t slot = -1;                 // Call: call number; Aggregate: aggregate index; RejectField: id
    const FunctionDef* function = nullptr;  // Call
    Value value;                       // Literal (owned)
    std::string name;                  // Field, Lookup with field -1: the name the card's header must have
    SourcePos pos;
};

enum class AggregateKind : uint8_t { CountAll, Count, Sum, Min, Max, Average };
const char* AggregateName(AggregateKind kind);  // "count", "sum", ...

struct Aggregate {
    AggregateKind kind = AggregateKind::CountAll;
    int32_t arg = -1;  // the expression aggregated (per source record); -1 for count()
    ValueType type = ValueType::Integer;  // the result's type
    // A trailer's aggregate runs over every source record that passed the
    // filter; the others run per group (or over the whole input when the
    // card has no group by).
    bool whole = false;
    SourcePos pos;
};

enum class RuleKind : uint8_t { Filter, Field, GroupKey, OrderKey, Header, Trailer };
const char* RuleKindName(RuleKind kind);  // "where", "field", "group by", "order by", "header", "trailer"

struct Rule {
    int32_t id = 0;       // its index in Program::rules, from 0
    RuleKind kind = RuleKind::Field;
    int32_t card = -1;    // the output card (index into Program::cards)
    int32_t field = -1;   // Field: index into the card's outputs; GroupKey, OrderKey: index of the key
    int32_t expr = -1;    // the rule's expression
    std::string location;  // "file:line:column"
    std::string text;      // the rule as written, e.g. "field total = round(amount * qty, 2)"
    SourcePos pos;
};

struct CallSite {
    int32_t id = 0;        // its index in Program::calls, from 0
    int32_t rule = -1;     // the rule it belongs to
    int32_t expr = -1;     // the Call expression
    const FunctionDef* function = nullptr;
    std::string location;  // "file:line:column"
    SourcePos pos;
};

// What an input card's key index does when two records have the same key.
enum class DuplicateKeys : uint8_t {
    Error,   // the run fails, naming the key and both record numbers
    First,   // the first record wins; later ones are ignored
    Last,    // the last record wins
    Reject,  // the first record wins; later ones are rejects of the card
};

struct KeySpec {
    bool present = false;
    std::vector<int32_t> fields;     // indexes into layout.fields; -1 where the field is named only
    std::vector<std::string> names;  // the key fields' names
    DuplicateKeys duplicates = DuplicateKeys::Error;
};

// Where an output card's records come from.
enum class SourceKind : uint8_t {
    None,     // an output without rules: it receives no records
    Card,     // one record per record (or per group) of input `sourceCard`
    Rejects,  // one record per rejected record of input `sourceCard`
};

struct OutputField {
    std::string name;
    int32_t rule = -1;  // the Field rule that computes it
    ValueType type = ValueType::Text;
};

struct OrderKey {
    int32_t rule = -1;         // the OrderKey rule; its expression is evaluated per output record
    int32_t outputField = -1;  // >= 0: the key is that output field's value (the rule's expression is its copy)
    bool descending = false;
};

struct CardProgram {
    int number = 0;  // the card record's number, from 1
    bool input = true;
    std::string name;
    SourcePos pos;
    std::string adapter;          // the adapter's name as written
    unsigned short adapterType = 0;
    std::string commandLine;
    Layout layout;                // records and fields (inputs: as read; outputs: as written)
    std::vector<ValueType> fieldTypes;  // the value type of each of layout.fields
    // Inputs whose fields are named by a header line and not declared: their
    // fields are known only when the header is read (all text); references
    // name them (Expr::field -1, Expr::name).
    bool fieldsFromHeader = false;
    // Inputs: which declared fields some rule reads (index as layout.fields);
    // the others need not be converted.
    std::vector<bool> usedFields;
    bool usedByName = false;      // some rule names a field of a fieldsFromHeader card
    KeySpec key;                  // inputs
    // Inputs: `partition by` (present: a partitioned run gives each part the
    // records whose hash of these fields falls to it; else whole chunks of
    // records in turn). `duplicates` is unused.
    KeySpec partition;

    // Outputs.
    SourceKind source = SourceKind::None;
    int32_t sourceCard = -1;      // index into Program::cards
    int32_t where = -1;           // Filter rule, or -1
    std::vector<int32_t> groupBy;  // GroupKey rules
    std::vector<OrderKey> orderBy;
    std::vector<OutputField> outputs;  // in the order written; also layout.fields
    std::vector<Aggregate> aggregates;
    // No field rules: each source record is written with its fields as read
    // (layout.fields is then the source's; empty when the source names its
    // fields by a header line).
    bool passThrough = false;
    // One record per group (group by), or one for the whole input
    // (aggregates without group by), instead of one per source record.
    bool aggregated = false;
    int32_t header = -1;   // Header rule, or -1
    int32_t trailer = -1;  // Trailer rule, or -1
};

struct Program {
    std::string mapName;
    std::string sourceName;  // the file name in locations
    std::vector<CardProgram> cards;
    int inputCount = 0;
    std::vector<Expr> exprs;
    std::vector<Rule> rules;
    std::vector<CallSite> calls;

    const Expr& expr(int32_t i) const { return exprs[static_cast<size_t>(i)]; }
    // The card named `name` (exact), or -1.
    int32_t FindCard(const std::string& name) const;
};

}  // namespace zelengine

#endif
