// The syntax tree of a map file, as the parser reads it: names are not
// resolved and types not checked yet (that is the compiler's work).
#ifndef ZEL_ENGINE_PLATAPI_AST_H
#define ZEL_ENGINE_PLATAPI_AST_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platapi/lang/diagnostics.h"

namespace zelengine {

// Operators of expressions (shared with the compiled program).
enum class Op : uint8_t {
    None,
    Neg, Not,                          // unary
    Add, Sub, Mul, Div, Mod,           // arithmetic
    Concat,                            // &
    Eq, Ne, Lt, Le, Gt, Ge,            // comparisons
    And, Or,
    Coalesce,                          // ??
};

const char* OpText(Op op);

enum class AstExprKind : uint8_t {
    Integer,   // text: the digits
    Decimal,   // text: the digits and point
    String,    // text
    Boolean,   // text: "true" or "false"
    Null,
    Name,      // text: a field name
    Position,  // position: $n
    Member,    // kids[0] . text (a name) or . $position: Card.field, lookup(...).field
    Unary,     // op kids[0]
    Binary,    // kids[0] op kids[1]
    IsNull,    // kids[0] is [not] null (negated)
    In,        // kids[0] [not] in (kids[1..])
    If,        // if kids[0] then kids[1] else kids[2]
    Call,      // text(kids...)
};

struct AstExpr {
    AstExprKind kind = AstExprKind::Null;
    SourcePos pos;
    std::string text;
    int64_t position = 0;  // Position; Member with a position
    Op op = Op::None;
    bool negated = false;
    bool quoted = false;   // Name, Member: written in backquotes
    std::vector<std::unique_ptr<AstExpr>> kids;
    size_t begin = 0, end = 0;  // bytes of the source that the expression spans
    int depth = 1;              // levels of the tree below and including this node
};

// A setting by property name: `AuditSwitch = 1`, `BackupDirectoryCustomValue = "bak"`.
struct AstSetting {
    std::string name;
    SourcePos pos;
    SourcePos valuePos;
    bool isText = false;
    int64_t integer = 0;
    std::string text;
};

// A field type: text, integer, decimal(p,s), date/time/datetime ["pattern"], binary.
struct AstType {
    std::string keyword;
    SourcePos pos;
    int precision = -1;
    int scale = -1;
    bool hasPattern = false;
    std::string pattern;
    SourcePos patternPos;
};

struct AstField {
    std::string name;
    SourcePos pos;
    SourcePos namePos;
    bool hasType = false;
    AstType type;
    int64_t at = 0;  // 1-based column; 0 when not given
    SourcePos atPos;
    int64_t width = 0;
    SourcePos widthPos;
    // `column "Origin State"` (columnName) or `column 3` (columnNumber): the
    // header's column that an input field reads, the name an output writes.
    bool hasColumn = false;
    std::string columnName;
    int64_t columnNumber = 0;  // from 1; 0 when the column is named
    SourcePos columnPos;
    std::unique_ptr<AstExpr> expr;  // output fields: the rule
    size_t begin = 0, end = 0;      // the statement's bytes
};

// One option of a `format` statement: `header`, `separator ";"`, `length 80`.
struct AstFormatOption {
    std::string name;
    SourcePos pos;
    bool hasValue = false;
    bool isText = false;
    std::string text;
    int64_t number = 0;
    SourcePos valuePos;
};

struct AstFormat {
    std::string kind;  // csv, delimited, fixed, lines, whole, json, xml
    SourcePos pos;
    SourcePos kindPos;
    std::vector<AstFormatOption> options;
};

struct AstKey {
    SourcePos pos;
    std::vector<std::pair<std::string, SourcePos>> fields;
    std::string onDuplicate;  // empty: the default
    SourcePos duplicatePos;
};

// An expression with the statement it belongs to (where, group by, header...).
struct AstRule {
    std::unique_ptr<AstExpr> expr;
    SourcePos pos;               // the statement's (or clause's) keyword
    size_t begin = 0, end = 0;   // the clause's bytes
    bool descending = false;     // order by
};

struct AstCard {
    bool input = true;
    bool damaged = false;  // a statement of the card did not parse (it was skipped)
    // The statement that did not parse may have declared a field (a `field`
    // statement, or one whose first word is no other statement): names that
    // the card does not declare are then not reported as unknown.
    bool fieldsDamaged = false;
    bool formatLost = false;  // the statement that did not parse was a `format` statement
    std::string name;
    SourcePos pos;
    SourcePos namePos;

    bool hasAdapter = false;
    std::string adapter;
    SourcePos adapterPos;
    bool hasCommandLine = false;
    std::string commandLine;
    SourcePos commandPos;

    std::vector<AstSetting> settings;

    bool hasFormat = false;
    AstFormat format;
    std::vector<AstField> fields;

    bool hasKey = false;
    AstKey key;
    // `partition by a, b` (input cards): a partitioned run splits the card's
    // records by a hash of these fields (onDuplicate unused).
    bool hasPartition = false;
    AstKey partition;

    // Output cards.
    bool hasFrom = false;
    std::string from;
    SourcePos fromPos;
    SourcePos fromNamePos;
    bool hasRejects = false;
    std::string rejectsOf;
    SourcePos rejectsPos;
    SourcePos rejectsNamePos;
    bool hasWhere = false;
    AstRule where;
    bool hasGroup = false;
    SourcePos groupPos;
    std::vector<AstRule> groupBy;
    bool hasOrder = false;
    SourcePos orderPos;
    std::vector<AstRule> orderBy;
    bool hasHeader = false;
    AstRule header;
    bool hasTrailer = false;
    AstRule trailer;
};

struct AstMap {
    bool damaged = false;  // some statement did not parse
    bool hasName = false;
    std::string name;
    SourcePos pos;
    bool hasOptions = false;
    SourcePos optionsPos;
    std::vector<AstSetting> options;
    std::vector<AstCard> cards;
};

}  // namespace zelengine

#endif
