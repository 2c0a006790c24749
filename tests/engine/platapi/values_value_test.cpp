// The evaluator's Value: storage, arithmetic, conversions, comparison and
// the conversion of input fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platapi/types/value.h"

using namespace zelengine;

namespace {

// Runs the evaluator's operations on small literal values and checks the result, its text form or
// the error code. Failing cases go through one helper that turns a thrown ValueError into its
// code, so they compare in one line like the successful ones. The tests share no state and can run
// in any order. The last one is driven by a table, with a new converter built from a new
// declaration for each row.
ValueErrc codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.code();
    }
    // Reached when f returns normally. The recorded failure fails the test even where the caller
    // expects Fail, the value returned next.
    ADD_FAILURE() << "no ValueError";
    return ValueErrc::Fail;
}

// Built from text, since a double could not hold a number such as 19.99 exactly.
Value dec(const char* s) { return Value::decimal(Decimal::parseOrThrow(s)); }

}  // namespace

TEST(Value, ViewsBorrowAndOwnedTextSurvivesItsSource) {
    // Pins the object size: a new member that makes Value larger fails here.
    EXPECT_EQ(sizeof(Value), 32u);
    std::string source = "hello world";
    Value v = Value::view(source);
    EXPECT_TRUE(v.isBorrowed());
    EXPECT_EQ(v.asText().data(), source.data());  // no copy
    Value part = v.slice(6, 5);
    EXPECT_EQ(part.asText(), "world");
    // Must come before source is overwritten, because until then part points into source's bytes.
    // The new text is also 11 characters long, so it can reuse the same buffer, and a borrowed
    // part would then read X's.
    part.own();
    EXPECT_FALSE(part.isBorrowed());
    source.assign("XXXXXXXXXXX");
    EXPECT_EQ(part.asText(), "world");
    // Copies and slices of an owned value share its block.
    Value copy = part;
    // The offset counts from the start of "world", not of the original string: characters 1 to 3
    // are "orl".
    Value sub = copy.slice(1, 3);
    // With part and copy both reassigned, sub alone keeps the block alive.
    part = Value::integer(1);
    copy = Value();
    EXPECT_EQ(sub.asText(), "orl");
    Value moved = std::move(sub);
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(moved.asText(), "orl");
}

TEST(Value, SharedBlocksAreSafeAcrossThreads) {
    Value shared = Value::text(std::string(1000, 'x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            // Each pass adds and drops two holders of the one block, 160,000 passes in all, to
            // provoke a race in the sharing.
            for (int i = 0; i < 20000; ++i) {
                Value a = shared;
                Value b = a.slice(1, 10);
                ASSERT_EQ(b.asText().size(), 10u);
            }
        });
    // Joining is required: destroying a thread that is still joinable ends the process.
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.asText().size(), 1000u);
}

TEST(Value, IntegerArithmeticDetectsOverflow) {
    EXPECT_EQ(add(Value::integer(2), Value::integer(3)).asInteger(), 5);
    EXPECT_EQ(codeOf([] { add(Value::integer(INT64_MAX), Value::integer(1)); }), ValueErrc::Overflow);
    EXPECT_EQ(codeOf([] { subtract(Value::integer(INT64_MIN), Value::integer(1)); }), ValueErrc::Overflow);
    // INT64_MAX / 2 + 1 is 2^62, and doubling it gives 2^63, one past the largest integer.
    EXPECT_EQ(codeOf([] { multiply(Value::integer(INT64_MAX / 2 + 1), Value::integer(2)); }), ValueErrc::Overflow);
    EXPECT_EQ(codeOf([] { negate(Value::integer(INT64_MIN)); }), ValueErrc::Overflow);
    EXPECT_EQ(codeOf([] { intDivide(Value::integer(INT64_MIN), Value::integer(-1)); }), ValueErrc::Overflow);
    EXPECT_EQ(codeOf([] { intDivide(Value::integer(1), Value::integer(0)); }), ValueErrc::DivisionByZero);
    EXPECT_EQ(codeOf([] { modulo(Value::integer(1), Value::integer(0)); }), ValueErrc::DivisionByZero);
    // The remainder is 0, but the C++ % operator is undefined for this pair because the quotient
    // does not fit, so it needs separate handling.
    EXPECT_EQ(modulo(Value::integer(INT64_MIN), Value::integer(-1)).asInteger(), 0);
    // The remainder takes the sign of the dividend: -7 = 3 * -2 - 1.
    EXPECT_EQ(modulo(Value::integer(-7), Value::integer(3)).asInteger(), -1);
    // The quotient -3.5 is cut toward zero, not down to -4.
    EXPECT_EQ(intDivide(Value::integer(-7), Value::integer(2)).asInteger(), -3);
}

