// Dates and times of the proleptic Gregorian calendar, years 1 to 9999, no
// time zones. A date is a day number (0 = 1970-01-01); a time of day is
// nanoseconds since midnight; a date-time is both.
//
// Patterns (case matters; letters that are not a token are refused, so that
// a typo is caught when the map is compiled):
//   YYYY year, 4 digits           YY   year, 2 digits (00-49: 20xx, 50-99: 19xx)
//   MM   month 01-12              M    month 1-12 (1 or 2 digits)
//   MMM  month "Jan".."Dec"       MMMM month "January".."December"
//   DD   day 01-31                D    day 1-31 (1 or 2 digits)
//   DDD  day of the year 001-366
//   EEE  weekday "Mon".."Sun"     EEEE weekday "Monday".."Sunday"
//   hh   hour 00-23               h    hour 0-23 (1 or 2 digits)
//   mm   minute 00-59             ss   second 00-59
//   f... fraction of the second, one letter a digit (1 to 9: fff = milliseconds)
//   'text'  literal text ('' is a single quote); any character other than a
//           letter stands for itself, and so do a single T and Z (ISO forms).
// Parsing is strict: the whole text must match, fixed-width tokens take
// exactly their digits, names match regardless of case, and a date that does
// not exist (31 February, 29 February 2023) is refused. A pattern gives a
// date when it has only date tokens, a time when only time tokens, a
// date-time when both.
#ifndef ZEL_ENGINE_PLATAPI_DATETIME_H
#define ZEL_ENGINE_PLATAPI_DATETIME_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platapi/types/value_error.h"

namespace zelengine {

constexpr int64_t kNanosPerSecond = 1000000000LL;
constexpr int64_t kNanosPerDay = 86400LL * kNanosPerSecond;

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
};

struct CivilTime {
    int hour = 0, minute = 0, second = 0;
    int nanosecond = 0;
};

// Calendar arithmetic.
bool isLeapYear(int year);
int daysInMonth(int year, int month);
bool isValidDate(int year, int month, int day);  // years 1-9999
int32_t daysFromCivil(int year, int month, int day);  // no checks
CivilDate civilFromDays(int32_t days);
int weekday(int32_t days);  // 1 = Monday .. 7 = Sunday
constexpr int32_t kMinDay = -719162;  // 0001-01-01
constexpr int32_t kMaxDay = 2932896;  // 9999-12-31

// A date (day number). Out-of-range results raise ValueErrc::Overflow.
struct Date {
    int32_t days = 0;
    static Date fromCivil(int year, int month, int day);  // BadArgument when invalid
    CivilDate civil() const { return civilFromDays(days); }
    Date addDays(int64_t n) const;
    Date addMonths(int64_t n) const;  // the day is clamped to the month's end (31 Jan + 1 month = 28/29 Feb)
    friend int64_t daysBetween(Date from, Date to) { return int64_t(to.days) - from.days; }
    friend bool operator==(Date a, Date b) { return a.days == b.days; }
    friend bool operator<(Date a, Date b) { return a.days < b.days; }
};

struct Time {
    int64_t nanos = 0;  // 0 .. kNanosPerDay-1
    static Time fromCivil(int hour, int minute, int second, int nanosecond = 0);  // BadArgument when invalid
    CivilTime civil() const;
    friend bool operator==(Time a, Time b) { return a.nanos == b.nanos; }
    friend bool operator<(Time a, Time b) { return a.nanos < b.nanos; }
};

struct DateTime {
    Date date;
    Time time;
    DateTime addSeconds(int64_t seconds) const;
    friend bool operator==(DateTime a, DateTime b) { return a.date == b.date && a.time == b.time; }
    friend bool operator<(DateTime a, DateTime b) {
        return a.date.days != b.date.days ? a.date.days < b.date.days : a.time.nanos < b.time.nanos;
    }
};

// What a pattern holds: which of the three types it parses to.
enum class TemporalKind { Date, Time, DateTime };

class DatePattern {
public:
    // False (with the reason) for an unknown letter group or an empty pattern.
    static bool compile(std::string_view pattern, DatePattern& out, std::string* error);
    static DatePattern compileOrThrow(std::string_view pattern);  // BadArgument

    TemporalKind kind() const { return kind_; }
    const std::string& text() const { return text_; }

    // Parsing; false with the reason when the text does not match or names
    // a date that does not exist. Missing parts are 0 (time) or 1970-01-01.
    bool parse(std::string_view text, DateTime& out, std::string* error = nullptr) const;

    // Formatting of a date (time parts as 00), a time (date parts of
    // 1970-01-01) or a date-time.
    void format(DateTime value, std::string& out) const;
    std::string format(DateTime value) const {
        std::string s;
        format(value, s);
        return s;
    }

private:
    enum class Tok : uint8_t { Literal, Year4, Year2, Month2, Month, MonthAbbr, MonthName, Day2, Day, DayOfYear,
                               WeekdayAbbr, WeekdayName, Hour2, Hour, Minute2, Second2, Fraction };
    struct Item {
        Tok tok;
        int width;            // Fraction: digits
        std::string literal;  // Literal
    };
    std::vector<Item> items_;
    TemporalKind kind_ = TemporalKind::Date;
    std::string text_;
};

// ISO forms: "2024-02-29", "13:05:09" (with ".fff..." when the fraction is not
// 0), "2024-02-29T13:05:09". Used for canonical text and JSON/XML output.
std::string formatIsoDate(Date d);
std::string formatIsoTime(Time t);
std::string formatIsoDateTime(DateTime dt);
void appendIsoDate(Date d, std::string& out);
void appendIsoTime(Time t, std::string& out);

}  // namespace zelengine

#endif
