// The edges of values as maps meet them: conversions between every pair of
// kinds, overflow in every operator, decimal limits and roundings, date
// patterns and their malformed forms, the argument errors of the built-in
// functions, comparison and hashing across kinds, and the evaluator's own
// failures. Every case checks the result or the message a user reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "map_test_support.h"
#include "platapi/exec/evaluator.h"
#include "platapi/types/functions.h"
#include "platapi/exec/key_index.h"
#include "platapi/types/value.h"

using namespace zelengine;

namespace {

// Spells the enumerator as it stands in the source, so an expected string can hold it. The switch
// has no default: a code that is not listed falls through to "?", and a code added to ValueErrc
// shows up in results as "error ?: ..." until it gets a case here.
const char* codeName(ValueErrc c) {
    switch (c) {
        case ValueErrc::Overflow: return "Overflow";
        case ValueErrc::DivisionByZero: return "DivisionByZero";
        case ValueErrc::BadConversion: return "BadConversion";
        case ValueErrc::BadArgument: return "BadArgument";
        case ValueErrc::TypeMismatch: return "TypeMismatch";
        case ValueErrc::Fail: return "Fail";
    }
    return "?";
}

// "type text" of the value, or "error Code: message".
std::string outcome(const std::function<Value()>& f) {
    // Both the call and the rendering happen inside the try, so a ValueError from either becomes a
    // comparable string. Exceptions of another type pass through and fail the running test, which
    // is what call() relies on for an unknown function name.
    try {
        Value v = f();
        // The kind stands before the text because the text alone is ambiguous: integer 12, decimal
        // 12 and text 12 print alike. A value with an empty text still gets the blank, which is
        // why the tables expect "null " and "text " with a trailing space.
        return std::string(valueTypeName(v.type())) + " " + v.toString();
    } catch (const ValueError& e) {
        // Code and message are joined into one string, for example "error Overflow: integer
        // overflow in +". A change of the code alone, or of one word in the message, therefore
        // breaks the comparison.
        return std::string("error ") + codeName(e.code()) + ": " + e.what();
    }
}

// Lets a computation on plain decimals share the rendering of outcome(). f() runs inside the inner
// lambda, hence inside the try of outcome(), so an overflow thrown by a Decimal operator is turned
// into text like any other error.
std::string outcomeOf(const std::function<Decimal()>& f) {
    return outcome([&] { return Value::decimal(f()); });
}

// Calls a built-in the way a run does, straight through callFunction. checkCall is not consulted,
// so the errors seen here are those raised at run time, even for arguments that the compile-time
// check would refuse. Each call gets a new EvalContext, so nothing is carried from one case to the
// next.
Value call(const char* name, std::vector<Value> args) {
    const FunctionDef* fn = findFunction(name);
    // A misspelt name throws a runtime_error, not a ValueError. outcome() does not catch it, so
    // the mistake fails the test at once and cannot be taken for the expected error of a case.
    if (!fn) throw std::runtime_error(std::string("no function ") + name);
    EvalContext ctx;
    return callFunction(*fn, args.data(), int(args.size()), ctx);
}

// Parsing keeps the scale that was written: Dm("12.50") prints as 12.50, not 12.5. Many expected
// strings depend on it. A malformed literal throws.
Decimal Dm(const char* s) { return Decimal::parseOrThrow(s); }
// Makes a view, so the characters are borrowed and must outlive the value. The callers pass string
// literals or pointers to them from the case tables, which live as long as the program. Use
// Value::text for characters that go away sooner.
Value T(const char* s) { return Value::view(s); }
Value I(int64_t i) { return Value::integer(i); }
Value D(const char* s) { return Value::decimal(Dm(s)); }
Value B(bool b) { return Value::boolean(b); }
Value Day(int y, int m, int d) { return Value::date(Date::fromCivil(y, m, d)); }
// The last argument counts nanoseconds, not milliseconds: 250000000 is a quarter of a second and
// prints as ".25".
Value Clock(int h, int m, int s, int ns = 0) { return Value::time(Time::fromCivil(h, m, s, ns)); }
// Takes whole seconds only. A case that needs a fraction of a second has to use Clock or build the
// DateTime itself.
Value Stamp(int y, int mo, int d, int h, int mi, int s) {
    return Value::dateTime(DateTime{Date::fromCivil(y, mo, d), Time::fromCivil(h, mi, s)});
}
// The argument carries no length, so the bytes end at the first zero byte. A binary with a zero
// inside cannot be written with this helper.
Value Bin(const char* s) { return Value::binary(s); }

// The largest coefficient a decimal holds: 38 nines. One more unit gives 10^38, which has 39
// digits, so the overflow cases start from this value and push it over by the smallest step.
const char* const k38 = "99999999999999999999999999999999999999";

}  // namespace

// ------------------------------------------------------------ conversions

TEST(ValueEdges, ConversionsBetweenEveryPairOfKinds) {
    // One value of every kind, converted to every other kind, as the map
    // language's integer(), decimal(), text(), boolean(), date(), time() and
    // datetime() do.
    const std::vector<std::pair<const char*, Value>> kinds = {
        {"null", Value()},
        {"boolean", B(true)},
        {"integer", I(42)},
        {"decimal", D("12.50")},
        {"text", T("12")},
        {"date", Day(2024, 2, 29)},
        {"time", Clock(13, 5, 9, 250000000)},
        {"datetime", Stamp(2024, 2, 29, 13, 5, 9)},
        {"binary", Bin("\xc3\xa9")},
    };
    // A row is a target kind and a cell is the result for one source kind. With nine sources and
    // seven targets the table pins 63 conversions. Cells are matched to sources by position alone,
    // so a kind added to `kinds` needs a cell at the same place in all the rows. Binary is a
    // source but not a target.
    struct Row {
        const char* to;
        std::vector<const char*> results;  // in the order of `kinds`
    } rows[] = {
        {"text",
         {"null ", "text true", "text 42", "text 12.50", "text 12", "text 2024-02-29", "text 13:05:09.25",
          "text 2024-02-29T13:05:09", "text \xc3\xa9"}},
        {"integer",
         {"null ", "integer 1", "integer 42",
          "error BadConversion: 12.50 has digits after the point; round or truncate it first", "integer 12",
          "error TypeMismatch: cannot make an integer of a date", "error TypeMismatch: cannot make an integer of a time",
          "error TypeMismatch: cannot make an integer of a datetime",
          "error TypeMismatch: cannot make an integer of a binary"}},
        {"decimal",
         {"null ", "error TypeMismatch: cannot make a decimal of a boolean", "decimal 42", "decimal 12.50", "decimal 12",
          "error TypeMismatch: cannot make a decimal of a date", "error TypeMismatch: cannot make a decimal of a time",
          "error TypeMismatch: cannot make a decimal of a datetime",
          "error TypeMismatch: cannot make a decimal of a binary"}},
        {"boolean",
         {"null ", "boolean true", "boolean true", "error TypeMismatch: cannot make a boolean of a decimal",
          "error BadConversion: '12' is not a boolean (true/false, yes/no, 1/0)",
          "error TypeMismatch: cannot make a boolean of a date", "error TypeMismatch: cannot make a boolean of a time",
          "error TypeMismatch: cannot make a boolean of a datetime",
          "error TypeMismatch: cannot make a boolean of a binary"}},
        {"date",
         {"null ", "error TypeMismatch: date expected, got boolean", "error TypeMismatch: date expected, got integer",
          "error TypeMismatch: date expected, got decimal",
          "error BadConversion: date: '12' does not match 'YYYY-MM-DD': a 4-digit year expected", "date 2024-02-29",
          "error TypeMismatch: date expected, got time", "date 2024-02-29",
          "error TypeMismatch: date expected, got binary"}},
        {"time",
         {"null ", "error TypeMismatch: time expected, got boolean", "error TypeMismatch: time expected, got integer",
          "error TypeMismatch: time expected, got decimal",
          "error BadConversion: time: '12' does not match 'hh:mm:ss': ':' expected at position 3",
          "error TypeMismatch: time expected, got date", "time 13:05:09.25", "time 13:05:09",
          "error TypeMismatch: time expected, got binary"}},
        {"datetime",
         {"null ", "error TypeMismatch: datetime expected, got boolean",
          "error TypeMismatch: datetime expected, got integer", "error TypeMismatch: datetime expected, got decimal",
          "error BadConversion: datetime: '12' does not match 'YYYY-MM-DDThh:mm:ss': a 4-digit year expected",
          "datetime 2024-02-29T00:00:00", "error TypeMismatch: datetime expected, got time",
          "datetime 2024-02-29T13:05:09", "error TypeMismatch: datetime expected, got binary"}},
    };
    for (const Row& row : rows) {
        // The inner loop indexes row.results by the position in `kinds`. A row that is too short
        // would be read past its end, so the sizes are asserted before the first access and a
        // mismatch ends the test.
        ASSERT_EQ(row.results.size(), kinds.size());
        for (size_t k = 0; k < kinds.size(); ++k) {
            const Value& v = kinds[k].second;
            // The lambda runs at once inside outcome(), so capturing `v` and `row` by reference is
            // enough. It returns a Value on each path, which lets one call cover both conversion
            // functions and built-ins.
            std::string got = outcome([&] {
                std::string to = row.to;
                // These four targets use the conversion functions directly. They differ in
                // strictness: decimal 12.50 does not become an integer because a digit after the
                // point would be lost, yet it becomes text unchanged; a boolean becomes integer 1
                // but is refused as a decimal.
                if (to == "text") return toText(v);
                if (to == "integer") return toInteger(v);
                if (to == "decimal") return toDecimal(v);
                if (to == "boolean") return toBoolean(v);
                // date(), time(), datetime() go through the functions (a null gives null there).
                return call(row.to, {v});
            });
            // The label names source and target, for example "decimal to integer". Without it a
            // failure in this double loop would show two strings but not the cell they belong to.
            EXPECT_EQ(got, row.results[k]) << kinds[k].first << " to " << row.to;
        }
    }
}

