/*
 * Turns the parsed tree of a map into a Program: typed expressions in one flat list, with cards,
 * rules and call sites that refer to them by index. CompileMap does this for a whole map, while
 * CompileExpression appends a single expression to a Program that exists already. Cards are
 * declared first, then input layouts, then keys, and output rules last, because a rule resolves
 * its names against input fields and keys that must already stand. Expressions compile bottom-up,
 * and -1 in place of an index means failure. Mistakes go to Diagnostics and the work continues
 * where it can, so one run reports several.
 */
#include "platapi/lang/compiler.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <set>

#include "platapi/io/format.h"
#include "platapi/types/datetime.h"
#include "platapi/types/decimal.h"
#include "platapi/lang/lexer.h"
#include "zel/zel_map.h"

namespace zelengine {

// These words are part of the map language: CompileName compares names in a rule against them, and
// AddRejectFields uses them to name the default fields of a rejects card. The lists of reject
// fields inside the error messages are written out by hand, so they have to be changed along with
// this switch.
const char* RejectFieldName(RejectFieldId id) {
    switch (id) {
        case RejectFieldId::Card: return "card";
        case RejectFieldId::Record: return "record";
        case RejectFieldId::Field: return "field";
        case RejectFieldId::Reason: return "reason";
        case RejectFieldId::Data: return "data";
    }
    return "";
}

// CountAll and Count share one word because a map writes both as count; CompileAggregate tells
// them apart by whether an argument is given.
const char* AggregateName(AggregateKind kind) {
    switch (kind) {
        case AggregateKind::CountAll:
        case AggregateKind::Count: return "count";
        case AggregateKind::Sum: return "sum";
        case AggregateKind::Min: return "min";
        case AggregateKind::Max: return "max";
        case AggregateKind::Average: return "average";
    }
    return "";
}

// The words serve two ends in this compiler: they say where something stands ("aggregate sum()
// cannot stand in where") and they start the text of rules, as in "group by region".
const char* RuleKindName(RuleKind kind) {
    switch (kind) {
        case RuleKind::Filter: return "where";
        case RuleKind::Field: return "field";
        case RuleKind::GroupKey: return "group by";
        case RuleKind::OrderKey: return "order by";
        case RuleKind::Header: return "header";
        case RuleKind::Trailer: return "trailer";
    }
    return "";
}

// Names compare byte for byte, so `orders` does not find `Orders`. DeclareCards reports a second
// card of the same name but still adds it, and the first match wins here. The result is an index
// from 0, whereas CardProgram::number counts from 1.
int32_t Program::FindCard(const std::string& name) const {
    for (size_t i = 0; i < cards.size(); ++i) {
        if (cards[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

namespace {

// Null does not count as numeric; callers that accept a null operand test for it separately.
bool IsNumeric(ValueType t) { return t == ValueType::Integer || t == ValueType::Decimal; }
// Time is not date-like: it does not compare with a Date, and BinaryType does not add days to it.
bool IsDateLike(ValueType t) { return t == ValueType::Date || t == ValueType::DateTime; }

// Whether values of the two types can be compared.
bool Comparable(ValueType a, ValueType b) {
    // The constant null has the type Null and compares with a value of whatever type.
    if (a == ValueType::Null || b == ValueType::Null) return true;
    if (IsNumeric(a) && IsNumeric(b)) return true;
    if (IsDateLike(a) && IsDateLike(b)) return true;
    // Outside the numeric and date groups the types must be equal: Text compares with Text but not
    // with Integer, so a map has to convert one side first.
    return a == b;
}

// The common type of two branches or alternatives.
bool Unify(ValueType a, ValueType b, ValueType& out) {
    // Equal types come first, so two nulls stay Null. After that a null side takes the other's
    // type, and mixed pairs widen: Integer with Decimal gives Decimal, Date with DateTime gives
    // DateTime. On false `out` is left as it was.
    if (a == b) {
        out = a;
    } else if (a == ValueType::Null) {
        out = b;
    } else if (b == ValueType::Null) {
        out = a;
    } else if (IsNumeric(a) && IsNumeric(b)) {
        out = ValueType::Decimal;
    } else if (IsDateLike(a) && IsDateLike(b)) {
        out = ValueType::DateTime;
    } else {
        return false;
    }
    return true;
}

// Gives a std::string so that messages can be joined with '+'.
std::string TypeName(ValueType t) { return valueTypeName(t); }

// Used for a declared date, time or datetime field without a pattern, and by InferFieldType for a
// field without a type. Each pattern has to compile and give the kind it stands for, since
// FieldTypeOf reports failures at the position of a pattern, which a defaulted one does not have.
const char* DefaultPattern(TemporalKind kind) {
    switch (kind) {
        case TemporalKind::Date: return "YYYY-MM-DD";
        case TemporalKind::Time: return "hh:mm:ss";
        case TemporalKind::DateTime: return "YYYY-MM-DD'T'hh:mm:ss";
    }
    return "YYYY-MM-DD";
}

// Layout fields have one FieldType::Date for all three kinds; the ValueType chosen here is what
// keeps date, time and datetime apart when expressions are checked.
ValueType TemporalType(TemporalKind kind) {
    switch (kind) {
        case TemporalKind::Date: return ValueType::Date;
        case TemporalKind::Time: return ValueType::Time;
        case TemporalKind::DateTime: return ValueType::DateTime;
    }
    return ValueType::Date;
}

// Gives the type keyword as a map writes it, so that a message can name the declaration that would
// fit a pattern.
const char* TemporalWord(TemporalKind kind) {
    switch (kind) {
        case TemporalKind::Date: return "date";
        case TemporalKind::Time: return "time";
        case TemporalKind::DateTime: return "datetime";
    }
    return "date";
}

// A name added here also needs its own branch in CompileAggregate, whose last branch takes
// whatever is not count, sum, average or min to be max.
bool IsAggregateName(const std::string& n) {
    return n == "count" || n == "sum" || n == "min" || n == "max" || n == "average";
}

// What the names that SQL and spreadsheet users reach for are called here:
// the help after "unknown function 'avg'". Looked up in lower case.
struct FunctionAlias {
    // Must be lower case, because the name looked up is lowered before the comparison.
    const char* name;
    const char* hint;  // the function meant, or (starting with a blank) a sentence of help
};
// Scanned from the top by UnknownFunctionHelp, and only after findFunction found nothing, so an
// entry that is also a real function is never reached.
const FunctionAlias kFunctionAliases[] = {
    {"avg", "average"},          {"mean", "average"},
    {"len", "length"},           {"char_length", "length"},    {"character_length", "length"},
    {"strlen", "length"},        {"substr", "substring"},      {"mid", "substring"},
    {"lcase", "lower"},          {"tolower", "lower"},         {"lowercase", "lower"},
    {"ucase", "upper"},          {"toupper", "upper"},         {"uppercase", "upper"},
    {"ifnull", "coalesce"},      {"nvl", "coalesce"},          {"nz", "coalesce"},
    {"strftime", "format"},      {"date_format", "format"},    {"to_char", "format"},
    {"strptime", "date"},        {"to_date", "date"},          {"str_to_date", "date"},
    {"datevalue", "date"},       {"to_timestamp", "datetime"}, {"datediff", "days_between"},
    {"dateadd", "add_days"},     {"date_add", "add_days"},     {"edate", "add_months"},
    {"ceil", "ceiling"},         {"trunc", "truncate"},        {"instr", "find"},
    {"strpos", "find"},          {"position", "find"},         {"locate", "find"},
    {"charindex", "find"},       {"search", "find"},           {"lpad", "pad_left"},
    {"rpad", "pad_right"},       {"strip", "trim"},            {"lstrip", "ltrim"},
    {"rstrip", "rtrim"},         {"substitute", "replace"},    {"concatenate", "concat"},
    {"current_date", "today"},   {"curdate", "today"},         {"current_timestamp", "now"},
    {"getdate", "now"},          {"sysdate", "now"},           {"dayofmonth", "day"},
    {"dayofweek", "weekday"},    {"tostring", "text"},         {"to_string", "text"},
    {"str", "text"},             {"int", "integer"},           {"to_number", "decimal"},
    {"iif", " write 'if <condition> then <value> else <value>'"},
    {"mod", " write 'a % b'"},
};

// The help for an unknown function `name` called with `args` arguments:
// "; did you mean 'x'?", a sentence, or empty.
std::string UnknownFunctionHelp(const std::string& name, size_t args, const std::vector<std::string>& known) {
    // Traced: `AVG` lowers to `avg`, is found in the table and gives "; did you mean 'average'?".
    // `IIF` meets a hint that starts with a blank, so the sentence follows the semicolon directly.
    // `Upper` is not in the table, but its lower-case form is a known function and is offered. The
    // cast to unsigned char is needed because std::tolower is undefined for negative values, which
    // bytes above 127 can be.
    std::string lower;
    for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // isnull(x) asks whether x is null; isnull(x, y) is x or else y.
    if (lower == "isnull") return std::string("; did you mean '") + (args == 1 ? "is_null" : "coalesce") + "'?";
    for (const FunctionAlias& a : kFunctionAliases) {
        if (lower != a.name) continue;
        if (a.hint[0] == ' ') return std::string(";") + a.hint;
        return std::string("; did you mean '") + a.hint + "'?";
    }
    // Function names are lower case: SUM(x), Upper(x).
    if (lower != name && std::find(known.begin(), known.end(), lower) != known.end())
        return "; did you mean '" + lower + "'?";
    return DidYouMean(name, known);
}

// What an expression may refer to where it stands.
struct Scope {
    // An index into the Program's cards, used to find the card that collects aggregates and to
    // name the output in messages.
    int32_t output = -1;  // the output card
    int32_t source = -1;  // its source card (input), or -1
    // With Rejects, names and positions mean the five fields of a reject record, although `source`
    // still holds the index of the input card.
    SourceKind sourceKind = SourceKind::None;
    // Copied into the call sites of the rule; it stays -1 for an expression that belongs to no
    // rule, as in RunExpression.
    int32_t rule = -1;
    // False in header and trailer lines, which stand outside the records; inside an aggregate's
    // argument fields may be read all the same.
    bool record = true;          // fields of the source record may be read
    bool aggregates = false;     // aggregates may stand here
    bool wholeAggregates = false;  // aggregates here run over all records (trailer)
    // Set for the argument of an aggregate. It opens the record's fields even where `record` is
    // false, and it makes a nested aggregate an error.
    bool inAggregate = false;
    std::string where = "a rule";  // for messages: "where", "a header", ...
};

// Holds the state of one compilation. Rules, expressions and calls are kept as indexes into the
// vectors of prog_, not as references, because those vectors grow while compiling. A scope is
// passed down by const reference and copied where a nested part needs other rights, so a change
// made for one rule does not reach the next.
class Compiler {
public:
    // The tree, the source text, the adapters and the diagnostics are not copied and must outlive
    // the compiler; the source name is copied.
    Compiler(const AstMap& ast, std::string_view source, const std::string& sourceName, AdapterNames& adapters,
             Diagnostics& diags)
        : ast_(ast), src_(source), file_(sourceName), adapters_(adapters), diags_(diags) {}

    // Returns a Program even when errors were reported, so the caller has to look at the
    // diagnostics before using it.
    std::unique_ptr<Program> Run() {
        prog_ = std::make_unique<Program>();
        prog_->mapName = ast_.name;
        prog_->sourceName = file_;
        DeclareCards();
        // The layouts of the inputs are built before the other steps, since keys, partitions and
        // rules look up fields by name and index the usedFields that BuildInput sizes.
        for (size_t i = 0; i < cardAst_.size(); ++i) {
            if (prog_->cards[i].input) BuildInput(*cardAst_[i], prog_->cards[i]);
        }
        // Keys come before the outputs because a rule may look up whichever input card has one:
        // CompileLookup checks the key's field count and types while it compiles the rule.
        for (size_t i = 0; i < cardAst_.size(); ++i) {
            if (prog_->cards[i].input) {
                BuildKey(*cardAst_[i], prog_->cards[i]);
                BuildPartition(*cardAst_[i], prog_->cards[i]);
            }
        }
        for (size_t i = 0; i < cardAst_.size(); ++i) {
            if (!prog_->cards[i].input) BuildOutput(*cardAst_[i], static_cast<int32_t>(i));
        }
        // Must come last: it replaces the ids under which rules and calls refer to each other.
        Renumber();
        return std::move(prog_);
    }

    // Compiles `expr` onto `program` as a rule of output card `output`
    // would read it, with the fields of its source record; its expressions
    // (and calls) are appended. The expression's index, or -1.
    int32_t RunExpression(Program& program, int32_t output, const AstExpr& expr) {
        // prog_ borrows the caller's Program for the length of this call so that the compiling
        // methods can be used unchanged. It has to be empty before this line, since reset()
        // deletes what it held.
        prog_.reset(&program);
        // Gives the Program back on each way out, an exception included. Without it the destructor
        // of prog_ would delete an object that the caller owns.
        struct Release {
            std::unique_ptr<Program>& p;
            ~Release() { (void)p.release(); }
        } release{prog_};
        Scope s;
        s.output = output;
        // An output index out of range, or a card without a source, leaves the scope without a
        // source: constants still compile, while a field name gives -1 without a message.
        if (output >= 0 && static_cast<size_t>(output) < program.cards.size()) {
            const CardProgram& card = program.cards[static_cast<size_t>(output)];
            if (card.source != SourceKind::None) {
                s.source = card.sourceCard;
                s.sourceKind = card.source;
            }
        }
        // Aggregates stay forbidden in this scope, so the expression cannot add an accumulator to
        // the output card; the message then reads "aggregate sum() cannot stand in a debugger
        // expression". Operands added before a failure stay in the Program even when the result is
        // -1.
        s.where = "a debugger expression";
        return CompileExpr(expr, s);
    }

private:
    void Err(SourcePos pos, std::string message) { diags_.Error(pos, std::move(message)); }
    // Gives "file:line:column", the form stored in rules and calls.
    std::string Location(SourcePos p) const {
        return file_ + ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
    }
    // Takes a half-open byte range and cuts it at the end of the source. An empty or reversed
    // range gives an empty text, which AddRejectFields relies on when it passes 0, 0 for rules
    // that nobody wrote.
    std::string Text(size_t begin, size_t end) const {
        if (begin >= src_.size() || end <= begin) return std::string();
        return std::string(src_.substr(begin, std::min(end, src_.size()) - begin));
    }
    // The references stay good while rules compile, because no card is added after DeclareCards.
    // The same does not hold for rules and expressions, whose vectors grow.
    CardProgram& Card(int32_t i) { return prog_->cards[static_cast<size_t>(i)]; }

    // Candidates for "did you mean": `inputsOnly` keeps output cards from being offered where an
    // input is needed.
    std::vector<std::string> CardNames(bool inputsOnly) const {
        std::vector<std::string> names;
        for (const CardProgram& c : prog_->cards) {
            if (!inputsOnly || c.input) names.push_back(c.name);
        }
        return names;
    }

    // A strict order, as std::stable_sort requires: two equal positions are before each other in
    // neither direction.
    static bool Before(SourcePos a, SourcePos b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    }

    // Numbers rules and calls in the order they stand in the file.
    void Renumber() {
        std::vector<int32_t> order(prog_->rules.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
            return Before(prog_->rules[static_cast<size_t>(x)].pos, prog_->rules[static_cast<size_t>(y)].pos);
        });
        // Runs the other way from `order`: indexed by the old id, it gives the new one.
        std::vector<int32_t> ruleId(order.size());
        std::vector<Rule> rules;
        for (size_t k = 0; k < order.size(); ++k) {
            ruleId[static_cast<size_t>(order[k])] = static_cast<int32_t>(k);
            rules.push_back(std::move(prog_->rules[static_cast<size_t>(order[k])]));
            rules.back().id = static_cast<int32_t>(k);
        }
        prog_->rules = std::move(rules);
        // A card without a where, header or trailer holds -1 there, which must stay as it is.
        auto remap = [&](int32_t& r) {
            if (r >= 0) r = ruleId[static_cast<size_t>(r)];
        };
        // The ids held by cards are rewritten here and those held by calls further down. A new
        // member that stores a rule id has to be added, or it would point at another rule after
        // the sort.
        for (CardProgram& c : prog_->cards) {
            remap(c.where);
            remap(c.header);
            remap(c.trailer);
            for (int32_t& g : c.groupBy) remap(g);
            for (OrderKey& o : c.orderBy) remap(o.rule);
            for (OutputField& f : c.outputs) remap(f.rule);
        }
        // Arguments compile before the call around them, so in upper(trim(x)) trim is call 0 and
        // upper call 1. By position upper stands first, and after this step it has the number 0.
        std::vector<int32_t> corder(prog_->calls.size());
        for (size_t i = 0; i < corder.size(); ++i) corder[i] = static_cast<int32_t>(i);
        std::stable_sort(corder.begin(), corder.end(), [&](int32_t x, int32_t y) {
            return Before(prog_->calls[static_cast<size_t>(x)].pos, prog_->calls[static_cast<size_t>(y)].pos);
        });
        std::vector<CallSite> calls;
        for (size_t k = 0; k < corder.size(); ++k) {
            calls.push_back(std::move(prog_->calls[static_cast<size_t>(corder[k])]));
            calls.back().id = static_cast<int32_t>(k);
            remap(calls.back().rule);
            // Expressions do not move, so call.expr still leads to the right node; the slot in
            // that node has to follow the call's new number.
            prog_->exprs[static_cast<size_t>(calls.back().expr)].slot = static_cast<int32_t>(k);
        }
        prog_->calls = std::move(calls);
    }

    // ---- cards ----
    void DeclareCards() {
        // Reported once, at the first card beyond the limit; the loop below then works on the
        // cards within it.
        if (ast_.cards.size() > LanguageLimits::kMaxCards) {
            Err(ast_.cards[LanguageLimits::kMaxCards].pos,
                "too many cards (a map holds at most " + std::to_string(LanguageLimits::kMaxCards) + ")");
        }
        bool sawOutput = false;
        std::string firstOutput;
        // Keyed by the lower-case name, with the position of the first card that used it.
        std::map<std::string, SourcePos> lowerNames;
        size_t count = std::min(ast_.cards.size(), LanguageLimits::kMaxCards);
        int inputs = 0;
        for (size_t i = 0; i < count; ++i) {
            const AstCard& c = ast_.cards[i];
            if (c.name.empty()) continue;  // its statement did not parse
            if (c.input && sawOutput) {
                Err(c.pos, "input card " + c.name + " comes after output card " + firstOutput +
                               "; declare every input before the outputs (cards are numbered in file order)");
            }
            if (!c.input && !sawOutput) {
                sawOutput = true;
                firstOutput = c.name;
            }
            if (c.name.size() > LanguageLimits::kMaxCardNameLength) {
                Err(c.namePos, "card name '" + c.name + "' is longer than " +
                                   std::to_string(LanguageLimits::kMaxCardNameLength) + " bytes");
            }
            // Card names that differ only in letter case are refused: `Orders` after `orders`
            // lowers to the same key. The card keeps its spelling and is still added, so its own
            // statements are checked as well.
            std::string lower = c.name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            auto seen = lowerNames.find(lower);
            if (seen != lowerNames.end()) {
                Err(c.namePos, "a card named '" + c.name + "' is already declared at " +
                                   std::to_string(seen->second.line) + ":" + std::to_string(seen->second.column) +
                                   " (card names differ in more than letter case)");
            } else {
                lowerNames.emplace(lower, c.namePos);
            }
            // The Program's card and the pointer to its tree node are pushed together; later steps
            // rely on the same index in both lists.
            CardProgram card;
            card.input = c.input;
            card.name = c.name;
            card.pos = c.pos;
            if (c.input) ++inputs;
            ResolveAdapter(c, card);
            prog_->cards.push_back(std::move(card));
            cardAst_.push_back(&c);
        }
        // Card numbers follow the records: inputs first (the order is an error
        // above when the file mixes them, so this only matters then).
        std::vector<size_t> order;
        // Two passes keep the file order within each group. Output A, input B, output C become B,
        // A, C with the numbers 1, 2, 3. Sources are resolved after this, so card indexes stored
        // in rules already follow the new order.
        for (size_t i = 0; i < prog_->cards.size(); ++i) {
            if (prog_->cards[i].input) order.push_back(i);
        }
        for (size_t i = 0; i < prog_->cards.size(); ++i) {
            if (!prog_->cards[i].input) order.push_back(i);
        }
        std::vector<CardProgram> sorted;
        std::vector<const AstCard*> sortedAst;
        for (size_t k : order) {
            sorted.push_back(std::move(prog_->cards[k]));
            sortedAst.push_back(cardAst_[k]);
        }
        prog_->cards = std::move(sorted);
        cardAst_ = std::move(sortedAst);
        for (size_t i = 0; i < prog_->cards.size(); ++i) prog_->cards[i].number = static_cast<int>(i + 1);
        prog_->inputCount = inputs;
        // Silent for a damaged map, where the missing cards may be the statements that did not
        // parse.
        if (ast_.hasName && prog_->cards.empty() && !ast_.damaged) Err(ast_.pos, "map " + ast_.name + " has no cards");
    }

    // Fills in the adapter's name, type and command line. After an error the card keeps what was
    // set and stays in the Program, so its fields and rules are still checked.
    void ResolveAdapter(const AstCard& c, CardProgram& card) {
        if (!c.hasAdapter) {
            // The statement that was skipped may have been the adapter, so its absence is not
            // reported a second time.
            if (c.damaged) return;
            Err(c.pos, "card " + c.name + " has no adapter; add one, e.g. 'adapter FILE \"path=" +
                           (c.input ? std::string("in.csv") : std::string("out.csv")) + "\"'");
            return;
        }
        card.adapter = c.adapter;
        std::string error;
        if (!adapters_.Resolve(c.adapter, card.adapterType, error)) Err(c.adapterPos, error);
        card.commandLine = c.commandLine;
        // The limit counts a terminating NUL, hence >=: the longest command line accepted has
        // ZEL_CARD_COMMAND_SIZE - 1 bytes.
        if (card.commandLine.size() >= ZEL_CARD_COMMAND_SIZE) {
            Err(c.commandPos, "command line of card " + c.name + " is longer than " +
                                  std::to_string(ZEL_CARD_COMMAND_SIZE - 1) + " bytes");
        }
        // A std::string can hold a NUL, but read as a C string the command line would end there.
        if (card.commandLine.find('\0') != std::string::npos) {
            Err(c.commandPos, "command line of card " + c.name + " holds a NUL character");
        }
    }

    // ---- layouts ----
    // Fills the record and field split of `layout` from the card's format
    // (the format table, io/format.h). False when there is no usable format.
    bool ApplyFormat(const AstCard& c, Layout& layout) {
        if (!c.hasFormat) {
            // A format statement that did not parse was reported where it stands.
            if (c.formatLost) return false;
            Err(c.pos, "card " + c.name + " has no format; add one, e.g. 'format csv header'");
            return false;
        }
        const AstFormat& f = c.format;
        const FormatDef* format = FindFormat(f.kind);
        // `kinds` is what this card may name: all formats for an output, those that can be read
        // for an input. `readable` feeds the message for an input card that names an output
        // format.
        std::vector<std::string> kinds, readable;
        for (const FormatDef* d : Formats()) {
            if (d->Reads() || !c.input) kinds.push_back(d->name);
            if (d->Reads()) readable.push_back(d->name);
        }
        if (!format) {
            std::string hint = DidYouMean(f.kind, kinds);
            std::string list;
            for (const std::string& k : kinds) list += (list.empty() ? "" : ", ") + k;
            Err(f.kindPos, "unknown format '" + f.kind + "'" + (hint.empty() ? " (formats are " + list + ")" : hint));
            return false;
        }
        if (c.input && !format->Reads()) {
            std::string list;
            // Joins the names as a sentence would: three of them give "a, b or c".
            for (size_t k = 0; k < readable.size(); ++k)
                list += (k == 0 ? "" : k + 1 == readable.size() ? " or " : ", ") + readable[k];
            Err(f.kindPos, "format " + f.kind + " is for output cards; input cards read " + list);
            return false;
        }
        // Set before the options are checked, so after a false result the layout may still name a
        // format and hold some options. Callers therefore go by the result and not by the layout.
        layout.format = format;
        std::vector<std::string> optionNames;
        for (const FormatOptionDef* o : format->options) optionNames.push_back(o->name);
        // Holds an entry for each option as written, wrong and repeated ones too, so that an index
        // means the same option here, in f.options and in the faults that finish() reports.
        std::vector<FormatOptionGiven> given;
        for (const AstFormatOption& o : f.options) {
            FormatOptionGiven g;
            g.name = o.name;
            g.hasValue = o.hasValue;
            g.isText = o.isText;
            g.text = o.text;
            g.number = o.number;
            given.push_back(std::move(g));
        }
        FormatChoices choices;
        choices.maxNameBytes = LanguageLimits::kMaxNameLength;
        std::set<std::string> seen;
        bool ok = true;
        for (size_t i = 0; i < f.options.size(); ++i) {
            const AstFormatOption& o = f.options[i];
            const FormatOptionDef* option = format->Option(o.name);
            if (!option) {
                // An option that exists for some other format gets a plain statement; a spelling
                // hint would mislead there.
                if (AnyFormatTakes(o.name)) {
                    Err(o.pos, "format " + f.kind + " has no option '" + o.name + "'");
                } else {
                    Err(o.pos, "unknown format option '" + o.name + "'" + DidYouMean(o.name, optionNames));
                }
                ok = false;
                continue;
            }
            // insert() tells whether the name is new. A repeated option is skipped, so the first
            // value stays in the layout.
            if (!seen.insert(o.name).second) {
                Err(o.pos, "format option '" + o.name + "' is given twice");
                ok = false;
                continue;
            }
            std::string error;
            if (!ApplyFormatOption(*option, given[i], static_cast<int>(i), layout, choices, error)) {
                Err(o.hasValue ? o.valuePos : o.pos, error);
                ok = false;
            }
        }
        std::vector<FormatFault> faults;
        // Runs once, after the options, for the rules that need them together. It is called even
        // when an option failed, so its faults are reported in the same run.
        format->finish(given, choices, layout, faults);
        for (const FormatFault& fault : faults) {
            // A negative option index means that the fault belongs to no single option; it is then
            // shown at the format's name.
            Err(fault.option >= 0 ? f.options[static_cast<size_t>(fault.option)].pos : f.kindPos, fault.message);
            ok = false;
        }
        return ok;
    }

    // The declared type of a field; false after an error.
    bool FieldTypeOf(const AstField& f, FieldDecl& d, ValueType& vt) {
        // Fills the type members of `d` for the layout and `vt` for the checking of expressions. A
        // field without a type is Text. The position and name of `d` are set by the caller.
        const AstType& t = f.type;
        if (!f.hasType) {
            d.type = FieldType::Text;
            vt = ValueType::Text;
            return true;
        }
        const std::string& k = t.keyword;
        if (t.hasPattern && k != "date" && k != "time" && k != "datetime") {
            Err(t.patternPos, "only date, time and datetime fields take a pattern");
            return false;
        }
        if (k == "text") {
            d.type = FieldType::Text;
            vt = ValueType::Text;
        } else if (k == "integer") {
            d.type = FieldType::Integer;
            vt = ValueType::Integer;
        } else if (k == "binary") {
            d.type = FieldType::Binary;
            vt = ValueType::Binary;
        } else if (k == "decimal") {
            // The parser leaves the precision at -1 when no parentheses were given.
            if (t.precision < 0) {
                Err(t.pos, "decimal needs a precision and scale, e.g. decimal(12,2)");
                return false;
            }
            if (t.scale > t.precision) {
                Err(t.pos, "the scale of decimal(" + std::to_string(t.precision) + "," + std::to_string(t.scale) +
                               ") is larger than its precision");
                return false;
            }
            d.type = FieldType::Decimal;
            d.precision = t.precision;
            d.scale = t.scale;
            vt = ValueType::Decimal;
        } else {
            // This branch does not test for datetime: a keyword that is not handled above ends up
            // here. A new type word needs its own branch before it.
            TemporalKind want = k == "date" ? TemporalKind::Date : k == "time" ? TemporalKind::Time : TemporalKind::DateTime;
            std::string pattern = t.hasPattern ? t.pattern : DefaultPattern(want);
            DatePattern compiled;
            std::string error;
            if (!DatePattern::compile(pattern, compiled, &error)) {
                Err(t.patternPos, error);  // only a written pattern fails: "date pattern '...': why"
                return false;
            }
            // The pattern decides what can be read, so it has to agree with the keyword. `date
            // "hh:mm:ss"` compiles to a time pattern and is refused with the advice to declare the
            // field as time.
            if (compiled.kind() != want) {
                Err(t.patternPos, "pattern \"" + pattern + "\" gives a " + TemporalWord(compiled.kind()) +
                                      "; declare field " + f.name + " as " + TemporalWord(compiled.kind()));
                return false;
            }
            // Date stands for all three temporal kinds in the layout; `format` always holds a
            // pattern, the default one when none was written.
            d.type = FieldType::Date;
            d.format = pattern;
            vt = TemporalType(want);
        }
        return true;
    }

    // Positions of fixed-width fields; false after an error.
    bool PlaceField(const AstCard& c, const AstField& f, const Layout& layout, size_t& next, FieldDecl& d) {
        // An `at` or `width` of 0 means that it was not written.
        if (layout.split != FieldSplit::FixedWidth) {
            if (f.at || f.width) {
                Err(f.at ? f.atPos : f.widthPos, "'at' and 'width' apply to the fields of format fixed");
                return false;
            }
            return true;
        }
        if (!f.width) {
            Err(f.namePos, "fixed-width field " + f.name + " needs a width, e.g. 'width 8'");
            return false;
        }
        // `at` counts columns from 1 and `start` counts from 0. `at 11 width 8` gives start 10 and
        // next 18, so a following field without `at` begins at column 19. `next` belongs to the
        // caller and carries this from field to field; a field may also jump back with `at`.
        d.start = f.at ? static_cast<size_t>(f.at - 1) : next;
        d.width = static_cast<size_t>(f.width);
        next = d.start + d.width;
        // `next` is the first position after the field and so equals its last column counted from
        // 1. With a record length of 18 the field in columns 11 to 18 just fits.
        if (layout.record == RecordKind::FixedLength && next > layout.recordLength) {
            Err(f.at ? f.atPos : f.widthPos, "field " + f.name + " (columns " + std::to_string(d.start + 1) + " to " +
                                                 std::to_string(next) + ") does not fit the record length " +
                                                 std::to_string(layout.recordLength) + " of card " + c.name);
            return false;
        }
        return true;
    }

    void BuildInput(const AstCard& c, CardProgram& card) {
        // A card that may have lost a field declaration takes any field name,
        // so that its gaps do not show as further errors. Without a usable
        // format the declared fields still stand, with their types, so that
        // the rules that read them are checked as written.
        if (c.fieldsDamaged) card.fieldsFromHeader = true;
        bool formatOk = ApplyFormat(c, card.layout);
        // One message covers all misplaced clauses of the card. It is shown at the first one in
        // the order of this test, which need not be the first in the file, and the fields are
        // checked all the same.
        if (c.hasFrom || c.hasRejects || c.hasWhere || c.hasGroup || c.hasOrder || c.hasHeader || c.hasTrailer) {
            SourcePos p = c.hasFrom ? c.fromPos : c.hasRejects ? c.rejectsPos : c.hasWhere ? c.where.pos
                        : c.hasGroup ? c.groupPos : c.hasOrder ? c.orderPos : c.hasHeader ? c.header.pos : c.trailer.pos;
            Err(p, "input card " + c.name + " is read, not computed: rules (from, where, group by, order by, header, "
                   "trailer) belong to output cards");
        }
        Layout& layout = card.layout;
        if (c.fields.size() > LanguageLimits::kMaxFields) {
            Err(c.fields[LanguageLimits::kMaxFields].pos,
                "too many fields (a card holds at most " + std::to_string(LanguageLimits::kMaxFields) + ")");
            return;
        }
        // Formats of documents read each field at its path (`column "..."`, else its name).
        const bool byPath = formatOk && layout.format && layout.format->checkFieldPath;
        // A format without a field split gives the whole record as one field, unless it reads
        // fields at paths. Without a usable format neither flag is set, so no message about layout
        // is added to the one already given.
        bool single = formatOk && layout.split == FieldSplit::None && !byPath;
        if (single && c.fields.size() > 1) {
            Err(c.fields[1].pos, "a card of format " + c.format.kind + " has one field; fields of a record need "
                                 "csv, delimited or fixed");
        }
        // Field names are compared as written, letter case included. The map keeps the first
        // position for the message about a second declaration.
        std::map<std::string, SourcePos> names;
        // Where the next fixed-width field starts when it has no `at`.
        size_t next = 0;
        for (const AstField& f : c.fields) {
            if (f.expr) {
                Err(f.expr->pos, "input fields are read from the data; only output fields have rules ('= ...')");
                continue;
            }
            auto [it, fresh] = names.emplace(f.name, f.namePos);
            if (!fresh) {
                Err(f.namePos, "field " + f.name + " is already declared at " + std::to_string(it->second.line) + ":" +
                                   std::to_string(it->second.column));
                continue;
            }
            FieldDecl d;
            d.name = f.name;
            d.line = f.pos.line;
            d.column = f.pos.column;
            ValueType vt = ValueType::Text;
            // A field that fails is left out of the layout, and the loop goes on to check the
            // others.
            if (!FieldTypeOf(f, d, vt)) continue;
            if (formatOk && !PlaceField(c, f, layout, next, d)) continue;
            if (byPath) {
                if (f.hasColumn && f.columnNumber > 0) {
                    Err(f.columnPos, "a field of format " + c.format.kind + " is read at a path in double quotes, "
                                     "e.g. 'field " + f.name + " column \"address.city\"'");
                    continue;
                }
                std::string why;
                if (!layout.format->checkFieldPath(f.hasColumn ? f.columnName : f.name, why)) {
                    Err(f.hasColumn ? f.columnPos : f.namePos, "field " + f.name + ": " + why);
                    continue;
                }
            } else if (f.hasColumn && formatOk && !layout.header) {
                Err(f.columnPos, "'column' picks a column of the header line, and card " + c.name +
                                     " reads none: add 'header' to its format, or declare its fields in the "
                                     "order of the record");
                continue;
            }
            // `column "Origin State"` sets hasHeaderName and the name, with headerColumn 0.
            // `column 3` leaves hasHeaderName false and sets headerColumn to 3, which still counts
            // from 1.
            if (f.hasColumn) {
                d.hasHeaderName = f.columnNumber == 0;
                d.headerName = f.columnName;
                d.headerColumn = static_cast<size_t>(f.columnNumber);
            }
            // The declaration and its ValueType are pushed together: fields and fieldTypes share
            // an index, on which FieldRef and CompileLookup rely.
            layout.fields.push_back(std::move(d));
            card.fieldTypes.push_back(vt);
        }
        if (!formatOk) {
            // Without a format a card without declarations may be one whose
            // header names its fields: take any name.
            if (c.fields.empty()) card.fieldsFromHeader = true;
            // Sized once the list of fields is final. FieldRef, BuildKey and BuildPartition write
            // to it by field index without a check of its size.
            card.usedFields.assign(layout.fields.size(), false);
            return;
        }
        if (layout.split == FieldSplit::FixedWidth && c.fields.empty()) {
            Err(c.format.pos, "a card of format fixed declares its fields with their widths, e.g. 'field id integer width 8'");
        }
        if (byPath && c.fields.empty()) {
            Err(c.format.pos, "a card of format " + c.format.kind + " declares the fields it reads, e.g. 'field city "
                              "column \"address.city\"'");
        }
        if (single && c.fields.empty()) {
            FieldDecl d;
            d.name = layout.format && layout.format->singleField ? layout.format->singleField : "line";
            // The one field of such a format gets a name even when nothing is declared, so that
            // rules can read it by name as well as by $1.
            layout.fields.push_back(d);
            card.fieldTypes.push_back(ValueType::Text);
        }
        // The names are known only when the data is read, so from here on a name that is not
        // declared is accepted and compiled as a Text field with index -1.
        if (c.fields.empty() && layout.header) card.fieldsFromHeader = true;  // csv or delimited
        card.usedFields.assign(layout.fields.size(), false);
    }

    // Returns -1 both for a wrong name and for one that only the header may know; callers look at
    // fieldsFromHeader to tell the two apart.
    int32_t FindField(const CardProgram& card, const std::string& name) const {
        for (size_t i = 0; i < card.layout.fields.size(); ++i) {
            if (card.layout.fields[i].name == name) return static_cast<int32_t>(i);
        }
        return -1;
    }

    std::vector<std::string> FieldNames(const CardProgram& card) const {
        std::vector<std::string> names;
        for (const FieldDecl& f : card.layout.fields) names.push_back(f.name);
        return names;
    }

    // Resolves names as BuildKey does. `fields` and `names` are filled side by side, with -1 in
    // `fields` for a name that is left to the header line.
    void BuildPartition(const AstCard& c, CardProgram& card) {
        if (!c.hasPartition) return;
        card.partition.present = true;
        for (const auto& [name, pos] : c.partition.fields) {
            if (std::find(card.partition.names.begin(), card.partition.names.end(), name) !=
                card.partition.names.end()) {
                Err(pos, "field " + name + " is named twice in the partition key");
                continue;
            }
            int32_t f = FindField(card, name);
            if (f < 0 && !card.fieldsFromHeader) {
                Err(pos, card.layout.fields.empty() ? "card " + card.name + " declares no fields and reads no header "
                                                      "line: declare the partition key's field ('field " + name + "')"
                                                    : UnknownField(name, card));
                continue;
            }
            // The partition key reads the field even if no rule does, so it has to be marked as
            // used.
            if (f >= 0) card.usedFields[static_cast<size_t>(f)] = true;
            if (f < 0) card.usedByName = true;
            card.partition.fields.push_back(f);
            card.partition.names.push_back(name);
        }
    }

    // Fills key.fields and key.names side by side, in the order written, which is also the order
    // in which lookup() and exists() give their arguments. `present` is set first, so a key with a
    // wrong field is not reported as missing by the rules that use it.
    void BuildKey(const AstCard& c, CardProgram& card) {
        if (!c.hasKey) return;
        card.key.present = true;
        for (const auto& [name, pos] : c.key.fields) {
            if (std::find(card.key.names.begin(), card.key.names.end(), name) != card.key.names.end()) {
                Err(pos, "field " + name + " is named twice in the key");
                continue;
            }
            int32_t f = FindField(card, name);
            if (f < 0 && !card.fieldsFromHeader) {
                // A key is named, never a position: the card has to name its fields.
                Err(pos, card.layout.fields.empty() ? "card " + card.name + " declares no fields and reads no header "
                                                      "line: declare the key's field ('field " + name + "')"
                                                    : UnknownField(name, card));
                continue;
            }
            if (f >= 0) card.usedFields[static_cast<size_t>(f)] = true;
            // There is no index to mark for a field known by name only, so the card as a whole is
            // marked.
            if (f < 0) card.usedByName = true;
            card.key.fields.push_back(f);
            card.key.names.push_back(name);
        }
        // Leaving the rule out means the same as `error`.
        const std::string& d = c.key.onDuplicate;
        if (d.empty() || d == "error") {
            card.key.duplicates = DuplicateKeys::Error;
        } else if (d == "first") {
            card.key.duplicates = DuplicateKeys::First;
        } else if (d == "last") {
            card.key.duplicates = DuplicateKeys::Last;
        } else if (d == "reject") {
            card.key.duplicates = DuplicateKeys::Reject;
        } else {
            std::string hint = DidYouMean(d, {"error", "first", "last", "reject"});
            Err(c.key.duplicatePos, "unknown duplicate-key rule '" + d + "'" +
                                        (hint.empty() ? " (write error, first, last or reject)" : hint));
        }
    }

    // A card without names cannot get a spelling hint, so the message points to positions instead.
    // Otherwise the closest declared name is suggested.
    std::string UnknownField(const std::string& name, const CardProgram& card) const {
        if (card.layout.fields.empty()) {
            return "card " + card.name + " declares no fields and reads no header line: refer to its fields by "
                   "position ($1, $2, ...)";
        }
        return "unknown field '" + name + "' in card " + card.name + DidYouMean(name, FieldNames(card));
    }

    // ---- outputs ----
    int32_t NewRule(RuleKind kind, int32_t card, int32_t field, SourcePos pos, size_t begin, size_t end) {
        Rule r;
        // The id is the rule's index in prog_->rules and holds until Renumber. `field` is the
        // index of the output field, group key or order key, and -1 for a where, a header or a
        // trailer.
        r.id = static_cast<int32_t>(prog_->rules.size());
        r.kind = kind;
        r.card = card;
        r.field = field;
        r.location = Location(pos);
        r.text = Text(begin, end);
        r.pos = pos;
        prog_->rules.push_back(std::move(r));
        return prog_->rules.back().id;
    }

    // Fetch the rule again by its id after adding one: the vector may have moved, and an older
    // reference would dangle.
    Rule& RuleAt(int32_t id) { return prog_->rules[static_cast<size_t>(id)]; }

    // Checks one output card and adds its rules. The order matters: fields come before grouping,
    // since their aggregates decide whether the card is grouped, and grouping comes before
    // ordering, since order keys depend on it. Mistakes in single fields are skipped over, but
    // without a valid source the method stops, because no name could be resolved.
    void BuildOutput(const AstCard& c, int32_t index) {
        CardProgram& card = Card(index);
        bool formatOk = ApplyFormat(c, card.layout);
        if (c.hasKey) Err(c.key.pos, "key belongs to input cards (it indexes them for lookups)");
        if (c.hasPartition) Err(c.partition.pos, "partition by belongs to input cards (it splits their records)");

        // The scope that the rules share: output and source. Each rule copies it and adds its own
        // rights.
        Scope base;
        base.output = index;
        if (c.hasFrom || c.hasRejects) {
            const std::string& from = c.hasFrom ? c.from : c.rejectsOf;
            SourcePos at = c.hasFrom ? c.fromNamePos : c.rejectsNamePos;
            int32_t src = prog_->FindCard(from);
            if (src < 0) {
                Err(at, "unknown card '" + from + "'" + DidYouMean(from, CardNames(true)));
                return;
            }
            if (!Card(src).input) {
                Err(at, "card " + from + " is an output; " + std::string(c.hasFrom ? "from" : "rejects of") +
                            " names an input card");
                return;
            }
            card.source = c.hasFrom ? SourceKind::Card : SourceKind::Rejects;
            card.sourceCard = src;
            base.source = src;
            base.sourceKind = card.source;
        } else {
            // The statement that did not parse may have been the `from`, so no missing source is
            // reported.
            if (c.damaged) return;
            SourcePos p = c.hasWhere ? c.where.pos : !c.fields.empty() ? c.fields[0].pos : c.pos;
            Err(p, "output card " + c.name + " has no source: add 'from <input card>' or 'rejects of <input card>'");
            return;
        }
        // Without a usable format the rules are still compiled, so that their
        // own mistakes are reported; what depends on the layout is not checked.
        const FormatDef* format = formatOk ? &FormatOf(card.layout) : nullptr;
        // With no usable format the layout's own document kind decides, as far as the format step
        // has set it.
        bool document = format ? format->document : card.layout.document != DocumentKind::Records;

        // Fields and their rules.
        std::map<std::string, SourcePos> names;
        std::map<std::string, SourcePos> jsonKeys;  // the names written, for a JSON output
        size_t next = 0;
        if (c.fields.size() > LanguageLimits::kMaxFields) {
            Err(c.fields[LanguageLimits::kMaxFields].pos,
                "too many fields (a card holds at most " + std::to_string(LanguageLimits::kMaxFields) + ")");
            return;
        }
        if (format && format->singleField && c.fields.size() > 1) {
            Err(c.fields[1].pos, "a card of format " + c.format.kind + " writes one field per record");
        }
        for (const AstField& f : c.fields) {
            auto [it, fresh] = names.emplace(f.name, f.namePos);
            if (!fresh) {
                Err(f.namePos, "field " + f.name + " is already declared at " + std::to_string(it->second.line) + ":" +
                                   std::to_string(it->second.column));
                continue;
            }
            // Reported before a rule is created, so a field that is skipped at this point leaves
            // no empty rule behind.
            if (!f.expr) {
                Err(f.namePos, "output field " + f.name + " needs a rule: 'field " + f.name + " = <expression>'");
                continue;
            }
            if (f.hasColumn && f.columnNumber > 0) {
                Err(f.columnPos, "an output field's column is the name it writes, in double quotes: 'field " +
                                     f.name + " column \"...\" = ...'");
                continue;
            }
            // The name written (header line, JSON key, XML element): the
            // column's text when given, else the field's name.
            const std::string& written = f.hasColumn ? f.columnName : f.name;
            std::string nameError;
            // A bad name is reported without leaving the loop, so the field's rule is still
            // compiled and checked.
            if (format && format->checkFieldName &&
                !format->checkFieldName(written, LanguageLimits::kMaxNameLength, nameError)) {
                Err(f.hasColumn ? f.columnPos : f.namePos, nameError);
            }
            // A JSON object keeps one value per key: a second would be lost to most readers.
            if (card.layout.document == DocumentKind::Json) {
                // Compares the names that are written, not the fields' own: `field a column "x"`
                // and `field x` both write the key x, and the second is refused. emplace() leaves
                // the first entry in place.
                auto [at, first] = jsonKeys.emplace(written, f.namePos);
                if (!first) {
                    Err(f.hasColumn ? f.columnPos : f.namePos,
                        "field " + f.name + " writes the key '" + written + "', as the field at " +
                            std::to_string(at->second.line) + ":" + std::to_string(at->second.column) + " does");
                    continue;
                }
            }
            FieldDecl d;
            // The layout holds the name that is written, while OutputField below keeps the field's
            // own name, by which `order by` finds it.
            d.name = written;
            d.line = f.pos.line;
            d.column = f.pos.column;
            ValueType declared = ValueType::Null;
            if (f.hasType && !FieldTypeOf(f, d, declared)) continue;
            if (formatOk && !PlaceField(c, f, card.layout, next, d)) continue;
            // Taken from the outputs kept so far, not from the place in the file: after a skipped
            // first field the second has index 0. Outputs, layout fields and fieldTypes stay in
            // step this way.
            int32_t fieldIndex = static_cast<int32_t>(card.outputs.size());
            int32_t rule = NewRule(RuleKind::Field, index, fieldIndex, f.pos, f.begin, f.end);
            Scope s = base;
            s.rule = rule;
            s.aggregates = true;
            s.where = "a field rule";
            int32_t e = CompileExpr(*f.expr, s);
            RuleAt(rule).expr = e;
            // A rule that failed counts as Text, so the field stays in the card and an `order by`
            // on it adds no second error.
            ValueType vt = e >= 0 ? prog_->expr(e).type : ValueType::Text;
            if (f.hasType) {
                // The declared type wins over the one the rule gives; what is checked is whether
                // the value can be taken into it.
                if (e >= 0) CheckAssignable(f, declared, vt);
                vt = declared;
            } else {
                InferFieldType(vt, d);
            }
            OutputField out;
            out.name = f.name;
            out.rule = rule;
            out.type = vt;
            card.outputs.push_back(std::move(out));
            card.layout.fields.push_back(std::move(d));
            card.fieldTypes.push_back(vt);
        }
        if (c.fields.empty()) {
            if (card.source == SourceKind::Rejects) {
                AddRejectFields(index, c);
            } else {
                // An output without fields takes over its source's records. It gets no field
                // rules, so a name in `order by` is resolved against the source.
                card.passThrough = true;
                const CardProgram& src = Card(card.sourceCard);
                // The source has no positions to take over here, so the widths must be declared.
                if (card.layout.split == FieldSplit::FixedWidth && src.layout.split != FieldSplit::FixedWidth) {
                    Err(c.format.pos, "output " + c.name + " of format fixed needs fields with widths");
                }
                if (card.layout.split == FieldSplit::FixedWidth && src.layout.split == FieldSplit::FixedWidth) {
                    // Between two fixed layouts the positions carry over as they are.
                    card.layout.fields = src.layout.fields;
                } else {
                    for (const FieldDecl& f : src.layout.fields) {
                        // The copy drops start and width, which mean nothing outside a fixed
                        // layout.
                        FieldDecl d = f;
                        d.start = d.width = 0;
                        card.layout.fields.push_back(d);
                    }
                }
                card.fieldTypes = src.fieldTypes;
            }
        }

        // Filter.
        if (c.hasWhere) {
            // Aggregates are not allowed in this scope, so where count() > 1 is refused.
            int32_t rule = NewRule(RuleKind::Filter, index, -1, c.where.pos, c.where.begin, c.where.end);
            Scope s = base;
            s.rule = rule;
            s.where = RuleKindName(RuleKind::Filter);
            int32_t e = CompileExpr(*c.where.expr, s);
            RuleAt(rule).expr = e;
            card.where = rule;
            if (e >= 0) {
                ValueType t = prog_->expr(e).type;
                // A condition of type Null is let through, as it is for `if`, `and`, `or` and
                // `not`.
                if (t != ValueType::Boolean && t != ValueType::Null) {
                    Err(c.where.expr->pos, "where needs a condition (true or false), not a " + TypeName(t));
                }
            }
        }

        // Grouping.
        for (size_t k = 0; k < c.groupBy.size(); ++k) {
            const AstRule& g = c.groupBy[k];
            int32_t rule = NewRule(RuleKind::GroupKey, index, static_cast<int32_t>(k), g.pos, g.begin, g.end);
            // The clause's bytes alone would not tell what the rule is for: a clause that spans
            // `region` gets the text "group by region".
            RuleAt(rule).text = std::string(RuleKindName(RuleKind::GroupKey)) + " " + RuleAt(rule).text;
            Scope s = base;
            s.rule = rule;
            s.where = RuleKindName(RuleKind::GroupKey);
            int32_t e = CompileExpr(*g.expr, s);
            RuleAt(rule).expr = e;
            if (e >= 0 && prog_->expr(e).type == ValueType::Binary) Err(g.expr->pos, "binary values cannot be group keys");
            card.groupBy.push_back(rule);
        }
        // At this point the aggregates come from field rules. Those of a trailer are added later
        // and marked `whole`, so a trailer with count() does not turn a plain output into a
        // grouped one.
        bool fieldAggregates = false;
        for (const Aggregate& a : card.aggregates) fieldAggregates = fieldAggregates || !a.whole;
        // Either sign is enough: `group by` without an aggregate, or an aggregate without `group
        // by`. In the second case there are no keys, so CheckGrouping refuses a field that is read
        // outside an aggregate.
        card.aggregated = c.hasGroup || fieldAggregates;
        if (card.aggregated && c.fields.empty()) {
            Err(c.groupPos, "output " + c.name + " groups its records: it needs field rules such as 'field n = count()'");
        } else if (card.aggregated) {
            CheckGrouping(card);
        }

        // Ordering.
        for (size_t k = 0; k < c.orderBy.size(); ++k) {
            const AstRule& o = c.orderBy[k];
            int32_t rule = NewRule(RuleKind::OrderKey, index, static_cast<int32_t>(k), o.pos, o.begin, o.end);
            RuleAt(rule).text = std::string(RuleKindName(RuleKind::OrderKey)) + " " + RuleAt(rule).text;
            OrderKey key;
            key.rule = rule;
            key.descending = o.descending;
            // A bare name is looked up among the output's own fields first, so `order by total`
            // sorts by the computed total even if the source has a field of that name.
            // `Orders.total` is a Member and goes to the source.
            if (o.expr->kind == AstExprKind::Name) {
                for (size_t f = 0; f < card.outputs.size(); ++f) {
                    if (card.outputs[f].name == o.expr->text) {
                        key.outputField = static_cast<int32_t>(f);
                        // Shares the field's expression instead of compiling it again, so an
                        // aggregate in it is not added to the card a second time.
                        RuleAt(rule).expr = RuleAt(card.outputs[f].rule).expr;
                        break;
                    }
                }
            }
            // No output field has this name, so the key is an expression over the source.
            // Aggregates may stand in it only if the output is grouped, and it must then keep to
            // the grouping as field rules do.
            if (key.outputField < 0) {
                Scope s = base;
                s.rule = rule;
                s.where = RuleKindName(RuleKind::OrderKey);
                s.aggregates = card.aggregated;
                int32_t e = CompileExpr(*o.expr, s);
                RuleAt(rule).expr = e;
                if (card.aggregated && e >= 0) CheckGroupedExpr(e, card);
            }
            int32_t e = RuleAt(rule).expr;
            // This covers a key taken from an output field as well as one compiled here.
            if (e >= 0 && prog_->expr(e).type == ValueType::Binary) Err(o.expr->pos, "binary values cannot be order keys");
            card.orderBy.push_back(key);
        }

        // Header and trailer lines.
        if ((c.hasHeader || c.hasTrailer) && document) {
            Err(c.hasHeader ? c.header.pos : c.trailer.pos,
                (c.format.kind == "xml" ? "an " : "a ") + c.format.kind + " document has no header or trailer lines");
        } else {
            if (c.hasHeader) card.header = LineRule(c.header, RuleKind::Header, base);
            if (c.hasTrailer) card.trailer = LineRule(c.trailer, RuleKind::Trailer, base);
        }
    }

    // Compiles a header or trailer. Neither can read a record's fields directly, but a trailer may
    // read them through an aggregate: sum(amount) passes, while amount alone gives "a trailer
    // cannot read the fields of a record ('amount'); use an aggregate such as sum(amount)".
    int32_t LineRule(const AstRule& r, RuleKind kind, const Scope& base) {
        int32_t rule = NewRule(kind, base.output, -1, r.pos, r.begin, r.end);
        Scope s = base;
        s.rule = rule;
        s.record = false;
        s.aggregates = kind == RuleKind::Trailer;
        // Marks the aggregates as running over all records and not over a group. It has no effect
        // for a header, where aggregates are refused before the flag is read.
        s.wholeAggregates = true;
        s.where = std::string("a ") + RuleKindName(kind);
        int32_t e = CompileExpr(*r.expr, s);
        RuleAt(rule).expr = e;
        if (e >= 0 && prog_->expr(e).type == ValueType::Binary) Err(r.expr->pos, "a header or trailer line is text, not binary");
        return rule;
    }

    // Gives a rejects card without fields its default ones, as if the map had written `field card
    // = card` and so on. The expressions are built by hand, because there is no source text to
    // compile.
    void AddRejectFields(int32_t index, const AstCard& c) {
        CardProgram& card = Card(index);
        for (int k = 0; k < kRejectFieldCount; ++k) {
            RejectFieldId id = static_cast<RejectFieldId>(k);
            // The default fields have no widths; the error is given once, in the first round of
            // the loop.
            if (card.layout.split == FieldSplit::FixedWidth) {
                Err(c.format.pos, "a fixed-width rejects card declares its fields, e.g. 'field reason text width 60 = reason'");
                return;
            }
            if (FormatOf(card.layout).singleField && id != RejectFieldId::Reason) {
                continue;  // one field per line: the reason
            }
            Expr e;
            e.kind = ExprKind::RejectField;
            // The slot of a reject field is its RejectFieldId, the same number that CompileName
            // and CompilePosition store.
            e.slot = k;
            e.type = id == RejectFieldId::Record ? ValueType::Integer : ValueType::Text;
            e.pos = c.pos;
            // The rules share the position of the `rejects of` clause, which sorts them to that
            // place in the file. The empty byte range gives no text, so the next statement writes
            // one, such as "field reason = reason".
            int32_t rule = NewRule(RuleKind::Field, index, static_cast<int32_t>(card.outputs.size()), c.rejectsPos, 0, 0);
            RuleAt(rule).text =
                std::string(RuleKindName(RuleKind::Field)) + " " + RejectFieldName(id) + " = " + RejectFieldName(id);
            RuleAt(rule).expr = Add(std::move(e));
            OutputField out;
            out.name = RejectFieldName(id);
            out.rule = rule;
            out.type = id == RejectFieldId::Record ? ValueType::Integer : ValueType::Text;
            FieldDecl d;
            d.name = out.name;
            d.type = id == RejectFieldId::Record ? FieldType::Integer : FieldType::Text;
            card.layout.fields.push_back(d);
            card.fieldTypes.push_back(out.type);
            card.outputs.push_back(std::move(out));
        }
    }

    // Picks the layout type for a field that declares none. Temporal values need a pattern to be
    // written with, so they get the default one; Boolean and Null fall to Text. The OutputField
    // still keeps the ValueType of the rule.
    void InferFieldType(ValueType vt, FieldDecl& d) {
        switch (vt) {
            case ValueType::Integer: d.type = FieldType::Integer; break;
            case ValueType::Decimal: d.type = FieldType::Decimal; break;
            case ValueType::Date:
                d.type = FieldType::Date;
                d.format = DefaultPattern(TemporalKind::Date);
                break;
            case ValueType::Time:
                d.type = FieldType::Date;
                d.format = DefaultPattern(TemporalKind::Time);
                break;
            case ValueType::DateTime:
                d.type = FieldType::Date;
                d.format = DefaultPattern(TemporalKind::DateTime);
                break;
            case ValueType::Binary: d.type = FieldType::Binary; break;
            default: d.type = FieldType::Text; break;
        }
    }

    void CheckAssignable(const AstField& f, ValueType declared, ValueType got) {
        // A Text field takes a value of whatever type, and null fits a field of whatever type.
        if (got == ValueType::Null || declared == ValueType::Text) return;
        // Besides equal types three widenings pass: Integer into Decimal, Date into DateTime and
        // Text into Binary. The other direction, such as Decimal into Integer, has to be written
        // out in the rule.
        bool ok = declared == got || (declared == ValueType::Decimal && got == ValueType::Integer) ||
                  (declared == ValueType::DateTime && got == ValueType::Date) ||
                  (declared == ValueType::Binary && got == ValueType::Text);
        if (ok) return;
        std::string hint;
        if (declared == ValueType::Integer && got == ValueType::Decimal) hint = "; round it or convert it with integer()";
        if (IsNumeric(declared) && got == ValueType::Text) hint = "; convert it with a number function";
        Err(f.expr->pos, "field " + f.name + " is " + f.type.keyword + " but its rule gives " + TypeName(got) + hint);
    }

    // In a grouped output every field rule reads the source only through
    // aggregates or the group keys.
    void CheckGrouping(const CardProgram& card) {
        // Rules that failed to compile have no expression to look at and were reported already.
        for (const OutputField& f : card.outputs) {
            int32_t e = RuleAt(f.rule).expr;
            if (e >= 0) CheckGroupedExpr(e, card);
        }
    }

    // Walks down from the root of a rule. With `group by region`, upper(region) passes: the call
    // is no key, but its argument is. With `group by upper(region)` the whole call matches and the
    // walk ends, while region alone is refused. Keys are therefore compared at each level before
    // the node itself is judged.
    void CheckGroupedExpr(int32_t e, const CardProgram& card) {
        for (int32_t g : card.groupBy) {
            int32_t ge = RuleAt(g).expr;
            if (ge >= 0 && SameExpr(e, ge)) return;
        }
        const Expr& x = prog_->expr(e);
        // What stands below an aggregate is read per record, so the walk does not go into it.
        if (x.kind == ExprKind::Aggregate) return;
        if (x.kind == ExprKind::Field || x.kind == ExprKind::RejectField) {
            std::string name = x.kind == ExprKind::RejectField ? RejectFieldName(static_cast<RejectFieldId>(x.slot))
                             : FieldLabel(Card(x.card), x.field, x.name);
            if (card.groupBy.empty()) {
                Err(x.pos, "field " + name + " is read outside an aggregate; aggregate it (e.g. "
                                             "sum(" + name + ")) or add 'group by " + name + "'");
            } else {
                Err(x.pos, "field " + name + " must stand inside an aggregate or be a group key");
            }
            return;
        }
        // Unused operands are -1. Arguments are walked too, so the key given to a lookup must
        // itself follow the grouping.
        for (int32_t k : {x.a, x.b, x.c}) {
            if (k >= 0) CheckGroupedExpr(k, card);
        }
        for (int32_t k : x.args) CheckGroupedExpr(k, card);
    }

    // How messages name a field: by its name, or by its position.
    static std::string FieldLabel(const CardProgram& card, int32_t field, const std::string& name) {
        // A declared field is shown by its name even when the rule wrote its position.
        if (field >= 0 && static_cast<size_t>(field) < card.layout.fields.size()) {
            return card.layout.fields[static_cast<size_t>(field)].name;
        }
        // The index counts from 0, so field 2 without a declaration is shown as $3. A name left to
        // the header has the index -1 and is shown as written.
        return field >= 0 ? "$" + std::to_string(field + 1) : name;
    }

    // Compares two expressions by structure, not by meaning: a + b and b + a differ. $1 and the
    // name of the first declared field are equal, because both were compiled to the same card and
    // field index.
    bool SameExpr(int32_t i, int32_t j) const {
        if (i == j) return true;
        if (i < 0 || j < 0) return false;
        const Expr& x = prog_->expr(i);
        const Expr& y = prog_->expr(j);
        if (x.kind != y.kind || x.op != y.op || x.negated != y.negated || x.card != y.card || x.field != y.field ||
            x.name != y.name || x.args.size() != y.args.size()) {  // a call's name is its function
            return false;
        }
        // Slots are compared for reject fields only. In calls the slot is the number of the call
        // site, which differs between two otherwise equal calls and would keep them from matching.
        if (x.kind == ExprKind::RejectField && x.slot != y.slot) return false;
        // Two aggregates have their own slots in the card and are not treated as equal.
        if (x.kind == ExprKind::Aggregate) return false;
        // Types are compared as well as texts, so the number 1 and the text "1" stay different.
        if (x.kind == ExprKind::Literal &&
            (x.value.type() != y.value.type() || x.value.toString() != y.value.toString())) {
            return false;
        }
        if (!SameExpr(x.a, y.a) || !SameExpr(x.b, y.b) || !SameExpr(x.c, y.c)) return false;
        for (size_t k = 0; k < x.args.size(); ++k) {
            if (!SameExpr(x.args[k], y.args[k])) return false;
        }
        return true;
    }

    // ---- expressions ----
    int32_t Add(Expr e) {
        // Operands are added before the node that uses them, so their indexes are lower. Adding
        // may move the vector: a reference taken from X() must not be kept across a call of Add or
        // CompileExpr.
        prog_->exprs.push_back(std::move(e));
        return static_cast<int32_t>(prog_->exprs.size() - 1);
    }
    const Expr& X(int32_t i) const { return prog_->exprs[static_cast<size_t>(i)]; }
    ValueType T(int32_t i) const { return X(i).type; }

    // Returns the index of the root node, or -1 if some part failed. The parts that did compile
    // stay in the list without a parent. Callers stop at -1 and add no message, as the failing
    // part has mostly reported its own.
    int32_t CompileExpr(const AstExpr& a, const Scope& s) {
        switch (a.kind) {
            case AstExprKind::Integer: {
                Expr e;
                e.pos = a.pos;
                int64_t v = 0;
                bool ok = true;
                for (char ch : a.text) {
                    int d = ch - '0';
                    // Tests before multiplying, because signed overflow is undefined. With v =
                    // 922337203685477580 a last digit 7 gives the bound 922337203685477580 and
                    // passes, reaching the largest int64. A digit 8 lowers the bound to
                    // 922337203685477579 and stops the loop.
                    if (v > (std::numeric_limits<int64_t>::max() - d) / 10) {
                        ok = false;
                        break;
                    }
                    v = v * 10 + d;
                }
                if (!ok) {
                    // A number beyond int64 becomes a Decimal if it fits one. Type checks then
                    // treat it as a decimal, for instance when it is assigned to an integer field.
                    Decimal dec;
                    if (!Decimal::parse(a.text, dec)) {
                        Err(a.pos, "number " + a.text + " is too large");
                        return -1;
                    }
                    e.value = Value::decimal(dec);
                    e.type = ValueType::Decimal;
                } else {
                    e.value = Value::integer(v);
                    e.type = ValueType::Integer;
                }
                return Add(std::move(e));
            }
            case AstExprKind::Decimal: {
                Expr e;
                e.pos = a.pos;
                Decimal dec;
                std::string error;
                if (!Decimal::parse(a.text, dec, &error)) {
                    // The reason, after "'<text>' is not a decimal number: ".
                    std::string why = error.substr(error.rfind(": ") + 2);
                    Err(a.pos, "number " + a.text + " does not fit a decimal (" + why + ")");
                    return -1;
                }
                e.value = Value::decimal(dec);
                e.type = ValueType::Decimal;
                return Add(std::move(e));
            }
            case AstExprKind::String: {
                Expr e;
                e.pos = a.pos;
                e.value = Value::text(std::string(a.text));
                e.type = ValueType::Text;
                return Add(std::move(e));
            }
            case AstExprKind::Boolean: {
                Expr e;
                e.pos = a.pos;
                e.value = Value::boolean(a.text == "true");
                e.type = ValueType::Boolean;
                return Add(std::move(e));
            }
            case AstExprKind::Null: {
                Expr e;
                e.pos = a.pos;
                e.type = ValueType::Null;
                return Add(std::move(e));
            }
            case AstExprKind::Name: return CompileName(a, s);
            // Positions written without a card mean the rule's source.
            case AstExprKind::Position: return CompilePosition(a, s, s.source, a.pos);
            case AstExprKind::Member: return CompileMember(a, s);
            case AstExprKind::Unary: return CompileUnary(a, s);
            case AstExprKind::Binary: return CompileBinary(a, s);
            case AstExprKind::IsNull: {
                // A value of whatever type may be tested for null, so only the operand's own
                // failure matters.
                int32_t x = CompileExpr(*a.kids[0], s);
                if (x < 0) return -1;
                Expr e;
                e.kind = ExprKind::IsNull;
                e.pos = a.pos;
                e.negated = a.negated;
                e.a = x;
                e.type = ValueType::Boolean;
                return Add(std::move(e));
            }
            case AstExprKind::In: return CompileIn(a, s);
            case AstExprKind::If: return CompileIf(a, s);
            case AstExprKind::Call: return CompileCall(a, s);
        }
        return -1;
    }

    // Checks that the source record may be read here.
    bool RecordReadable(const Scope& s, SourcePos pos, const std::string& what) {
        // No source means that there is no record; this returns false without a message.
        if (s.source < 0) return false;
        // Inside an aggregate the record is open even in a trailer. The hint about sum() is added
        // only where an aggregate would be allowed, so a header does not get it.
        if (!s.record && !s.inAggregate) {
            Err(pos, std::string(s.where) + " cannot read the fields of a record ('" + what + "')" +
                         (s.aggregates ? "; use an aggregate such as sum(" + what + ")" : ""));
            return false;
        }
        return true;
    }

    // Creates the node for a field of an input card and marks the field as used. `field` is -1 for
    // a name that the header line will resolve, and `name` is empty for a position; callers have
    // checked both against the card.
    int32_t FieldRef(int32_t card, int32_t field, const std::string& name, SourcePos pos) {
        Expr e;
        e.kind = ExprKind::Field;
        e.pos = pos;
        e.card = card;
        e.field = field;
        CardProgram& c = Card(card);
        if (field >= 0 && static_cast<size_t>(field) < c.layout.fields.size()) {
            e.type = c.fieldTypes[static_cast<size_t>(field)];
            c.usedFields[static_cast<size_t>(field)] = true;
        } else {
            // Without a declaration the value is the text read from the record. The name is kept
            // in the node only in this case, since a declared field is known by its index.
            e.type = ValueType::Text;
            e.name = name;
            if (!name.empty()) c.usedByName = true;
        }
        return Add(std::move(e));
    }

    // Resolves a bare name. Over rejects it can only be one of the reject fields; otherwise it is
    // a field of the source. A declared field wins over a card of the same name, because cards are
    // looked at only to give a better message.
    int32_t CompileName(const AstExpr& a, const Scope& s) {
        const std::string& name = a.text;
        if (s.sourceKind == SourceKind::Rejects) {
            for (int k = 0; k < kRejectFieldCount; ++k) {
                if (name == RejectFieldName(static_cast<RejectFieldId>(k))) {
                    if (!RecordReadable(s, a.pos, name)) return -1;
                    Expr e;
                    e.kind = ExprKind::RejectField;
                    e.pos = a.pos;
                    e.slot = k;
                    e.type = k == static_cast<int>(RejectFieldId::Record) ? ValueType::Integer : ValueType::Text;
                    return Add(std::move(e));
                }
            }
            std::vector<std::string> names;
            for (int k = 0; k < kRejectFieldCount; ++k) names.push_back(RejectFieldName(static_cast<RejectFieldId>(k)));
            Err(a.pos, "unknown field '" + name + "' of a reject record" + DidYouMean(name, names) +
                           " (a reject has card, record, field, reason and data)");
            return -1;
        }
        if (s.source < 0) return -1;
        const CardProgram& src = Card(s.source);
        int32_t f = FindField(src, name);
        // With fieldsFromHeader an unknown name goes on with the index -1 and is left to the
        // header line.
        if (f < 0 && !src.fieldsFromHeader) {
            int32_t card = prog_->FindCard(name);
            if (card >= 0) {
                Err(a.pos, "'" + name + "' is a card; name one of its fields, e.g. " +
                               (card == s.source ? name + ".<field>" : "lookup(" + name + ", <key>).<field>"));
            } else {
                Err(a.pos, UnknownField(name, src));
            }
            return -1;
        }
        if (!RecordReadable(s, a.pos, name)) return -1;
        return FieldRef(s.source, f, name, a.pos);
    }

    int32_t CompilePosition(const AstExpr& a, const Scope& s, int32_t card, SourcePos pos) {
        // `card` is the source here (members of other cards never get this far).
        if (s.sourceKind == SourceKind::Rejects) {
            // The message has the number and the names written into it; they have to change
            // together with kRejectFieldCount.
            if (a.position > kRejectFieldCount) {
                Err(pos, "a reject record has 5 fields (card, record, field, reason, data), not " + a.text);
                return -1;
            }
            if (!RecordReadable(s, pos, a.text)) return -1;
            Expr e;
            e.kind = ExprKind::RejectField;
            e.pos = pos;
            // Positions count from 1 and slots from 0, so $2 becomes slot 1.
            e.slot = static_cast<int32_t>(a.position - 1);
            e.type = e.slot == static_cast<int>(RejectFieldId::Record) ? ValueType::Integer : ValueType::Text;
            return Add(std::move(e));
        }
        if (card < 0) return -1;
        const CardProgram& c = Card(card);
        size_t n = static_cast<size_t>(a.position);
        bool declared = !c.layout.fields.empty();
        // The number can be checked only if the card declares its fields. A card that declares
        // none takes whatever position is written, as the length of its records is not known here.
        if (declared && n > c.layout.fields.size()) {
            Err(pos, "card " + c.name + " has " + std::to_string(c.layout.fields.size()) + " field" +
                         (c.layout.fields.size() == 1 ? "" : "s") + "; there is no " + a.text);
            return -1;
        }
        if (!RecordReadable(s, pos, a.text)) return -1;
        return FieldRef(card, static_cast<int32_t>(n - 1), std::string(), pos);
    }

    // Handles what stands before a dot: the rule's source card, or a lookup. Other cards are
    // refused, because a rule has just one record at hand; the messages depend on why the card
    // cannot be read.
    int32_t CompileMember(const AstExpr& a, const Scope& s) {
        const AstExpr& base = *a.kids[0];
        if (base.kind == AstExprKind::Name) {
            int32_t card = prog_->FindCard(base.text);
            if (card < 0) {
                if (FindField(Card(s.source), base.text) >= 0) {
                    Err(a.pos, "field " + base.text + " has no parts; '.' follows a card name or a lookup");
                } else {
                    Err(base.pos, "unknown card '" + base.text + "'" + DidYouMean(base.text, CardNames(false)));
                }
                return -1;
            }
            // Also true for the source card itself when the output holds its rejects: the record
            // at hand is then a reject and not a record of that card.
            if (card != s.source || s.sourceKind != SourceKind::Card) {
                const std::string& out = Card(s.output).name;
                if (card == s.source) {
                    Err(base.pos, "output " + out + " holds the rejects of " + base.text + ": name the reject's fields "
                                  "(card, record, field, reason, data) without the card");
                } else if (Card(card).input) {
                    Err(base.pos, "card " + base.text + " is not the source of output " + out + "; use lookup(" +
                                      base.text + ", <key>)." + a.text);
                } else {
                    Err(base.pos, "card " + base.text + " is an output; rules read input cards");
                }
                return -1;
            }
            // A position above 0 means that the member was written as `Card.$n`.
            if (a.position > 0) return CompilePosition(a, s, card, a.pos);
            const CardProgram& c = Card(card);
            int32_t f = FindField(c, a.text);
            if (f < 0 && !c.fieldsFromHeader) {
                Err(a.pos, UnknownField(a.text, c));
                return -1;
            }
            if (!RecordReadable(s, a.pos, a.text)) return -1;
            return FieldRef(card, f, a.text, a.pos);
        }
        // The lookup is compiled together with the member, since only the field named after the
        // dot gives it a type.
        if (base.kind == AstExprKind::Call && base.text == "lookup") return CompileLookup(base, &a, s);
        Err(a.pos, "'.' follows a card name or a lookup, e.g. Orders.amount or lookup(Customers, id).name");
        return -1;
    }

    int32_t CompileUnary(const AstExpr& a, const Scope& s) {
        int32_t x = CompileExpr(*a.kids[0], s);
        if (x < 0) return -1;
        ValueType t = T(x);
        Expr e;
        e.kind = ExprKind::Unary;
        e.op = a.op;
        e.pos = a.pos;
        e.a = x;
        // Minus keeps the type of its operand, Null included. The other unary operator is `not`,
        // whose result is Boolean even for a null operand.
        if (a.op == Op::Neg) {
            if (!IsNumeric(t) && t != ValueType::Null) {
                Err(a.pos, "'-' needs a number, not " + TypeName(t));
                return -1;
            }
            e.type = t;
        } else {
            if (t != ValueType::Boolean && t != ValueType::Null) {
                Err(a.pos, "'not' needs a condition (true or false), not " + TypeName(t));
                return -1;
            }
            e.type = ValueType::Boolean;
        }
        return Add(std::move(e));
    }

    // Finds the result type of a binary operator, or the reason why there is none. It adds nothing
    // to the Program and reports nothing itself; CompileBinary does that.
    bool BinaryType(Op op, ValueType a, ValueType b, ValueType& out, std::string& error) {
        bool na = a == ValueType::Null, nb = b == ValueType::Null;
        // A null operand fits either number type. Integer + null is Integer, Integer + Decimal is
        // Decimal, and null + null stays Null. With integerIfBoth false, as for division, two
        // Integers give Decimal.
        auto numeric = [&](bool integerIfBoth) {
            if ((IsNumeric(a) || na) && (IsNumeric(b) || nb)) {
                if (na && nb) out = ValueType::Null;
                else if (integerIfBoth && (a == ValueType::Integer || na) && (b == ValueType::Integer || nb)) out = ValueType::Integer;
                else out = ValueType::Decimal;
                return true;
            }
            return false;
        };
        switch (op) {
            case Op::Add:
            case Op::Sub:
                if (numeric(true)) return true;
                // The date must stand on the left: date + 3 keeps the date's type, while 3 + date
                // falls to the message below.
                if (IsDateLike(a) && (b == ValueType::Integer || nb)) {
                    out = a;
                    return true;
                }
                // Only Date minus Date is a number of days. Two DateTime values, or one of each,
                // are refused.
                if (op == Op::Sub && a == ValueType::Date && b == ValueType::Date) {
                    out = ValueType::Integer;
                    return true;
                }
                if (a == ValueType::Text && b == ValueType::Text && op == Op::Add) {
                    error = "'+' adds numbers; join texts with '&'";
                    return false;
                }
                if (IsDateLike(a) || IsDateLike(b)) {
                    error = std::string("'") + OpText(op) + "' on dates takes a date and a number of days (" +
                            TypeName(a) + " " + OpText(op) + " " + TypeName(b) + ")";
                    return false;
                }
                break;
            case Op::Mul:
            case Op::Mod:
                if (numeric(true)) return true;
                break;
            case Op::Div:
                if (numeric(false)) return true;
                break;
            case Op::Concat:
                // '&' takes operands of all types, since its result is text.
                out = ValueType::Text;
                return true;
            case Op::Eq:
            case Op::Ne:
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge:
                if (Comparable(a, b)) {
                    out = ValueType::Boolean;
                    return true;
                }
                error = "cannot compare " + TypeName(a) + " with " + TypeName(b);
                return false;
            case Op::And:
            case Op::Or:
                if ((a == ValueType::Boolean || na) && (b == ValueType::Boolean || nb)) {
                    out = ValueType::Boolean;
                    return true;
                }
                error = std::string("'") + OpText(op) + "' joins conditions (true or false), not " +
                        TypeName(a == ValueType::Boolean ? b : a);
                return false;
            case Op::Coalesce:
                if (Unify(a, b, out)) return true;
                error = "'?" "?' gives " + TypeName(a) + " or " + TypeName(b) + ": both sides need the same type";
                return false;
            default: break;
        }
        // Reached by arithmetic on types that no case above gave a message of its own, such as
        // Text * Integer.
        error = std::string("'") + OpText(op) + "' needs numbers, not " + TypeName(a) + " and " + TypeName(b);
        return false;
    }

    // Both sides are compiled before either result is looked at, so mistakes on both sides show in
    // one run.
    int32_t CompileBinary(const AstExpr& a, const Scope& s) {
        int32_t x = CompileExpr(*a.kids[0], s);
        int32_t y = CompileExpr(*a.kids[1], s);
        if (x < 0 || y < 0) return -1;
        Expr e;
        e.kind = ExprKind::Binary;
        e.op = a.op;
        e.pos = a.pos;
        e.a = x;
        e.b = y;
        std::string error;
        if (!BinaryType(a.op, T(x), T(y), e.type, error)) {
            Err(a.pos, error);
            return -1;
        }
        return Add(std::move(e));
    }

    // The list goes into `args` and the value tested into `a`. Each item is compared with that
    // value and not with the other items, so x in (1, 2.5) passes for an Integer x.
    int32_t CompileIn(const AstExpr& a, const Scope& s) {
        int32_t x = CompileExpr(*a.kids[0], s);
        Expr e;
        e.kind = ExprKind::In;
        e.pos = a.pos;
        e.negated = a.negated;
        e.a = x;
        e.type = ValueType::Boolean;
        // A failure does not end the loop: the other items are still compiled for their own
        // errors, and only the comparison with a failed left side is left out.
        bool ok = x >= 0;
        for (size_t k = 1; k < a.kids.size(); ++k) {
            int32_t item = CompileExpr(*a.kids[k], s);
            if (item < 0) {
                ok = false;
                continue;
            }
            if (x >= 0 && !Comparable(T(x), T(item))) {
                Err(a.kids[k]->pos, "cannot compare " + TypeName(T(x)) + " with " + TypeName(T(item)));
                ok = false;
            }
            e.args.push_back(item);
        }
        return ok ? Add(std::move(e)) : -1;
    }

    // All three parts are compiled before a failure is acted on. The type is the common one of the
    // branches: a Date and a DateTime give DateTime, and a null branch takes the type of the
    // other.
    int32_t CompileIf(const AstExpr& a, const Scope& s) {
        int32_t c = CompileExpr(*a.kids[0], s);
        int32_t x = CompileExpr(*a.kids[1], s);
        int32_t y = CompileExpr(*a.kids[2], s);
        if (c < 0 || x < 0 || y < 0) return -1;
        if (T(c) != ValueType::Boolean && T(c) != ValueType::Null) {
            Err(a.kids[0]->pos, "the condition of 'if' must be true or false, not " + TypeName(T(c)));
            return -1;
        }
        Expr e;
        e.kind = ExprKind::If;
        e.pos = a.pos;
        e.a = c;
        e.b = x;
        e.c = y;
        if (!Unify(T(x), T(y), e.type)) {
            Err(a.kids[2]->pos, "the branches of 'if' give " + TypeName(T(x)) + " and " + TypeName(T(y)) +
                                    "; both need the same type");
            return -1;
        }
        return Add(std::move(e));
    }

    // The function table lacks lookup, exists and the aggregates, which have a syntax of their own
    // here, so they are added for the suggestions.
    std::vector<std::string> FunctionNames() const {
        std::vector<std::string> names = {"lookup", "exists", "count", "sum", "min", "max", "average"};
        for (const FunctionDef& f : functionTable()) names.push_back(f.name);
        return names;
    }

    // Sorts out the names that are not ordinary functions before it asks the function table. For
    // the others the arguments are compiled, their types checked by checkCall, and a Call node and
    // its CallSite created as a pair.
    int32_t CompileCall(const AstExpr& a, const Scope& s) {
        const std::string& name = a.text;
        // A lookup that is followed by a field goes through CompileMember and does not come here,
        // so at this point the field is missing.
        if (name == "lookup") {
            Err(a.pos, "lookup(...) gives a record: name one of its fields, e.g. lookup(" +
                           (a.kids.empty() || a.kids[0]->kind != AstExprKind::Name ? std::string("Customers")
                                                                                   : a.kids[0]->text) +
                           ", <key>).<field>");
            return -1;
        }
        if (name == "exists") return CompileLookup(a, nullptr, s);
        // No function has an aggregate's name.
        if (IsAggregateName(name)) return CompileAggregate(a, s);
        const FunctionDef* fn = findFunction(name);
        if (!fn) {
            Err(a.pos, "unknown function '" + name + "'" + UnknownFunctionHelp(name, a.kids.size(), FunctionNames()));
            return -1;
        }
        std::vector<int32_t> args;
        bool ok = true;
        for (const auto& k : a.kids) {
            int32_t x = CompileExpr(*k, s);
            if (x < 0) ok = false;
            args.push_back(x);
        }
        if (!ok) return -1;
        std::vector<ValueType> types;
        // checkCall gets the value of arguments that are constants and null for the others. The
        // pointers lead into prog_->exprs, so no expression may be added between this loop and the
        // end of the check; that is why the arguments were compiled in a loop of their own.
        std::vector<const Value*> constants;
        for (int32_t x : args) {
            types.push_back(T(x));
            constants.push_back(X(x).kind == ExprKind::Literal ? &X(x).value : nullptr);
        }
        ValueType result = ValueType::Null;
        std::string error;
        if (!checkCall(*fn, types.data(), static_cast<int>(types.size()), constants.data(), result, error)) {
            Err(a.pos, error);
            return -1;
        }
        Expr e;
        e.kind = ExprKind::Call;
        e.pos = a.pos;
        e.function = fn;
        e.args = std::move(args);
        e.type = result;
        e.name = name;
        CallSite call;
        // The node's slot and the call's `expr` point at each other. Both numbers are known only
        // once the node is added, so the call is stored last. Nested calls are already stored by
        // now and have lower numbers until Renumber sorts them.
        call.id = static_cast<int32_t>(prog_->calls.size());
        call.rule = s.rule;
        call.function = fn;
        call.location = Location(a.pos);
        call.pos = a.pos;
        e.slot = call.id;
        int32_t id = Add(std::move(e));
        call.expr = id;
        prog_->calls.push_back(std::move(call));
        return id;
    }

    // Adds an accumulator to the output card and returns a node whose slot is its index there.
    // Each place that writes an aggregate gets one of its own, even if the same one stands
    // elsewhere.
    int32_t CompileAggregate(const AstExpr& a, const Scope& s) {
        const std::string& name = a.text;
        if (s.inAggregate) {
            Err(a.pos, "aggregates do not nest (" + name + "() inside another aggregate)");
            return -1;
        }
        if (!s.aggregates) {
            Err(a.pos, "aggregate " + name + "() cannot stand in " + s.where);
            return -1;
        }
        // Gives up without a message, as there is no record to aggregate over.
        if (s.source < 0) return -1;
        Aggregate agg;
        agg.pos = a.pos;
        agg.whole = s.wholeAggregates;
        size_t want = name == "count" ? (a.kids.empty() ? 0 : 1) : 1;
        if (a.kids.size() != want) {
            Err(a.pos, name + "() takes " + (name == "count" ? std::string("no argument or one") : std::string("one argument")) +
                           ", not " + std::to_string(a.kids.size()));
            return -1;
        }
        if (want == 1) {
            // The argument is read per record: its scope opens the fields and refuses a further
            // aggregate. sum(amount * 2) compiles, sum(count()) does not.
            Scope inner = s;
            inner.inAggregate = true;
            inner.aggregates = false;
            agg.arg = CompileExpr(*a.kids[0], inner);
            if (agg.arg < 0) return -1;
        }
        // Null stands for count() without an argument, and also for an argument that is the
        // constant null.
        ValueType t = agg.arg >= 0 ? T(agg.arg) : ValueType::Null;
        if (name == "count") {
            agg.kind = agg.arg < 0 ? AggregateKind::CountAll : AggregateKind::Count;
            agg.type = ValueType::Integer;
        } else if (name == "sum" || name == "average") {
            if (!IsNumeric(t) && t != ValueType::Null) {
                Err(a.kids[0]->pos, name + "() adds numbers, not " + TypeName(t));
                return -1;
            }
            agg.kind = name == "sum" ? AggregateKind::Sum : AggregateKind::Average;
            // The sum of Integers stays Integer; an average is Decimal even over Integers, as is
            // the sum of a null constant.
            agg.type = name == "sum" && t == ValueType::Integer ? ValueType::Integer : ValueType::Decimal;
        } else {
            if (t == ValueType::Binary || t == ValueType::Boolean) {
                Err(a.kids[0]->pos, name + "() compares values; " + TypeName(t) + " values have no order");
                return -1;
            }
            agg.kind = name == "min" ? AggregateKind::Min : AggregateKind::Max;
            // The smallest or largest value has the type of the argument itself, so min of a Date
            // is a Date.
            agg.type = t;
        }
        CardProgram& out = Card(s.output);
        Expr e;
        e.kind = ExprKind::Aggregate;
        e.pos = a.pos;
        e.type = agg.type;
        // Read before the push below, so it is the index that the new aggregate will get. The
        // argument cannot have added one in between, since nesting is refused.
        e.slot = static_cast<int32_t>(out.aggregates.size());
        e.name = name;
        out.aggregates.push_back(agg);
        return Add(std::move(e));
    }

    // lookup(Card, keys...).field (member given) or exists(Card, keys...).
    int32_t CompileLookup(const AstExpr& call, const AstExpr* member, const Scope& s) {
        // The word for the messages; the two functions differ only in what follows the key check.
        const char* fn = member ? "lookup" : "exists";
        if (call.kids.size() < 2) {
            Err(call.pos, std::string(fn) + " takes a card and its key, e.g. " + fn + "(Customers, customer_id)" +
                              (member ? "." + member->text : ""));
            return -1;
        }
        // The first argument is taken as a name and never compiled, as a card is no value.
        const AstExpr& cardName = *call.kids[0];
        if (cardName.kind != AstExprKind::Name) {
            Err(cardName.pos, std::string("the first argument of ") + fn + " is a card's name");
            return -1;
        }
        int32_t card = prog_->FindCard(cardName.text);
        if (card < 0) {
            Err(cardName.pos, "unknown card '" + cardName.text + "'" + DidYouMean(cardName.text, CardNames(true)));
            return -1;
        }
        CardProgram& c = Card(card);
        if (!c.input) {
            Err(cardName.pos, "card " + c.name + " is an output; " + fn + " reads input cards");
            return -1;
        }
        // BuildKey has run for the inputs before a rule is compiled, so a key declared further
        // down in the file is seen as well.
        if (!c.key.present) {
            Err(cardName.pos, "card " + c.name + " has no key; add 'key <field>' to card " + c.name + " to look it up");
            return -1;
        }
        // One argument is needed per key field; part of a key is not accepted.
        size_t keys = call.kids.size() - 1;
        if (keys != c.key.names.size()) {
            Err(call.pos, "the key of card " + c.name + " has " + std::to_string(c.key.names.size()) + " field" +
                              (c.key.names.size() == 1 ? "" : "s") + "; " + fn + " gives " + std::to_string(keys));
            return -1;
        }
        Expr e;
        e.kind = member ? ExprKind::Lookup : ExprKind::Exists;
        e.pos = member ? member->pos : call.pos;
        e.card = card;
        bool ok = true;
        // Argument k belongs to key field k - 1, since kids[0] is the card. The arguments are
        // compiled in the scope of the rule: in lookup(Customers, customer_id) the name
        // customer_id is a field of the rule's own source and not of Customers.
        for (size_t k = 1; k < call.kids.size(); ++k) {
            int32_t x = CompileExpr(*call.kids[k], s);
            if (x < 0) {
                ok = false;
                continue;
            }
            int32_t kf = c.key.fields[k - 1];
            // A key field known only from the header line has no declared type and counts as text.
            ValueType kt = kf >= 0 ? c.fieldTypes[static_cast<size_t>(kf)] : ValueType::Text;
            // A text key (every field of a card named by its header is text)
            // matches the canonical text of any value.
            bool textKey = kt == ValueType::Text && T(x) != ValueType::Binary;
            // With a text key the number 12 is accepted. With an integer key the text "12" is not,
            // and the rule has to convert it.
            if (!textKey && !Comparable(kt, T(x))) {
                Err(call.kids[k]->pos, "key field " + c.key.names[k - 1] + " of card " + c.name + " is " +
                                           TypeName(kt) + ", not " + TypeName(T(x)));
                ok = false;
            }
            e.args.push_back(x);
        }
        if (!ok) return -1;
        // exists() ends here: it reads no field, so there is nothing to mark as used beyond what
        // the key has marked.
        if (!member) {
            e.type = ValueType::Boolean;
            return Add(std::move(e));
        }
        if (member->position > 0) {
            size_t n = static_cast<size_t>(member->position);
            if (!c.layout.fields.empty() && n > c.layout.fields.size()) {
                Err(member->pos, "card " + c.name + " has " + std::to_string(c.layout.fields.size()) + " field" +
                                     (c.layout.fields.size() == 1 ? "" : "s") + "; there is no " + member->text);
                return -1;
            }
            // Without declared fields the position stays unchecked and the value is Text, as in
            // CompilePosition.
            e.field = static_cast<int32_t>(n - 1);
        } else {
            e.field = FindField(c, member->text);
            if (e.field < 0 && !c.fieldsFromHeader) {
                Err(member->pos, UnknownField(member->text, c));
                return -1;
            }
            if (e.field < 0) {
                e.name = member->text;
                c.usedByName = true;
            }
        }
        // The field belongs to the card looked up and not to the rule's source, so the type and
        // the mark for its use are taken from `c`.
        if (e.field >= 0 && static_cast<size_t>(e.field) < c.layout.fields.size()) {
            e.type = c.fieldTypes[static_cast<size_t>(e.field)];
            c.usedFields[static_cast<size_t>(e.field)] = true;
        } else {
            e.type = ValueType::Text;
        }
        return Add(std::move(e));
    }

    // cardAst_ points into this tree, so the tree must not be changed or moved while the compiler
    // runs.
    const AstMap& ast_;
    std::string_view src_;
    std::string file_;
    AdapterNames& adapters_;
    Diagnostics& diags_;
    // Owned during Run, which moves it out at the end; only borrowed during RunExpression.
    std::unique_ptr<Program> prog_;
    // DeclareCards sorts it together with the cards, so an index below prog_->cards.size() fits
    // both.
    std::vector<const AstCard*> cardAst_;  // parallel to prog_->cards
};

}  // namespace

// The result is filled as far as the errors allowed, so a non-null pointer alone does not mean
// that the map compiled.
std::unique_ptr<Program> CompileMap(const AstMap& ast, std::string_view source, const std::string& sourceName,
                                    AdapterNames& adapters, Diagnostics& diags) {
    return Compiler(ast, source, sourceName, adapters, diags).Run();
}

namespace {
// Fills the place of the adapter reference that Compiler needs. RunExpression declares no cards,
// so Resolve is not called on that path.
struct NoAdapters final : AdapterNames {
    bool Resolve(const std::string&, unsigned short&, std::string& error) override {
        error = "no adapters here";
        return false;
    }
};
}  // namespace

// Changes `program` in place by adding expressions and calls, and by marking the fields that are
// read. The calls get no rule, and Renumber is not run, so the ids that are already in use stay
// valid.
int32_t CompileExpression(Program& program, int32_t output, const AstExpr& expr, std::string_view source,
                          Diagnostics& diags) {
    // The compiler keeps a reference to a map; an empty one is enough here, since the cards come
    // from the Program.
    static const AstMap kNoMap;
    NoAdapters adapters;
    return Compiler(kNoMap, source, program.sourceName, adapters, diags).RunExpression(program, output, expr);
}

}  // namespace zelengine
