// One expression through the engine and through the reference, compared:
// the same compile-time verdict, the same static type, and per record the
// same value (null or the canonical text) or a failure of the same class.
#ifndef ZEL_FUZZ_EXPR_CHECK_H
#define ZEL_FUZZ_EXPR_CHECK_H

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "expr_generator.h"
#include "expr_reference.h"
#include "platapi/exec/evaluator.h"
#include "platapi/lang/map_loader.h"

namespace exprref {

namespace ze = zelengine;

class FileAdapterOnly : public ze::AdapterNames {
public:
    bool Resolve(const std::string& name, unsigned short& type, std::string& error) override {
        type = 1;
        if (name == "FILE") return true;
        error = "unknown adapter '" + name + "'";
        return false;
    }
};

inline Ty TyOf(ze::ValueType t) {
    switch (t) {
        case ze::ValueType::Boolean: return Ty::Bool;
        case ze::ValueType::Integer: return Ty::Int;
        case ze::ValueType::Decimal: return Ty::Dec;
        case ze::ValueType::Text: return Ty::Text;
        case ze::ValueType::Date: return Ty::Date;
        default: return Ty::Null;
    }
}

inline unsigned ClassOf(ze::ValueErrc code) {
    switch (code) {
        case ze::ValueErrc::Overflow: return kOverflow;
        case ze::ValueErrc::DivisionByZero: return kDivZero;
        case ze::ValueErrc::BadConversion: return kBadConversion;
        case ze::ValueErrc::BadArgument: return kBadArgument;
        default: return 0;  // a type mismatch at run time, fail(): never right here
    }
}

constexpr int64_t kEpochDay = 719162;  // 1970-01-01 counted from 0001-01-01

// The engine's values of a record, as the reader makes them: texts borrow the
// record's bytes.
struct EngineRow {
    std::vector<std::string> texts;
    std::vector<std::string_view> fields;
    std::vector<ze::Value> values;
    ze::SourceRecord record;

    EngineRow(const EngineRow&) = delete;  // the views point into texts
    EngineRow& operator=(const EngineRow&) = delete;
    explicit EngineRow(const std::vector<RV>& rv) {
        for (const RV& v : rv) texts.push_back(TextOf(v));
        for (const std::string& t : texts) fields.emplace_back(t);
        for (size_t k = 0; k < rv.size(); ++k) {
            const RV& v = rv[k];
            switch (v.t) {
                case Ty::Int: values.push_back(ze::Value::integer(ToInt64(v.n))); break;
                case Ty::Dec: values.push_back(ze::Value::decimal(ze::Decimal::fromParts(ToI128(v.n), v.scale))); break;
                case Ty::Text: values.push_back(ze::Value::view(fields[k])); break;
                case Ty::Date: values.push_back(ze::Value::date(ze::Date{int32_t(v.day - kEpochDay)})); break;
                default: values.push_back(ze::Value()); break;
            }
        }
        record.number = 1;
        record.fields = fields.data();
        record.fieldCount = fields.size();
        record.values = values.data();
        record.declared = values.size();
    }
};

// A value for a report: its type and its text, bytes outside printable ASCII as \xHH.
inline std::string Shown(const char* type, const std::string& s) {
    std::string shown;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') shown += "\\x" + Hex2(c, false);
        else shown.push_back(char(c));
    }
    return std::string(type) + " \"" + shown + "\"";
}
inline std::string Describe(const RV& v) { return v.isNull() ? "null" : Shown(TyName(v.t), TextOf(v)); }
inline std::string Describe(const ze::Value& v) {
    return v.isNull() ? "null" : Shown(ze::valueTypeName(v.type()), v.toString());
}

inline std::string DescribeRecord(const std::vector<RV>& r) {
    std::string s;
    for (size_t k = 0; k < r.size(); ++k) s += std::string(k ? ", " : "") + Fields()[k].name + "=" + Describe(r[k]);
    return s;
}

struct CheckResult {
    enum Status { Agree, Open, Disagree } status = Agree;
    std::string report;  // Disagree: what differs; Open: why the case is not compared
    bool compiled = false;  // the reference typed it
    unsigned known = 0;     // KnownFault: known faults behind differences that were let pass
};