// The numbers sit on both sides of a limit. -9223372036854775809 is one below the smallest 64-bit
// integer and is an Overflow, while "1e3" is a BadConversion because integers take no exponent.
// For decimals, "1e-38" is the last accepted exponent for a 1 and "1e-39" is refused; "1.0e-38"
// passes because its extra digit is a zero that can go. Zeros before the point cannot go: the
// 40-digit number ending in 00 is refused.
TEST(ValueEdges, TextConversionsSucceedAndFailWithTheirMessages) {
    // The conversion is stored as a function and not as a value, because many of them throw.
    // Evaluated while the table is built, the first one would end the test; evaluated in
    // outcome(), each gives its own line.
    struct Case {
        std::function<Value()> f;
        const char* out;
    } cases[] = {
        // Integers: blanks around are fine; signs; the exact limits.
        {[] { return toInteger(T("\t+17 ")); }, "integer 17"},
        {[] { return toInteger(T("9223372036854775807")); }, "integer 9223372036854775807"},
        {[] { return toInteger(T("-9223372036854775809")); },
         "error Overflow: '-9223372036854775809' does not fit a 64-bit integer"},
        {[] { return toInteger(T("+")); }, "error BadConversion: '+' is not an integer"},
        {[] { return toInteger(T("1e3")); }, "error BadConversion: '1e3' is not an integer"},
        {[] { return toInteger(T("0x10")); }, "error BadConversion: '0x10' is not an integer"},
        // A long bad text is cut in the message.
        {[] { return toInteger(T("1234567890123456789012345678901234567890123456789012345678901234567890x")); },
         "error BadConversion: '1234567890123456789012345678901234567890123456789012345678901234...' is not an integer"},
        {[] { return toInteger(D("100000000000000000000")); },
         "error Overflow: 100000000000000000000 does not fit a 64-bit integer"},
        {[] { return toInteger(D("-12.000")); }, "integer -12"},
        {[] { return toInteger(B(false)); }, "integer 0"},
        // Decimals: point forms, exponents, blanks; what is not one.
        {[] { return toDecimal(T(" 1.5e3 ")); }, "decimal 1500"},
        {[] { return toDecimal(T("-.5")); }, "decimal -0.5"},
        {[] { return toDecimal(T("1,5")); }, "error BadConversion: '1,5' is not a decimal number: unexpected character"},
        {[] { return toDecimal(T("abc")); }, "error BadConversion: 'abc' is not a decimal number: a digit is expected"},
        {[] { return toDecimal(T("+")); }, "error BadConversion: '+' is not a decimal number: no digits"},
        {[] { return toDecimal(T("2e")); }, "error BadConversion: '2e' is not a decimal number: the exponent has no digits"},
        {[] { return toDecimal(T("2e+x")); }, "error BadConversion: '2e+x' is not a decimal number: the exponent has no digits"},
        {[] { return toDecimal(T("2e5x")); }, "error BadConversion: '2e5x' is not a decimal number: unexpected character"},
        {[] { return toDecimal(T("2e5-")); }, "error BadConversion: '2e5-' is not a decimal number: unexpected character"},
        {[] { return toDecimal(T("2e-.")); }, "error BadConversion: '2e-.' is not a decimal number: the exponent has no digits"},
        {[] { return toDecimal(T("1.0e-38")); }, "decimal 0.00000000000000000000000000000000000001"},
        {[] { return toDecimal(T("2e100001")); },
         "error BadConversion: '2e100001' is not a decimal number: the exponent is out of range"},
        {[] { return toDecimal(T("1e-39")); },
         "error BadConversion: '1e-39' is not a decimal number: more than 38 digits after the point"},
        {[] { return toDecimal(T("1e-38")); }, "decimal 0.00000000000000000000000000000000000001"},
        {[] { return toDecimal(T("1e37")); }, "decimal 10000000000000000000000000000000000000"},
        {[] { return toDecimal(T("0e-50")); }, "decimal 0.00000000000000000000000000000000000000"},
        {[] { return toDecimal(T("0e5")); }, "decimal 0"},
        {[] { return toDecimal(T("123456789012345678901234567890123456789")); },
         "error BadConversion: '123456789012345678901234567890123456789' is not a decimal number: more than 38 "
         "significant digits"},
        {[] { return toDecimal(T("12345678901234567890123456789012345678.5")); },
         "error BadConversion: '12345678901234567890123456789012345678.5' is not a decimal number: more than 38 "
         "significant digits"},
        {[] { return toDecimal(T("1234567890123456789012345678901234567800")); },
         "error BadConversion: '1234567890123456789012345678901234567800' is not a decimal number: more than 38 "
         "significant digits"},
        {[] { return toDecimal(T("1.5"), 0, Rounding::HalfEven); }, "decimal 2"},
        {[] { return toDecimal(Value(), 2); }, "null "},
        // Booleans: every spelling, any case, blanks around.
        {[] { return toBoolean(T(" TRUE ")); }, "boolean true"},
        {[] { return toBoolean(T("No")); }, "boolean false"},
        {[] { return toBoolean(T("1")); }, "boolean true"},
        {[] { return toBoolean(T("0")); }, "boolean false"},
        {[] { return toBoolean(T("false")); }, "boolean false"},
        {[] { return toBoolean(I(0)); }, "boolean false"},
        {[] { return toBoolean(I(-3)); }, "boolean true"},
        {[] { return toBoolean(T("")); }, "error BadConversion: '' is not a boolean (true/false, yes/no, 1/0)"},
        // Binary to text: only valid UTF-8.
        {[] { return toText(Value::binaryView("plain")); }, "text plain"},
        {[] { return toText(Bin("\xe2\x82\xac")); }, "text \xe2\x82\xac"},
        {[] { return toText(Bin("\xc3")); },
         "error BadConversion: binary value is not valid UTF-8 text (use hex or base64)"},
        {[] { return toText(Bin("\xc3\x28")); },
         "error BadConversion: binary value is not valid UTF-8 text (use hex or base64)"},
        {[] { return toText(Bin("\xe0\x80\x80")); },  // overlong
         "error BadConversion: binary value is not valid UTF-8 text (use hex or base64)"},
        {[] { return toText(Bin("\xed\xa0\x80")); },  // a surrogate
         "error BadConversion: binary value is not valid UTF-8 text (use hex or base64)"},
        {[] { return toText(Bin("\xf4\x90\x80\x80")); },  // past U+10FFFF
         "error BadConversion: binary value is not valid UTF-8 text (use hex or base64)"},
        {[] { return toText(Bin("\xf0\x9f\x98\x80")); }, "text \xf0\x9f\x98\x80"},
        {[] { return toText(Bin("\xef\xbc\xa1")); }, "text \xef\xbc\xa1"},  // above the surrogates
        {[] { return toText(Bin("\xf0\x80\x80\x80")); },                     // overlong
         "error BadConversion: binary value is not valid UTF-8 text (use hex or base64)"},
        {[] { return toText(Bin("\x80")); },
         "error BadConversion: binary value is not valid UTF-8 text (use hex or base64)"},
    };
    // The long-text case shows the cut: the input has 71 characters, and the message quotes the
    // first 64 followed by "...". The limit is on the quoted text, so the rest of the sentence
    // stays complete.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.f), c.out);
    // A borrowed binary stays borrowed as text; an owned one is copied.
    std::string bytes = "abc";
    // `bytes` must outlive `borrowed`, since the value refers to its characters. The temporary
    // binary view is gone after this line, which does no harm because it did not own them either.
    Value borrowed = toText(Value::binaryView(bytes));
    // Comparing the addresses, not the characters, is what shows that nothing was copied: a copy
    // would hold the same "abc" at another address.
    EXPECT_EQ(borrowed.asText().data(), bytes.data());
}

// Accessors do not convert. An integer asked for a boolean raises, although toBoolean would accept
// it. The message names the wanted kind first and the actual one second. slice() counts from zero
// and gives way at the end: on "abc", start 1 with length 99 gives "bc", and start 5 gives an
// empty text and no error.
TEST(ValueEdges, AccessorsNameTheKindTheyWanted) {
    struct Case {
        std::function<Value()> f;
        const char* out;
    } cases[] = {
        {[] { return B(I(1).asBoolean()); }, "error TypeMismatch: boolean expected, got integer"},
        {[] { return I(B(true).asInteger()); }, "error TypeMismatch: integer expected, got boolean"},
        {[] { return Value::decimal(T("1").asDecimal()); }, "error TypeMismatch: number expected, got text"},
        {[] { return Value::view(I(1).asBytes()); }, "error TypeMismatch: text or binary expected, got integer"},
        {[] { return Value::view(Bin("x").asText()); }, "error TypeMismatch: text expected, got binary"},
        {[] { return I(1).slice(0, 1); }, "error TypeMismatch: text expected, got integer"},
        {[] { return Value::view(Bin("xyz").slice(1, 1).asBytes()); }, "text y"},
        {[] { return T("abc").slice(5, 2); }, "text "},
        {[] { return T("abc").slice(1, 99); }, "text bc"},
        {[] { return Value::view(T("abc").asBytes()); }, "text abc"},
    };
    // The wrapping in I(), B() or Value::view in the cases is there to give outcome() a Value. The
    // accessor inside throws before the wrapper is reached in the error cases.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.f), c.out);
    // 200 is not the number of a kind. The name function answers "?" for it instead of reading
    // outside its names, so a damaged tag can still be printed in a message.
    EXPECT_STREQ(valueTypeName(ValueType(200)), "?");
    // Assigning a value to itself keeps it (and its block).
    Value v = Value::text("kept");
    // A second name for the same object. The assignments below then have one object on both sides,
    // without the self-assignment warning that some compilers give for a plain `v = v`.
    Value& alias = v;
    // Copying a value onto itself must not release the old content before the new content is
    // taken, since the two are the same. If it did, the text compared below would be gone.
    v = alias;
    EXPECT_EQ(v.asText(), "kept");
    // Moving onto itself must also leave the value whole. A move that takes the source and then
    // clears it would leave an empty value here, because source and target are one object.
    v = std::move(alias);
    EXPECT_EQ(v.asText(), "kept");
}

// ------------------------------------------------------------- arithmetic

TEST(ValueEdges, IntegerOverflowInEveryOperator) {
    // The range is lopsided: MIN lies one further from zero than MAX. So negating MIN, abs(MIN), 0
    // - MIN, MIN * -1 and MIN div -1 all have the true result 9223372036854775808, one more than
    // MAX, and overflow, while the same operations on MIN + 1 or MAX fit.
    const int64_t MAX = INT64_MAX, MIN = INT64_MIN;
    // Rounding can overflow as well. round(MAX, -1) takes ...5807 to the nearest ten, ...5810,
    // which is past MAX; round(MAX, -2) goes down to ...5800 and fits. An integer added to a date
    // counts days and one added to a datetime counts seconds: 2024-01-01 00:00:00 minus 1 is
    // 23:59:59 of the day before. Midnight minus 23:00:30 of the previous day is 59 minutes 30
    // seconds, or 3570.
    struct Case {
        std::function<Value()> f;
        const char* out;
    } cases[] = {
        {[=] { return add(I(MAX), I(1)); }, "error Overflow: integer overflow in +"},
        {[=] { return add(I(MIN), I(-1)); }, "error Overflow: integer overflow in +"},
        {[=] { return subtract(I(MIN), I(1)); }, "error Overflow: integer overflow in -"},
        {[=] { return subtract(I(0), I(MIN)); }, "error Overflow: integer overflow in -"},
        {[=] { return multiply(I(MIN), I(-1)); }, "error Overflow: integer overflow in *"},
        {[=] { return multiply(I(4294967296), I(4294967296)); }, "error Overflow: integer overflow in *"},
        {[=] { return negate(I(MIN)); }, "error Overflow: integer overflow in -"},
        {[=] { return intDivide(I(MIN), I(-1)); }, "error Overflow: integer overflow in div"},
        {[=] { return call("abs", {I(MIN)}); }, "error Overflow: integer overflow in abs"},
        {[=] { return call("round", {I(MAX), I(-1)}); },
         "error Overflow: integer overflow: 9223372036854775810 does not fit 64 bits"},
        // Near the limits but inside them.
        {[=] { return add(I(MAX), I(MIN)); }, "integer -1"},
        {[=] { return negate(I(MAX)); }, "integer -9223372036854775807"},
        {[=] { return call("abs", {I(MIN + 1)}); }, "integer 9223372036854775807"},
        {[=] { return call("round", {I(MAX), I(-2)}); }, "integer 9223372036854775800"},
        {[=] { return call("round", {I(1250), I(-2), T("half-even")}); }, "integer 1200"},
        {[=] { return call("round", {I(7), I(2)}); }, "integer 7"},
        // `/` never overflows an integer: it gives the decimal quotient.
        {[=] { return divide(I(MIN), I(-1)); }, "decimal 9223372036854775808"},
        {[=] { return modulo(I(MIN), I(-1)); }, "integer 0"},
        {[=] { return modulo(I(7), I(-3)); }, "integer 1"},
        // Days and seconds: the negation of the amount overflows first.
        {[=] { return subtract(Day(2024, 1, 1), I(MIN)); }, "error Overflow: integer overflow in -"},
        {[=] { return subtract(Stamp(2024, 1, 1, 0, 0, 0), I(MIN)); }, "error Overflow: integer overflow in -"},
        {[=] { return add(Day(2024, 1, 1), I(MAX)); }, "error Overflow: date out of range: years run from 1 to 9999"},
        {[=] { return add(I(1), Day(2024, 2, 28)); }, "date 2024-02-29"},
        {[=] { return subtract(Day(2024, 3, 1), I(1)); }, "date 2024-02-29"},
        {[=] { return add(Stamp(2024, 1, 1, 0, 0, 0), I(MAX)); },
         "error Overflow: date out of range: years run from 1 to 9999"},
        {[=] { return subtract(Stamp(2024, 1, 1, 0, 0, 0), I(1)); }, "datetime 2023-12-31T23:59:59"},
        {[=] { return subtract(Stamp(2024, 1, 2, 0, 0, 0), Stamp(2024, 1, 1, 23, 0, 30)); }, "integer 3570"},
        {[=] { return subtract(Stamp(1, 1, 1, 0, 0, 0), Stamp(9999, 12, 31, 23, 59, 59)); },
         "integer -315537897599"},
        {[=] { return add(Day(9999, 12, 31), I(1)); }, "error Overflow: date out of range: years run from 1 to 9999"},
        {[=] { return subtract(Day(1, 1, 1), I(1)); }, "error Overflow: date out of range: years run from 1 to 9999"},
    };
    // The widest datetime difference is in the table too: from year 1 to the last second of year
    // 9999 there are 3652059 days of 86400 seconds, less one second, or 315537897599. It is far
    // inside 64 bits, so subtracting two datetimes of the supported years does not overflow.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.f), c.out);
}

