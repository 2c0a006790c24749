// The built-in function library: the table the compiler checks against and
// the functions themselves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platapi/types/functions.h"

using namespace zelengine;

namespace {

// Drives the built-in functions in two ways: through checkCall, which judges argument types and
// literal arguments and gives a result type, and through callFunction, which computes a value.
// Both start from findFunction. The small makers turn literals into values, call runs one function
// in a fresh context, and codeOf turns an expected ValueError into its code. Tests where two calls
// share a context, or that fix the start time, use callFunction directly.
Value call(const char* name, std::vector<Value> args) {
    const FunctionDef* fn = findFunction(name);
    // codeOf does not catch runtime_error, so a misspelt name cannot pass for an expected
    // ValueError.
    if (!fn) throw std::runtime_error(std::string("no function ") + name);
    EvalContext ctx;
    return callFunction(*fn, args.data(), int(args.size()), ctx);
}

// The value borrows the literal's bytes, which live as long as the program, so a result that still
// points into its argument stays good after call returns.
Value T(const char* s) { return Value::view(s); }
Value I(int64_t i) { return Value::integer(i); }
// Decimals are made from text because their scale counts: 1.50 keeps its last zero.
Value D(const char* s) { return Value::decimal(Decimal::parseOrThrow(s)); }
Value Day(int y, int m, int d) { return Value::date(Date::fromCivil(y, m, d)); }

std::string text(const Value& v) { return v.toString(); }

ValueErrc codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.code();
    }
    // The failure is recorded before a code is returned, so a test that expects Fail does not pass
    // when nothing was thrown.
    ADD_FAILURE() << "no ValueError";
    return ValueErrc::Fail;
}

bool check(const char* name, std::vector<ValueType> types, ValueType* result = nullptr, std::string* error = nullptr,
           std::vector<const Value*> constants = {}) {
    const FunctionDef* fn = findFunction(name);
    EXPECT_NE(fn, nullptr) << name;
    ValueType r = ValueType::Null;
    std::string e;
    // checkCall gets one slot per argument; null marks an argument that is not a literal.
    constants.resize(types.size(), nullptr);
    bool ok = checkCall(*fn, types.data(), int(types.size()), constants.data(), r, e);
    if (result) *result = r;
    if (error) *error = e;
    return ok;
}

}  // namespace

TEST(FunctionTable, IsSortedCompleteAndConsistent) {
    const auto& table = functionTable();
    // Strictly less, so this also rules out two functions of one name.
    for (size_t k = 1; k < table.size(); ++k) EXPECT_LT(std::string(table[k - 1].name), table[k].name);
    for (const char* name : {"upper", "lower", "trim", "left", "right", "substring", "length", "replace", "pad_left",
                             "pad_right", "find", "round", "abs", "format", "date", "add_days", "days_between", "text",
                             "integer", "decimal", "hex", "unhex", "base64", "unbase64", "fail"})
        EXPECT_NE(findFunction(name), nullptr) << name;
    EXPECT_EQ(findFunction("nosuch"), nullptr);
    for (const FunctionDef& f : table) {
        // A negative maxArgs means no upper bound. concat is accepted with five arguments in the
        // next test, more than the largest bound allowed here.
        EXPECT_TRUE(f.maxArgs < 0 || f.maxArgs >= f.minArgs) << f.name;
        EXPECT_LE(f.maxArgs, 4) << f.name;
        EXPECT_NE(f.eval, nullptr) << f.name;
        // rfind at position 0 tests for a prefix.
        EXPECT_EQ(std::string(f.signature).rfind(f.name, 0), 0u) << f.name;
    }
}

