/*
 * Does calendar arithmetic on a signed count of days from 1970-01-01 and on nanoseconds since
 * midnight, and reads and writes both as text. daysFromCivil and civilFromDays convert between day
 * counts and calendar dates, and the month shifts, days of the year and pattern code build on
 * them. A DatePattern is compiled once into a list of items, which parse and format then walk in
 * order. Values that cannot be represented throw ValueError, while compile and parse return false
 * with an optional message.
 */
#include "platapi/types/datetime.h"

#include <cstdio>

namespace zelengine {

namespace {

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

[[noreturn]] void outOfRange() {
    throw ValueError(ValueErrc::Overflow, "date out of range: years run from 1 to 9999");
}

// Takes 64 bits so that the range is checked before the value is narrowed to the 32 bits a Date
// holds.
Date checkedDay(int64_t days) {
    if (days < kMinDay || days > kMaxDay) outOfRange();
    return Date{int32_t(days)};
}

// Fills the buffer from its end, lowest digit first. The width is a minimum, not a limit: 7 at
// width 2 gives "07", but 2024 at width 2 gives "2024", so callers cut a value down first. v must
// not be negative, as its remainders would not map to digits.
void appendDigits(std::string& out, int64_t v, int width) {
    char buf[24];
    int len = 24;
    do {
        buf[--len] = char('0' + v % 10);
        v /= 10;
    } while (v && len > 0);
    while (24 - len < width && len > 0) buf[--len] = '0';
    out.append(buf + len, size_t(24 - len));
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Matches one of `names` (or their first three letters) at text[pos], any case.
int matchName(std::string_view text, size_t& pos, const char* const* names, int count, bool abbreviated) {
    for (int k = 0; k < count; ++k) {
        std::string_view name = names[k];
        if (abbreviated) name = name.substr(0, 3);
        // pos never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (text.size() - pos < name.size()) continue;
        bool same = true;
        for (size_t j = 0; j < name.size() && same; ++j) same = lower(text[pos + j]) == lower(name[j]);
        if (same) {
            // Only a match moves pos; on failure the caller's position is unchanged.
            pos += name.size();
            return k;
        }
    }
    return -1;
}

}  // namespace

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, which would otherwise be indexed out of bounds.
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// Days from civil and back, after the well-known era-based algorithm.
int32_t daysFromCivil(int y, int m, int d) {
    // January and February count as the end of the previous year, which puts the leap day last,
    // where it cannot shift the other months.
    y -= m <= 2;
    // Rounds down for negative years too, so that the year within the 400-year era stays between 0
    // and 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Months count from March as 0, and (153 * month + 2) / 5 is the number of days before each: 0
    // for March, 31 for April, 61 for May.
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 counted from 0000-03-01.
    // That date gives era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
    return int32_t(era * 146097 + int(doe) - 719468);
}

// Reverses daysFromCivil step by step: the era, the year in it, the day of a year that starts in
// March, then month and day.
CivilDate civilFromDays(int32_t z0) {
    int z = z0 + 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term covers the era's final day:
    // for 146096 it gives (146096 - 100 + 4 - 1) / 365 = 399, where leaving it out would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int y = int(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year they belong to, undoing the shift made in
    // daysFromCivil.
    return CivilDate{y + (m <= 2), int(m), int(d)};
}

// Numbers the days from Monday as 1 to Sunday as 7, so the index into kWeekdayNames is one less.
// Adding 7 lifts the negative remainder of days before 1970: -1 gives (-1 + 7 + 3) % 7 + 1 = 3, a
// Wednesday.
int weekday(int32_t days) {
    // 1970-01-01 was a Thursday (4).
    int w = int((int64_t(days) % 7 + 7 + 3) % 7);
    return w + 1;
}

Date Date::fromCivil(int year, int month, int day) {
    if (!isValidDate(year, month, day)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d is not a date", year, month, day);
        throw ValueError(ValueErrc::BadArgument, buf);
    }
    return Date{daysFromCivil(year, month, day)};
}

Date Date::addDays(int64_t n) const {
    // Years 1 to 9999 span fewer than 4000000 days, so a larger shift could not land in range from
    // any valid date. Refusing it first also keeps the sum below from overflowing.
    if (n > 4000000 || n < -4000000) outOfRange();
    return checkedDay(int64_t(days) + n);
}

// Keeps the day of the month where it can and otherwise takes the month's last day: 2024-01-31
// plus 1 month gives total 24289, so year 2024, month 2 and day 29.
Date Date::addMonths(int64_t n) const {
    if (n > 200000 || n < -200000) outOfRange();
    CivilDate c = civil();
    int64_t total = int64_t(c.year) * 12 + (c.month - 1) + n;
    // Rounds down rather than toward zero, so the month stays within 1 to 12 even for a negative
    // total: -1 becomes month 12 of year -1, which the range check then refuses.
    int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
    int month = int(total - year * 12) + 1;
    if (year < 1 || year > 9999) outOfRange();
    int dim = daysInMonth(int(year), month);
    return Date{daysFromCivil(int(year), month, c.day > dim ? dim : c.day)};
}

Time Time::fromCivil(int hour, int minute, int second, int nanosecond) {
    // Second 60 is refused, so leap seconds have no representation.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || nanosecond < 0 ||
        nanosecond >= kNanosPerSecond)
        throw ValueError(ValueErrc::BadArgument, "not a time of day");
    return Time{((int64_t(hour) * 60 + minute) * 60 + second) * kNanosPerSecond + nanosecond};
}

CivilTime Time::civil() const {
    CivilTime c;
    int64_t s = nanos / kNanosPerSecond;
    c.nanosecond = int(nanos % kNanosPerSecond);
    c.second = int(s % 60);
    c.minute = int(s / 60 % 60);
    c.hour = int(s / 3600);
    return c;
}

// Shifts whole seconds and carries the fraction over unchanged. 23:59:30 plus 45 gives total
// 86415, so one day on at 00:00:15.
DateTime DateTime::addSeconds(int64_t seconds) const {
    if (seconds > int64_t(4000000) * 86400 || seconds < -int64_t(4000000) * 86400) outOfRange();
    int64_t total = time.nanos / kNanosPerSecond + seconds;
    // Rounds down so that the second of the day is never negative: 00:00:10 minus 20 gives total
    // -10, day shift -1 and second 86390, which is 23:59:50.
    int64_t dayShift = total >= 0 ? total / 86400 : (total - 86399) / 86400;
    int64_t secOfDay = total - dayShift * 86400;
    DateTime r;
    r.date = date.addDays(dayShift);
    r.time.nanos = secOfDay * kNanosPerSecond + time.nanos % kNanosPerSecond;
    return r;
}

// ------------------------------------------------------------------ patterns

bool DatePattern::compile(std::string_view pattern, DatePattern& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "date pattern '" + std::string(pattern) + "': " + why;
        return false;
    };
    // Built in a local object and moved to `out` only at the end, so a failed compile leaves `out`
    // as it was.
    DatePattern p;
    p.text_ = std::string(pattern);
    bool hasDate = false, hasTime = false;
    // Adjacent literal pieces are joined into one item, so parse compares them in one step.
    auto literal = [&](std::string_view s) {
        if (!p.items_.empty() && p.items_.back().tok == Tok::Literal) p.items_.back().literal.append(s);
        else p.items_.push_back(Item{Tok::Literal, 0, std::string(s)});
    };
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\'') {
            // Outside quoted text, two quotes in a row stand for one quote character and open
            // nothing.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                literal("'");
                i += 2;
                continue;
            }
            // Quoted text up to the closing quote; '' inside it is a quote too.
            std::string text;
            size_t from = i + 1;
            // Each round takes the text up to the next quote. A doubled quote adds one and goes
            // on, a single one ends the text: 'it''s' gives it's.
            for (;;) {
                size_t end = pattern.find('\'', from);
                if (end == std::string_view::npos) return fail("an unterminated quote");
                text.append(pattern.substr(from, end - from));
                if (end + 1 < pattern.size() && pattern[end + 1] == '\'') {
                    text.push_back('\'');
                    from = end + 2;
                    continue;
                }
                i = end + 1;
                break;
            }
            literal(text);
            continue;
        }
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter) {
            literal(pattern.substr(i, 1));
            ++i;
            continue;
        }
        // A run of one letter forms a group, so YYYYMMDD splits into three groups without
        // separators. The length must match a known group exactly; YYY is an error.
        size_t j = i;
        while (j < pattern.size() && pattern[j] == c) ++j;
        size_t n = j - i;
        Tok tok;
        bool date = true;
        if (c == 'Y' && n == 4) tok = Tok::Year4;
        else if (c == 'Y' && n == 2) tok = Tok::Year2;
        else if (c == 'M' && n == 1) tok = Tok::Month;
        else if (c == 'M' && n == 2) tok = Tok::Month2;
        else if (c == 'M' && n == 3) tok = Tok::MonthAbbr;
        else if (c == 'M' && n == 4) tok = Tok::MonthName;
        else if (c == 'D' && n == 1) tok = Tok::Day;
        else if (c == 'D' && n == 2) tok = Tok::Day2;
        else if (c == 'D' && n == 3) tok = Tok::DayOfYear;
        else if (c == 'E' && n == 3) tok = Tok::WeekdayAbbr;
        else if (c == 'E' && n == 4) tok = Tok::WeekdayName;
        else {
            // Every group tested from here on belongs to the time of day; the flag decides which
            // of hasDate and hasTime is set.
            date = false;
            if (c == 'h' && n == 1) tok = Tok::Hour;
            else if (c == 'h' && n == 2) tok = Tok::Hour2;
            else if (c == 'm' && n == 2) tok = Tok::Minute2;
            else if (c == 's' && n == 2) tok = Tok::Second2;
            else if (c == 'f' && n <= 9) tok = Tok::Fraction;
            else if ((c == 'T' || c == 'Z') && n == 1) {
                literal(pattern.substr(i, 1));  // as in 2024-02-29T13:05:09Z
                // Skips the bookkeeping below, so T and Z count as neither date nor time, and a
                // pattern of just these is refused.
                i = j;
                continue;
            } else
                return fail("'" + std::string(pattern.substr(i, n)) +
                            "' is not a pattern letter group (use quotes for text: '" + std::string(pattern.substr(i, n)) +
                            "')");
        }
        (date ? hasDate : hasTime) = true;
        p.items_.push_back(Item{tok, int(n), std::string()});
        i = j;
    }
    if (!hasDate && !hasTime) return fail("no date or time letters");
    p.kind_ = hasDate && hasTime ? TemporalKind::DateTime : (hasDate ? TemporalKind::Date : TemporalKind::Time);
    out = std::move(p);
    return true;
}