TEST(Value, MixedArithmeticPromotesToDecimal) {
    Value r = multiply(dec("19.99"), Value::integer(3));
    EXPECT_EQ(r.type(), ValueType::Decimal);
    EXPECT_EQ(r.toString(), "59.97");
    // Unlike intDivide, divide gives a decimal even for two integers.
    EXPECT_EQ(divide(Value::integer(10), Value::integer(4)).toString(), "2.5");
    EXPECT_EQ(divide(Value::integer(1), Value::integer(3)).toString(), "0.333333");
    EXPECT_EQ(codeOf([] { divide(dec("1.0"), Value::integer(0)); }), ValueErrc::DivisionByZero);
    EXPECT_TRUE(add(Value(), Value::integer(1)).isNull());
    EXPECT_EQ(codeOf([] { add(Value::view("a"), Value::integer(1)); }), ValueErrc::TypeMismatch);
    // Dates: + days, difference in days, date-times in seconds.
    Value d = Value::date(Date::fromCivil(2024, 2, 28));
    EXPECT_EQ(add(d, Value::integer(1)).toString(), "2024-02-29");
    EXPECT_EQ(subtract(Value::date(Date::fromCivil(2024, 3, 1)), d).asInteger(), 2);
    Value dt = Value::dateTime(DateTime{Date::fromCivil(2024, 2, 28), Time::fromCivil(23, 0, 0)});
    // 23:00 plus 3600 seconds is midnight, so the carry must reach the date.
    EXPECT_EQ(add(dt, Value::integer(3600)).toString(), "2024-02-29T00:00:00");
    EXPECT_EQ(concat(Value::view("n="), Value::integer(-5)).asText(), "n=-5");
}

TEST(Value, ConversionsSayWhatIsWrong) {
    EXPECT_EQ(toInteger(Value::view(" 42 ")).asInteger(), 42);
    // The magnitude here is one more than INT64_MAX, so reading the digits as a positive integer
    // and then negating would overflow.
    EXPECT_EQ(toInteger(Value::view("-9223372036854775808")).asInteger(), INT64_MIN);
    EXPECT_EQ(codeOf([] { toInteger(Value::view("9223372036854775808")); }), ValueErrc::Overflow);
    EXPECT_EQ(codeOf([] { toInteger(Value::view("4x")); }), ValueErrc::BadConversion);
    // Empty text is an error here, whereas the field converter turns it into null.
    EXPECT_EQ(codeOf([] { toInteger(Value::view("")); }), ValueErrc::BadConversion);
    EXPECT_EQ(toInteger(dec("12.000")).asInteger(), 12);
    // A fraction other than zero is refused, not rounded away; 12.000 above loses nothing.
    EXPECT_EQ(codeOf([] { toInteger(dec("12.5")); }), ValueErrc::BadConversion);
    EXPECT_EQ(toDecimal(Value::view("1.50")).toString(), "1.50");
    EXPECT_EQ(toDecimal(Value::view("1.555"), 2).toString(), "1.56");
    EXPECT_EQ(toText(Value::date(Date::fromCivil(2024, 1, 2))).asText(), "2024-01-02");
    EXPECT_EQ(Value::binary(std::string("\x01\xab", 2)).toString(), "01AB");
    // toString shows bytes as hex, but toText refuses 0xff, which cannot occur in UTF-8.
    EXPECT_EQ(codeOf([] { toText(Value::binary(std::string("\xff", 1))); }), ValueErrc::BadConversion);
    EXPECT_TRUE(toBoolean(Value::view("Yes")).asBoolean());
    EXPECT_EQ(codeOf([] { toBoolean(Value::view("maybe")); }), ValueErrc::BadConversion);
    EXPECT_EQ(codeOf([] { Value::integer(1).asText(); }), ValueErrc::TypeMismatch);
}