TEST(FunctionTable, ChecksArityTypesAndConstants) {
    ValueType r;
    std::string e;
    EXPECT_TRUE(check("left", {ValueType::Text, ValueType::Integer}, &r));
    EXPECT_EQ(r, ValueType::Text);
    EXPECT_FALSE(check("left", {ValueType::Text}, &r, &e));
    EXPECT_EQ(e, "left expects 2 arguments (left(text, count) -> text), got 1");
    EXPECT_FALSE(check("upper", {ValueType::Integer}, &r, &e));
    EXPECT_EQ(e, "upper: argument 1 must be text, got integer (upper(text) -> text)");
    EXPECT_TRUE(check("upper", {ValueType::Null}, &r));
    // The result type of round follows its first argument: decimal gives decimal, integer gives
    // integer.
    EXPECT_TRUE(check("round", {ValueType::Decimal, ValueType::Integer}, &r));
    EXPECT_EQ(r, ValueType::Decimal);
    EXPECT_TRUE(check("round", {ValueType::Integer}, &r));
    EXPECT_EQ(r, ValueType::Integer);
    EXPECT_TRUE(check("concat", {ValueType::Text, ValueType::Integer, ValueType::Date, ValueType::Decimal, ValueType::Text}, &r));
    // Null types are passed over and the others must agree, so this gives decimal, while text with
    // integer is refused.
    EXPECT_TRUE(check("coalesce", {ValueType::Null, ValueType::Decimal, ValueType::Decimal}, &r));
    EXPECT_EQ(r, ValueType::Decimal);
    EXPECT_FALSE(check("coalesce", {ValueType::Text, ValueType::Integer}, &r, &e));
    EXPECT_TRUE(check("fail", {ValueType::Text}, &r));
    EXPECT_EQ(r, ValueType::Null);
    // Literal pictures, patterns and rounding modes are checked when the map is compiled.
    Value badPicture = Value::text("0.0.0"), goodPicture = Value::text("#,##0.00"), badPattern = Value::text("YYY-MM");
    Value timeOnly = Value::text("hh:mm"), badMode = Value::text("nearest");
    // A constant stands in the slot of its argument, here the second. The same two types then pass
    // or fail by the content of the picture.
    EXPECT_TRUE(check("format", {ValueType::Decimal, ValueType::Text}, &r, &e, {nullptr, &goodPicture}));
    EXPECT_FALSE(check("format", {ValueType::Decimal, ValueType::Text}, &r, &e, {nullptr, &badPicture}));
    EXPECT_NE(e.find("two decimal points"), std::string::npos) << e;
    EXPECT_FALSE(check("format", {ValueType::Date, ValueType::Text}, &r, &e, {nullptr, &badPattern}));
    EXPECT_FALSE(check("date", {ValueType::Text, ValueType::Text}, &r, &e, {nullptr, &timeOnly}));
    EXPECT_EQ(e, "date: the pattern 'hh:mm' has no date");
    EXPECT_TRUE(check("time", {ValueType::Text, ValueType::Text}, &r, &e, {nullptr, &timeOnly}));
    EXPECT_FALSE(check("round", {ValueType::Decimal, ValueType::Integer, ValueType::Text}, &r, &e,
                       {nullptr, nullptr, &badMode}));
    EXPECT_FALSE(check("date", {ValueType::Date, ValueType::Text}, &r, &e));
}

