// Exact decimals: parsing, arithmetic, overflow, division and rounding,
// comparison and pictures.
#include <gtest/gtest.h>

#include <functional>

#include "platapi/types/decimal.h"

using namespace zelengine;

namespace {

// Checks exact decimals of up to 38 digits, and the pictures that format them, by comparing
// printed text. D builds a value from text and S prints it, so an expected string fixes the scale
// as well as the number: 12.50 and 12.5 are equal values but print differently. Failing arithmetic
// throws a ValueError, and codeOf turns that into a code to compare. D throws too when its text is
// refused, so the tests of bad input call parse directly.
Decimal D(const char* s) { return Decimal::parseOrThrow(s); }

std::string S(const Decimal& d) { return d.toString(); }

// Runs f and returns the code of the ValueError it throws. If nothing is thrown, a failure is
// recorded and Fail returned, which also differs from the codes the callers expect. An exception
// of another type passes through to the test framework.
ValueErrc codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no ValueError";
    return ValueErrc::Fail;
}

// The largest magnitude a value can have, 10^38 - 1; adding 1 needs a 39th digit.
const char* k38 = "99999999999999999999999999999999999999";  // 38 nines

}  // namespace

TEST(Decimal, ParsesAndPrintsCanonically) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"0", "0"},         {"-0", "0"},         {"12.50", "12.50"},   {"+7", "7"},         {".5", "0.5"},
        {"5.", "5"},        {"-0.001", "-0.001"}, {"1e3", "1000"},      {"1.5E-3", "0.0015"}, {"000123.4500", "123.4500"},
        {"12e-2", "0.12"},  {k38, k38},           {"-0.00", "0.00"},
        // 38 significant digits plus trailing zeros after the point: the zeros go.
        {"1.00000000000000000000000000000000000000000000", "1.0000000000000000000000000000000000000"},
    };
    // Trailing zeros after the point are kept as part of the scale, leading zeros and the sign of
    // a zero are not. An exponent moves the point: 1.5E-3 becomes 0.0015, and 1e3 becomes 1000
    // with no fraction.
    for (const auto& c : cases) EXPECT_EQ(S(D(c.in)), c.out) << c.in;
}

TEST(Decimal, RefusesWhatIsNotANumber) {
    // Blanks, hex and a decimal comma are refused, not skipped or cut off. 1e38 is well formed but
    // has 39 digits when written out.
    const char* bad[] = {"", "-", ".", "1.2.3", "1e", "1e+", "12a", " 1", "1 ", "0x10", "1,5", "--1", "1e999999",
                         "999999999999999999999999999999999999999" /* 39 digits */, "1e38"};
    for (const char* s : bad) {
        Decimal d;
        std::string error;
        EXPECT_FALSE(Decimal::parse(s, d, &error)) << s;
        EXPECT_FALSE(error.empty()) << s;
    }
}

TEST(Decimal, AddSubtractMultiplyAreExact) {
    EXPECT_EQ(S(D("0.1") + D("0.2")), "0.3");
    EXPECT_EQ(S(D("1.10") + D("2.205")), "3.305");
    EXPECT_EQ(S(D("1") - D("0.001")), "0.999");
    // A product's scale is the sum of the operands' scales, 1 + 0 here, so the result is -10.0 and
    // not -10.
    EXPECT_EQ(S(D("-2.5") * D("4")), "-10.0");
    EXPECT_EQ(S(D("12.34") * D("3")), "37.02");
    EXPECT_EQ(S(D("0.001") * D("0.001")), "0.000001");
    // Wide intermediate products that fit after all.
    EXPECT_EQ(S(D("12345678901234567890.1") * D("0.000000000000000001")), "12.3456789012345678901");
    // (10^20 - 1) * (10^18 - 1) is just under 10^38 and fills all 38 digits; with one more nine in
    // the second factor, as in the next check, the product needs 39.
    EXPECT_EQ(S(D("99999999999999999999") * D("-999999999999999999")), "-99999999999999999899000000000000000001");
    EXPECT_EQ(codeOf([] { (void)(D("99999999999999999999") * D("9999999999999999999")); }), ValueErrc::Overflow);
    // The exact product has trailing zeros after the point that make it fit.
    EXPECT_EQ(S(D("0.5000000000000000000000000000000000000") * D("2.0")), "1.0000000000000000000000000000000000000");
}