// The checks have an order that the cases fix. A null operand wins over a zero divisor, so null
// div 0 is null and not an error. The kinds are named in the order they were written. Some
// operators are one-sided: a date minus an integer is fine, an integer minus a date is refused.
// `div` takes integers alone and refuses decimal 4.0 even though it is whole.
TEST(ValueEdges, OperatorsRefuseKindsTheyDoNotTake) {
    // The remainder takes the sign of the dividend: -7.5 % -2 is -1.5, because -7.5 is 3 times -2
    // with -1.5 left over. This agrees with 7 % -3 giving 1 in the integer cases.
    struct Case {
        std::function<Value()> f;
        const char* out;
    } cases[] = {
        {[] { return add(T("a"), I(1)); }, "error TypeMismatch: cannot apply '+' to text and integer"},
        {[] { return add(Clock(1, 0, 0), I(1)); }, "error TypeMismatch: cannot apply '+' to time and integer"},
        {[] { return subtract(Clock(1, 0, 0), Clock(0, 0, 0)); }, "error TypeMismatch: cannot apply '-' to time and time"},
        {[] { return subtract(I(1), Day(2024, 1, 1)); }, "error TypeMismatch: cannot apply '-' to integer and date"},
        {[] { return multiply(Day(2024, 1, 1), I(2)); }, "error TypeMismatch: cannot apply '*' to date and integer"},
        {[] { return divide(T("4"), I(2)); }, "error TypeMismatch: cannot apply '/' to text and integer"},
        {[] { return intDivide(D("4.0"), I(2)); }, "error TypeMismatch: cannot apply 'div' to decimal and integer"},
        {[] { return intDivide(I(4), D("2")); }, "error TypeMismatch: cannot apply 'div' to integer and decimal"},
        {[] { return modulo(B(true), I(2)); }, "error TypeMismatch: cannot apply '%' to boolean and integer"},
        {[] { return negate(T("5")); }, "error TypeMismatch: cannot negate a text"},
        {[] { return add(I(1), T("a")); }, "error TypeMismatch: cannot apply '+' to integer and text"},
        {[] { return add(Day(2024, 1, 1), D("1.5")); }, "error TypeMismatch: cannot apply '+' to date and decimal"},
        {[] { return add(Stamp(2024, 1, 1, 0, 0, 0), Stamp(2024, 1, 1, 0, 0, 0)); },
         "error TypeMismatch: cannot apply '+' to datetime and datetime"},
        {[] { return subtract(Day(2024, 1, 1), T("1")); }, "error TypeMismatch: cannot apply '-' to date and text"},
        {[] { return subtract(Stamp(2024, 1, 1, 0, 0, 0), Day(2024, 1, 1)); },
         "error TypeMismatch: cannot apply '-' to datetime and date"},
        {[] { return multiply(I(2), T("3")); }, "error TypeMismatch: cannot apply '*' to integer and text"},
        {[] { return divide(I(2), Bin("3")); }, "error TypeMismatch: cannot apply '/' to integer and binary"},
        {[] { return modulo(I(2), T("3")); }, "error TypeMismatch: cannot apply '%' to integer and text"},
        {[] { return intDivide(I(INT64_MIN), I(2)); }, "integer -4611686018427387904"},
        {[] { return intDivide(I(5), Value()); }, "null "},
        {[] { return concat(Bin("ab"), T("c")); }, "text abc"},
        // Nulls give null in every operator; concatenation takes them as nothing.
        {[] { return subtract(Value(), I(1)); }, "null "},
        {[] { return multiply(I(1), Value()); }, "null "},
        {[] { return divide(Value(), Value()); }, "null "},
        {[] { return intDivide(Value(), I(0)); }, "null "},
        {[] { return modulo(I(1), Value()); }, "null "},
        {[] { return negate(Value()); }, "null "},
        {[] { return concat(Value(), Bin("ok")); }, "text ok"},
        {[] { return concat(B(false), D("1.50")); }, "text false1.50"},
        // Division by zero, whatever the kinds.
        {[] { return divide(I(1), I(0)); }, "error DivisionByZero: division by zero"},
        {[] { return divide(D("1.5"), D("0.000")); }, "error DivisionByZero: division by zero"},
        {[] { return modulo(D("1.5"), I(0)); }, "error DivisionByZero: division by zero"},
        {[] { return intDivide(I(0), I(0)); }, "error DivisionByZero: division by zero"},
        {[] { return modulo(D("7.5"), I(2)); }, "decimal 1.5"},
        {[] { return modulo(D("-7.5"), D("-2")); }, "decimal -1.5"},
    };
    // A refusal and a null look quite different here, "error TypeMismatch: ..." against "null ",
    // so an operator that starts returning null for a kind it should refuse is noticed.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.f), c.out);
}

// --------------------------------------------------------------- decimals

TEST(DecimalEdges, TheRoundingTableOfTheDocumentation) {
    // docs/values.md: each rounding over 2.5, -2.5, 2.4 and -2.6, through round().
    struct Case {
        // The spelling a map writes. It is looked up when the function runs, so this table tests
        // the names of the roundings as well as their arithmetic.
        const char* mode;
        // The result at index k belongs to the input at index k of `inputs`. The array length is
        // fixed at four, and the loop below runs to the same four.
        const char* results[4];
    } cases[] = {
        {"half-up", {"3", "-3", "2", "-3"}}, {"half-even", {"2", "-2", "2", "-3"}}, {"down", {"2", "-2", "2", "-2"}},
        {"up", {"3", "-3", "3", "-3"}},      {"floor", {"2", "-3", "2", "-3"}},     {"ceiling", {"3", "-2", "3", "-2"}},
    };
    // Two exact halves, one on each side of zero, then a value below the half and one above it.
    // The halves separate half-up from half-even, and the negative values separate down from floor
    // and up from ceiling.
    const char* inputs[] = {"2.5", "-2.5", "2.4", "-2.6"};
    for (const Case& c : cases)
        for (int k = 0; k < 4; ++k) {
            // Worked for -2.5: half-up goes away from zero to -3, half-even takes the even
            // neighbour -2, down cuts to -2, up gives -3, floor goes to the lower -3 and ceiling
            // to the higher -2.
            EXPECT_EQ(call("round", {D(inputs[k]), I(0), T(c.mode)}).toString(), c.results[k]) << c.mode << " " << inputs[k];
            // decimal() with scale 0 rounds the same input with the same mode names. Both
            // functions are held to one table, so they cannot drift apart in what a mode means.
            EXPECT_EQ(call("decimal", {D(inputs[k]), I(0), T(c.mode)}).toString(), c.results[k]) << c.mode << " " << inputs[k];
        }
    // The named roundings of truncate, floor and ceiling; and round's digits.
    EXPECT_EQ(call("truncate", {D("-2.99")}).toString(), "-2");
    // Cutting to two digits drops the 7: 2.98, where round() would give 2.99.
    EXPECT_EQ(call("truncate", {D("2.987"), I(2)}).toString(), "2.98");
    // floor goes towards the smaller number, not towards zero, so -2.01 gives -3. truncate would
    // give -2.
    EXPECT_EQ(call("floor", {D("-2.01")}).toString(), "-3");
    EXPECT_EQ(call("ceiling", {D("-2.99")}).toString(), "-2");
    // An integer has no fraction to remove and comes back unchanged.
    EXPECT_EQ(call("floor", {I(-7)}).toString(), "-7");
    // Asking for more digits than a decimal has pads it with zeros. An integer behaves
    // differently: round(7, 2) in the overflow test stays 7.
    EXPECT_EQ(call("round", {D("1.5"), I(2)}).toString(), "1.50");
    // Negative digits round before the point. 1250 lies halfway between 1200 and 1300; without a
    // mode the half goes away from zero, to 1300. With "half-even" the same call gives 1200.
    EXPECT_EQ(call("round", {I(1250), I(-2)}).toString(), "1300");
    // The scale survives a change of sign: 0.50, not 0.5.
    EXPECT_EQ(call("abs", {D("-0.50")}).toString(), "0.50");
}

// The limit applies to the digits of the exact result, and trailing zeros after the point may be
// dropped to meet it. 38 nines plus 0.1 needs 39 digits and the last is a 1, so it overflows.
// -9000...0.0 minus 9000...0.0 also needs 39 digits, but the last is a zero after the point;
// without it the sum fits. No case gives a silently rounded sum or product.
TEST(DecimalEdges, PrecisionLimitsAndOverflowAt38Digits) {
    struct Case {
        // The rows mix what can fail. Rounding may create a digit: 38 nines rounded to tens become
        // 10^38 and overflow. Rounding 5 to a multiple of 10^40 gives 0 by default, but Up has to
        // go to 10^40 and overflows. Dividing 38 nines by 0.5 doubles them and needs 39 digits. A
        // scale outside the range asked for in rescale() or divide() is a BadArgument, not an
        // overflow.
        std::function<Decimal()> f;
        const char* out;
    } cases[] = {
        {[] { return Dm(k38) + Dm("0.1"); }, "error Overflow: decimal overflow: a sum needs more than 38 digits"},
        {[] { return Dm("-99999999999999999999999999999999999999") - Dm("1"); },
         "error Overflow: decimal overflow: a sum needs more than 38 digits"},
        // Two 38-digit coefficients of one scale whose sum passes 2^127.
        {[] { return Dm("90000000000000000000000000000000000000") + Dm("90000000000000000000000000000000000000"); },
         "error Overflow: decimal overflow: a sum needs more than 38 digits"},
        // ... and one that gives up its scale to fit.
        {[] { return Dm("-9000000000000000000000000000000000000.0") - Dm("9000000000000000000000000000000000000.0"); },
         "decimal -18000000000000000000000000000000000000"},
        {[] { return Dm(k38) * Dm("-10"); }, "error Overflow: decimal overflow: a product needs more than 38 digits"},
        {[] { return Decimal::divide(Dm(k38), Dm("0.5"), 0); },
         "error Overflow: decimal overflow: a quotient needs more than 38 digits"},
        {[] { return Dm("1.5").rescale(38); },
         "error Overflow: decimal overflow: a rescaled number needs more than 38 digits"},
        {[] { return Dm(k38).rescale(-1); }, "error Overflow: decimal overflow: a rounded number needs more than 38 digits"},
        {[] { return Dm("5").rescale(-40, Rounding::Up); },
         "error Overflow: decimal overflow: a rounded number needs more than 38 digits"},
        {[] { return Dm("9999999999999999999999999999999999999.9").rescale(0, Rounding::Up); },
         "decimal 10000000000000000000000000000000000000"},
        {[] { return Dm("99999999999999999999999999999999999999.0").rescale(0); }, "decimal 99999999999999999999999999999999999999"},
        {[] { return Dm("5").rescale(-40); }, "decimal 0"},
        {[] { return Dm("5").rescale(-39); }, "decimal 0"},
        {[] { return Dm("1").rescale(39); }, "error BadArgument: a scale must be at most 38"},
        {[] { return Decimal::divide(Dm("1"), Dm("3"), 39); }, "error BadArgument: a division scale must be 0 to 38"},
        {[] { return Decimal::divide(Dm("1"), Dm("3"), -1); }, "error BadArgument: a division scale must be 0 to 38"},
        {[] { return Decimal::divide(Dm("1"), Dm("0"), 2); }, "error DivisionByZero: division by zero"},
        {[] { return Decimal::divide(Dm(k38), Dm("0.01"), 0); },
         "error Overflow: decimal overflow: a quotient needs more than 38 digits"},
        {[] { return Decimal::remainder(Dm("1"), Dm("0.0")); }, "error DivisionByZero: division by zero"},
        {[] { return Decimal::fromParts(1, 39); }, "error Overflow: decimal overflow: a scale outside 0..38 needs more than 38 digits"},
        {[] { return Decimal::fromParts(1, -1); }, "error Overflow: decimal overflow: a scale outside 0..38 needs more than 38 digits"},
        {[] { return Decimal::fromParts(Int128(Dm(k38).coefficient()) + 1, 0); },
         "error Overflow: decimal overflow: a coefficient that needs more than 38 digits"},
        // Scales past 38 give way when the exact value has zeros to drop.
        {[] { return Dm("0.1000000000000000000000000000000000000") * Dm("0.10"); },
         "decimal 0.01000000000000000000000000000000000000"},
        {[] { return Dm("0.00000000000000000001") * Dm("0.00000000000000000000"); },
         "decimal 0.00000000000000000000000000000000000000"},
        {[] { return Dm("1.00000000000000000000000000000000000000"); }, "decimal 1.0000000000000000000000000000000000000"},
        // Quotients: the whole part takes the room it needs.
        {[] { return Decimal::quotient(Dm("12345678901234567890123456789012345678"), Dm("7")); },
         "decimal 1763668414462081127160493827001763668.3"},
        {[] { return Decimal::quotient(Dm("-1"), Dm("3")); }, "decimal -0.333333"},
        {[] { return Decimal::quotient(Dm("1.0000000000000000000000000000000000000"), Dm("3")); },
         "decimal 0.33333333333333333333333333333333333333"},
        {[] { return Decimal::divide(Dm("-1"), Dm("8"), 2, Rounding::Floor); }, "decimal -0.13"},
        {[] { return Decimal::divide(Dm("-1"), Dm("8"), 2, Rounding::Ceiling); }, "decimal -0.12"},
        {[] { return Decimal::divide(Dm("1"), Dm("0.00000000000000000000000000000000000003"), 0); },
         "decimal 33333333333333333333333333333333333333"},
    };
    // The quotient cases show how the digits are shared out. Dividing the 38-digit number by 7
    // leaves a whole part of 37 digits, so one digit is left after the point and .28... becomes
    // .3. For -1 / 3 the whole part needs no room and the result has six digits after the point.
    for (const Case& c : cases) EXPECT_EQ(outcomeOf(c.f), c.out);
    EXPECT_EQ(Dm(k38).digits(), 38);
    // Zero counts as one digit, not none.
    EXPECT_EQ(Dm("0").digits(), 1);
    int64_t i;
    // 10^20 is whole, so nothing is lost by rounding, but it is more than the 9.2 * 10^18 that 64
    // bits hold. The error names the value that did not fit.
    EXPECT_EQ(outcome([] { return I(Dm("1e20").toInt64OrThrow()); }),
              "error Overflow: integer overflow: 100000000000000000000 does not fit 64 bits");
    // Without a mode the fraction is cut off towards zero, giving -2. The next line asks for
    // HalfUp and gets -3 from the same number.
    EXPECT_EQ(Dm("-2.7").toInt64OrThrow(), -2);
    EXPECT_EQ(Dm("-2.7").toInt64OrThrow(Rounding::HalfUp), -3);
    // toInt64 does not round: a value with a fraction is refused by returning false. `i` has no
    // value at this point and must not be read.
    EXPECT_FALSE(Dm("12.5").toInt64(i));
    // Whole values beyond int64 still hash alike at any scale.
    EXPECT_EQ(Dm("100000000000000000000").hash(), Dm("100000000000000000000.000").hash());
}