TEST(Functions, TextCountsCharactersNotBytes) {
    // Seventeen characters but more bytes: the first word with its comma and blank takes 1 to 7,
    // Ålesund 8 to 14, a blank 15, the snowman 16 and the exclamation mark 17. The positions
    // expected below follow from this count.
    const char* s = "Grüße, Ålesund ☃!";
    EXPECT_EQ(call("length", {T(s)}).asInteger(), 17);
    // As text the two bytes would be one é, but binary is counted in bytes.
    EXPECT_EQ(call("length", {Value::binaryView("\xc3\xa9")}).asInteger(), 2);
    EXPECT_EQ(text(call("left", {T(s), I(4)})), "Grüß");
    EXPECT_EQ(text(call("right", {T(s), I(2)})), "☃!");
    EXPECT_EQ(text(call("right", {T(s), I(100)})), s);
    EXPECT_EQ(text(call("substring", {T(s), I(8), I(7)})), "Ålesund");
    EXPECT_EQ(text(call("substring", {T(s), I(16)})), "☃!");
    // A start past the end gives empty text, while a start of 0 is refused below, since positions
    // begin at 1.
    EXPECT_EQ(text(call("substring", {T(s), I(40)})), "");
    EXPECT_EQ(call("find", {T(s), T("sund")}).asInteger(), 11);
    // The search starts at 4 but the answer counts from the start of the text, so it is 6 and not
    // 3. A result of 0 means not found.
    EXPECT_EQ(call("find", {T("abcabc"), T("c"), I(4)}).asInteger(), 6);
    EXPECT_EQ(call("find", {T("abc"), T("x")}).asInteger(), 0);
    EXPECT_EQ(text(call("upper", {T(s)})), "GRÜßE, ÅLESUND ☃!");  // one character to one: ß stays
    // The Σ at the end of the word becomes σ and not the final form ς: a character is mapped
    // without regard to its neighbours.
    EXPECT_EQ(text(call("lower", {T("ÀÉÎ ΣΑΣ Abc")})), "àéî σασ abc");
    EXPECT_EQ(text(call("pad_left", {T("é"), I(3), T("·")})), "··é");
    EXPECT_EQ(text(call("pad_right", {T("ab"), I(4)})), "ab  ");
    EXPECT_EQ(text(call("pad_right", {T("abcdef"), I(4)})), "abcdef");  // never cut
    EXPECT_EQ(codeOf([] { call("pad_left", {T("a"), I(3), T("xy")}); }), ValueErrc::BadArgument);
    EXPECT_EQ(codeOf([] { call("left", {T("a"), I(-1)}); }), ValueErrc::BadArgument);
    EXPECT_EQ(codeOf([] { call("substring", {T("a"), I(0)}); }), ValueErrc::BadArgument);
    // Stray bytes count as one character each and survive case mapping.
    EXPECT_EQ(call("length", {T("a\xff" "b")}).asInteger(), 3);
    EXPECT_EQ(text(call("upper", {T("a\xff" "é")})), "A\xff" "É");
}

TEST(Functions, TrimReplaceAndFriends) {
    EXPECT_EQ(text(call("trim", {T(" \t a b \r\n")})), "a b");
    EXPECT_EQ(text(call("ltrim", {T("  a  ")})), "a  ");
    EXPECT_EQ(text(call("rtrim", {T("  a  ")})), "  a");
    // The second argument is a set of characters, not a word: * and ü are cut from both ends until
    // x stops it.
    EXPECT_EQ(text(call("trim", {T("**ü*x*ü**"), T("*ü")})), "x");
    EXPECT_EQ(text(call("trim", {T("   ")})), "");
    // Inserted text is not searched again; otherwise putting -- for - would never end.
    EXPECT_EQ(text(call("replace", {T("a-b-c"), T("-"), T("--")})), "a--b--c");
    // Matches are taken from the left and do not overlap: the first two letters become b and one a
    // is left.
    EXPECT_EQ(text(call("replace", {T("aaa"), T("aa"), T("b")})), "ba");
    EXPECT_EQ(codeOf([] { call("replace", {T("a"), T(""), T("b")}); }), ValueErrc::BadArgument);
    EXPECT_TRUE(call("contains", {T("haystack"), T("st")}).asBoolean());
    EXPECT_TRUE(call("starts_with", {T("haystack"), T("hay")}).asBoolean());
    EXPECT_FALSE(call("ends_with", {T("haystack"), T("hay")}).asBoolean());
    // concat passes over the null, where upper and left give null.
    EXPECT_EQ(text(call("concat", {T("n="), I(3), Value(), T("/"), D("1.50")})), "n=3/1.50");
    // Views stay views: trim of a field does not copy it.
    std::string field = "  value  ";
    Value trimmed = call("trim", {Value::view(field)});
    EXPECT_EQ(trimmed.asText().data(), field.data() + 2);
    EXPECT_TRUE(call("upper", {T(" ")}).isBorrowed());
}