TEST(Value, ComparesAndHashesByValue) {
    EXPECT_EQ(compare(Value::integer(5), dec("5.00")), 0);
    EXPECT_TRUE(equals(Value::integer(5), dec("5.00")));
    // Values that compare equal must hash alike across types, or a hash lookup would keep 5 and
    // 5.00 apart.
    EXPECT_EQ(hash(Value::integer(5)), hash(dec("5.00")));
    EXPECT_LT(compare(dec("4.99"), Value::integer(5)), 0);
    EXPECT_LT(compare(Value(), Value::integer(-100)), 0);
    EXPECT_EQ(compare(Value(), Value()), 0);
    EXPECT_LT(compare(Value::view("abc"), Value::view("abd")), 0);
    // The second text starts with byte 0xc3, which is negative as a signed char and would then
    // sort before "z".
    EXPECT_LT(compare(Value::view("z"), Value::view("\xc3\xa9")), 0);  // by code point
    Value date = Value::date(Date::fromCivil(2024, 1, 1));
    Value dt = Value::dateTime(DateTime{Date::fromCivil(2024, 1, 1), Time::fromCivil(0, 0, 1)});
    EXPECT_LT(compare(date, dt), 0);
    EXPECT_FALSE(equals(Value::view("1"), Value::integer(1)));
    // For the same pair equals just answers false, but an order between text and a number does not
    // exist, so compare throws.
    EXPECT_EQ(codeOf([] { compare(Value::view("1"), Value::integer(1)); }), ValueErrc::TypeMismatch);
    EXPECT_EQ(hash(Value::view("k")), hash(Value::text("k")));
}

TEST(FieldConverter, ConvertsDeclaredFields) {
    struct Case {
        FieldType type;
        // Precision counts all digits and scale those after the point: 4 and 2 leave two before
        // it, so 99.99 fits and 123.4 does not.
        int precision, scale;
        // For Date fields the pattern also decides the kind of value: a date, a time or both.
        const char* format;
        const char* input;
        bool ok;
        const char* out;  // canonical text, or a part of the reason
    } cases[] = {
        {FieldType::Integer, 0, 0, "", "  42", true, "42"},
        {FieldType::Integer, 0, 0, "", "", true, ""},  // empty: null
        {FieldType::Integer, 0, 0, "", "4 2", false, "not an integer"},
        {FieldType::Integer, 0, 0, "", "99999999999999999999", false, "64-bit"},
        {FieldType::Decimal, 12, 2, "", "12.3", true, "12.30"},
        {FieldType::Decimal, 12, 2, "", "-0.5", true, "-0.50"},
        {FieldType::Decimal, 12, 2, "", "12.340", true, "12.34"},
        {FieldType::Decimal, 12, 2, "", "12.345", false, "3 digits after the point"},
        {FieldType::Decimal, 4, 2, "", "123.4", false, "digits before the point"},
        {FieldType::Decimal, 4, 2, "", "99.99", true, "99.99"},
        {FieldType::Decimal, 0, 0, "", "1.2345", true, "1.2345"},  // no declared precision: as written
        {FieldType::Decimal, 12, 2, "", "abc", false, "not a decimal"},
        {FieldType::Date, 0, 0, "YYYY-MM-DD", "2024-02-29", true, "2024-02-29"},
        {FieldType::Date, 0, 0, "YYYY-MM-DD", "2023-02-29", false, "not a date"},
        {FieldType::Date, 0, 0, "", "2024-01-05", true, "2024-01-05"},
        {FieldType::Date, 0, 0, "DD/MM/YYYY hh:mm", "05/01/2024 10:30", true, "2024-01-05T10:30:00"},
        {FieldType::Date, 0, 0, "hh:mm", "10:30", true, "10:30:00"},
        {FieldType::Text, 0, 0, "", " as is ", true, " as is "},
    };
    for (const auto& c : cases) {
        FieldDecl decl;
        decl.name = "f";
        decl.type = c.type;
        decl.precision = c.precision;
        decl.scale = c.scale;
        decl.format = c.format;
        FieldConverter conv(decl);
        Value v;
        std::string reason;
        // Bad input comes back as false with a reason, not as an exception.
        bool ok = conv.convert(c.input, v, &reason);
        EXPECT_EQ(ok, c.ok) << c.input << " " << reason;
        // A null prints as empty text, which is what the empty integer row expects.
        if (ok) EXPECT_EQ(v.toString(), c.out) << c.input;
        else EXPECT_NE(reason.find(c.out), std::string::npos) << c.input << ": " << reason;
    }
    FieldDecl badPattern;
    badPattern.name = "day";
    badPattern.type = FieldType::Date;
    badPattern.format = "YYY";
    // A bad pattern is refused at construction, before any input. The braces matter: with
    // parentheses the statement would declare a new variable named badPattern.
    EXPECT_THROW(FieldConverter{badPattern}, ValueError);
}
