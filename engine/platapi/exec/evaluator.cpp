#include "platapi/exec/evaluator.h"

#include "platapi/exec/key_index.h"

#include <algorithm>
#include <new>

namespace zelengine {

bool SameExpr(const Program& program, int32_t i, int32_t j) {
    if (i == j) return true;
    if (i < 0 || j < 0) return false;
    const Expr& x = program.expr(i);
    const Expr& y = program.expr(j);
    if (x.kind != y.kind || x.op != y.op || x.negated != y.negated || x.card != y.card || x.field != y.field ||
        x.name != y.name || x.function != y.function || x.args.size() != y.args.size())
        return false;
    if (x.kind == ExprKind::Aggregate) return false;
    if (x.kind == ExprKind::RejectField && x.slot != y.slot) return false;
    if (x.kind == ExprKind::Literal &&
        (x.value.type() != y.value.type() || x.value.toString() != y.value.toString()))
        return false;
    if (!SameExpr(program, x.a, y.a) || !SameExpr(program, x.b, y.b) || !SameExpr(program, x.c, y.c)) return false;
    for (size_t k = 0; k < x.args.size(); ++k)
        if (!SameExpr(program, x.args[k], y.args[k])) return false;
    return true;
}

namespace {

void MarkGroupKeys(const Program& program, int32_t e, const std::vector<int32_t>& keys, std::vector<int16_t>& table) {
    if (e < 0) return;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] >= 0 && SameExpr(program, e, keys[k])) {
            table[static_cast<size_t>(e)] = static_cast<int16_t>(k);
            return;
        }
    }
    const Expr& x = program.expr(e);
    MarkGroupKeys(program, x.a, keys, table);
    MarkGroupKeys(program, x.b, keys, table);
    MarkGroupKeys(program, x.c, keys, table);
    for (int32_t arg : x.args) MarkGroupKeys(program, arg, keys, table);
}

}  // namespace

std::vector<int16_t> GroupKeyTable(const Program& program) {
    std::vector<int16_t> table(program.exprs.size(), -1);
    for (const CardProgram& card : program.cards) {
        if (card.input || !card.aggregated || card.groupBy.empty()) continue;
        std::vector<int32_t> keys;
        for (int32_t rule : card.groupBy) keys.push_back(program.rules[static_cast<size_t>(rule)].expr);
        for (const OutputField& f : card.outputs)
            if (f.rule >= 0) MarkGroupKeys(program, program.rules[static_cast<size_t>(f.rule)].expr, keys, table);
        for (const OrderKey& o : card.orderBy)
            if (o.outputField < 0 && o.rule >= 0)
                MarkGroupKeys(program, program.rules[static_cast<size_t>(o.rule)].expr, keys, table);
        if (card.trailer >= 0) MarkGroupKeys(program, program.rules[static_cast<size_t>(card.trailer)].expr, keys, table);
    }
    return table;
}

namespace {

// Values for the arguments of one call: only as many as there are are made
// and destroyed (on the stack up to N).
template <size_t N>
class LocalValues {
public:
    explicit LocalValues(size_t n) : n_(n) {
        p_ = n <= N ? reinterpret_cast<Value*>(buf_) : static_cast<Value*>(::operator new(n * sizeof(Value)));
        for (size_t k = 0; k < n; ++k) new (p_ + k) Value();
    }
    ~LocalValues() {
        for (size_t k = 0; k < n_; ++k) p_[k].~Value();
        if (n_ > N) ::operator delete(p_);
    }
    LocalValues(const LocalValues&) = delete;
    LocalValues& operator=(const LocalValues&) = delete;
    Value* data() { return p_; }
    Value& operator[](size_t k) { return p_[k]; }

private:
    alignas(Value) unsigned char buf_[N * sizeof(Value)];
    Value* p_;
    size_t n_;
};

// A value of a branch (if, ??) in the type the branches unify to: an integer
// where the type is decimal, a date where it is datetime.
Value Conform(ValueType type, Value v) {
    if (type == ValueType::Decimal && v.type() == ValueType::Integer) return Value::decimal(Decimal(v.rawInteger()));
    if (type == ValueType::DateTime && v.type() == ValueType::Date) return Value::dateTime(DateTime{v.asDate(), Time{}});
    return v;
}

}  // namespace

Evaluator::Evaluator(const Program& program, const EvalContext& context)
    : program_(program),
      context_(context),
      indexes_(program.cards.size(), nullptr),
      nameColumns_(program.exprs.size(), -1),
      groupKeyOf_(GroupKeyTable(program)),
      textKey_(program.cards.size()) {
    for (size_t c = 0; c < program.cards.size(); ++c) {
        const CardProgram& card = program.cards[c];
        if (!card.key.present) continue;
        for (int32_t f : card.key.fields) {
            bool text = f < 0 || static_cast<size_t>(f) >= card.fieldTypes.size() ||
                        card.fieldTypes[static_cast<size_t>(f)] == ValueType::Text;
            textKey_[c].push_back(text ? 1 : 0);
        }
    }
}