TEST(DecimalEdges, NegativeZeroDoesNotExist) {
    // Whatever makes a zero, it prints and compares as zero (never "-0").
    std::vector<Decimal> zeros = {Dm("-0"), Dm("-0.00"), -Dm("0.0"), Dm("-2.5") * Dm("0"), Dm("-0.5") + Dm("0.5"),
                                  Decimal::remainder(Dm("-4"), Dm("2")), Dm("-0.004").rescale(2),
                                  Decimal::divide(Dm("-1"), Dm("1000"), 2), Dm("-0e7")};
    // The zeros come from parsing, negation, a product, a sum, a remainder, a rescale and a
    // division. The rounded ones matter most: -0.004 at two digits and -1/1000 at two digits lose
    // their last non-zero digit, and the sign has to go with it.
    for (const Decimal& z : zeros) {
        std::string s = z.toString();
        EXPECT_EQ(s.find('-'), std::string::npos) << s;
        // sign() is tested apart from the text, since a zero could print correctly while still
        // carrying a sign that later steers a comparison or a picture.
        EXPECT_EQ(z.sign(), 0) << s;
        EXPECT_EQ(Decimal::compare(z, Dm("0")), 0) << s;
        // Values that compare equal must hash alike, or a key of -0.00 would miss an entry stored
        // under 0. The zeros here have different scales, so the scale must not enter the hash
        // either.
        EXPECT_EQ(z.hash(), Dm("0").hash()) << s;
    }
    // The scale is kept although the value is zero: negating 0.00 gives 0.00 and not 0.
    EXPECT_EQ(negate(D("0.00")).toString(), "0.00");
    EXPECT_EQ(call("abs", {D("-0.0")}).toString(), "0.0");
    // -0.001 rounded to the two digits of the picture is zero, so the minus that the picture
    // writes is left out.
    EXPECT_EQ(NumberPicture::compileOrThrow("-0.00").format(Dm("-0.001")), "0.00");
    // A negative number would normally use the second part and print in parentheses. Because the
    // value rounds to zero, the first part is used and there is no "(0.00)".
    EXPECT_EQ(NumberPicture::compileOrThrow("0.00;(0.00)").format(Dm("-0.001")), "0.00");
}

TEST(DecimalEdges, ComparisonAcrossScalesAndSigns) {
    // The extreme pairs rule out a simple comparison by common scale. To put 38 nines beside
    // 10^-38 at scale 38, its coefficient would need 38 more zeros, 76 digits in total. The order
    // still has to come out right, with both signs and with the operands in either order.
    struct Case {
        const char* a;
        const char* b;
        // The exact answer, -1, 0 or 1. A result that merely has the right sign, such as a
        // difference, would fail the equality below.
        int cmp;
    } cases[] = {
        {"0.00000000000000000000000000000000000001", k38, -1},
        {k38, "0.00000000000000000000000000000000000001", 1},
        {"-99999999999999999999999999999999999999", "-0.00000000000000000000000000000000000001", -1},
        {"-0.00000000000000000000000000000000000001", "-99999999999999999999999999999999999999", 1},
        {"-1", "1.0", -1},
        {"0.0", "-0", 0},
        {"1.10", "1.1", 0},
        {"-1.25", "-1.2", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decimal::compare(Dm(c.a), Dm(c.b)), c.cmp) << c.a << " " << c.b;
        // The same pair again through compare() on values, which has to reach the same answer as
        // the decimal comparison beneath it.
        EXPECT_EQ(compare(D(c.a), D(c.b)), c.cmp) << c.a << " " << c.b;
    }
}

// A picture is refused as a whole, with a message that quotes it. When it has two parts separated
// by a semicolon, the message quotes just the part at fault: "0;x" complains about 'x'. A quote
// that is opened must be closed, even when nothing follows it, as in "0'".
TEST(DecimalEdges, PicturesRefuseTheirMalformedForms) {
    struct Case {
        const char* picture;
        const char* error;
    } cases[] = {
        {"0 x 0", "number picture '0 x 0': the digits must stand together"},
        {"0.0,0", "number picture '0.0,0': a grouping comma after the point"},
        {"0.#0", "number picture '0.#0': '0' after '#' in the fraction"},
        {"0#", "number picture '0#': '#' after '0' before the point"},
        {"+0-", "number picture '+0-': two signs"},
        {"'abc", "number picture ''abc': an unterminated quote"},
        {"abc", "number picture 'abc': no digit placeholder ('0' or '#')"},
        {"0,", "number picture '0,': a grouping comma must have digits after it"},
        {"0.0.", "number picture '0.0.': two decimal points"},
        {"0;x", "number picture 'x': no digit placeholder ('0' or '#')"},
        {"0'", "number picture '0'': an unterminated quote"},
        {"x.", "number picture 'x.': no digit placeholder ('0' or '#')"},
    };
    for (const Case& c : cases) {
        // A new picture for each case, so a failed compilation cannot leave something behind that
        // the next one picks up.
        NumberPicture p;
        std::string error;
        // compile() reports failure by its return value and fills `error`; compileOrThrow, used
        // further down, is the form that throws.
        EXPECT_FALSE(NumberPicture::compile(c.picture, p, &error)) << c.picture;
        EXPECT_EQ(error, c.error);
        // The same picture through format(): the user sees the compiler's message word for word,
        // with the code BadArgument and no function name in front. The value is the plain integer
        // 1, so the picture is what fails.
        EXPECT_EQ(outcome([&] { return call("format", {I(1), T(c.picture)}); }), std::string("error BadArgument: ") + c.error);
    }
    NumberPicture unused;
    // A caller that does not want the reason may pass no string for it. The picture "x" has no
    // digit placeholder, so there is a reason to write, and the null pointer is put to the test.
    EXPECT_FALSE(NumberPicture::compile("x", unused, nullptr));
    // What the pictures do with literal text, quotes and a leading point.
    struct Good {
        const char* picture;
        const char* value;
        const char* out;
    } good[] = {
        {".00", "0.5", ".50"},
        {"0 'o''clock'", "5", "5 o'clock"},
        {"''0", "5", "'5"},
        {"'a;b' 0;'neg' 0", "-5", "neg 5"},
        {"'a;b' 0;'neg' 0", "5", "a;b 5"},
        {"0.00 -", "-1.5", "1.50 -"},
        {"#;-#", "-0.2", "0"},
        {".##", "0.5", ".5"},
        {"0 .", "5", "5 ."},
        {"a.b 0", "7", "a.b 7"},
        {"0.000;(0)", "-0.004", "-0.004"},  // rounds to zero in the negative picture: the positive one with a minus
    };
    // With one part, a negative number keeps its sign, placed where the picture has one: "0.00 -"
    // turns -1.5 into "1.50 -". With two parts, the second replaces the sign by its own text, so
    // -5 gives "neg 5". A semicolon inside quotes does not split: 5 gives "a;b 5". "#;-#" with
    // -0.2 rounds to zero and prints "0", since at least one digit must appear.
    for (const Good& g : good) EXPECT_EQ(NumberPicture::compileOrThrow(g.picture).format(Dm(g.value)), g.out) << g.picture;
}

// ------------------------------------------------------------ comparison

TEST(ValueEdges, ComparisonAndHashingOfMixedKinds) {
    // Kinds that compare: numbers with numbers, date with datetime; others raise
    // in compare() and are simply unequal in equals().
    std::vector<std::pair<Value, Value>> comparable = {
        {I(5), D("5.000")},
        {Day(2024, 2, 29), Stamp(2024, 2, 29, 0, 0, 0)},
        {B(true), B(true)},
        {T("k"), Value::text("k")},
        {Bin("\x01"), Value::binaryView("\x01")},
        {Clock(1, 2, 3), Clock(1, 2, 3)},
        {Value(), Value()},
    };
    // Equal pairs need all three answers to agree. Integer 5 and decimal 5.000 are different
    // kinds, yet a key written one way must find an entry stored the other way, so compare, equals
    // and hash have to ignore kind and scale together. The same goes for a date and the datetime
    // at its midnight.
    for (const auto& [a, b] : comparable) {
        EXPECT_EQ(compare(a, b), 0) << a.toString();
        EXPECT_TRUE(equals(a, b)) << a.toString();
        EXPECT_EQ(hash(a), hash(b)) << a.toString();
    }
    // These pairs look alike but are of kinds that do not compare: text 1 and integer 1 print the
    // same, and text 1 and binary 1 hold the same byte.
    std::vector<std::pair<Value, Value>> mixed = {
        {T("1"), I(1)},      {T("1"), Bin("1")},          {B(true), I(1)},
        {Day(2024, 1, 1), Clock(0, 0, 0)}, {Clock(0, 0, 0), Stamp(1970, 1, 1, 0, 0, 0)}, {D("1"), B(true)},
    };
    for (const auto& pair : mixed) {
        const Value& a = pair.first;
        const Value& b = pair.second;
        // equals() answers false for such a pair and does not throw, so it can be used where a
        // mismatch of kinds is an ordinary outcome.
        EXPECT_FALSE(equals(a, b)) << a.toString() << " " << b.toString();
        // The comparison result is wrapped in I() because outcome() expects a Value. For these
        // pairs compare() throws before there is a result to wrap.
        std::string m = outcome([&] { return I(compare(a, b)); });
        // The expected message is built from the kinds of the pair, in the order they were passed,
        // so a pair added above needs no text of its own.
        EXPECT_EQ(m, std::string("error TypeMismatch: cannot compare ") + valueTypeName(a.type()) + " with " +
                         valueTypeName(b.type()));
    }
    // Null sorts before everything and equals only null.
    for (const Value& v : {B(false), I(INT64_MIN), T(""), Bin(""), Day(1, 1, 1), Clock(0, 0, 0)}) {
        // The values are the smallest or emptiest of their kinds: false, the lowest integer, empty
        // text, the first day, midnight. If null sorts before these, it is not being treated as
        // zero or as an empty text.
        EXPECT_LT(compare(Value(), v), 0);
        // The reverse order is checked as well: a rule that looks at the left operand alone would
        // pass the first check and fail this one, and a sort would then depend on the order of its
        // input.
        EXPECT_GT(compare(v, Value()), 0);
        // Null is different from an empty text and from false, although null and the empty text
        // print alike.
        EXPECT_FALSE(equals(Value(), v));
    }
    // Orders within a kind.
    EXPECT_LT(compare(B(false), B(true)), 0);
    // The decimal is compared as a number. Cutting 2.99 to an integer first would also give 3 > 2,
    // but rounding it would make the two equal.
    EXPECT_GT(compare(I(3), D("2.99")), 0);
    // One nanosecond past midnight comes before one second past midnight: the fraction counts for
    // less than a whole second.
    EXPECT_LT(compare(Clock(0, 0, 0, 1), Clock(0, 0, 1)), 0);
    // A date stands for its midnight when it meets a datetime, so one second later on the same day
    // is already greater.
    EXPECT_GT(compare(Stamp(2024, 1, 1, 0, 0, 1), Day(2024, 1, 1)), 0);
    EXPECT_LT(compare(Day(2023, 12, 31), Stamp(2024, 1, 1, 0, 0, 0)), 0);
    // When one value is the beginning of the other, the shorter comes first.
    EXPECT_LT(compare(Bin("a"), Bin("ab")), 0);
    // The first differing character decides before the length does: "b" follows "abc" although it
    // is shorter.
    EXPECT_GT(compare(T("b"), T("abc")), 0);
    // Distinct values of one kind hash apart (the kinds' hashes differ too).
    EXPECT_NE(hash(B(true)), hash(B(false)));
    // Text and binary with the same bytes are unequal, so their hashes are expected to differ.
    // Unequal hashes are not a general promise: a new hash function could make one of these pairs
    // collide and still be correct for lookups, but this test would then have to be changed.
    EXPECT_NE(hash(T("ab")), hash(Bin("ab")));
    EXPECT_NE(hash(D("1.5")), hash(D("1.25")));
    // Here the equality is a requirement, since 1.5 and 1.500 compare equal. The next line asks
    // the same of a whole decimal and an integer.
    EXPECT_EQ(hash(D("1.5")), hash(D("1.500")));
    EXPECT_EQ(hash(D("-12")), hash(I(-12)));
}

// ------------------------------------------------------------------ dates