DatePattern DatePattern::compileOrThrow(std::string_view pattern) {
    DatePattern p;
    std::string error;
    if (!compile(pattern, p, &error)) throw ValueError(ValueErrc::BadArgument, error);
    return p;
}

bool DatePattern::parse(std::string_view text, DateTime& out, std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = "'" + std::string(text.substr(0, 64)) + "' does not match '" + text_ + "': " + why;
        return false;
    };
    // The defaults stand for whatever the pattern leaves out: a time-only pattern yields
    // 1970-01-01, and a date-only one midnight. Zero for dayOfYear and weekdayGiven means not
    // given.
    int year = 1970, month = 1, day = 1, dayOfYear = 0, weekdayGiven = 0;
    int hour = 0, minute = 0, second = 0;
    int64_t nanos = 0;
    bool hasYear = false;
    size_t pos = 0;
    // Takes as many digits as it may, without looking ahead to the next item. With the pattern
    // hmm, the text "130" gives hour 13 and then fails on the minutes. At most 9 digits are asked
    // for, which fits an int.
    auto number = [&](int minDigits, int maxDigits, int& v) {
        int n = 0;
        v = 0;
        while (n < maxDigits && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            v = v * 10 + (text[pos] - '0');
            ++pos;
            ++n;
        }
        return n >= minDigits;
    };
    for (const Item& it : items_) {
        int v = 0;
        switch (it.tok) {
            case Tok::Literal:
                // Literals must match exactly, case included, unlike month and weekday names.
                if (text.substr(pos, it.literal.size()) != it.literal)
                    return fail("'" + it.literal + "' expected at position " + std::to_string(pos + 1));
                pos += it.literal.size();
                break;
            case Tok::Year4:
                if (!number(4, 4, year)) return fail("a 4-digit year expected");
                hasYear = true;
                break;
            case Tok::Year2:
                if (!number(2, 2, v)) return fail("a 2-digit year expected");
                // The two digits fall in 1950 to 2049: 49 gives 2049 and 50 gives 1950.
                year = v < 50 ? 2000 + v : 1900 + v;
                hasYear = true;
                break;
            case Tok::Month2:
                if (!number(2, 2, month)) return fail("a 2-digit month expected");
                break;
            case Tok::Month:
                if (!number(1, 2, month)) return fail("a month expected");
                break;
            case Tok::MonthAbbr:
            case Tok::MonthName: {
                int k = matchName(text, pos, kMonthNames, 12, it.tok == Tok::MonthAbbr);
                if (k < 0) return fail("a month name expected");
                month = k + 1;
                break;
            }
            case Tok::Day2:
                if (!number(2, 2, day)) return fail("a 2-digit day expected");
                break;
            case Tok::Day:
                if (!number(1, 2, day)) return fail("a day expected");
                break;
            case Tok::DayOfYear:
                if (!number(3, 3, dayOfYear) || dayOfYear < 1) return fail("a 3-digit day of the year expected");
                break;
            case Tok::WeekdayAbbr:
            case Tok::WeekdayName: {
                int k = matchName(text, pos, kWeekdayNames, 7, it.tok == Tok::WeekdayAbbr);
                if (k < 0) return fail("a weekday name expected");
                // Kept until the whole text is read, since the date it is checked against may come
                // from later items.
                weekdayGiven = k + 1;
                break;
            }
            case Tok::Hour2:
                if (!number(2, 2, hour)) return fail("a 2-digit hour expected");
                break;
            case Tok::Hour:
                if (!number(1, 2, hour)) return fail("an hour expected");
                break;
            case Tok::Minute2:
                if (!number(2, 2, minute)) return fail("2-digit minutes expected");
                break;
            case Tok::Second2:
                if (!number(2, 2, second)) return fail("2-digit seconds expected");
                break;
            case Tok::Fraction: {
                if (!number(it.width, it.width, v)) return fail(std::to_string(it.width) + " digits of a second expected");
                int64_t f = v;
                // Scales the digits to nanoseconds: "250" at width 3 is multiplied by ten six
                // times and gives 250000000.
                for (int k = it.width; k < 9; ++k) f *= 10;
                nanos = f;
                break;
            }
        }
    }
    // The pattern must use up the whole text; trailing characters, blanks included, are an error.
    if (pos != text.size()) return fail("unexpected text at position " + std::to_string(pos + 1));
    if (dayOfYear) {
        if (!hasYear) return fail("a day of the year needs a year");
        if (dayOfYear > (isLeapYear(year) ? 366 : 365)) return fail("day of the year out of range");
        if (year < 1 || year > 9999) return fail("year out of range");
        // Counts on from January 1, with day 1 being that date itself: day 60 of 2024 gives
        // February 29.
        CivilDate c = civilFromDays(daysFromCivil(year, 1, 1) + dayOfYear - 1);
        month = c.month;
        day = c.day;
    }
    // Runs after all items because a day's validity depends on month and year. It also refuses
    // year 0, which four digits can spell.
    if (!isValidDate(year, month, day)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d is not a date", year, month, day);
        return fail(buf);
    }
    // Upper bounds are enough, as number() reads digits only and cannot give a negative value.
    if (hour > 23 || minute > 59 || second > 59) return fail("not a time of day");
    int32_t days = daysFromCivil(year, month, day);
    if (weekdayGiven && weekday(days) != weekdayGiven) return fail("the weekday does not match the date");
    // `out` is written only once every check has passed, so a failed parse leaves it untouched.
    out.date.days = days;
    out.time.nanos = ((int64_t(hour) * 60 + minute) * 60 + second) * kNanosPerSecond + nanos;
    return true;
}

