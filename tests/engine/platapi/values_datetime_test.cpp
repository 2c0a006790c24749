// Dates and times: the calendar, patterns (parse and format), arithmetic.
#include <gtest/gtest.h>

#include "platapi/types/datetime.h"

using namespace zelengine;

namespace {

// Checks the calendar's day numbers and date arithmetic first, then the patterns that read and
// write dates, mostly comparing results as ISO text. The helpers parse and refusal both compile a
// pattern and apply it to a text: parse expects success and returns the value, refusal expects
// failure and returns the reason. Both record a mismatch themselves, so a caller may ignore what
// they return. A pattern that does not compile throws in either, which is why the test of bad
// patterns calls compile directly.
DateTime parse(const char* pattern, const char* text) {
    DateTime dt;
    std::string error;
    EXPECT_TRUE(DatePattern::compileOrThrow(pattern).parse(text, dt, &error)) << pattern << " " << text << ": " << error;
    return dt;
}

std::string refusal(const char* pattern, const char* text) {
    DateTime dt;
    std::string error;
    EXPECT_FALSE(DatePattern::compileOrThrow(pattern).parse(text, dt, &error)) << pattern << " " << text;
    return error;
}

}  // namespace

TEST(Calendar, DayNumbersRoundTripOverTheWholeRange) {
    // Every day from 0001-01-01 to 9999-12-31 maps back to itself, in order.
    CivilDate prev = civilFromDays(kMinDay);
    EXPECT_EQ(prev.year, 1);
    EXPECT_EQ(daysFromCivil(1, 1, 1), kMinDay);
    EXPECT_EQ(daysFromCivil(9999, 12, 31), kMaxDay);
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    // Starts one day after kMinDay, which prev already holds, and walks about 3.65 million days.
    // ASSERT ends the test at the first bad day instead of reporting each one.
    for (int32_t d = kMinDay + 1; d <= kMaxDay; ++d) {
        CivilDate c = civilFromDays(d);
        ASSERT_TRUE(isValidDate(c.year, c.month, c.day)) << d;
        ASSERT_EQ(daysFromCivil(c.year, c.month, c.day), d);
        // Catches a day skipped inside a month, which the round trip alone would miss if both
        // conversions shared the mistake.
        ASSERT_TRUE(c.day == prev.day + 1 || c.day == 1);
        prev = c;
    }
    EXPECT_EQ(weekday(daysFromCivil(2024, 2, 29)), 4);  // a Thursday
    EXPECT_EQ(weekday(daysFromCivil(1, 1, 1)), 1);      // a Monday
}

TEST(Calendar, ValidatesDates) {
    EXPECT_TRUE(isValidDate(2024, 2, 29));
    EXPECT_FALSE(isValidDate(2023, 2, 29));
    // 1900 divides by 100 but not by 400, so it is no leap year; 2000 divides by 400 and is one.
    EXPECT_FALSE(isValidDate(1900, 2, 29));
    EXPECT_TRUE(isValidDate(2000, 2, 29));
    EXPECT_FALSE(isValidDate(2024, 2, 31));
    EXPECT_FALSE(isValidDate(2024, 4, 31));
    EXPECT_FALSE(isValidDate(2024, 13, 1));
    EXPECT_FALSE(isValidDate(0, 1, 1));
    EXPECT_FALSE(isValidDate(10000, 1, 1));
    EXPECT_THROW(Date::fromCivil(2023, 2, 29), ValueError);
}

TEST(Calendar, AddsDaysAndMonths) {
    Date d = Date::fromCivil(2024, 1, 31);
    EXPECT_EQ(formatIsoDate(d.addDays(29)), "2024-02-29");
    EXPECT_EQ(formatIsoDate(d.addDays(-31)), "2023-12-31");
    // Where the target month is too short, its last day is taken: 31 January 2024 plus 1 month
    // gives 29 February, plus 13 months gives 28 February 2025.
    EXPECT_EQ(formatIsoDate(d.addMonths(1)), "2024-02-29");
    EXPECT_EQ(formatIsoDate(d.addMonths(13)), "2025-02-28");
    EXPECT_EQ(formatIsoDate(d.addMonths(-2)), "2023-11-30");
    // The result is the second date minus the first. The span holds 29 February 2024, hence 366,
    // and swapping the dates flips the sign.
    EXPECT_EQ(daysBetween(Date::fromCivil(2024, 1, 1), Date::fromCivil(2025, 1, 1)), 366);
    EXPECT_EQ(daysBetween(Date::fromCivil(2025, 1, 1), Date::fromCivil(2024, 1, 1)), -366);
    EXPECT_THROW(Date::fromCivil(9999, 12, 31).addDays(1), ValueError);
    EXPECT_THROW(Date::fromCivil(1, 1, 1).addMonths(-1), ValueError);
    // The day number of 2000-01-01 is positive, so adding INT64_MAX to it would overflow; the
    // range check has to hold without relying on that sum.
    EXPECT_THROW(Date::fromCivil(2000, 1, 1).addDays(INT64_MAX), ValueError);
    DateTime dt{Date::fromCivil(2024, 12, 31), Time::fromCivil(23, 59, 30)};
    // 45 seconds after 23:59:30 is 15 seconds past midnight, and the carry runs on through day,
    // month and year.
    EXPECT_EQ(formatIsoDateTime(dt.addSeconds(45)), "2025-01-01T00:00:15");
    EXPECT_EQ(formatIsoDateTime(dt.addSeconds(-86400)), "2024-12-30T23:59:30");
}