TEST(DateEdges, MalformedTextNamesWhatWasExpected) {
    // Two sorts of failure are mixed. In the first the text has the wrong shape: a doubled letter
    // such as MM wants exactly two digits, so "2024-1-01" fails, while M takes one. In the second
    // the shape is right and the value is impossible: day 366 of 2023, second 60, or Friday for
    // 2024-02-29, a Thursday. Positions in messages start at 1: the blank after the ten characters
    // of "2024-02-29 " is at 11.
    struct Case {
        const char* pattern;
        const char* text;
        const char* why;  // after "'text' does not match 'pattern': "
    } cases[] = {
        {"YY-MM-DD", "2-01-01", "a 2-digit year expected"},
        {"YYYY-MM-DD", "2024-1-01", "a 2-digit month expected"},
        {"YYYY-M-DD", "2024-x-01", "a month expected"},
        {"DD MMM YYYY", "01 Ma 2024", "a month name expected"},
        {"DD MMM", "01 Ma", "a month name expected"},
        {"DD MMMM YYYY", "01 Mars 2024", "a month name expected"},
        {"YYYY-MM-DD", "2024-01-1", "a 2-digit day expected"},
        {"D.M.YYYY", ".1.2024", "a day expected"},
        {"YYYY-DDD", "2024-06", "a 3-digit day of the year expected"},
        {"YYYY-DDD", "2024-000", "a 3-digit day of the year expected"},
        {"EEE DD.MM.YYYY", "Xyz 01.01.2024", "a weekday name expected"},
        {"EEEE DD.MM.YYYY", "Mon 01.01.2024", "a weekday name expected"},
        {"hh:mm", "7:30", "a 2-digit hour expected"},
        {"h:mm", ":30", "an hour expected"},
        {"hh:mm", "07:3", "2-digit minutes expected"},
        {"hh:mm:ss", "07:30:5", "2-digit seconds expected"},
        {"hh:mm:ss.fff", "07:30:05.12", "3 digits of a second expected"},
        {"YYYY-MM-DD", "2024-00-10", "2024-00-10 is not a date"},
        {"YYYY-MM-DD", "2024-01-00", "2024-01-00 is not a date"},
        {"YYYY-MM-DD", "1900-02-29", "1900-02-29 is not a date"},
        {"YYYY-MM-DD", "2100-02-29", "2100-02-29 is not a date"},
        {"YYYY-MM-DD", "2024-04-31", "2024-04-31 is not a date"},
        {"YYYY-MM-DD", "0000-12-31", "0000-12-31 is not a date"},
        {"DDD", "100", "a day of the year needs a year"},
        {"YYYY-DDD", "2023-366", "day of the year out of range"},
        {"YYYY-DDD", "0000-001", "year out of range"},
        {"hh:mm:ss", "23:59:60", "not a time of day"},
        {"h:mm", "24:00", "not a time of day"},
        {"EEEE YYYY-MM-DD", "Friday 2024-02-29", "the weekday does not match the date"},
        {"YYYY-MM-DD", "2024-02-29 ", "unexpected text at position 11"},
        {"'at' hh", "on 10", "'at ' expected at position 1"},
    };
    for (const Case& c : cases) {
        // The pattern itself is valid in these rows. Should one not compile, the exception leaves
        // the loop and fails the test, so a bad pattern is not mistaken for a text that was
        // refused.
        DatePattern p = DatePattern::compileOrThrow(c.pattern);
        DateTime dt;
        std::string error;
        EXPECT_FALSE(p.parse(c.text, dt, &error)) << c.pattern << " " << c.text;
        // The common front part, with text and pattern quoted, is added here, and the table holds
        // just the reason. The function date() puts its own name before this same message, as the
        // conversion table shows.
        EXPECT_EQ(error, std::string("'") + c.text + "' does not match '" + c.pattern + "': " + c.why);
    }
}

TEST(DateEdges, LeapYearsAndTheEndsOfTheRange) {
    // The expected value is a full ISO datetime even for patterns with a part missing. A missing
    // time becomes midnight and a missing date becomes 1970-01-01. Day 60 of 2024 is 29 February,
    // because January has 31 days and 60 - 31 is 29. The two-digit year 24 is read as 2024. Names
    // of months and weekdays match in any case.
    struct Case {
        const char* pattern;
        const char* text;
        const char* iso;
    } cases[] = {
        {"YYYY-MM-DD", "2000-02-29", "2000-02-29T00:00:00"},
        {"YYYY-MM-DD", "1600-02-29", "1600-02-29T00:00:00"},
        {"YYYY-MM-DD", "0004-02-29", "0004-02-29T00:00:00"},
        {"YYYY-MM-DD", "0001-01-01", "0001-01-01T00:00:00"},
        {"YYYY-MM-DD", "9999-12-31", "9999-12-31T00:00:00"},
        {"YYYY-DDD", "2000-366", "2000-12-31T00:00:00"},
        {"YYYY-DDD", "2023-365", "2023-12-31T00:00:00"},
        {"YY-DDD", "24-060", "2024-02-29T00:00:00"},
        {"EEEE, MMMM D YYYY", "thursday, FEBRUARY 29 2024", "2024-02-29T00:00:00"},
        {"h:mm:ss.f", "0:00:00.5", "1970-01-01T00:00:00.5"},
        {"hh:mm:ss.fffffffff", "23:59:59.999999999", "1970-01-01T23:59:59.999999999"},
        {"YYYY-MM-DDZ", "2024-01-01Z", "2024-01-01T00:00:00"},
    };
    for (const Case& c : cases) {
        DateTime dt;
        std::string error;
        // An assertion, not an expectation: after a failed parse `dt` would not hold the date of
        // this row, and the comparison below would report a second, misleading failure.
        ASSERT_TRUE(DatePattern::compileOrThrow(c.pattern).parse(c.text, dt, &error)) << c.text << ": " << error;
        EXPECT_EQ(formatIsoDateTime(dt), c.iso) << c.text;
    }
    // A year is a leap year when 4 divides it, except for centuries, which need to be divisible by
    // 400. 1600 and 2000 qualify by the exception to the exception; 100, 1900 and 2100 in the next
    // line do not.
    for (int y : {4, 400, 1600, 2000, 2024, 9996}) EXPECT_TRUE(isLeapYear(y)) << y;
    for (int y : {1, 100, 1900, 2023, 2100, 9999}) EXPECT_FALSE(isLeapYear(y)) << y;
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2023, 2), 28);
    // A month outside 1 to 12 has 0 days. No exception is thrown, so a check of the form day <=
    // daysInMonth(y, m) refuses such a month without a test of its own.
    EXPECT_EQ(daysInMonth(2024, 0), 0);
    EXPECT_EQ(daysInMonth(2024, 13), 0);
    // Results outside years 1-9999 are errors, never wrapped dates.
    struct Moved {
        // Adding months keeps the day where it exists and otherwise takes the last of the month:
        // 29 February 2024 plus 12 months is 28 February 2025, plus 48 it is the 29th again. Days
        // between ignore the time of day: from 1 March 23:00 back to 28 February 2024 is -2, with
        // the 29th in between.
        std::function<Value()> f;
        const char* out;
    } moved[] = {
        {[] { return call("add_months", {Day(2024, 2, 29), I(12)}); }, "date 2025-02-28"},
        {[] { return call("add_months", {Day(2024, 2, 29), I(48)}); }, "date 2028-02-29"},
        {[] { return call("add_months", {Day(9999, 12, 1), I(1)}); },
         "error Overflow: date out of range: years run from 1 to 9999"},
        {[] { return call("add_months", {Day(2024, 1, 1), I(300000)}); },
         "error Overflow: date out of range: years run from 1 to 9999"},
        {[] { return call("add_months", {Stamp(2024, 1, 31, 10, 0, 0), I(1)}); }, "datetime 2024-02-29T10:00:00"},
        {[] { return call("add_days", {Stamp(2024, 2, 28, 10, 0, 0), I(1)}); }, "datetime 2024-02-29T10:00:00"},
        {[] { return call("add_days", {Day(1, 1, 1), I(-1)}); },
         "error Overflow: date out of range: years run from 1 to 9999"},
        {[] { return call("add_seconds", {Stamp(2024, 2, 28, 23, 59, 59), I(1)}); }, "datetime 2024-02-29T00:00:00"},
        {[] { return call("add_seconds", {Stamp(2024, 1, 1, 0, 0, 0), I(INT64_MIN)}); },
         "error Overflow: date out of range: years run from 1 to 9999"},
        {[] { return call("add_seconds", {Stamp(9999, 12, 31, 23, 59, 59), I(1)}); },
         "error Overflow: date out of range: years run from 1 to 9999"},
        {[] { return call("days_between", {Day(1, 1, 1), Day(9999, 12, 31)}); }, "integer 3652058"},
        {[] { return call("days_between", {Stamp(2024, 3, 1, 23, 0, 0), Day(2024, 2, 28)}); }, "integer -2"},
    };
    for (const Moved& m : moved) EXPECT_EQ(outcome(m.f), m.out);
    // Each row takes one part a single step outside its range and leaves the others at zero: hours
    // run from 0 to 23, minutes and seconds from 0 to 59, and nanoseconds start at 0. A leap
    // second is thus not a time of day.
    for (auto t : std::vector<std::vector<int>>{{24, 0, 0, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 60, 0, 0}, {0, 0, -1, 0},
                                               {0, 0, 60, 0}, {0, 0, 0, -1}})
        EXPECT_EQ(outcome([&] { return Value::time(Time::fromCivil(t[0], t[1], t[2], t[3])); }),
                  "error BadArgument: not a time of day");
    // The upper end of the fraction: 999999999 is the last nanosecond, and 1000000000 would be a
    // whole second, which is not carried over.
    EXPECT_EQ(outcome([] { return Value::time(Time::fromCivil(0, 0, 0, 1000000000)); }),
              "error BadArgument: not a time of day");
    // An impossible date passed as numbers is a BadArgument. The same date met while reading text
    // is part of a BadConversion message instead, and a calculation that leaves the years 1 to
    // 9999 is an Overflow.
    EXPECT_EQ(outcome([] { return Value::date(Date::fromCivil(2023, 2, 29)); }),
              "error BadArgument: 2023-02-29 is not a date");
}

TEST(DateEdges, PatternsThatDoNotCompile) {
    // A run of the same letter is taken as one group, and the group must be known as a whole:
    // "YYY" is not read as "YY" and "Y". Nine f are accepted elsewhere in these tests and ten are
    // not, since a second has nine digits of nanoseconds. A pattern may also be well formed and
    // still be refused: "T", "~" and a doubled quote are plain text, and a pattern needs a date or
    // time letter.
    struct Case {
        const char* pattern;
        const char* error;
    } cases[] = {
        {"YYY", "date pattern 'YYY': 'YYY' is not a pattern letter group (use quotes for text: 'YYY')"},
        {"hh:mm 'h", "date pattern 'hh:mm 'h': an unterminated quote"},
        {"TT", "date pattern 'TT': 'TT' is not a pattern letter group (use quotes for text: 'TT')"},
        {"ffffffffff", "date pattern 'ffffffffff': 'ffffffffff' is not a pattern letter group (use quotes for text: "
                       "'ffffffffff')"},
        {"''", "date pattern '''': no date or time letters"},
        {"T", "date pattern 'T': no date or time letters"},
        {"hh'", "date pattern 'hh'': an unterminated quote"},
        {"MMMMM", "date pattern 'MMMMM': 'MMMMM' is not a pattern letter group (use quotes for text: 'MMMMM')"},
        {"EE", "date pattern 'EE': 'EE' is not a pattern letter group (use quotes for text: 'EE')"},
        {"hhh", "date pattern 'hhh': 'hhh' is not a pattern letter group (use quotes for text: 'hhh')"},
        {"m", "date pattern 'm': 'm' is not a pattern letter group (use quotes for text: 'm')"},
        {"s", "date pattern 's': 's' is not a pattern letter group (use quotes for text: 's')"},
        {"ZZ", "date pattern 'ZZ': 'ZZ' is not a pattern letter group (use quotes for text: 'ZZ')"},
        {"~", "date pattern '~': no date or time letters"},
    };
    for (const Case& c : cases) {
        DatePattern p;
        std::string error;
        // Failure is a return value here, with the reason in `error`. The string starts empty in
        // each round, so a reason left over from the previous pattern cannot pass the check.
        EXPECT_FALSE(DatePattern::compile(c.pattern, p, &error)) << c.pattern;
        EXPECT_EQ(error, c.error);
        // The text is a valid date, so the pattern is the one thing that can fail. The function
        // passes on the compiler's message unchanged, as a BadArgument: the fault is in the map,
        // not in the data.
        EXPECT_EQ(outcome([&] { return call("date", {T("2024-01-01"), T(c.pattern)}); }),
                  std::string("error BadArgument: ") + c.error);
    }
    DatePattern unused;
    // The reason is optional, as it is for number pictures. "YYY" would produce one, so the
    // missing string is really met.
    EXPECT_FALSE(DatePattern::compile("YYY", unused, nullptr));
    // A doubled quote is one quote, inside and outside quoted text.
    DatePattern p = DatePattern::compileOrThrow("hh''mm 'o''clock'");
    // The first pair of quotes stands outside quoted text and the second inside it; each prints as
    // one quote.
    EXPECT_EQ(p.format(DateTime{Date{}, Time::fromCivil(7, 5, 0)}), "07'05 o'clock");
    // A single h prints without a leading zero, where hh in the line above printed 07.
    EXPECT_EQ(DatePattern::compileOrThrow("h:mm").format(DateTime{Date{}, Time::fromCivil(7, 5, 0)}), "7:05");
    // 120000 nanoseconds are 0.000120000 seconds. The zeros at the end are dropped and the ones in
    // front stay, giving .00012.
    EXPECT_EQ(formatIsoTime(Time::fromCivil(7, 5, 0, 120000)), "07:05:00.00012");
    // With no fraction there is no point either.
    EXPECT_EQ(formatIsoTime(Time::fromCivil(0, 0, 0)), "00:00:00");
}