// Appends to `out` without clearing it. Items that the value's kind does not fill are still
// written from its date and time fields, so the caller has to pick a pattern that suits the value.
void DatePattern::format(DateTime value, std::string& out) const {
    CivilDate d = value.date.civil();
    CivilTime t = value.time.civil();
    for (const Item& it : items_) {
        switch (it.tok) {
            case Tok::Literal: out += it.literal; break;
            case Tok::Year4: appendDigits(out, d.year, 4); break;
            // Reduced here because appendDigits does not cut to the width.
            case Tok::Year2: appendDigits(out, d.year % 100, 2); break;
            case Tok::Month2: appendDigits(out, d.month, 2); break;
            case Tok::Month: appendDigits(out, d.month, 1); break;
            case Tok::MonthAbbr: out.append(kMonthNames[d.month - 1], 3); break;
            case Tok::MonthName: out += kMonthNames[d.month - 1]; break;
            case Tok::Day2: appendDigits(out, d.day, 2); break;
            case Tok::Day: appendDigits(out, d.day, 1); break;
            // The 1 makes January 1 day 001; 2024-03-01 comes out as 061.
            case Tok::DayOfYear: appendDigits(out, value.date.days - daysFromCivil(d.year, 1, 1) + 1, 3); break;
            case Tok::WeekdayAbbr: out.append(kWeekdayNames[weekday(value.date.days) - 1], 3); break;
            case Tok::WeekdayName: out += kWeekdayNames[weekday(value.date.days) - 1]; break;
            case Tok::Hour2: appendDigits(out, t.hour, 2); break;
            case Tok::Hour: appendDigits(out, t.hour, 1); break;
            case Tok::Minute2: appendDigits(out, t.minute, 2); break;
            case Tok::Second2: appendDigits(out, t.second, 2); break;
            case Tok::Fraction: {
                int64_t f = t.nanosecond;
                // Cuts the fraction instead of rounding it, so 999999999 at width 3 gives 999 and
                // never has to carry into the seconds.
                for (int k = it.width; k < 9; ++k) f /= 10;
                appendDigits(out, f, it.width);
                break;
            }
        }
    }
}