void Evaluator::SetIndex(int32_t card, const KeyIndex* index) { indexes_[static_cast<size_t>(card)] = index; }

bool Evaluator::Test(int32_t expr) {
    Value v = Eval(expr);
    return v.type() == ValueType::Boolean && v.asBoolean();
}

Value Evaluator::Field(const Expr& e, int32_t index) {
    const SourceRecord* r = record_;
    if (!r) throw ValueError(ValueErrc::BadArgument, "no record is being read here");
    int32_t f = e.field;
    if (f >= 0 && static_cast<size_t>(f) < r->declared) return r->values[f];
    int32_t column = f >= 0 ? f : nameColumns_[static_cast<size_t>(index)];
    if (column >= 0 && static_cast<size_t>(column) < r->fieldCount) return Value::view(r->fields[column]);
    if (f < 0)
        throw ValueError(ValueErrc::BadArgument, "the record has no field '" + e.name + "'");
    throw ValueError(ValueErrc::BadArgument, "the record has " + std::to_string(r->fieldCount) + " field" +
                                                 (r->fieldCount == 1 ? "" : "s") + "; there is no $" +
                                                 std::to_string(f + 1));
}

Value Evaluator::Binary(const Expr& e) {
    switch (e.op) {
        case Op::And: {
            Value a = Eval(e.a);
            if (a.type() == ValueType::Boolean && !a.asBoolean()) return a;
            Value b = Eval(e.b);
            if (b.type() == ValueType::Boolean && !b.asBoolean()) return b;
            if (a.isNull() || b.isNull()) return Value();
            return Value::boolean(true);
        }
        case Op::Or: {
            Value a = Eval(e.a);
            if (a.type() == ValueType::Boolean && a.asBoolean()) return a;
            Value b = Eval(e.b);
            if (b.type() == ValueType::Boolean && b.asBoolean()) return b;
            if (a.isNull() || b.isNull()) return Value();
            return Value::boolean(false);
        }
        case Op::Coalesce: {
            Value a = EvalTolerant(e.a);
            if (!a.isNull()) return Conform(e.type, std::move(a));
            return Conform(e.type, Eval(e.b));
        }
        default: break;
    }
    Value a = Eval(e.a);
    Value b = Eval(e.b);
    switch (e.op) {
        case Op::Add: return add(a, b);
        case Op::Sub: return subtract(a, b);
        case Op::Mul: return multiply(a, b);
        case Op::Div: return divide(a, b);
        case Op::Mod: return modulo(a, b);
        case Op::Concat: return concat(a, b);
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: {
            if (a.isNull() || b.isNull()) return Value();
            int c = compare(a, b);
            bool r = false;
            switch (e.op) {
                case Op::Eq: r = c == 0; break;
                case Op::Ne: r = c != 0; break;
                case Op::Lt: r = c < 0; break;
                case Op::Le: r = c <= 0; break;
                case Op::Gt: r = c > 0; break;
                default: r = c >= 0; break;
            }
            return Value::boolean(r);
        }
        default: break;
    }
    throw ValueError(ValueErrc::TypeMismatch, std::string("operator '") + OpText(e.op) + "' cannot be applied here");
}

Value Evaluator::In(const Expr& e) {
    Value a = Eval(e.a);
    if (a.isNull()) return Value();
    bool sawNull = false;
    for (int32_t item : e.args) {
        Value v = Eval(item);
        if (v.isNull()) {
            sawNull = true;
            continue;
        }
        if (compare(a, v) == 0) return Value::boolean(!e.negated);
    }
    if (sawNull) return Value();
    return Value::boolean(e.negated);
}

Value Evaluator::Call(const Expr& e) {
    size_t n = e.args.size();
    LocalValues<8> args(n);
    for (size_t k = 0; k < n; ++k) args[k] = Eval(e.args[k]);
    if (observer_) return observer_->ObserveCall(e.slot, args.data(), static_cast<int>(n), context_);
    return callFunction(*e.function, args.data(), static_cast<int>(n), context_);
}

// The slots of the record that the key of a Lookup or Exists names, or
// null; then `missing` (when given) receives the key as text.
const Value* Evaluator::FindKey(const Expr& e, std::string* missing) {
    const KeyIndex* index = indexes_[static_cast<size_t>(e.card)];
    if (!index)
        throw ValueError(ValueErrc::BadArgument,
                         "card " + program_.cards[static_cast<size_t>(e.card)].name + " has no index to look up");
    size_t n = e.args.size();
    LocalValues<8> local(n);
    Value* keys = local.data();
    const std::vector<char>& text = textKey_[static_cast<size_t>(e.card)];
    bool null = false;
    for (size_t k = 0; k < n; ++k) {
        keys[k] = Eval(e.args[k]);
        if (keys[k].isNull()) null = true;
        else if (k < text.size() && text[k] && keys[k].type() != ValueType::Text) keys[k] = Value::text(keys[k].toString());
    }
    lookupCount_ = 0;
    const Value* found = null ? nullptr : index->Find(keys, &lookupCount_);
    if (!found && missing) {
        missing->clear();
        for (size_t k = 0; k < n; ++k) {
            if (k) *missing += ", ";
            *missing += keys[k].isNull() ? std::string("null") : keys[k].toString();
        }
    }
    return found;
}