// Compiles `expr` as a field rule and runs it on each record, in the engine
// and in the reference.
inline CheckResult CheckExpression(const Node& expr, const std::vector<std::vector<RV>>& records) {
    CheckResult out;
    std::string rule = Render(expr, kTop);
    auto disagree = [&](const std::string& what) {
        out.status = CheckResult::Disagree;
        out.report += "field x = " + rule + "\n  " + what + "\n";
    };

    bool refCompiles = true;
    std::string refWhy;
    try {
        TypeOf(expr);
    } catch (const RefError& e) {
        refCompiles = false;
        refWhy = e.why;
    } catch (const RefOpen& e) {
        out.status = CheckResult::Open;
        out.report = e.why;
        return out;
    }
    out.compiled = refCompiles;

    FileAdapterOnly adapters;
    ze::Diagnostics diags("expr.map");
    ze::LoadedMap loaded;
    bool engineCompiles = false;
    try {
        engineCompiles = ze::BuildMap(MapText(expr), "expr.map", adapters, nullptr, diags, loaded);
    } catch (const std::exception& e) {
        disagree(std::string("the compiler threw: ") + e.what());
        return out;
    }
    if (!refCompiles) {
        if (engineCompiles) disagree("the engine compiles it; the documented rules refuse it (" + refWhy + ")");
        return out;
    }
    if (!engineCompiles) {
        disagree("the engine refuses it: " + diags.Text());
        return out;
    }
    const ze::Program& program = *loaded.program;
    const ze::CardProgram& card = program.cards[1];
    int32_t e = program.rules[size_t(card.outputs[0].rule)].expr;
    Ty engineType = TyOf(program.expr(e).type);
    if (engineType != expr.ty && engineType != Ty::Null && expr.ty != Ty::Null)
        disagree(std::string("static type: engine ") + TyName(engineType) + ", documented " + TyName(expr.ty));

    for (const std::vector<RV>& rec : records) {
        // The field readers give the same values for the records' texts.
        const ze::CardProgram& input = program.cards[0];
        for (size_t k = 0; k < rec.size(); ++k) {
            if (rec[k].isNull()) continue;
            ze::Value v;
            std::string reason, text = TextOf(rec[k]);
            bool ok = ze::FieldConverter(input.layout.fields[k]).convert(text, v, &reason);
            if (!ok || v.toString() != text)
                disagree(std::string("field ") + Fields()[k].name + " reads \"" + text + "\" as " +
                         (ok ? "\"" + v.toString() + "\"" : "an error: " + reason));
        }

        bool refOk = false;
        RV refValue;
        unsigned refClasses = 0;
        Reference reference(rec);
        try {
            refValue = reference.Eval(expr);
            refOk = true;
        } catch (const RefError& err) {
            refClasses = err.classes;
            refWhy = err.why;
        } catch (const RefOpen& open) {
            if (out.status == CheckResult::Agree) {
                out.status = CheckResult::Open;
                out.report = open.why;
            }
            continue;
        }

        EngineRow row(rec);
        ze::Evaluator ev(program, ze::EvalContext());
        ev.SetRecord(&row.record);
        bool engOk = false;
        ze::Value engValue;
        unsigned engClass = 0;
        std::string engWhy;
        try {
            engValue = ev.Eval(e);
            engOk = true;
        } catch (const ze::ValueError& err) {
            engClass = ClassOf(err.code());
            engWhy = err.what();
        } catch (const std::exception& err) {
            disagree("record " + DescribeRecord(rec) + "\n  the evaluator threw " + err.what());
            continue;
        }

        std::string diff;
        if (refOk && engOk) {
            Ty got = TyOf(engValue.type());
            bool same = refValue.isNull() == engValue.isNull() && TextOf(refValue) == engValue.toString();
            // Integer and decimal values of one number read alike; a
            // different kind of value is a fault even with the same text.
            bool kinds = refValue.isNull() || engValue.isNull() || refValue.t == got || (IsNum(refValue.t) && IsNum(got));
            if (!same || !kinds) diff = "engine " + Describe(engValue) + ", documented " + Describe(refValue);
        } else if (refOk) {
            diff = "engine fails (" + ClassNames(engClass) + ": " + engWhy + "), documented " + Describe(refValue);
        } else if (engOk) {
            diff = "engine " + Describe(engValue) + ", documented " + ClassNames(refClasses) + " (" + refWhy + ")";
        } else if (!(engClass & refClasses)) {
            diff = "engine fails with " + ClassNames(engClass) + " (" + engWhy + "), documented " + ClassNames(refClasses) +
                   " (" + refWhy + ")";
        }
        if (diff.empty()) continue;
        if (reference.known()) out.known |= reference.known();
        else disagree("record " + DescribeRecord(rec) + "\n  " + diff);
    }
    return out;
}

// What the engine makes of one expression (as written in a map) on one
// record: the value as its type and text ("decimal \"2.50\""), "null",
// "fails: <class>", or "refused: <diagnostics>".
inline std::string EngineResult(const std::string& expr, const std::vector<RV>& record) {
    FileAdapterOnly adapters;
    ze::Diagnostics diags("expr.map");
    ze::LoadedMap loaded;
    if (!ze::BuildMap(MapText(expr), "expr.map", adapters, nullptr, diags, loaded)) return "refused: " + diags.Text();
    const ze::Program& program = *loaded.program;
    EngineRow row(record);
    ze::Evaluator ev(program, ze::EvalContext());
    ev.SetRecord(&row.record);
    try {
        return Describe(ev.Eval(program.rules[size_t(program.cards[1].outputs[0].rule)].expr));
    } catch (const ze::ValueError& e) {
        return "fails: " + ClassNames(ClassOf(e.code()));
    }
}

// A record of nulls (texts empty) with some fields set.
inline std::vector<RV> NullRecord() {
    std::vector<RV> r;
    for (const FieldSpec& f : Fields()) r.push_back(f.type == Ty::Text ? RV::Text("") : RV());
    return r;
}

// One generated case: an expression and two records, all from `c`.
struct Case {
    NodePtr expr;
    std::vector<std::vector<RV>> records;
};

inline Case MakeCase(Chooser& c) {
    Case k;
    bool ill = c.Chance(30);
    Generator g(c, ill);
    k.expr = g.Expression();
    k.records.push_back(g.Record());
    k.records.push_back(g.Record());
    return k;
}

}  // namespace exprref

#endif