TEST(DatePatterns, ParseAndFormatRoundTrip) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* iso;
    } cases[] = {
        {"YYYY-MM-DD", "2024-02-29", "2024-02-29T00:00:00"},
        {"DD.MM.YYYY", "31.12.1999", "1999-12-31T00:00:00"},
        {"YYYYMMDD", "20240101", "2024-01-01T00:00:00"},
        {"MM/DD/YY", "07/04/76", "1976-07-04T00:00:00"},
        {"MM/DD/YY", "07/04/24", "2024-07-04T00:00:00"},
        {"DD MMM YYYY", "05 Mar 2021", "2021-03-05T00:00:00"},
        {"MMMM D, YYYY", "March 5, 2021", "2021-03-05T00:00:00"},
        {"EEE, DD MMM YYYY hh:mm:ss", "Fri, 05 Mar 2021 13:04:05", "2021-03-05T13:04:05"},
        {"YYYY-DDD", "2024-060", "2024-02-29T00:00:00"},
        {"YYYY-MM-DD'T'hh:mm:ss.fff", "2024-02-29T23:59:58.123", "2024-02-29T23:59:58.123"},
        {"hh:mm", "07:30", "1970-01-01T07:30:00"},
        {"YYYY-MM-DDThh:mm:ss", "2024-02-29T01:02:03", "2024-02-29T01:02:03"},
    };
    // Each text must come back unchanged from format, so the cases use the widths that format
    // writes. A missing time reads as midnight and a missing date as day 0, 1970-01-01. Day 060 of
    // 2024 is 31 + 29, the leap day. Two-digit years fall in different centuries: 76 is 1976, 24
    // is 2024.
    for (const auto& c : cases) {
        DateTime dt = parse(c.pattern, c.text);
        EXPECT_EQ(formatIsoDateTime(dt), c.iso) << c.pattern;
        EXPECT_EQ(DatePattern::compileOrThrow(c.pattern).format(dt), c.text) << c.pattern;
    }
    // Single-letter tokens read one or two digits; names match in any case.
    EXPECT_EQ(formatIsoDate(parse("D.M.YYYY", "5.3.2021").date), "2021-03-05");
    EXPECT_EQ(formatIsoDate(parse("D.M.YYYY", "15.12.2021").date), "2021-12-15");
    EXPECT_EQ(formatIsoDate(parse("DD MMM YYYY", "05 MAR 2021").date), "2021-03-05");
}

TEST(DatePatterns, RefuseTextThatDoesNotMatch) {
    // This text has the right shape, so the refusal comes from the calendar, and the reason has to
    // say so.
    EXPECT_NE(refusal("YYYY-MM-DD", "2023-02-29").find("is not a date"), std::string::npos);
    refusal("YYYY-MM-DD", "2024-02-31");
    refusal("YYYY-MM-DD", "2024-13-01");
    refusal("YYYY-MM-DD", "2024-2-01");     // MM takes two digits
    refusal("YYYY-MM-DD", "2024-02-01x");   // trailing text
    refusal("YYYY-MM-DD", "2024/02/01");
    refusal("YYYY-MM-DD", "");
    refusal("hh:mm:ss", "24:00:00");
    refusal("hh:mm:ss", "12:60:00");
    refusal("EEE YYYY-MM-DD", "Mon 2024-02-29");  // it was a Thursday
    // 2023 has 365 days; day 366 exists only in a leap year.
    refusal("YYYY-DDD", "2023-366");
    refusal("YYYY-MM-DD", "0000-01-01");
}

TEST(DatePatterns, CompileCatchesTypos) {
    const char* bad[] = {"YYY-MM-DD", "YYYY-MM-DDDD", "yyyy-MM-dd", "hh:MM:ss x", "'open", "", "---"};
    for (const char* p : bad) {
        DatePattern pat;
        std::string error;
        EXPECT_FALSE(DatePattern::compile(p, pat, &error)) << p;
        EXPECT_FALSE(error.empty());
    }
    DatePattern p;
    // The error argument may be null. The same object is compiled into repeatedly, and its kind
    // follows the fields of the latest pattern.
    ASSERT_TRUE(DatePattern::compile("YYYY-MM-DD", p, nullptr));
    EXPECT_EQ(p.kind(), TemporalKind::Date);
    ASSERT_TRUE(DatePattern::compile("hh:mm", p, nullptr));
    EXPECT_EQ(p.kind(), TemporalKind::Time);
    ASSERT_TRUE(DatePattern::compile("YYYY-MM-DD hh:mm", p, nullptr));
    EXPECT_EQ(p.kind(), TemporalKind::DateTime);
    ASSERT_TRUE(DatePattern::compile("'Day' DDD 'of' YYYY", p, nullptr));
    EXPECT_EQ(p.format(DateTime{Date::fromCivil(2024, 12, 31), Time()}), "Day 366 of 2024");
}