TEST(Functions, NumbersRoundAndFormat) {
    // Ties go away from zero by default, 2.345 to 2.35 and -2.5 to -3; half-even picks the even
    // neighbour, 2.34.
    EXPECT_EQ(text(call("round", {D("2.345"), I(2)})), "2.35");
    EXPECT_EQ(text(call("round", {D("2.345"), I(2), T("half-even")})), "2.34");
    EXPECT_EQ(text(call("round", {D("-2.5")})), "-3");
    // A negative digit count rounds before the decimal point: -2 means hundreds, and the tie 1250
    // becomes 1300.
    EXPECT_EQ(text(call("round", {I(1250), I(-2)})), "1300");
    EXPECT_EQ(call("round", {I(1250), I(-2)}).type(), ValueType::Integer);
    // truncate cuts towards zero and floor goes down, so they differ on negative numbers.
    EXPECT_EQ(text(call("truncate", {D("-2.789"), I(1)})), "-2.7");
    EXPECT_EQ(text(call("floor", {D("-2.1")})), "-3");
    EXPECT_EQ(text(call("ceiling", {D("2.1")})), "3");
    EXPECT_EQ(text(call("abs", {D("-0.5")})), "0.5");
    EXPECT_EQ(call("abs", {I(-4)}).asInteger(), 4);
    // The smallest 64-bit integer has no positive counterpart, so its absolute value does not fit.
    EXPECT_EQ(codeOf([] { call("abs", {I(INT64_MIN)}); }), ValueErrc::Overflow);
    EXPECT_EQ(text(call("format", {D("1234567.891"), T("#,##0.00")})), "1,234,567.89");
    // The part after the semicolon is for negative numbers, and its parentheses replace the minus
    // sign.
    EXPECT_EQ(text(call("format", {I(-42), T("00000;(00000)")})), "(00042)");
    EXPECT_EQ(codeOf([] { call("format", {I(1), T("x")}); }), ValueErrc::BadArgument);
}

TEST(Functions, DatesParseFormatAndCount) {
    EXPECT_EQ(text(call("date", {T("29.02.2024"), T("DD.MM.YYYY")})), "2024-02-29");
    EXPECT_EQ(text(call("date", {T("2024-02-29")})), "2024-02-29");
    // Bad input and a bad pattern are told apart: a day that does not exist is BadConversion, a
    // pattern without a date is BadArgument.
    EXPECT_EQ(codeOf([] { call("date", {T("2023-02-29")}); }), ValueErrc::BadConversion);
    EXPECT_EQ(codeOf([] { call("date", {T("10:30"), T("hh:mm")}); }), ValueErrc::BadArgument);
    EXPECT_EQ(text(call("datetime", {T("2024-02-29T10:30:00")})), "2024-02-29T10:30:00");
    EXPECT_EQ(text(call("datetime", {T("2024-02-29"), T("YYYY-MM-DD")})), "2024-02-29T00:00:00");
    EXPECT_EQ(text(call("time", {T("7:05"), T("h:mm")})), "07:05:00");
    EXPECT_EQ(text(call("format", {Day(2024, 3, 5), T("EEEE, D MMMM YYYY")})), "Tuesday, 5 March 2024");
    EXPECT_EQ(text(call("add_days", {Day(2024, 2, 28), I(2)})), "2024-03-01");
    // There is no 31 February, so the day falls back to the last one of the month.
    EXPECT_EQ(text(call("add_months", {Day(2024, 1, 31), I(1)})), "2024-02-29");
    // 31 days of January and 29 of February; one end of the span is not counted.
    EXPECT_EQ(call("days_between", {Day(2024, 1, 1), Day(2024, 3, 1)}).asInteger(), 60);
    EXPECT_EQ(call("weekday", {Day(2024, 3, 5)}).asInteger(), 2);
    EXPECT_EQ(call("year", {Day(2024, 3, 5)}).asInteger(), 2024);
    EXPECT_EQ(codeOf([] { call("add_days", {Day(9999, 12, 31), I(1)}); }), ValueErrc::Overflow);
    // One run sees one time.
    const FunctionDef* now = findFunction("now");
    // now and today share one context, so the dates agree even when midnight passes between the
    // two calls.
    EvalContext ctx;
    Value a = callFunction(*now, nullptr, 0, ctx);
    Value b = callFunction(*findFunction("today"), nullptr, 0, ctx);
    EXPECT_EQ(a.asDateTime().date, b.asDate());
    EvalContext fixed;
    fixed.runStart = DateTime{Date::fromCivil(2020, 5, 1), Time::fromCivil(8, 0, 0)};
    EXPECT_EQ(text(callFunction(*now, nullptr, 0, fixed)), "2020-05-01T08:00:00");
}