// -------------------------------------------------------------- functions

TEST(FunctionEdges, ArgumentErrorsAtRunTime) {
    // Each row is one call at run time, where no compile-time check has gone before. Limits differ
    // between functions that look alike: round takes -38 to 38 digits, but decimal takes a scale
    // of 0 to 38, since a decimal cannot have a negative scale. Names of roundings are matched
    // exactly, so "HALF-UP" is unknown.
    struct Case {
        // Also the label of a failed row. Several rows share a name, so the arguments have to be
        // told from the expected and actual text.
        const char* name;
        // Positions and lengths of text count characters from 1. In "h\xc3\xa9llo" the second
        // character takes two bytes; the search for "l" from 4 finds the second l at character 4,
        // where a count of bytes would say 5. Binary counts bytes: the same two-byte sequence has
        // length 2 as binary and 1 as text.
        std::vector<Value> args;
        // Bytes that do not form a character count one each: the ten bytes of an overlong form, a
        // surrogate and a value past the last code point give length 10, and a four-byte character
        // followed by two stray bytes gives 3. An empty text is found at any position up to one
        // past the end, so find("abc", "", 4) is 4 and from 5 it is 0. weekday() counts Sunday as
        // 7.
        const char* out;
    } cases[] = {
        {"left", {T("abc"), I(-1)}, "error BadArgument: left: the count must not be negative, got -1"},
        {"right", {T("abc"), I(-2)}, "error BadArgument: right: the count must not be negative, got -2"},
        {"substring", {T("abc"), I(0)}, "error BadArgument: substring: the start is 1-based, got 0"},
        {"substring", {T("abc"), I(1), I(-1)}, "error BadArgument: substring: the length must not be negative, got -1"},
        {"pad_left", {T("a"), I(-1)}, "error BadArgument: pad_left: the width must not be negative, got -1"},
        {"pad_right", {T("a"), I(int64_t(1) << 31)}, "error BadArgument: pad_right: the width is too large"},
        {"pad_left", {T("a"), I(3), T("ab")}, "error BadArgument: pad_left: the fill must be one character"},
        {"pad_right", {T("a"), I(3), T("")}, "error BadArgument: pad_right: the fill must be one character"},
        {"find", {T("abc"), T("b"), I(0)}, "error BadArgument: find: the start is 1-based, got 0"},
        {"replace", {T("abc"), T(""), T("x")}, "error BadArgument: replace: the text to replace is empty"},
        {"round", {D("1.5"), I(39)}, "error BadArgument: digits must be -38 to 38"},
        {"round", {D("1.5"), I(-39)}, "error BadArgument: digits must be -38 to 38"},
        {"truncate", {D("1.5"), I(99)}, "error BadArgument: digits must be -38 to 38"},
        {"round", {D("1.5"), I(0), T("nearest")},
         "error BadArgument: unknown rounding 'nearest' (half-up, half-even, down, up, floor, ceiling)"},
        {"decimal", {T("1.5"), I(1), T("HALF-UP")},
         "error BadArgument: unknown rounding 'HALF-UP' (half-up, half-even, down, up, floor, ceiling)"},
        {"decimal", {T("1.5"), I(39)}, "error BadArgument: decimal: the scale must be 0 to 38"},
        {"decimal", {T("1.5"), I(-1)}, "error BadArgument: decimal: the scale must be 0 to 38"},
        {"decimal", {I(7), I(2)}, "decimal 7.00"},
        {"date", {T("10:30"), T("hh:mm")}, "error BadArgument: date: the pattern 'hh:mm' has no date"},
        {"datetime", {T("10:30"), T("hh:mm")}, "error BadArgument: datetime: the pattern 'hh:mm' has no date"},
        {"time", {T("2024-01-01"), T("YYYY-MM-DD")}, "error BadArgument: time: the pattern 'YYYY-MM-DD' has no time"},
        {"date", {T("2024-01-01 10:30"), T("YYYY-MM-DD hh:mm")}, "date 2024-01-01"},
        {"time", {T("2024-01-01 10:30"), T("YYYY-MM-DD hh:mm")}, "time 10:30:00"},
        {"time", {T("07:08:09")}, "time 07:08:09"},
        {"datetime", {T("2024-01-01")}, "error BadConversion: datetime: '2024-01-01' does not match "
                                        "'YYYY-MM-DDThh:mm:ss': 'T' expected at position 11"},
        {"datetime", {T("01.02.2024"), T("DD.MM.YYYY")}, "datetime 2024-02-01T00:00:00"},
        {"format", {Clock(7, 5, 9), T("hh.mm")}, "text 07.05"},
        {"format", {Stamp(2024, 2, 29, 7, 5, 9), T("DD.MM.YY h")}, "text 29.02.24 7"},
        {"format", {T("as is"), T("0.00")}, "text as is"},
        {"format", {D("1234.5"), T("#,##0.00")}, "text 1,234.50"},
        {"text", {B(true), T("0.00")}, "text true"},
        {"text", {Bin("\x01\xab"), T("0")}, "text 01AB"},
        {"format", {Day(2024, 1, 1), T("YYY")},
         "error BadArgument: date pattern 'YYY': 'YYY' is not a pattern letter group (use quotes for text: 'YYY')"},
        {"hour", {Stamp(2024, 1, 1, 13, 14, 15)}, "integer 13"},
        {"minute", {Clock(13, 14, 15)}, "integer 14"},
        {"second", {Stamp(2024, 1, 1, 13, 14, 15)}, "integer 15"},
        {"hour", {Day(2024, 1, 1)}, "error TypeMismatch: time expected, got date"},
        {"year", {Stamp(2024, 5, 6, 1, 2, 3)}, "integer 2024"},
        {"weekday", {Day(2024, 3, 3)}, "integer 7"},
        {"add_seconds", {Day(2024, 1, 1), I(1)}, "datetime 2024-01-01T00:00:01"},
        {"binary", {T("ab")}, "binary 6162"},
        {"binary", {Value::text("ab")}, "binary 6162"},
        {"binary", {Bin("\xff")}, "binary FF"},
        {"length", {Bin("\xc3\xa9")}, "integer 2"},
        {"length", {T("\xc3\xa9")}, "integer 1"},
        {"fail", {Value()}, "error Fail: fail() was called"},
        {"fail", {I(42)}, "error Fail: 42"},
        {"concat", {Value(), I(1), T("-"), D("2.50"), Day(2024, 1, 2)}, "text 1-2.502024-01-02"},
        {"coalesce", {Value(), Value()}, "null "},
        {"is_null", {I(0)}, "boolean false"},
        {"contains", {T("abc"), T("")}, "boolean true"},
        {"starts_with", {T("ab"), T("abc")}, "boolean false"},
        {"ends_with", {T("ab"), T("abc")}, "boolean false"},
        {"ends_with", {T("abc"), T("bc")}, "boolean true"},
        {"find", {T("abc"), T(""), I(4)}, "integer 4"},
        {"find", {T("abc"), T(""), I(5)}, "integer 0"},
        {"find", {T("h\xc3\xa9llo"), T("l"), I(4)}, "integer 4"},
        {"substring", {T("abc"), I(9)}, "text "},
        {"right", {T("abc"), I(5)}, "text abc"},
        {"replace", {T("aaa"), T("a"), T("bb")}, "text bbbbbb"},
        {"replace", {T("abc"), T("x"), T("y")}, "text abc"},
        {"pad_left", {T("\xc3\xa9"), I(3), T("\xc2\xb7")}, "text \xc2\xb7\xc2\xb7\xc3\xa9"},
        {"pad_right", {T("abc"), I(2)}, "text abc"},
        {"upper", {T("stra\xc3\x9f" "e \xc3\xa9t\xc3\xa9")}, "text STRA\xc3\x9f" "E \xc3\x89T\xc3\x89"},
        {"lower", {T("\xc3\x89T\xc3\x89 \xff")}, "text \xc3\xa9t\xc3\xa9 \xff"},
        {"upper", {T("ABC 123")}, "text ABC 123"},
        {"lower", {T("MiXeD")}, "text mixed"},
        {"trim", {T("xxaxx"), T("x")}, "text a"},
        {"ltrim", {T("\t a \t")}, "text a \t"},
        {"rtrim", {T("\t a \t")}, "text \t a"},
        {"rtrim", {T("a\xc3\xa9\xc3\xa9"), T("\xc3\xa9")}, "text a"},
        {"rtrim", {T("a\x80\x80\x80\x80"), T("\x80")}, "text a"},
        {"trim", {T("\xff" "a\xff"), T("\xff")}, "text a"},
        {"trim", {T("\xe2\x82" "a"), T("a")}, "text \xe2\x82"},
        {"length", {T("\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80")}, "integer 10"},
        {"length", {T("\xf0\x9f\x98\x80\xe2\x82")}, "integer 3"},
        {"length", {T("\xe2\x82\xac\xf0\x80\x80\x80")}, "integer 5"},
        {"length", {T("\xef\xbc\xa1")}, "integer 1"},
        {"upper", {T("{a}\xc3\xa9~")}, "text {A}\xc3\x89~"},
        {"lower", {T("abc")}, "text abc"},
        {"upper", {T("aZ\xc3\xa9")}, "text AZ\xc3\x89"},
        {"lower", {T("Az\xc3\x89")}, "text az\xc3\xa9"},
    };
    for (const Case& c : cases) {
        std::vector<Value> args = c.args;
        // A call that succeeds and one that fails are compared in the same way, so a row can move
        // from one to the other by changing its expected text alone.
        EXPECT_EQ(outcome([&] { return call(c.name, args); }), c.out) << c.name;
    }
    // today() and now() read the clock once per run and agree.
    const FunctionDef* today = findFunction("today");
    // Both functions are looked up by hand because call() makes a new context each time. The two
    // calls below have to share one for the clock to be read just once.
    const FunctionDef* now = findFunction("now");
    EvalContext ctx;
    Value d = callFunction(*today, nullptr, 0, ctx);
    Value n = callFunction(*now, nullptr, 0, ctx);
    // Compared as day numbers. With separate clock readings this would fail when midnight falls
    // between the two calls.
    EXPECT_EQ(d.asDate().days, n.asDateTime().date.days);
    // The date comes from the real clock, so a lower bound is as much as can be expected of it.
    EXPECT_GE(d.asDate().civil().year, 2024);
    EvalContext fixed;
    // A run start that is set beforehand is used as it is, and the clock is not consulted. This is
    // how a run can be given a fixed time.
    fixed.runStart = DateTime{Date::fromCivil(2030, 6, 1), Time::fromCivil(12, 0, 0)};
    EXPECT_EQ(callFunction(*now, nullptr, 0, fixed).toString(), "2030-06-01T12:00:00");
}