Value Evaluator::LookupField(const Expr& e, int32_t index, bool tolerant) {
    std::string missing;
    const Value* slots = FindKey(e, tolerant ? nullptr : &missing);
    if (!slots) {
        if (tolerant) return Value();
        throw ValueError(ValueErrc::BadArgument,
                         "no " + program_.cards[static_cast<size_t>(e.card)].name + " record with key " + missing);
    }
    int32_t f = e.field >= 0 ? e.field : nameColumns_[static_cast<size_t>(index)];
    if (f < 0 || static_cast<uint32_t>(f) >= lookupCount_) return Value();
    return slots[f];
}

Value Evaluator::EvalTolerant(int32_t index) {
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(tolerant_);
    return Eval(index);
}

void Evaluator::SetObserver(EvalObserver* observer) {
    observer_ = observer;
    ruleOf_.assign(program_.exprs.size(), -1);
    for (const Rule& r : program_.rules)
        if (r.expr >= 0) ruleOf_[static_cast<size_t>(r.expr)] = r.id;
}

void Evaluator::Borrow(const Evaluator& other, const SourceRecord* record) {
    for (size_t c = 0; c < indexes_.size() && c < other.indexes_.size(); ++c) indexes_[c] = other.indexes_[c];
    size_t known = std::min(nameColumns_.size(), other.nameColumns_.size());
    for (size_t k = 0; k < known; ++k) nameColumns_[k] = other.nameColumns_[k];
    // A field named only by its name takes the column of an earlier
    // reference to that name.
    for (size_t k = known; k < nameColumns_.size(); ++k) {
        const Expr& e = program_.exprs[k];
        if (e.kind != ExprKind::Field || e.field >= 0) continue;
        for (size_t j = 0; j < known; ++j) {
            const Expr& x = program_.exprs[j];
            if (x.kind == ExprKind::Field && x.card == e.card && x.field < 0 && x.name == e.name &&
                other.nameColumns_[j] >= 0) {
                nameColumns_[k] = other.nameColumns_[j];
                break;
            }
        }
    }
    record_ = record ? record : other.record_;
    reject_ = other.reject_;
    groupKeys_ = other.groupKeys_;
    aggregates_ = other.aggregates_;
}

Value Evaluator::EvalUnobserved(int32_t expr) {
    int32_t saved = unobserved_;
    unobserved_ = expr;
    try {
        Value v = Eval(expr);
        unobserved_ = saved;
        return v;
    } catch (...) {
        unobserved_ = saved;
        throw;
    }
}

Value Evaluator::Eval(int32_t index) {
    if (observer_ && index != unobserved_ && ruleOf_[static_cast<size_t>(index)] >= 0)
        return observer_->ObserveRule(ruleOf_[static_cast<size_t>(index)], *this, index);
    if (groupKeys_) {
        int16_t k = groupKeyOf_[static_cast<size_t>(index)];
        if (k >= 0) return groupKeys_[k];
    }
    const Expr& e = program_.exprs[static_cast<size_t>(index)];
    switch (e.kind) {
        case ExprKind::Literal:
            // Borrowed, so that runs on many threads do not share a count.
            if (e.value.type() == ValueType::Text) return Value::view(e.value.rawBytes());
            if (e.value.type() == ValueType::Binary) return Value::binaryView(e.value.rawBytes());
            return e.value;
        case ExprKind::Field: return Field(e, index);
        case ExprKind::RejectField:
            if (!reject_) throw ValueError(ValueErrc::BadArgument, "no reject is being written here");
            return reject_[e.slot];
        case ExprKind::Unary: {
            Value v = Eval(e.a);
            if (e.op == Op::Neg) return negate(v);
            if (v.isNull()) return v;
            return Value::boolean(!v.asBoolean());
        }
        case ExprKind::Binary: return Binary(e);
        case ExprKind::IsNull: {
            bool null = Eval(e.a).isNull();
            return Value::boolean(e.negated ? !null : null);
        }
        case ExprKind::In: return In(e);
        case ExprKind::If: return Conform(e.type, Test(e.a) ? Eval(e.b) : Eval(e.c));
        case ExprKind::Call: return Call(e);
        case ExprKind::Lookup: return LookupField(e, index, tolerant_ > 0);
        case ExprKind::Exists: return Value::boolean(FindKey(e, nullptr) != nullptr);
        case ExprKind::Aggregate:
            if (!aggregates_) throw ValueError(ValueErrc::BadArgument, "no aggregate is known here");
            return aggregates_[e.slot];
    }
    throw ValueError(ValueErrc::BadArgument, "unknown expression");
}

}  // namespace zelengine