TEST(Decimal, OverflowIsDetected) {
    EXPECT_EQ(codeOf([] { (void)(D(k38) + D("1")); }), ValueErrc::Overflow);
    EXPECT_EQ(codeOf([] { (void)(D(k38) - D("-1")); }), ValueErrc::Overflow);
    EXPECT_EQ(codeOf([] { (void)(D("10000000000000000000") * D("10000000000000000000")); }), ValueErrc::Overflow);
    // At scale 38 the value 1 is held as 1 followed by 38 zeros, which is 39 digits.
    EXPECT_EQ(codeOf([] { (void)(D("1").rescale(38)); }), ValueErrc::Overflow);
    // The exact product is 10^-40. It is refused as an overflow rather than rounded to zero, since
    // multiplication is exact.
    EXPECT_EQ(codeOf([] { (void)(D("0.00000000000000000001") * D("0.00000000000000000001")); }), ValueErrc::Overflow);
    // The largest value still works.
    EXPECT_EQ(S(D(k38) - D(k38)), "0");
}

TEST(Decimal, DivisionRoundsToTheStatedScale) {
    EXPECT_EQ(S(Decimal::divide(D("1"), D("3"), 4)), "0.3333");
    EXPECT_EQ(S(Decimal::divide(D("2"), D("3"), 4)), "0.6667");
    EXPECT_EQ(S(Decimal::divide(D("-2"), D("3"), 4)), "-0.6667");
    // 1/8 is 0.125, a tie at two digits: HalfUp goes to 0.13, HalfEven to the even 0.12.
    EXPECT_EQ(S(Decimal::divide(D("1"), D("8"), 2, Rounding::HalfUp)), "0.13");
    EXPECT_EQ(S(Decimal::divide(D("1"), D("8"), 2, Rounding::HalfEven)), "0.12");
    EXPECT_EQ(S(Decimal::divide(D("10"), D("0.25"), 0)), "40");
    // quotient(): the larger scale plus 6, trailing zeros beyond the operands' scale dropped.
    EXPECT_EQ(S(Decimal::quotient(D("10"), D("4"))), "2.5");
    // The larger scale is 2, so the division runs to 8 digits, 2.50000000, and zeros are dropped
    // only back to scale 2.
    EXPECT_EQ(S(Decimal::quotient(D("10.00"), D("4"))), "2.50");
    EXPECT_EQ(S(Decimal::quotient(D("1"), D("3"))), "0.333333");
    EXPECT_EQ(S(Decimal::quotient(D("100.00"), D("3"))), "33.33333333");
    // A huge quotient gives up fraction digits for its integer part.
    EXPECT_EQ(S(Decimal::quotient(D("99999999999999999999999999999999999"), D("0.3"))),
              "333333333333333333333333333333333330.0");
    EXPECT_EQ(codeOf([] { (void)Decimal::quotient(D("1"), D("0.00")); }), ValueErrc::DivisionByZero);
    EXPECT_EQ(codeOf([] { (void)Decimal::quotient(D(k38), D("0.1")); }), ValueErrc::Overflow);
    EXPECT_EQ(S(Decimal::remainder(D("10"), D("3"))), "1");
    // The remainder takes the sign of the dividend: -7.5 = -3 * 2 - 1.5, with the quotient cut
    // towards zero.
    EXPECT_EQ(S(Decimal::remainder(D("-7.5"), D("2"))), "-1.5");
}

TEST(Decimal, RoundingModes) {
    struct Case {
        const char* in;
        int scale;
        Rounding mode;
        const char* out;
    } cases[] = {
        {"2.5", 0, Rounding::HalfUp, "3"},       {"-2.5", 0, Rounding::HalfUp, "-3"},
        {"2.5", 0, Rounding::HalfEven, "2"},     {"3.5", 0, Rounding::HalfEven, "4"},
        {"2.51", 0, Rounding::HalfEven, "3"},    {"2.49", 0, Rounding::HalfUp, "2"},
        {"2.9", 0, Rounding::Down, "2"},         {"-2.9", 0, Rounding::Down, "-2"},
        {"2.1", 0, Rounding::Up, "3"},           {"-2.1", 0, Rounding::Floor, "-3"},
        {"-2.9", 0, Rounding::Ceiling, "-2"},    {"2.1", 0, Rounding::Ceiling, "3"},
        {"1.005", 2, Rounding::HalfUp, "1.01"},  {"1234.5", -2, Rounding::HalfUp, "1200"},
        {"1250", -2, Rounding::HalfEven, "1200"}, {"1.5", 3, Rounding::HalfUp, "1.500"},
        {"0.0001", 2, Rounding::Up, "0.01"},     {"-0.004", 2, Rounding::HalfUp, "0.00"},
    };
    // HalfUp sends ties away from zero, so -2.5 becomes -3. A negative scale rounds to the left of
    // the point: at -2, 1234.5 becomes 1200, and 1250 with HalfEven also does, because 12 is even.
    // A larger scale only adds zeros, and a result of zero loses its minus.
    for (const auto& c : cases) EXPECT_EQ(S(D(c.in).rescale(c.scale, c.mode)), c.out) << c.in << " " << c.scale;
    // The carry runs through all the nines and adds a digit, which still fits because the fraction
    // is gone. Rounding k38 to tens in the next check carries to 10^38 and does not fit.
    EXPECT_EQ(S(D("9999999999999999999999999999999999999.5").rescale(0)), "10000000000000000000000000000000000000");
    EXPECT_EQ(codeOf([] { (void)D(k38).rescale(-1); }), ValueErrc::Overflow);
}

