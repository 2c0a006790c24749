// The expression evaluator against the slow reference of
// fuzz/expr_reference.h, written from the documentation: first the
// documented examples through both, then 20,000 generated expressions
// (well-typed and ill-typed) over a small map, each run on two records and
// compared for its compile-time verdict, its static type and its values or
// failures. fuzz/expr_fuzz.cpp runs the same comparison on fuzz inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../../fuzz/expr_check.h"

namespace exprref {
namespace {

// ---- building expressions by hand

NodePtr NewNode(NK k) {
    NodePtr n(new Node);
    n->k = k;
    return n;
}

NodePtr Num(const std::string& digits) {
    NodePtr n = NewNode(NK::Lit);
    n->lit = digits.find('.') == std::string::npos ? Ty::Int : Ty::Dec;
    n->text = digits;
    return n;
}

NodePtr Txt(const std::string& bytes) {
    NodePtr n = NewNode(NK::Lit);
    n->lit = Ty::Text;
    n->text = bytes;
    return n;
}

NodePtr Null() { return NewNode(NK::Lit); }

NodePtr Neg(NodePtr a) {
    NodePtr n = NewNode(NK::Neg);
    n->kids.push_back(std::move(a));
    return n;
}

NodePtr Op(BinOp op, NodePtr a, NodePtr b) {
    NodePtr n = NewNode(NK::Bin);
    n->op = op;
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
}

NodePtr Fn(const std::string& name, NodePtr a, NodePtr b = nullptr, NodePtr c = nullptr) {
    NodePtr n = NewNode(NK::Call);
    n->fn = name;
    for (NodePtr* arg : {&a, &b, &c})
        if (*arg) n->kids.push_back(std::move(*arg));
    return n;
}

NodePtr Day(const std::string& iso) { return Fn("date", Txt(iso)); }

// What the reference makes of an expression, in the words of EngineResult.
std::string ReferenceResult(const Node& e, const std::vector<RV>& record) {
    try {
        TypeOf(e);
        return Describe(Reference(record).Eval(e));
    } catch (const RefError& err) {
        return err.classes == kCompile ? "refused" : "fails: " + ClassNames(err.classes);
    } catch (const RefOpen& open) {
        return "open: " + open.why;
    }
}

std::string Dec(const std::string& t) { return "decimal \"" + t + "\""; }
std::string Int(const std::string& t) { return "integer \"" + t + "\""; }
std::string Text(const std::string& t) { return "text \"" + t + "\""; }

struct Example {
    NodePtr expr;
    std::string expected;
};

// Both the reference and the engine give what the documentation shows.
void ExpectDocumented(std::vector<Example>& examples) {
    for (Example& x : examples) {
        std::string rule = Render(*x.expr, kTop);
        EXPECT_EQ(x.expected, ReferenceResult(*x.expr, NullRecord())) << "reference: " << rule;
        std::string engine = EngineResult(rule, NullRecord());
        // The class of a failure, not its message.
        if (x.expected.rfind("fails", 0) == 0 || x.expected == "refused") engine = engine.substr(0, x.expected.size());
        EXPECT_EQ(x.expected, engine) << "engine: " << rule;
    }
}

TEST(ExprReference, DocumentedArithmetic) {
    std::vector<Example> examples;
    examples.push_back({Op(BinOp::Add, Num("0.1"), Num("0.2")), Dec("0.3")});
    examples.push_back({Op(BinOp::Add, Num("1.10"), Num("2.205")), Dec("3.305")});
    examples.push_back({Op(BinOp::Mul, Num("12.34"), Num("3")), Dec("37.02")});
    examples.push_back({Op(BinOp::Mul, Num("0.5"), Num("0.2")), Dec("0.10")});
    examples.push_back({Op(BinOp::Div, Num("10"), Num("4")), Dec("2.5")});
    examples.push_back({Op(BinOp::Div, Num("10.00"), Num("4")), Dec("2.50")});
    examples.push_back({Op(BinOp::Div, Num("1"), Num("3")), Dec("0.333333")});
    examples.push_back({Op(BinOp::Div, Num("100.00"), Num("3")), Dec("33.33333333")});
    examples.push_back({Op(BinOp::Mod, Neg(Num("7")), Num("3")), Int("-1")});
    examples.push_back({Op(BinOp::Mod, Op(BinOp::Sub, Neg(Num("9223372036854775807")), Num("1")), Neg(Num("1"))), Int("0")});
    examples.push_back({Fn("round", Num("1.5"), Num("2")), Dec("1.50")});
    examples.push_back({Fn("round", Num("1250"), Neg(Num("2"))), Int("1300")});
    examples.push_back({Op(BinOp::Eq, Num("1.5"), Num("1.50")), "boolean \"true\""});
    examples.push_back({Op(BinOp::Eq, Num("5"), Num("5.00")), "boolean \"true\""});
    examples.push_back({Num("9223372036854775808"), Dec("9223372036854775808")});
    examples.push_back({Op(BinOp::Add, Num("9223372036854775807"), Num("1")), "fails: overflow"});
    examples.push_back({Neg(Op(BinOp::Sub, Neg(Num("9223372036854775807")), Num("1"))), "fails: overflow"});
    examples.push_back({Op(BinOp::Mul, Num("99999999999999999999999999999999999999"), Num("10")), "fails: overflow"});
    examples.push_back({Op(BinOp::Div, Num("1"), Num("0")), "fails: division by zero"});
    examples.push_back({Op(BinOp::Mod, Num("1.5"), Num("0.0")), "fails: division by zero"});
    examples.push_back({Op(BinOp::Div, Null(), Num("0")), "null"});
    examples.push_back({Fn("integer", Num("12.00")), Int("12")});
    examples.push_back({Fn("integer", Num("12.5")), "fails: bad conversion"});
    examples.push_back({Fn("integer", Txt(" -7\t")), Int("-7")});
    examples.push_back({Fn("decimal", Txt("12a")), "fails: bad conversion"});
    examples.push_back({Fn("decimal", Op(BinOp::Div, Num("2"), Num("3")), Num("2"), Txt("half-even")), Dec("0.67")});
    ExpectDocumented(examples);
}

TEST(ExprReference, DocumentedRoundings) {
    // The table of roundings: 2.5, -2.5, 2.4 and -2.6 to whole numbers.
    const char* values[] = {"2.5", "-2.5", "2.4", "-2.6"};
    const struct {
        const char* mode;
        const char* results[4];
    } table[] = {
        {"half-up", {"3", "-3", "2", "-3"}}, {"half-even", {"2", "-2", "2", "-3"}}, {"down", {"2", "-2", "2", "-2"}},
        {"up", {"3", "-3", "3", "-3"}},      {"floor", {"2", "-3", "2", "-3"}},      {"ceiling", {"3", "-2", "3", "-2"}},
    };
    std::vector<Example> examples;
    for (const auto& row : table)
        for (int k = 0; k < 4; ++k) {
            std::string v = values[k];
            NodePtr x = v[0] == '-' ? Neg(Num(v.substr(1))) : Num(v);
            examples.push_back({Fn("round", std::move(x), Num("0"), Txt(row.mode)), Dec(row.results[k])});
        }
    examples.push_back({Fn("truncate", Neg(Num("2.6"))), Dec("-2")});
    examples.push_back({Fn("floor", Neg(Num("2.5"))), Dec("-3")});
    examples.push_back({Fn("ceiling", Num("2.4")), Dec("3")});
    ExpectDocumented(examples);
}

TEST(ExprReference, DocumentedPicturesTextsAndDates) {
    std::vector<Example> examples;
    const struct {
        const char* picture;
        const char* value;
        const char* text;
    } pictures[] = {
        {"#,##0.00", "1234567.891", "1,234,567.89"}, {"#,##0.00", "-0.001", "0.00"}, {"-0.00", "-3.14159", "-3.14"},
        {"0.00-", "-3.14159", "3.14-"},              {"+0.0", "2", "+2.0"},          {"0.###", "2.5", "2.5"},
        {"00000", "42", "00042"},                    {"#,##0.00;(#,##0.00)", "-1234.5", "(1,234.50)"},
        {"'EUR' #,##0.00", "5", "EUR 5.00"},         {"$#,##0", "-5", "-$5"},
    };
    for (const auto& p : pictures) {
        std::string v = p.value;
        NodePtr x = v[0] == '-' ? Neg(Num(v.substr(1))) : Num(v);
        examples.push_back({Fn("format", std::move(x), Txt(p.picture)), Text(p.text)});
    }
    examples.push_back({Fn("format", Day("2024-02-29"), Txt("DD.MM.YYYY")), Text("29.02.2024")});
    examples.push_back({Fn("add_months", Day("2024-01-31"), Num("1")), "date \"2024-02-29\""});
    examples.push_back({Op(BinOp::Sub, Day("2024-03-01"), Day("2024-02-01")), Int("29")});
    examples.push_back({Fn("add_days", Day("9999-12-31"), Num("1")), "fails: overflow"});
    examples.push_back({Day("2023-02-29"), "fails: bad conversion"});
    examples.push_back({Fn("weekday", Day("2024-02-29")), Int("4")});
    examples.push_back({Op(BinOp::Cat, Op(BinOp::Cat, Op(BinOp::Cat, Num("42"), Num("12.50")), Day("2024-01-31")), Null()),
                        Text("4212.502024-01-31")});
    examples.push_back({Fn("upper", Txt("stra\xC3\x9F" "e")), Text("STRA\\xC3\\x9FE")});
    examples.push_back({Fn("length", Txt("a\xE6\x97\xA5\xFF")), Int("3")});
    examples.push_back({Fn("substring", Txt("\xC3\xA9t\xC3\xA9"), Num("2"), Num("1")), Text("t")});
    examples.push_back({Fn("trim", Txt(" \t\r\n\v\fx\f")), Text("x")});
    examples.push_back({Fn("pad_left", Txt("abc"), Num("2")), Text("abc")});
    examples.push_back({Fn("upper", Num("1")), "refused"});
    examples.push_back({Op(BinOp::Add, Txt("a"), Num("1")), "refused"});
    examples.push_back({Op(BinOp::Eq, Num("1"), Txt("1")), "refused"});
    ExpectDocumented(examples);
}

// ---- once known faults: each shows the smallest expression the fuzzer found.

// A byte that is no UTF-8 counts as one character and is kept as it is; it is
// never the character of the same number (0xFF is not U+00FF, 'ÿ') where a
// text names characters: the fill of pad_left and pad_right, and the
// characters of trim, ltrim and rtrim.
TEST(ExprReference, StrayBytesAreNotTheCharactersOfTheirNumber) {
    EXPECT_EQ(Text("\\xFF\\xFFa"), EngineResult("pad_left(\"a\", 3, \"\\xFF\")", NullRecord()));
    EXPECT_EQ(Text("a\\xFE"), EngineResult("pad_right(\"a\", 2, \"\\xFE\")", NullRecord()));
    EXPECT_EQ(Text("\\xFFa"), EngineResult("trim(\"\\xFFa\", \"\\u{FF}\")", NullRecord()));
    EXPECT_EQ(Text("\\xC3\\xBF" "a"), EngineResult("trim(\"\\u{FF}a\", \"\\xFF\")", NullRecord()));
    EXPECT_EQ(Text("a\\xFF"), EngineResult("rtrim(\"a\\xFF\", \"\\u{FF}\")", NullRecord()));
    EXPECT_EQ(Text("a"), EngineResult("rtrim(\"a\\xFF\\xFF\", \"\\xFF\")", NullRecord()));
    EXPECT_EQ(Text("a"), EngineResult("ltrim(\"\\xFFa\", \"\\xFF\")", NullRecord()));
}

// A quotient's scale leaves room for the whole digits of the quotient
// itself, so near the 38-digit limit it keeps all the digits documented, and
// a zero dividend keeps the operands' scale.
TEST(ExprReference, QuotientsKeepTheDocumentedDigits) {
    EXPECT_EQ(Dec("0." + std::string(38, '3')), EngineResult("1.00000000000000000000000000000000 / 3", NullRecord()));
    EXPECT_EQ(Dec(std::string(30, '3') + "." + std::string(8, '3')),
              EngineResult("1 / 0.000000000000000000000000000003", NullRecord()));
    EXPECT_EQ(Dec("0." + std::string(30, '0')), EngineResult("0 / 0.000000000000000000000000000001", NullRecord()));
}

TEST(ExprReference, TheOnceKnownFaultsAreTheReferencesToo) {
    // The reference gives the documented results the cases above expect.
    EXPECT_EQ(Text("\\xFF\\xFFa"), ReferenceResult(*Fn("pad_left", Txt("a"), Num("3"), Txt("\xFF")), NullRecord()));
    EXPECT_EQ(Text("\\xFFa"), ReferenceResult(*Fn("trim", Txt("\xFF" "a"), Txt("\xC3\xBF")), NullRecord()));
    EXPECT_EQ(Dec("0." + std::string(38, '3')),
              ReferenceResult(*Op(BinOp::Div, Num("1." + std::string(32, '0')), Num("3")), NullRecord()));
    EXPECT_EQ(Dec(std::string(30, '3') + "." + std::string(8, '3')),
              ReferenceResult(*Op(BinOp::Div, Num("1"), Num("0." + std::string(29, '0') + "3")), NullRecord()));
    EXPECT_EQ(Dec("0." + std::string(30, '0')),
              ReferenceResult(*Op(BinOp::Div, Num("0"), Num("0." + std::string(29, '0') + "1")), NullRecord()));
}

// ---- generated expressions

TEST(ExprReference, GeneratedExpressionsAgreeWithTheReference) {
    constexpr int kCases = 20000;
    int compiled = 0, refused = 0, open = 0, known = 0, disagreements = 0;
    for (int seed = 0; seed < kCases; ++seed) {
        SeededChooser c(uint64_t(seed) * 7919 + 17);
        Case k = MakeCase(c);
        CheckResult r = CheckExpression(*k.expr, k.records);
        if (r.status == CheckResult::Open) ++open;
        else if (r.compiled) ++compiled;
        else ++refused;
        if (r.known) ++known;
        if (r.status == CheckResult::Disagree && ++disagreements <= 20) ADD_FAILURE() << "seed " << seed << ":\n" << r.report;
    }
    EXPECT_EQ(0, disagreements);
    // The generator reaches both sides: most expressions compile, some are
    // refused, few are left open by the documentation.
    EXPECT_GT(compiled, kCases / 2);
    EXPECT_GT(refused, kCases / 20);
    EXPECT_LT(open, kCases / 20);
    std::printf("%d compiled, %d refused, %d left open by the documentation, %d ran into known faults\n", compiled,
                refused, open, known);
}

}  // namespace
}  // namespace exprref