TEST(Functions, ConversionsNullsAndFail) {
    EXPECT_EQ(call("integer", {T(" -12 ")}).asInteger(), -12);
    EXPECT_EQ(codeOf([] { call("integer", {T("1.5")}); }), ValueErrc::BadConversion);
    // A decimal holds 1.005 exactly, so this is a true tie and goes up; a binary double would lie
    // just below it.
    EXPECT_EQ(text(call("decimal", {T("1.005"), I(2)})), "1.01");
    EXPECT_EQ(text(call("decimal", {T("1.005"), I(2), T("down")})), "1.00");
    EXPECT_EQ(text(call("text", {D("3.10")})), "3.10");
    EXPECT_EQ(text(call("text", {D("3.1"), T("0.000")})), "3.100");
    EXPECT_EQ(text(call("text", {Day(2024, 1, 2), T("DD/MM/YYYY")})), "02/01/2024");
    EXPECT_TRUE(call("boolean", {T("no")}).type() == ValueType::Boolean);
    // Null in, null out; except where a function is about nulls.
    EXPECT_TRUE(call("upper", {Value()}).isNull());
    EXPECT_TRUE(call("left", {T("abc"), Value()}).isNull());
    EXPECT_TRUE(call("is_null", {Value()}).asBoolean());
    EXPECT_EQ(text(call("coalesce", {Value(), Value(), T("x")})), "x");
    // codeOf gives the code alone; this block checks the message as well. FAIL ends the test if
    // nothing is thrown.
    try {
        call("fail", {T("customer 17 has no country")});
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_EQ(e.code(), ValueErrc::Fail);
        EXPECT_STREQ(e.what(), "customer 17 has no country");
    }
    EXPECT_EQ(codeOf([] { call("fail", {}); }), ValueErrc::Fail);
}

TEST(Functions, HexAndBase64ThroughTheLibraryEncoders) {
    Value hex;
    try {
        hex = call("hex", {Value::binaryView(std::string_view("\x00\x7f\xff", 3))});
    } catch (const ValueError& e) {
        // This skips the whole test, base64 included. Another ValueError is thrown on and fails
        // it.
        if (std::string(e.what()).find("not available") != std::string::npos) GTEST_SKIP() << e.what();
        throw;
    }
    EXPECT_EQ(hex.type(), ValueType::Text);
    std::string h = text(hex);
    // Either letter case is accepted from hex, so the digits are folded first. The cast matters
    // because char may be signed and toupper is undefined for most negative values.
    for (char& c : h) c = char(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(h, "007FFF");
    Value back = call("unhex", {hex});
    EXPECT_EQ(back.type(), ValueType::Binary);
    EXPECT_EQ(back.asBytes(), std::string_view("\x00\x7f\xff", 3));
    EXPECT_EQ(text(call("base64", {T("hello")})), "aGVsbG8=");
    EXPECT_EQ(call("unbase64", {T("aGVsbG8=")}).asBytes(), "hello");
    EXPECT_EQ(codeOf([] { call("unhex", {T("zz")}); }), ValueErrc::BadConversion);
    EXPECT_EQ(codeOf([] { call("unbase64", {T("@@@")}); }), ValueErrc::BadConversion);
}