TEST(Decimal, ComparesByValueAndHashesAlike) {
    EXPECT_EQ(D("1.5"), D("1.50"));
    EXPECT_LT(D("-1"), D("0.5"));
    EXPECT_LT(D("0.0999"), D("0.1"));
    // Bringing both values to one scale would take 76 digits, more than a decimal holds, so the
    // comparison must not depend on such a rescale.
    EXPECT_GT(D(k38), D("0.99999999999999999999999999999999999999"));
    EXPECT_LT(D("-99999999999999999999999999999999999999"), D("-0.1"));
    // Equal values must hash alike whatever their scale, or a hash table would keep 1.5 and 1.50
    // as two keys. A whole number hashes as the int64_t does.
    EXPECT_EQ(D("1.50").hash(), D("1.5").hash());
    EXPECT_EQ(D("7.000").hash(), std::hash<int64_t>()(7));
    int64_t i = 0;
    EXPECT_TRUE(D("-9223372036854775808").toInt64(i));
    EXPECT_EQ(i, INT64_MIN);
    // This is 2^63, one past INT64_MAX. A value with a fraction is refused as well, not cut to its
    // integer part.
    EXPECT_FALSE(D("9223372036854775808").toInt64(i));
    EXPECT_FALSE(D("1.5").toInt64(i));
}

TEST(NumberPicture, FormatsWithPictures) {
    struct Case {
        const char* picture;
        const char* value;
        const char* out;
    } cases[] = {
        {"#,##0.00", "1234567.891", "1,234,567.89"},
        {"#,##0.00", "-1234.5", "-1,234.50"},
        {"#,##0.00", "0", "0.00"},
        {"#,##0.00", "-0.001", "0.00"},  // rounds to zero: no minus
        {"-0.00", "3.14159", "3.14"},
        {"-0.00", "-3.14159", "-3.14"},
        {"0.00-", "-3.14159", "3.14-"},
        {"+0.0", "2", "+2.0"},
        {"+0.0", "-2", "-2.0"},
        {"0.###", "2", "2"},
        {"0.###", "2.5", "2.5"},
        {"0.###", "2.12345", "2.123"},
        {"00000", "42", "00042"},
        {"#", "0", "0"},
        {"0", "123456", "123456"},  // integer digits are never cut
        {"#,##0.00;(#,##0.00)", "-1234.5", "(1,234.50)"},
        {"#,##0.00;(#,##0.00)", "1234.5", "1,234.50"},
        {"'EUR' #,##0.00", "5", "EUR 5.00"},
        {"$#,##0", "-5", "-$5"},
        {"#,####", "123456789", "1,2345,6789"},
        {"0.00", "1.005", "1.01"},  // half up
    };
    // A 0 in a picture prints a digit even when it is zero, a # only when needed. The comma's
    // distance from the last digit sets the group size, so #,#### groups by four. A second section
    // after the semicolon is for negative values and replaces the minus, here by brackets.
    for (const auto& c : cases) {
        NumberPicture p = NumberPicture::compileOrThrow(c.picture);
        EXPECT_EQ(p.format(D(c.value)), c.out) << c.picture << " " << c.value;
    }
    // Among these are a second point, a comma directly before the point, a # after a 0 in the
    // integer part, and a quote left open.
    const char* bad[] = {"", "abc", "0.0.0", "0,.00", "0#", "'open"};
    for (const char* b : bad) {
        NumberPicture p;
        std::string error;
        EXPECT_FALSE(NumberPicture::compile(b, p, &error)) << b;
    }
}