void appendIsoDate(Date d, std::string& out) {
    CivilDate c = d.civil();
    // Exactly ten characters with no NUL, which is why the append passes the size. The year must
    // have at most four digits, or its first character would not be a digit.
    char buf[10] = {char('0' + c.year / 1000), char('0' + c.year / 100 % 10), char('0' + c.year / 10 % 10),
                    char('0' + c.year % 10),   '-',
                    char('0' + c.month / 10),  char('0' + c.month % 10),
                    '-',                       char('0' + c.day / 10),
                    char('0' + c.day % 10)};
    out.append(buf, sizeof buf);
}

void appendIsoTime(Time t, std::string& out) {
    CivilTime c = t.civil();
    appendDigits(out, c.hour, 2);
    out.push_back(':');
    appendDigits(out, c.minute, 2);
    out.push_back(':');
    appendDigits(out, c.second, 2);
    // Whole seconds get no fraction at all. The test also guards the loop below, which would never
    // end on zero.
    if (c.nanosecond) {
        int width = 9;
        int64_t f = c.nanosecond;
        // Drops trailing zeros and shortens the width with them, so leading zeros survive:
        // 250000000 gives .25, and 5000000 gives .005.
        while (f % 10 == 0) {
            f /= 10;
            --width;
        }
        out.push_back('.');
        appendDigits(out, f, width);
    }
}

std::string formatIsoDate(Date d) {
    std::string s;
    appendIsoDate(d, s);
    return s;
}

std::string formatIsoTime(Time t) {
    std::string s;
    appendIsoTime(t, s);
    return s;
}

std::string formatIsoDateTime(DateTime dt) {
    std::string s;
    appendIsoDate(dt.date, s);
    // Joins the parts with T and adds no zone, as a DateTime's date and time are written just as
    // they are.
    s.push_back('T');
    appendIsoTime(dt.time, s);
    return s;
}

}  // namespace zelengine