TEST(FunctionEdges, CompileTimeChecksOfPatternsPicturesAndModes) {
    // checkCall sees the kinds of the arguments and whatever is written as a literal. A pattern,
    // picture or rounding known as a literal is tested before the run; one that is not literal is
    // accepted here and can fail later with the errors of the previous test. Messages start with
    // the function name.
    struct Case {
        const char* name;
        // ValueType::Null stands for an argument that is known to be null. It goes with any other
        // kind: coalesce accepts it between the others and complains about the integer and the
        // text, and time() takes a pattern beside it.
        std::vector<ValueType> types;
        // Has one entry for each type, so the pointer array made from it covers the argument count
        // passed to checkCall.
        std::vector<const char*> constants;  // per argument; null: not a literal
        const char* error;                   // empty: accepted
    } cases[] = {
        {"date", {ValueType::Date, ValueType::Text}, {nullptr, "YYYY"},
         "date: a pattern is given but the value is a date, not text"},
        {"datetime", {ValueType::Integer}, {nullptr},
         "datetime: argument 1 must be text or date or datetime, got integer (datetime(text, [pattern]) -> datetime)"},
        {"time", {ValueType::DateTime, ValueType::Text}, {nullptr, nullptr},
         "time: a pattern is given but the value is a datetime, not text"},
        {"date", {ValueType::Text, ValueType::Text}, {nullptr, "hh:mm"}, "date: the pattern 'hh:mm' has no date"},
        {"datetime", {ValueType::Text, ValueType::Text}, {nullptr, "hh"}, "datetime: the pattern 'hh' has no date"},
        {"time", {ValueType::Text, ValueType::Text}, {nullptr, "DD.MM.YYYY"},
         "time: the pattern 'DD.MM.YYYY' has no time"},
        {"date", {ValueType::Text, ValueType::Text}, {nullptr, "yyyy"},
         "date: date pattern 'yyyy': 'yyyy' is not a pattern letter group (use quotes for text: 'yyyy')"},
        {"date", {ValueType::Text, ValueType::Text}, {nullptr, nullptr}, ""},
        {"datetime", {ValueType::Date, ValueType::Text}, {nullptr, nullptr},
         "datetime: a pattern is given but the value is a date, not text"},
        {"time", {ValueType::Null, ValueType::Text}, {nullptr, "hh:mm"}, ""},
        {"format", {ValueType::Boolean, ValueType::Text}, {nullptr, "0"}, "format: argument 1 must be integer or "
                                                                         "decimal or text or date or time or datetime, "
                                                                         "got boolean (format(value, picture) -> text)"},
        {"format", {ValueType::Decimal, ValueType::Text}, {nullptr, "0.0.0"},
         "format: number picture '0.0.0': two decimal points"},
        {"format", {ValueType::Date, ValueType::Text}, {nullptr, "DD.MM.YYY"},
         "format: date pattern 'DD.MM.YYY': 'YYY' is not a pattern letter group (use quotes for text: 'YYY')"},
        {"format", {ValueType::Text, ValueType::Text}, {nullptr, "anything"}, ""},
        {"format", {ValueType::Decimal, ValueType::Text}, {nullptr, nullptr}, ""},
        {"text", {ValueType::Integer, ValueType::Text}, {nullptr, "#,##0"}, ""},
        {"text", {ValueType::Time, ValueType::Text}, {nullptr, "hh:mm:sss"},
         "text: date pattern 'hh:mm:sss': 'sss' is not a pattern letter group (use quotes for text: 'sss')"},
        {"text", {ValueType::Boolean, ValueType::Text}, {nullptr, "0.00"}, ""},
        {"round", {ValueType::Decimal, ValueType::Integer, ValueType::Text}, {nullptr, nullptr, "nearest"},
         "round: unknown rounding 'nearest' (half-up, half-even, down, up, floor, ceiling)"},
        {"decimal", {ValueType::Text, ValueType::Integer, ValueType::Text}, {nullptr, nullptr, "Down"},
         "decimal: unknown rounding 'Down' (half-up, half-even, down, up, floor, ceiling)"},
        {"decimal", {ValueType::Text, ValueType::Integer}, {nullptr, nullptr}, ""},
        {"round", {ValueType::Decimal, ValueType::Integer, ValueType::Text}, {nullptr, nullptr, "floor"}, ""},
        {"coalesce", {ValueType::Integer, ValueType::Null, ValueType::Text}, {nullptr, nullptr, nullptr},
         "coalesce: the arguments mix integer and text; convert them to one type"},
        {"concat", {ValueType::Integer, ValueType::Date, ValueType::Text, ValueType::Binary, ValueType::Null},
         {nullptr, nullptr, nullptr, nullptr, nullptr}, ""},
        {"substring", {ValueType::Text}, {nullptr},
         "substring expects 2 to 3 arguments (substring(text, start, [length]) -> text), got 1"},
        {"coalesce", {}, {}, "coalesce expects at least 1 argument (coalesce(value, ...) -> value), got 0"},
        {"now", {ValueType::Integer}, {nullptr}, "now expects 0 arguments (now() -> datetime), got 1"},
        {"abs", {ValueType::Integer, ValueType::Integer}, {nullptr, nullptr},
         "abs expects 1 argument (abs(number) -> number), got 2"},
    };
    for (const Case& c : cases) {
        const FunctionDef* fn = findFunction(c.name);
        ASSERT_NE(fn, nullptr) << c.name;
        std::vector<Value> literals;
        // Needed, not a matter of speed: `constants` keeps pointers to the elements of `literals`.
        // The loop adds exactly this many elements, so the vector does not reallocate; without the
        // reservation a later push_back could move them and leave the earlier pointers dangling.
        literals.reserve(c.constants.size());
        std::vector<const Value*> constants;
        for (const char* k : c.constants) {
            // A value is added even when the argument is not a literal, which keeps one element
            // for each argument. The null Value is not handed on: the line below passes a null
            // pointer for it, and that means "not known", whereas a pointer to a null Value would
            // mean the literal null.
            literals.push_back(k ? Value::view(k) : Value());
            constants.push_back(k ? &literals.back() : nullptr);
        }
        ValueType result = ValueType::Null;
        std::string error;
        bool ok = checkCall(*fn, c.types.data(), int(c.types.size()), constants.data(), result, error);
        // An empty expected message means that the call is accepted. The return value and the
        // message are checked separately, so a refusal without a reason is caught as well.
        EXPECT_EQ(ok, c.error[0] == 0) << c.name << ": " << error;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // A non-text literal where a pattern stands is left to the type check.
    const FunctionDef* round = findFunction("round");
    Value two = I(2);
    // Arguments 2 and 3 point to the same integer. The third stands where the name of a rounding
    // belongs, and reading it as text without looking at its kind would throw.
    const Value* constants[] = {nullptr, &two, &two};
    ValueType types[] = {ValueType::Integer, ValueType::Integer, ValueType::Integer};
    ValueType result;
    std::string error;
    // The refusal comes from the check of kinds, as the message shows, and not from an attempt to
    // look up a rounding called 2.
    EXPECT_FALSE(checkCall(*round, types, 3, constants, result, error));
    EXPECT_EQ(error, "round: argument 3 must be text, got integer (round(number, [digits], [rounding]) -> number)");
    // The same arrays with a count of 2: the third argument no longer takes part, and
    // round(integer, integer) is accepted.
    EXPECT_TRUE(checkCall(*round, types, 2, constants, result, error));
    // The result kind follows the argument: rounding an integer gives an integer, although the
    // signature just says number.
    EXPECT_EQ(result, ValueType::Integer);
    // Without any constants the patterns are left to the run.
    const FunctionDef* format = findFunction("format");
    ValueType formatTypes[] = {ValueType::Decimal, ValueType::Text};
    // The whole array of constants may be missing. That is taken like an array of null pointers:
    // the kinds are checked and the picture is not.
    EXPECT_TRUE(checkCall(*format, formatTypes, 2, nullptr, result, error));
    // A name that does not exist gives a null pointer, not an exception. call() depends on this
    // when it reports a misspelt name.
    EXPECT_EQ(findFunction("no_such_function"), nullptr);
    EXPECT_EQ(findFunction("zzz"), nullptr);
}

// -------------------------------------------------------------- evaluator

namespace {

// Loads and compiles a map through the test support and hands over the program. Errors are
// reported as a failed expectation that shows their text, and the result is then null, so a caller
// must assert the pointer before using it.
std::unique_ptr<Program> CompileMap(const std::string& text) {
    LoadedMap out;
    std::string errors = maptest::Errors(text, &out);
    EXPECT_EQ(errors, "");
    return errors.empty() ? std::move(out.program) : nullptr;
}

// The expression of output `card`'s field `name`.
int32_t RuleOf(const Program& p, size_t card, const std::string& name) {
    // Goes from the output field to its rule and from the rule to its expression, and returns the
    // index of that expression in the program. Cards are numbered in the order of the map, inputs
    // and outputs together, so the first output after one input is card 1.
    for (const OutputField& f : p.cards[card].outputs)
        if (f.name == name) return p.rules[static_cast<size_t>(f.rule)].expr;
    // Reports a misspelt field name without ending the test. The -1 returned with it is the index
    // that means "no expression".
    ADD_FAILURE() << "no field " << name;
    return -1;
}


}  // namespace

// The map pairs rules that are written alike with rules that differ in one detail. Card 0 is the
// input, card 1 holds the compared fields and card 2 the two counts. Equality is by structure:
// "mod10" and "mod10b" are separate expressions in the program and still count as the same.
TEST(EvaluatorEdges, SameExpressionsAreTheOnesThatComputeTheSame) {
    auto p = CompileMap(R"(map t
input I
  adapter FILE "path=i"
  format csv
  field country text
  field amount integer
  field day date
output O
  adapter FILE "path=o"
  format csv
  from I
  field mod10 = amount % 10
  field mod10b = amount % 10
  field mod3 = amount % 3
  field up = upper(country)
  field low = lower(country)
  field two = concat(country, "a")
  field three = concat(country, "a", country)
  field neg = -amount
  field negb = -amount
  field isnull = amount is null
  field notnull = amount is not null
  field one = 1
  field onepoint = 1.0
  field inlist = amount in (1, 2)
  field notinlist = amount not in (1, 2)
  field cond1 = if amount > 0 then 1 else 2
  field cond2 = if amount > 0 then 1 else 3
  field cond3 = if amount < 0 then 1 else 2
  field cat1 = concat(country, "a")
  field cat2 = concat(country, "b")
  field ctry = country
  field ctry2 = I.country
  field amt = amount
output Totals
  adapter FILE "path=t"
  format csv
  from I
  field a = count()
  field b = count()
)");
    // The lambda below dereferences the program, so a map that did not compile has to end the test
    // here.
    ASSERT_TRUE(p);
    // Looks up both names in card 1. The fields of Totals are in card 2 and need the longer form
    // used at the end.
    auto same = [&](const char* a, const char* b) { return SameExpr(*p, RuleOf(*p, 1, a), RuleOf(*p, 1, b)); };
    EXPECT_TRUE(same("mod10", "mod10b"));
    EXPECT_TRUE(same("neg", "negb"));
    // One index against itself, the simplest case of equality. It holds here because the
    // expression contains no aggregate.
    EXPECT_TRUE(same("up", "up"));
    EXPECT_FALSE(same("mod10", "mod3"));       // literals differ
    EXPECT_FALSE(same("up", "low"));           // functions differ
    EXPECT_FALSE(same("two", "three"));        // argument counts differ
    EXPECT_FALSE(same("isnull", "notnull"));   // negated
    EXPECT_FALSE(same("one", "onepoint"));     // an integer is not a decimal
    // The operand and the list are the same in both; the negation alone tells them apart, as it
    // does for the null tests.
    EXPECT_FALSE(same("inlist", "notinlist"));
    // Expressions of different shapes: a binary operation and a negation of the same field.
    EXPECT_FALSE(same("mod10", "neg"));
    EXPECT_FALSE(same("cond1", "cond2"));      // else branches differ
    EXPECT_FALSE(same("cond1", "cond3"));      // conditions differ
    EXPECT_FALSE(same("cat1", "cat2"));        // an argument differs
    EXPECT_TRUE(same("ctry", "ctry2"));        // the same field, however named
    EXPECT_FALSE(same("ctry", "amt"));
    // -1 is the index of an absent expression. It differs from any real one, and it must not be
    // used to index the program, on either side.
    EXPECT_FALSE(SameExpr(*p, RuleOf(*p, 1, "up"), -1));
    EXPECT_FALSE(SameExpr(*p, -1, RuleOf(*p, 1, "up")));
    // Two count() aggregates are never the same aggregate.
    EXPECT_FALSE(SameExpr(*p, RuleOf(*p, 2, "a"), RuleOf(*p, 2, "b")));
}

// Grouping has two keys: upper(country) is key 0 and amount % 10 is key 1. While a group is
// written there is no single record to read, so wherever one of these expressions occurs, even
// inside a larger one, its value has to come from the key. The test hands over made-up keys and
// aggregates and sets no record; any attempt to compute from a field would fail.
TEST(EvaluatorEdges, GroupKeysStandInForTheirExpressionsEverywhere) {
    auto p = CompileMap(R"(map t
input I
  adapter FILE "path=i"
  format csv
  field country text
  field amount integer
output O
  adapter FILE "path=o"
  format csv
  from I group by upper(country), amount % 10
  order by lower(upper(country)) desc, n
  field c = upper(country) ?? "none"
  field digit = amount % 10 + 0
  field n = count()
  field total = sum(amount) ?? 0
  trailer "groups of " & count()
)");
    ASSERT_TRUE(p);
    const CardProgram& out = p->cards[1];
    std::vector<int16_t> table = GroupKeyTable(*p);
    // The order key and the trailer that use a key are marked too.
    int32_t order = p->rules[static_cast<size_t>(out.orderBy[0].rule)].expr;
    // The table has an entry for each expression, and an entry of 0 or more marks one that a key
    // replaces.
    EXPECT_GE(table[static_cast<size_t>(p->expr(order).args[0])], 0);
    Evaluator ev(*p, EvalContext());
    // In the order of the group by: the country in upper case, then the digit.
    Value keys[] = {Value::text("DE"), Value::integer(7)};
    // One value for each aggregate of the card, all of them 3. The count and the sum cannot be
    // told apart by this, but the results do show that they were taken from here and not computed.
    std::vector<Value> aggs(out.aggregates.size(), Value::integer(3));
    // From here on the evaluator answers for this group. The keys and aggregates are passed as
    // plain pointers, and both arrays stay alive to the end of the test.
    ev.SetGroup(keys, aggs.data());
    EXPECT_EQ(ev.Eval(RuleOf(*p, 1, "c")).toString(), "DE");
    // amount % 10 is replaced by the key 7, and adding 0 leaves 7. A failure here with "c" working
    // would mean that keys are found at the top of an expression but not inside it.
    EXPECT_EQ(ev.Eval(RuleOf(*p, 1, "digit")).toString(), "7");
    EXPECT_EQ(ev.Eval(RuleOf(*p, 1, "n")).toString(), "3");
    EXPECT_EQ(ev.Eval(RuleOf(*p, 1, "total")).toString(), "3");
    // Evaluates the order key itself: the key "DE" goes through lower() and gives "de".
    EXPECT_EQ(ev.Eval(order).toString(), "de");
    // The trailer is a rule of the card and not of a field, yet it uses the same aggregates: the
    // text is joined with the count 3.
    EXPECT_EQ(ev.Eval(p->rules[static_cast<size_t>(out.trailer)].expr).toString(), "groups of 3");
    // A null key: `??` gives its default.
    Value nullKeys[] = {Value(), Value::integer(1)};
    // Replacing the group needs no new evaluator. The aggregates stay as they were and the keys
    // change.
    ev.SetGroup(nullKeys, aggs.data());
    EXPECT_EQ(ev.Eval(RuleOf(*p, 1, "c")).toString(), "none");
    // Aggregates outside a group are a failure, not a crash.
    ev.SetGroup(nullptr, nullptr);
    // The count has no array to read from now. The evaluator must notice this before it follows
    // the null pointer.
    EXPECT_EQ(outcome([&] { return ev.Eval(RuleOf(*p, 1, "n")); }), "error BadArgument: no aggregate is known here");
}

// The cards are numbered in the order of the map: Raw 0, Named 1, Rates 2, then the outputs O 3, N
// 4 and R 5. The evaluator is given its surroundings step by step, first a record, then an index,
// then a header column, then a reject, and before each step an expression that needs it is shown
// to fail with a message.
TEST(EvaluatorEdges, FailuresOfFieldsLookupsAndRejects) {
    auto p = CompileMap(R"(map t
input Raw
  adapter FILE "path=r"
  format csv
input Named
  adapter FILE "path=n"
  format csv header
input Rates
  adapter FILE "path=c"
  format csv
  field cur text
  field day date
  field rate decimal(10,4)
  key cur, day
output O
  adapter FILE "path=o"
  format csv
  from Raw
  field third = $3
  field rate = lookup(Rates, $1, date($2)).rate
  field known = exists(Rates, $1, date($2))
  field many = concat($1, $1, $1, $1, $1, $1, $1, $1, $1, $1, "!")
  field moment = if $1 = "x" then date("2024-01-02") else datetime("2024-01-02T03:04:05")
output N
  adapter FILE "path=n2"
  format csv
  from Named
  field missing = Named.nope
  field by_name = lookup(Rates, Named.cur, date("2024-01-01")).rate ?? 0
output R
  adapter FILE "path=rj"
  format csv
  rejects of Raw
  field why = reason
  field num = record
  field why2 = reason
)");
    // Ends the test if the map did not compile, since the program is used on the next line.
    ASSERT_TRUE(p);
    Evaluator ev(*p, EvalContext());
    int32_t third = RuleOf(*p, 3, "third");
    // No record has been set yet, so the field has nothing to read from.
    EXPECT_EQ(outcome([&] { return ev.Eval(third); }), "error BadArgument: no record is being read here");
    maptest::SourceRow one(p->cards[0], {"x"});
    ev.SetRecord(&one.record);
    // $3 asks for the third field of a record with one. The wording follows the count: "1 field"
    // here and "2 fields" for the next record.
    EXPECT_EQ(outcome([&] { return ev.Eval(third); }), "error BadArgument: the record has 1 field; there is no $3");
    maptest::SourceRow two(p->cards[0], {"EUR", "2024-01-01"});
    ev.SetRecord(&two.record);
    EXPECT_EQ(outcome([&] { return ev.Eval(third); }), "error BadArgument: the record has 2 fields; there is no $3");
    // More than eight arguments, and branches that unify to a date-time.
    EXPECT_EQ(ev.Eval(RuleOf(*p, 3, "many")).toString(), "EUREUREUREUREUREUREUREUREUREUR!");
    EXPECT_EQ(outcome([&] { return ev.Eval(RuleOf(*p, 3, "moment")); }), "datetime 2024-01-02T03:04:05");
    maptest::SourceRow x(p->cards[0], {"x"});
    ev.SetRecord(&x.record);
    // The branch taken gives a plain date, but the other branch is a datetime, so the whole
    // expression has that kind and the date becomes its midnight. The kind of the result does not
    // depend on the branch.
    EXPECT_EQ(outcome([&] { return ev.Eval(RuleOf(*p, 3, "moment")); }), "datetime 2024-01-02T00:00:00");
    // Back to the record with EUR and 2024-01-01, which the lookups below use as their key.
    ev.SetRecord(&two.record);
    // A lookup before the index is there; then a miss names every key part.
    int32_t rate = RuleOf(*p, 3, "rate");
    EXPECT_EQ(outcome([&] { return ev.Eval(rate); }), "error BadArgument: card Rates has no index to look up");
    // The key is made of the fields at positions 0 and 1 of Rates, cur and day, matching the key
    // line of the map.
    KeyIndex index({0, 1}, false);
    maptest::SourceRow usd(p->cards[2], {"USD", "2024-01-01", "1.0800"});
    // The answer New confirms that the key was not in the index before. If the entry were not
    // added, the hit further down would fail for the wrong reason.
    ASSERT_EQ(KeyIndex::Added::New, index.Add(1, usd.values.data(), usd.values.size(), "", nullptr, 0, false, nullptr));
    // 2 is the number of the card Rates. Lookups into a card find their index by this number.
    ev.SetIndex(2, &index);
    // The index is there now, but it holds USD and the record asks for EUR. The message lists the
    // parts of the key in the order of the key line.
    EXPECT_EQ(outcome([&] { return ev.Eval(rate); }), "error BadArgument: no Rates record with key EUR, 2024-01-01");
    // exists() gives false for the very key that makes lookup() fail, so a map can test before it
    // looks up.
    EXPECT_EQ(ev.Eval(RuleOf(*p, 3, "known")).toString(), "false");
    maptest::SourceRow hit(p->cards[0], {"USD", "2024-01-01"});
    ev.SetRecord(&hit.record);
    // The rate keeps the four digits of its declaration, decimal(10,4).
    EXPECT_EQ(ev.Eval(rate).toString(), "1.0800");
    // A card named by its header: a name the header lacks fails the record.
    maptest::SourceRow named(p->cards[1], {"USD"});
    ev.SetRecord(&named.record);
    // The header did not give this name a column. That is reported when the field is read, and it
    // names the field as the map wrote it.
    EXPECT_EQ(outcome([&] { return ev.Eval(RuleOf(*p, 4, "missing")); }),
              "error BadArgument: the record has no field 'nope'");
    // Does the part of a header by hand: fields named "cur" are told to read column 0. The binding
    // is made for each expression, so the whole program is searched and not just the rule under
    // test.
    for (size_t e = 0; e < p->exprs.size(); ++e)
        if (p->exprs[e].kind == ExprKind::Field && p->exprs[e].name == "cur") ev.SetNameColumn(int32_t(e), 0);
    EXPECT_EQ(ev.Eval(RuleOf(*p, 4, "by_name")).toString(), "1.0800");
    // A reject field outside the writing of a reject.
    EXPECT_EQ(outcome([&] { return ev.Eval(RuleOf(*p, 5, "why")); }), "error BadArgument: no reject is being written here");
    // The values stand in a fixed order that the fields of a reject refer to by position. The
    // checks below read two of them: `record` is the second, 2, and `reason` is the fourth, "bad".
    Value reject[kRejectFieldCount] = {Value::text("Raw"), Value::integer(2), Value::text(""), Value::text("bad"),
                                       Value::text("a,b")};
    ev.SetReject(reject);
    EXPECT_EQ(ev.Eval(RuleOf(*p, 5, "why")).toString(), "bad");
    EXPECT_EQ(ev.Eval(RuleOf(*p, 5, "num")).toString(), "2");
    // Two reject fields are the same expression just when they name the same part. The next line
    // confirms that two rules that both read `reason` are equal.
    EXPECT_FALSE(SameExpr(*p, RuleOf(*p, 5, "why"), RuleOf(*p, 5, "num")));
    EXPECT_TRUE(SameExpr(*p, RuleOf(*p, 5, "why"), RuleOf(*p, 5, "why2")));
    EXPECT_FALSE(SameExpr(*p, RuleOf(*p, 3, "third"), RuleOf(*p, 4, "missing")));  // fields of two cards
}

TEST(FieldConverterEdges, DeclarationsOutOfRangeAndNumbersThatDoNotFit) {
    // Builds a declaration with the same name throughout, since the name is part of the messages.
    // The format is optional and stays empty for numbers; precision and scale are given as 0 where
    // the kind has no use for them.
    auto decl = [](FieldType type, int precision, int scale, const char* format = "") {
        FieldDecl d;
        d.name = "amount";
        d.type = type;
        d.precision = precision;
        d.scale = scale;
        d.format = format;
        return d;
    };
    // Declarations that must be refused before any data is read. The scale may not exceed the
    // precision when one is given, so decimal(3,4) fails, and neither may pass 38. A precision of
    // 0 is not refused in itself: decimal(0,39) fails by its scale, and decimal(0,2) is used in
    // the second table.
    struct Bad {
        FieldDecl decl;
        const char* message;
    } bad[] = {
        {decl(FieldType::Decimal, 39, 2), "field 'amount': decimal(39,2) is out of range (precision 1-38, scale 0-precision)"},
        {decl(FieldType::Decimal, 3, 4), "field 'amount': decimal(3,4) is out of range (precision 1-38, scale 0-precision)"},
        {decl(FieldType::Decimal, -1, 0), "field 'amount': decimal(-1,0) is out of range (precision 1-38, scale 0-precision)"},
        {decl(FieldType::Decimal, 0, 39), "field 'amount': decimal(0,39) is out of range (precision 1-38, scale 0-precision)"},
        {decl(FieldType::Decimal, 5, -1), "field 'amount': decimal(5,-1) is out of range (precision 1-38, scale 0-precision)"},
        {decl(FieldType::Date, 0, 0, "DD.MM.YYYY hh:mm 'x"), "field 'amount': date pattern 'DD.MM.YYYY hh:mm 'x': an unterminated quote"},
    };
    for (const Bad& b : bad) {
        try {
            FieldConverter c(b.decl);
            // Reached when the constructor did not throw. Without this line a declaration that is
            // wrongly accepted would pass unnoticed, as the checks sit in the catch block.
            ADD_FAILURE() << b.message;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.code(), ValueErrc::BadArgument);
            EXPECT_STREQ(e.what(), b.message);
        }
    }
    // In decimal(38,2) two of the 38 digits belong after the point, leaving 36 before it: a number
    // of 36 digits gets .00 and fits, one of 37 does not. decimal(3,2) leaves one, so "10" is
    // refused. Zeros beyond the scale cost nothing: "12.0" fits a scale of 0, but "12.5" does not.
    // With precision 0 there is no limit declared before the point, and 123456.5 becomes
    // 123456.50.
    struct Case {
        FieldDecl decl;
        const char* input;
        // A blank number is not an error: it converts with an empty text as its result, which is
        // why success is marked by the absence of "!" and not by having some text.
        const char* out;  // canonical text, or "!" and the reason
    } cases[] = {
        {decl(FieldType::Decimal, 38, 2), "1234567890123456789012345678901234567",
         "!'1234567890123456789012345678901234567' has too many digits"},
        {decl(FieldType::Decimal, 38, 2), "123456789012345678901234567890123456", "123456789012345678901234567890123456.00"},
        {decl(FieldType::Decimal, 3, 2), "0.000", "0.00"},
        {decl(FieldType::Decimal, 3, 2), "-0.000", "0.00"},
        {decl(FieldType::Decimal, 3, 2), "10", "!'10' has more than 1 digits before the point"},
        {decl(FieldType::Decimal, 5, 0), "12.0", "12"},
        {decl(FieldType::Decimal, 5, 0), "12.5", "!'12.5' has 1 digits after the point; the field allows 0"},
        {decl(FieldType::Decimal, 5, 0), " \t ", ""},
        {decl(FieldType::Decimal, 5, 2), "1e2", "100.00"},
        {decl(FieldType::Decimal, 0, 2), "123456.5", "123456.50"},
        {decl(FieldType::Decimal, 5, 2), "1,5", "!'1,5' is not a decimal number: unexpected character"},
        {decl(FieldType::Integer, 0, 0), "-", "!'-' is not an integer"},
        {decl(FieldType::Integer, 0, 0), " -9223372036854775808\t", "-9223372036854775808"},
        {decl(FieldType::Date, 0, 0, "YYYY-MM-DD"), " 2024-02-29 ", "2024-02-29"},
        {decl(FieldType::Date, 0, 0, "YYYY-MM-DD"), "2024-02-30", "!'2024-02-30' does not match 'YYYY-MM-DD': 2024-02-30 is not a date"},
        {decl(FieldType::Binary, 0, 0), " \xff ", " \xff "},
    };
    for (const Case& c : cases) {
        // The converter is built outside any try, so a declaration in this table has to be a valid
        // one.
        FieldConverter conv(c.decl);
        Value v;
        std::string reason;
        bool ok = conv.convert(c.input, v, &reason);
        // A binary value prints as hex digits, so its bytes are taken directly; otherwise the
        // blanks around \xff could not be compared as written. Binary is the kind here whose
        // blanks are kept, as the numbers and dates above lose theirs. The "!" keeps a reason from
        // being mistaken for a converted value.
        std::string got = ok ? (c.decl.type == FieldType::Binary ? std::string(v.asBytes()) : v.toString()) : "!" + reason;
        EXPECT_EQ(got, c.out) << c.input;
        // Without a place for the reason the answer is the same.
        EXPECT_EQ(conv.convert(c.input, v, nullptr), ok) << c.input;
    }
}
