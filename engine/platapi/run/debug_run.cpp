/*
 * Runs a map under a debugger by watching the evaluation of its rules and function calls. DebugMap
 * hands RunMap an observer; for each rule or call the observer matches breakpoints, evaluates, and
 * then reports the outcome through the callbacks of the debug block. While a callback runs, the
 * debugger can ask through the inspector for the place, the fields of the source record or the
 * value of an expression. The context passed to the callbacks points into the observer's own
 * buffers, which the next report overwrites. A callback that returns 0, or the stop mode, ends the
 * run with a RunError.
 */
#include "platapi/run/debug_run.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/debug_data.h"
#include "platapi/exec/evaluator.h"
#include "platapi/lang/compiler.h"
#include "platapi/lang/lexer.h"
#include "platapi/lang/parser.h"
#include "platapi/run/run.h"
#include "platapi/exec/run_error.h"
#include "platapi/types/value_error.h"

namespace zelengine {
namespace {

// Span numbers start at 1, so span n is spans_[n - 1].
constexpr unsigned int kRuleTextSpan = 1;  // span numbers of DebugContextData
constexpr unsigned int kValueTextSpan = 2;
constexpr unsigned int kWindowSize = 64;   // rule text bytes in the window; the rest comes through GetData

// The name of a breakpoint names a rule by its location ("file:line:column",
// or "file:line" for every rule starting on that line; the file with or
// without its directories) or a function by its name ("round" or "round()").
bool LocationMatches(const std::string& location, const char* name) {
    // The name must end where a part of the location ends: a.map:12 matches a.map:12:3 but not
    // a.map:120:1, where the next character is 0 instead of a colon.
    auto matches = [name](const std::string& loc) {
        size_t n = std::strlen(name);
        if (loc.compare(0, n, name) != 0) return false;
        return loc.size() == n || loc[n] == ':';
    };
    if (matches(location)) return true;
    // The search for the slash starts at the first colon and goes backwards, so maps/a.map:12:3 is
    // also tried as a.map:12:3.
    size_t slash = location.rfind('/', location.find(':'));
    return slash != std::string::npos && matches(location.substr(slash + 1));
}

// An equal prefix proves that name has at least n characters, so reading name[n] is within the
// string. The name rounder does not match round, because an e follows the prefix.
bool FunctionMatches(const char* function, const char* name) {
    size_t n = std::strlen(function);
    if (std::strncmp(function, name, n) != 0) return false;
    return name[n] == '\0' || std::strcmp(name + n, "()") == 0;
}

// How a field is declared, as the map writes it: "integer",
// "decimal(10,2)", "date \"YYYY-MM-DD\"".
std::string DeclaredType(const FieldDecl& decl, ValueType type) {
    std::string text = valueTypeName(type);
    if (decl.type == FieldType::Decimal && decl.precision > 0)
        text += "(" + std::to_string(decl.precision) + "," + std::to_string(decl.scale) + ")";
    if (!decl.format.empty()) text += " \"" + decl.format + "\"";
    return text;
}

// Copies `text` into `buffer` of `size` bytes (size > 0), cut to fit.
void CopyText(const std::string& text, char* buffer, unsigned int size) {
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Serves one run, both as the observer of evaluation and as the inspector for the debugger's
// questions. data_ holds pointers to other members and to this object, so a copied or moved
// observer would still point into the old one.
class DebugObserver final : public EvalObserver, public DebugInspector {
public:
    DebugObserver(const Program& program, tagDebugBlock* block) : program_(program), block_(block) {
        std::memset(&data_, 0, sizeof data_);
        std::memset(&header_, 0, sizeof header_);
        data_.magic = kDebugDataMagic;
        data_.spans = spans_;
        data_.spanCount = 2;
        tagDebugContext& c = data_.context;
        c.header = &header_;
        // Location texts: rules first, then calls, one slot each.
        size_t count = program.rules.size() + program.calls.size();
        size_t longest = 0;
        for (const Rule& r : program.rules) longest = std::max(longest, r.location.size());
        for (const CallSite& s : program.calls) longest = std::max(longest, s.location.size());
        // A slot is a power of two, so a reader finds slot k at k << shift. Each needs 6 bytes
        // before the text, the text and a terminating zero, hence the 7: a longest location of 20
        // bytes needs 27 and gets slots of 32, shift 5.
        unsigned shift = 3;
        while ((size_t(1) << shift) < longest + 7) ++shift;
        texts_.assign(count << shift, '\0');
        // One entry more than there are rules and calls: location numbers start at 1, and a record
        // whose location stays 0 has none. The vectors get their final size here, before their
        // addresses go into the header and the context.
        locations_.assign(count + 1, tagDebugLocationRecord{});
        records_.assign(count, tagDebugRuleRecord{});
        objects_.assign(count, tagDebugObjectRecord{});
        auto place = [&](size_t k, const std::string& location, int32_t card) {
            if (!location.empty()) {
                std::memcpy(&texts_[(k << shift) + 6], location.data(), location.size());
                locations_[k + 1].number = static_cast<unsigned short>(k + 1);
                records_[k].location = static_cast<unsigned short>(k + 1);
            }
            if (card >= 0) objects_[k].stopValue = static_cast<unsigned short>(program.cards[size_t(card)].number);
        };
        for (size_t r = 0; r < program.rules.size(); ++r) place(r, program.rules[r].location, program.rules[r].card);
        for (size_t s = 0; s < program.calls.size(); ++s) {
            const CallSite& site = program.calls[s];
            // A call takes its card from the rule around it; without a rule, stopValue stays 0.
            int32_t card = site.rule >= 0 ? program.rules[size_t(site.rule)].card : -1;
            place(program.rules.size() + s, site.location, card);
        }
        header_.locationTexts = texts_.data();
        header_.locationShift = static_cast<unsigned short>(shift);
        header_.objects = objects_.data();
        c.locations = locations_.data();
        c.rules = records_.data();
        c.items = &item_;
        c.dataValue = kRuleTextSpan;
        data_.inspector = this;
    }

    // Evaluates the rule first and reports it afterwards, so the debugger sees the result or the
    // error. A ValueError is thrown on after the report, so the run handles it as it would without
    // a debugger.
    Value ObserveRule(int32_t rule, Evaluator& eval, int32_t expr) override {
        const Rule& r = program_.rules[size_t(rule)];
        // The evaluator whose record the debugger's questions are about,
        // for the rule and the calls inside it.
        struct Current {
            Evaluator*& slot;
            Evaluator* saved;
            Current(Evaluator*& s, Evaluator* e) : slot(s), saved(s) { slot = e; }
            // Restoring in the destructor also covers exceptions, so eval_ does not keep pointing
            // at an evaluator whose rule has ended.
            ~Current() { slot = saved; }
        } current(eval_, &eval);
        // A colon in the name tells a location from a function name; ObserveCall takes the names
        // without one.
        int hit = Match([&](const char* name) { return std::strchr(name, ':') && LocationMatches(r.location, name); });
        callHit_ = 0;
        Value v;
        try {
            v = eval.EvalUnobserved(expr);
        } catch (const ValueError& e) {
            // A breakpoint on the rule itself goes before one on a function called in it, which
            // ObserveCall left in callHit_ during the evaluation.
            if (!hit) hit = callHit_;
            ReportRule(rule, nullptr, e.what(), hit);
            throw;
        }
        if (!hit) hit = callHit_;
        ReportRule(rule, &v, nullptr, hit);
        return v;
    }

    // Makes the call itself and reports it with its argument values, as in round(2.345, 2). The
    // text is built before the call, so it is there for a failing call too.
    Value ObserveCall(int32_t call, const Value* args, int count, EvalContext& context) override {
        const CallSite& site = program_.calls[size_t(call)];
        const char* function = site.function ? site.function->name : "";
        int hit = Match([&](const char* name) { return !std::strchr(name, ':') && FunctionMatches(function, name); });
        // Keeps the first function hit inside the rule, so that the rule's own report, which comes
        // after its calls, passes that breakpoint number on.
        if (hit && !callHit_) callHit_ = hit;
        std::string text = function;
        text += '(';
        for (int k = 0; k < count; ++k) {
            if (k) text += ", ";
            text += args[k].isNull() ? std::string("null") : args[k].toString();
        }
        text += ')';
        Value v;
        try {
            v = callFunction(*site.function, args, count, context);
        } catch (const ValueError& e) {
            ReportCall(call, nullptr, e.what(), text, hit);
            throw;
        }
        ReportCall(call, &v, nullptr, text, hit);
        return v;
    }

    // Joins two sides: the output card and field come from the reported rule, the input card and
    // bytes from the record being read. Without a record the input part stays zero. The strings
    // live in members, so their pointers hold until the next call of Place.
    int Place(tagDebugPlace* place) override {
        std::memset(place, 0, sizeof *place);
        const SourceRecord* r = Record();
        placeCard_.clear();
        placeOutput_.clear();
        placeField_.clear();
        if (rule_ >= 0) {
            const Rule& rule = program_.rules[size_t(rule_)];
            const CardProgram& out = program_.cards[size_t(rule.card)];
            placeOutput_ = out.name;
            if (rule.kind == RuleKind::Field && rule.field >= 0 && size_t(rule.field) < out.outputs.size())
                placeField_ = out.outputs[size_t(rule.field)].name;
        }
        if (r) {
            const CardProgram& card = program_.cards[size_t(r->card)];
            placeCard_ = card.name;
            place->cardNumber = static_cast<unsigned int>(card.number);
            place->record = r->number;
            place->offset = r->offset == SourceRecord::kNoOffset ? ZEL_DEBUG_NO_OFFSET : r->offset;
            place->length = static_cast<unsigned int>(r->bytes.size());
            place->bytes = r->bytes.data();
            place->fieldCount = static_cast<unsigned int>(FieldCount(*r));
        }
        place->card = placeCard_.c_str();
        place->output = placeOutput_.c_str();
        place->field = placeField_.c_str();
        return 0;
    }

    // The index starts at 0. Name, type and value point to member strings that the next call of
    // Field overwrites; bytes points to the data of the record itself.
    int Field(unsigned int index, tagDebugField* field) override {
        std::memset(field, 0, sizeof *field);
        const SourceRecord* r = Record();
        if (!r || index >= FieldCount(*r)) return ZEL_E_INVALID_ARGUMENT;
        const CardProgram& card = program_.cards[size_t(r->card)];
        std::string_view bytes = index < r->fieldCount ? r->fields[index] : std::string_view();
        if (Declared(card)) {
            const FieldDecl& decl = card.layout.fields[index];
            fieldName_ = decl.name;
            fieldType_ = DeclaredType(decl, card.fieldTypes[index]);
        } else {
            // A card without declared fields names them by position, from 1: index 0 is $1.
            fieldName_ = "$" + std::to_string(index + 1);
            fieldType_ = "text";
        }
        Value v;
        std::string error;
        field->status = ZEL_DEBUG_FIELD_VALUE;
        if (!Convert(*r, index, v, error)) {
            field->status = ZEL_DEBUG_FIELD_ERROR;
            fieldValue_ = error;
        } else if (v.isNull()) {
            field->status = ZEL_DEBUG_FIELD_NULL;
            fieldValue_ = "null";
        } else {
            fieldValue_ = v.toString();
        }
        field->name = fieldName_.c_str();
        field->type = fieldType_.c_str();
        field->value = fieldValue_.c_str();
        field->bytes = bytes.data();
        field->length = static_cast<unsigned int>(bytes.size());
        return 0;
    }

    // An expression that does not compile returns an error code with the reason in text. Once it
    // compiles, text holds its type and the result is 0, even if the evaluation fails; that
    // failure is shown as the item's value.
    int Evaluate(const char* expression, tagDisplayData* item, char* text, unsigned int textSize) override {
        std::memset(item, 0, sizeof *item);
        if (rule_ < 0) {
            CopyText("there is no rule here to evaluate in", text, textSize);
            return ZEL_E_INVALID_ARGUMENT;
        }
        std::string source = expression;
        Diagnostics diags("expression");
        // The expression is compiled into a copy, so the program of the running map stays as it
        // is; expr is an index into the copy's expressions.
        Program copy = program_;
        int32_t expr = -1;
        std::vector<Token> tokens = Tokenize(source, diags);
        if (!diags.HasErrors()) {
            std::unique_ptr<AstExpr> ast = ParseExpression(source, tokens, diags);
            if (ast && !diags.HasErrors())
                expr = CompileExpression(copy, program_.rules[size_t(rule_)].card, *ast, source, diags);
        }
        if (expr < 0 || diags.HasErrors()) {
            std::string reason = diags.HasErrors() ? diags.Errors().front().message : "not an expression";
            if (diags.HasErrors() && diags.Errors().front().pos.column > 0)
                reason = "column " + std::to_string(diags.Errors().front().pos.column) + ": " + reason;
            CopyText(reason, text, textSize);
            return ZEL_E_INVALID_ARGUMENT;
        }
        CopyText(valueTypeName(copy.exprs[size_t(expr)].type), text, textSize);
        // The record with every declared field converted: the expression
        // may read fields that no rule reads.
        const SourceRecord* r = Record();
        SourceRecord whole;
        std::string failure;
        if (r) {
            whole = *r;
            const CardProgram& card = program_.cards[size_t(r->card)];
            if (Declared(card) && r->values) {
                wholeValues_.assign(card.layout.fields.size(), Value());
                // Convert stands first in the condition so that it runs for each field. A field
                // that fails matters only if the expression reads it, and the first such failure
                // is kept as the message.
                for (size_t k = 0; k < wholeValues_.size(); ++k) {
                    std::string error;
                    if (!Convert(*r, static_cast<unsigned int>(k), wholeValues_[k], error) &&
                        ReadsField(copy, expr, r->card, static_cast<int32_t>(k)) && failure.empty())
                        failure = card.layout.fields[k].name + ": " + error;
                }
                whole.values = wholeValues_.data();
                whole.declared = wholeValues_.size();
            }
        }
        Value v;
        std::string error = failure;
        if (error.empty()) {
            try {
                // Thrown as a ValueError so that the handler below turns it into the shown error
                // like one from the evaluation.
                if (!eval_) throw ValueError(ValueErrc::BadArgument, "no record is being read here");
                Evaluator eval(copy, eval_->context());
                eval.Borrow(*eval_, r ? &whole : nullptr);
                v = eval.Eval(expr);
            } catch (const ValueError& e) {
                error = e.what();
            } catch (const RunError& e) {
                error = e.what();
            }
        }
        Show(&v, error.empty() ? nullptr : error.c_str());
        // Show has replaced valueText_, so the span must be set again or GetData would lead to the
        // old text. The copied item can still point into digits_ or date_, which the next Show
        // overwrites.
        spans_[kValueTextSpan - 1] = DebugSpan{valueText_.data(), static_cast<unsigned int>(valueText_.size())};
        *item = item_;
        return 0;
    }

private:
    const SourceRecord* Record() const { return eval_ ? eval_->record() : nullptr; }

    static bool Declared(const CardProgram& card) { return !card.fieldsFromHeader && !card.layout.fields.empty(); }

    // A declared card counts its layout's fields even if the record has fewer: with 5 declared and
    // 3 read, indexes 3 and 4 are valid and read as null.
    size_t FieldCount(const SourceRecord& r) const {
        const CardProgram& card = program_.cards[size_t(r.card)];
        return Declared(card) ? card.layout.fields.size() : r.fieldCount;
    }

    // Field `index` of `r` converted to its declared type; false with the
    // reason when it does not convert.
    bool Convert(const SourceRecord& r, unsigned int index, Value& v, std::string& error) {
        const CardProgram& card = program_.cards[size_t(r.card)];
        std::string_view bytes = index < r.fieldCount ? r.fields[index] : std::string_view();
        if (!Declared(card)) {
            v = Value::view(bytes);
            return true;
        }
        if (index >= r.fieldCount) {
            v = Value();
            return true;  // a missing column reads as null, as the rules see it
        }
        // The outer vector is sized before the reference into it is taken, because a resize would
        // leave that reference dangling.
        if (converters_.size() < program_.cards.size()) converters_.resize(program_.cards.size());
        std::vector<FieldConverter>& list = converters_[size_t(r.card)];
        try {
            if (list.empty())
                for (const FieldDecl& decl : card.layout.fields) list.emplace_back(decl);
        } catch (const ValueError& e) {
            // An empty list means not built yet, so a list that failed halfway is cleared;
            // otherwise the next call would index converters that were never made.
            list.clear();
            error = e.what();
            return false;
        }
        if (list[index].convert(bytes, v, &error)) return true;
        if (error.empty()) error = "cannot be converted";
        return false;
    }

    // Whether expression `expr` of `program` (or one below it) reads field
    // `field` of card `card`.
    static bool ReadsField(const Program& program, int32_t expr, int32_t card, int32_t field) {
        // Negative numbers stand for operands that are absent and end the recursion. The test
        // looks at the whole expression, including parts that an evaluation might skip.
        if (expr < 0) return false;
        const Expr& e = program.exprs[size_t(expr)];
        if (e.kind == ExprKind::Field && e.card == card && e.field == field) return true;
        if (ReadsField(program, e.a, card, field) || ReadsField(program, e.b, card, field) ||
            ReadsField(program, e.c, card, field))
            return true;
        for (int32_t k : e.args)
            if (ReadsField(program, k, card, field)) return true;
        return false;
    }

    // Loaded anew for each report, so a mode changed by the debugger during the run takes effect
    // at the next rule or call.
    int Mode() const { return __atomic_load_n(&block_->mode, __ATOMIC_ACQUIRE); }

    // The number (from 1) of the first breakpoint whose name `test` accepts
    // and whose skip count (argument 3) is used up; 0 for none. Breakpoints
    // may be added while the run goes on (from inside a debug method).
    template <class Test>
    int Match(Test test) {
        // The acquire load pairs with a writer that stores the count last with release order:
        // entries below the count are then complete. The cap keeps the index inside the array.
        int n = __atomic_load_n(&block_->breakPointCount, __ATOMIC_ACQUIRE);
        if (n > ZEL_DEBUG_MAX_BREAKPOINTS) n = ZEL_DEBUG_MAX_BREAKPOINTS;
        // Only grows, so the hit counts of earlier breakpoints survive when new ones are added.
        if (hits_.size() < size_t(n)) hits_.resize(size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            const tagBreakPoint& b = block_->breakPoints[i];
            // Empty names are passed over, and so are names without a terminator, which the string
            // functions in the tests would read past the end.
            if (b.name[0] == '\0' || std::memchr(b.name, '\0', sizeof b.name) == nullptr) continue;
            if (!test(b.name)) continue;
            // With arg3 at 2 the first two matches are skipped, and the third and later ones hit.
            // The return ends the search, so breakpoints further down do not count this pass.
            if (++hits_[size_t(i)] > b.arg3) return i + 1;
        }
        return 0;
    }

    // Sets item_ to show `v` (or the failure `error`).
    void Show(const Value* v, const char* error) {
        // v may be null only when error is given. The item points into members, so it is valid
        // until the next Show.
        std::memset(&item_, 0, sizeof item_);
        valueText_.clear();
        if (error) {
            valueText_ = std::string("error: ") + error;
        } else if (v->isNull()) {
            item_.kind = ZEL_DISPLAY_NONE;
            return;
        } else if (v->type() == ValueType::Integer) {
            int64_t i = v->asInteger();
            // Negating as unsigned is defined even for the smallest int64_t, whose magnitude does
            // not fit the signed type.
            uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
            // A magnitude of up to 32 bits is stored in the pointer field itself: -5 becomes 5
            // with the minus flag. A larger one, such as 5000000000, goes out as decimal digits.
            if (magnitude <= 0xFFFFFFFFu) {
                uint32_t m = static_cast<uint32_t>(magnitude);
                item_.kind = ZEL_DISPLAY_BINARY;
                item_.form = ZEL_DISPLAY_IN_PLACE | (i < 0 ? ZEL_DISPLAY_MINUS : 0);
                item_.length = 4;
                std::memcpy(&item_.data, &m, sizeof m);
                return;
            }
            Digits(std::to_string(i));
            return;
        } else if (v->type() == ValueType::Decimal) {
            Digits(v->asDecimal().toString());
            return;
        } else if (v->type() == ValueType::Date || v->type() == ValueType::DateTime) {
            DateTime dt = v->asDateTime();
            CivilDate d = dt.date.civil();
            std::memset(&date_, 0, sizeof date_);
            date_.year = static_cast<unsigned short>(d.year);
            date_.month = static_cast<unsigned short>(d.month);
            date_.day = static_cast<unsigned short>(d.day);
            date_.hour = 24;  // a date alone has no time
            if (v->type() == ValueType::DateTime) {
                CivilTime t = dt.time.civil();
                date_.hour = static_cast<unsigned short>(t.hour);
                date_.minute = static_cast<unsigned short>(t.minute);
            }
            item_.dateFlags = ZEL_DISPLAY_DATE_TIME;
            item_.data = &date_;
            item_.length = sizeof date_;
            return;
        } else if (v->type() == ValueType::Text) {
            valueText_.assign(v->asText());
        } else {
            valueText_ = v->toString();
        }
        // Text: fetched through GetData from the value's span.
        item_.kind = ZEL_DISPLAY_TEXT;
        item_.data = nullptr;
        item_.engineValue = kValueTextSpan;
        item_.length = static_cast<unsigned int>(valueText_.size());
    }

    // A decimal from its canonical text ("-123.45").
    void Digits(const std::string& text) {
        // One byte per digit, holding 0 to 9 and not the character: -123.45 gives 1 2 3 4 5, a
        // negative sign and fraction 2. Text without a point gives fraction 0.
        digits_.clear();
        size_t point = text.find('.');
        unsigned fraction = 0;
        for (size_t k = 0; k < text.size(); ++k) {
            char ch = text[k];
            if (ch < '0' || ch > '9') continue;
            digits_.push_back(static_cast<unsigned char>(ch - '0'));
            if (point != std::string::npos && k > point) ++fraction;
        }
        item_.form = ZEL_DISPLAY_DECIMAL;
        item_.sign = !text.empty() && text[0] == '-' ? ZEL_DISPLAY_NEGATIVE : 0;
        item_.digits = static_cast<unsigned char>(digits_.size() > 255 ? 255 : digits_.size());
        item_.fraction = static_cast<unsigned char>(fraction);
        item_.data = digits_.data();
        item_.length = static_cast<unsigned int>(digits_.size());
    }

    // Points the context at record `index` (a rule, or rules + a call) with
    // `text` as its rule text.
    void Point(size_t index, const std::string& text) {
        // Must come after Show, because the value span is taken from valueText_ as it is now.
        tagDebugContext& c = data_.context;
        ruleText_ = text;
        spans_[kRuleTextSpan - 1] = DebugSpan{ruleText_.data(), static_cast<unsigned int>(ruleText_.size())};
        spans_[kValueTextSpan - 1] = DebugSpan{valueText_.data(), static_cast<unsigned int>(valueText_.size())};
        c.ruleIndex = static_cast<unsigned short>(index);
        c.objectIndex = static_cast<unsigned short>(index);
        c.ruleTextLength = static_cast<unsigned int>(ruleText_.size());
        c.window = ruleText_.data();
        c.windowStart = 0;
        // A rule text of 100 bytes shows a window from 0 to 64, while ruleTextLength still says
        // 100.
        c.windowEnd = static_cast<unsigned int>(std::min<size_t>(ruleText_.size(), kWindowSize));
        c.stopText = ruleText_.c_str();
        c.ruleFlag = 0;
    }

    // Leaves the evaluation as an exception; the handlers of ObserveRule and ObserveCall take only
    // ValueError.
    [[noreturn]] void Stop() { throw RunError(RunResult::Aborted, "Map aborted by the debugger"); }

    // Decides whether this step is reported: in breakpoint mode only with a hit, in other modes
    // always, except that the stop mode ends the run here.
    bool Reported(int hit) {
        int mode = Mode();
        if (mode == ZEL_DEBUG_MODE_STOP) Stop();
        return mode != kDebugModeBreakpoints || hit != 0;
    }

    // Both callbacks get the same finished data, and either ends the run by returning 0; one that
    // is not set is skipped. They run inside ObserveRule, so eval_ is still set and the inspector
    // can reach the record.
    void ReportRule(int32_t rule, const Value* v, const char* error, int hit) {
        if (!Reported(hit)) return;
        rule_ = rule;
        Show(v, error);
        Point(size_t(rule), program_.rules[size_t(rule)].text);
        void* map = block_->map;
        short number = static_cast<short>(rule);
        if (block_->startRule && block_->startRule(map, number, 0, &data_) == 0) Stop();
        if (block_->stopRule && block_->stopRule(map, number, &data_, static_cast<unsigned int>(hit)) == 0) Stop();
    }

    // stopFunction takes no breakpoint number; a hit on the function reaches the debugger through
    // stopRule of the surrounding rule.
    void ReportCall(int32_t call, const Value* v, const char* error, const std::string& text, int hit) {
        if (!Reported(hit)) return;
        rule_ = program_.calls[size_t(call)].rule;
        Show(v, error);
        // Call records follow the rule records, as the constructor laid them out: with 10 rules,
        // call 2 is record 12.
        Point(program_.rules.size() + size_t(call), text);
        void* map = block_->map;
        short number = static_cast<short>(call);
        if (block_->startFunction && block_->startFunction(map, number, 0, &data_) == 0) Stop();
        if (block_->stopFunction && block_->stopFunction(map, number, &data_) == 0) Stop();
    }

    const Program& program_;
    tagDebugBlock* block_;
    DebugContextData data_;
    tagDebugMapHeader header_;
    std::vector<char> texts_;
    std::vector<tagDebugLocationRecord> locations_;
    std::vector<tagDebugRuleRecord> records_;
    std::vector<tagDebugObjectRecord> objects_;
    std::vector<int> hits_;  // per breakpoint: times its name matched
    int callHit_ = 0;        // a breakpoint on a function that the current rule called
    tagDisplayData item_;
    tagDisplayDate date_;
    std::vector<unsigned char> digits_;
    std::string valueText_;
    std::string ruleText_;
    DebugSpan spans_[2] = {};
    // The stop being reported: its rule (-1 before the first) and the
    // evaluator of the rule being evaluated (null outside one).
    int32_t rule_ = -1;
    Evaluator* eval_ = nullptr;
    std::vector<std::vector<FieldConverter>> converters_;  // per card, made when first asked for
    // Kept as a member because the record copied in Evaluate points to these values.
    std::vector<Value> wholeValues_;
    std::string placeCard_, placeOutput_, placeField_;
    std::string fieldName_, fieldType_, fieldValue_;
};

}  // namespace

unsigned short DebugMap(const Program& program, ZELOBJ* map, tagExecutionOptions* options, tagCardInfo* cards,
                        unsigned short cardCount, tagEmdRecord* emd, char* message, int messageSize,
                        tagDebugBlock* debug) {
    // Without a debug block the map runs with no observer. With one, the observer lives just for
    // this call, so the debugger must not keep pointers from the context after the run.
    if (!debug) return RunMap(program, map, options, cards, cardCount, emd, message, messageSize);
    DebugObserver observer(program, debug);
    return RunMap(program, map, options, cards, cardCount, emd, message, messageSize, &observer);
}

}  // namespace zelengine
