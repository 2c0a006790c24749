/*
 * Reads a csv sample and writes the input card that would describe it, along with notes that
 * explain the choices made. The sample is gathered as one text and split into rows, once per
 * candidate separator when none was given, and again with the one chosen. The first row is then
 * judged to be a header or data. The remaining values go column by column through ColumnType,
 * which drops the types they rule out and finally names the one to declare.
 */
#include "infer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "command_line.h"
#include "map_words.h"
#include "status.h"

namespace {

// A sample is at most this many bytes, whatever its record count.
constexpr size_t kMaxSampleBytes = size_t(64) << 20;

using Row = std::vector<std::string>;

// A separator as the notes print it; a raw tab would be hard to see there, so it is spelled out.
std::string Shown(char separator) {
    switch (separator) {
        case '\t': return "\"\\t\" (tab)";
        case ',': return "\",\"";
        default: return std::string("\"") + separator + "\"";
    }
}

// The records of `text` split at `separator` with RFC 4180 quotes; a record
// whose quote is not closed by the end of the text is left out.
std::vector<Row> SplitRecords(const std::string& text, char separator, size_t limit) {
    std::vector<Row> rows;
    Row row;
    std::string field;
    // `afterQuote` marks a field whose closing quote has been seen. `any` marks a record that has
    // begun even though `field` may be empty: a line holding just "" is a record of one empty
    // field, while a line feed straight after another gives no record.
    bool quoted = false, afterQuote = false, any = false;
    for (size_t i = 0; i < text.size() && rows.size() < limit; ++i) {
        char c = text[i];
        if (quoted) {
            if (c != '"') field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else {
                quoted = false;
                afterQuote = true;
            }
            continue;
        }
        // A quote opens a quoted field only at the field's start; in ab"c it is kept as an
        // ordinary character.
        if (c == '"' && field.empty() && !afterQuote) {
            quoted = true;
            any = true;
            continue;
        }
        if (c == separator) {
            row.push_back(field);
            field.clear();
            afterQuote = false;
            any = true;
            continue;
        }
        if (c == '\n') {
            // Drops the CR of a CRLF line end. When the field was quoted, a CR at its end is data
            // from inside the quotes and must stay; the one after the closing quote is skipped
            // further down.
            if (!field.empty() && field.back() == '\r' && !afterQuote) field.pop_back();
            if (any || !field.empty()) {
                row.push_back(field);
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            afterQuote = any = false;
            continue;
        }
        if (c == '\r' && afterQuote) continue;
        field += c;
        any = true;
    }
    // Takes in a last record that has no line feed after it, unless the limit is already reached.
    if (!quoted && (any || !field.empty()) && rows.size() < limit) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// ---- types -------------------------------------------------------------

bool IsInteger(const std::string& v) {
    // An empty `v` is allowed: v[0] is then the terminating null, and the next test fails it, as
    // it does a lone "-".
    size_t i = v[0] == '-' ? 1 : 0;
    if (i == v.size() || v.size() - i > 19) return false;
    if (v[i] == '0' && v.size() - i > 1) return false;  // leading zeros are kept as text
    for (size_t k = i; k < v.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(v[k]))) return false;
    // Both sides have 19 digits, so comparing them as text orders them as numbers. The negative
    // limit is one larger: -9223372036854775808 is an integer, 9223372036854775808 is not.
    if (v.size() - i == 19) {  // within 64 bits
        const char* limit = v[0] == '-' ? "9223372036854775808" : "9223372036854775807";
        if (v.compare(i, 19, limit) > 0) return false;
    }
    return true;
}

// Digits before and after the point of a plain decimal ("-12.50"), or false.
bool DecimalDigits(const std::string& v, int* before, int* after) {
    size_t i = v[0] == '-' ? 1 : 0;
    size_t dot = v.find('.', i);
    // Digits are needed on both sides of the point, so ".5" and "5." are refused; a second point
    // fails the digit test below.
    if (dot == std::string::npos || dot == i || dot + 1 == v.size()) return false;
    for (size_t k = i; k < v.size(); ++k)
        if (k != dot && !std::isdigit(static_cast<unsigned char>(v[k]))) return false;
    // Leading zeros take up no precision: "-12.50" gives 2 and 2, "007.5" gives 1 and 1, "0.5"
    // gives 0 and 1.
    size_t lead = i;
    while (lead + 1 < dot && v[lead] == '0') ++lead;  // "0.5" has no digit before the point that counts
    *before = v[lead] == '0' && lead + 1 == dot ? 0 : static_cast<int>(dot - lead);
    *after = static_cast<int>(v.size() - dot - 1);
    return true;
}

// The two differ where the pattern quotes a literal: 'T' in quotes there is a bare T in the shape,
// which must have exactly one character for each byte of the value.
struct DatePattern {
    const char* pattern;  // as the map language writes it
    const char* shape;    // Y year, M month, D day, h hour, m minute, s second, other bytes as they are
};

// Tried in this order; the first that fits every value wins.
const DatePattern kDates[] = {
    {"YYYY-MM-DD", "YYYY-MM-DD"},
    {"DD.MM.YYYY", "DD.MM.YYYY"},
    {"DD/MM/YYYY", "DD/MM/YYYY"},
    {"MM/DD/YYYY", "MM/DD/YYYY"},
};
const DatePattern kDatetimes[] = {
    {"YYYY-MM-DD'T'hh:mm:ss", "YYYY-MM-DDThh:mm:ss"},
    {"YYYY-MM-DD hh:mm:ss", "YYYY-MM-DD hh:mm:ss"},
};

// Walks value and shape together, gathering the digits of each part, then checks that the date
// exists. A shape without a time leaves hour, minute and second at 0, which passes.
bool FitsShape(const std::string& v, const char* shape) {
    size_t n = std::char_traits<char>::length(shape);
    if (v.size() != n) return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    for (size_t i = 0; i < n; ++i) {
        char s = shape[i], c = v[i];
        int* part = s == 'Y' ? &year : s == 'M' ? &month : s == 'D' ? &day : s == 'h' ? &hour : s == 'm' ? &minute
                                                                          : s == 's' ? &second : nullptr;
        if (!part) {
            if (c != s) return false;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        *part = *part * 10 + (c - '0');
    }
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month's range has to be tested before it indexes kDays.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    // The table gives February 29 days; this refuses the 29th outside leap years, so 1900-02-29
    // fails and 2000-02-29 fits.
    if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return false;
    return hour < 24 && minute < 60 && second < 60;
}

// What one column's sampled values allow, narrowed value by value.
struct ColumnType {
    // The flags start true and can only turn false, so the order in which values arrive does not
    // matter.
    bool integer = true, decimal = true;
    int before = 0, after = 0;  // decimal digits
    // One flag per entry of kDates, in the same order. AmbiguousDayMonth reads flags 2 and 3 as
    // the DD/MM and MM/DD patterns, so reordering the table means changing it too.
    std::vector<bool> dates = std::vector<bool>(std::size(kDates), true);
    std::vector<bool> datetimes = std::vector<bool>(std::size(kDatetimes), true);
    size_t values = 0;  // non-empty values seen

    void Take(const std::string& v) {
        if (v.empty()) return;  // null for every type but text
        ++values;
        if (integer && !IsInteger(v)) integer = false;
        if (decimal) {
            int b = 0, a = 0;
            // An integer also counts as a decimal without a fraction, so "5" and "1.25" in one
            // column give decimal(3,2).
            if (IsInteger(v)) {
                b = static_cast<int>(v.size() - (v[0] == '-' ? 1 : 0));
            } else if (!DecimalDigits(v, &b, &a)) {
                decimal = false;
            }
            // The widest whole part and the widest fraction may come from different values: 1234.5
            // and 0.125 give 4 and 3, declared as decimal(7,3).
            before = std::max(before, b);
            after = std::max(after, a);
            if (before + after > 38) decimal = false;
        }
        for (size_t k = 0; k < dates.size(); ++k) dates[k] = dates[k] && FitsShape(v, kDates[k].shape);
        for (size_t k = 0; k < datetimes.size(); ++k)
            datetimes[k] = datetimes[k] && FitsShape(v, kDatetimes[k].shape);
    }

    // The type as a field declaration writes it.
    std::string Declared() const {
        // With no values seen all the flags are still true, and the column would otherwise be
        // declared integer.
        if (values == 0) return "text";
        if (integer) return "integer";
        if (decimal && after > 0) return "decimal(" + std::to_string(before + after) + "," + std::to_string(after) + ")";
        // 03/04/2024 fits both day-month orders and is declared DD/MM/YYYY; a 04/25/2024 in the
        // same column leaves only MM/DD/YYYY.
        for (size_t k = 0; k < dates.size(); ++k)
            if (dates[k]) return std::string("date \"") + kDates[k].pattern + "\"";
        for (size_t k = 0; k < datetimes.size(); ++k)
            if (datetimes[k]) return std::string("datetime \"") + kDatetimes[k].pattern + "\"";
        return "text";
    }
    // Whether both day-month orders fit (a sample that cannot tell them apart).
    bool AmbiguousDayMonth() const { return values > 0 && !integer && dates[2] && dates[3]; }
};

// Puts a single value through the column rules, so the header test and the declared types agree on
// what a value is. An empty text is not typed.
bool LooksTyped(const std::string& v) {
    ColumnType t;
    t.Take(v);
    return t.Declared() != "text";
}

// ---- names ------------------------------------------------------------------

bool IsIdentifier(const std::string& name) {
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    // A word of the map language is refused as a bare name, in exactly the listed case; the card
    // then writes it in back quotes.
    const auto& words = ZelrunMapKeywords();
    const auto& types = ZelrunMapTypes();
    return std::find(words.begin(), words.end(), name) == words.end() &&
           std::find(types.begin(), types.end(), name) == types.end();
}

// The card's name from the file's: "daily orders.csv" is DailyOrders.
std::string CardName(const std::string& path) {
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    base = base.substr(0, base.find('.'));
    std::string name;
    bool upper = true;
    for (char c : base) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    // A name may not start with a digit: "/in/2024-orders.v2.csv" is cut at its first dot to
    // "2024-orders", joined as "2024Orders" and becomes "Sample2024Orders". A name with no letter
    // or digit becomes "Sample".
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "Sample" + name;
    return name;
}

// The adapter's command line as a text of the map language.
std::string QuotedPath(const std::string& path) {
    // Inside the map's double quotes, a double quote and a backslash are escaped.
    std::string text = "path=" + ZelrunQuoteValue(path), out;
    // Escaping comes after the command line's own quoting, so that quotes added by that step are
    // escaped as well.
    for (char c : text) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out;
}

}  // namespace

// A bad option throws kExitUsage before `in` is read; a read error or a sample without records
// throws kExitFailure. Each of these comes before the first write to `out`, so they leave no
// partial card, though `notes` may already have lines.
void ZelrunInferCard(std::istream& in, const ZelrunInferOptions& o, std::ostream& out, std::ostream& notes) {
    if (o.format != "csv")
        throw ZelrunError(kExitUsage, "--infer reads csv samples (--format csv), not '" + o.format + "'");
    if (o.separator.size() > 1)
        throw ZelrunError(kExitUsage, "--separator is one character (byte) for csv, not '" + o.separator + "'");
    // The lines of the sample: one more than the records asked for (a header),
    // and those that a quoted field carries on.
    std::string text, line;
    size_t lines = 0;
    bool inQuotes = false;
    while ((lines <= o.sample || inQuotes) && text.size() < kMaxSampleBytes && std::getline(in, line)) {
        // A doubled quote flips the flag twice and leaves it as it was. A line that ends inside
        // quotes is not counted, since its record goes on.
        for (char c : line)
            if (c == '"') inQuotes = !inQuotes;
        text += line;
        text += '\n';
        if (!inQuotes) ++lines;
    }
    // Reaching the end of the input sets eof and fail but not bad, so a sample shorter than asked
    // for is no error.
    if (in.bad()) throw ZelrunError(kExitFailure, "cannot read '" + o.path + "'");
    // A UTF-8 byte order mark would become part of the first field and keep a quote there from
    // opening it.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const size_t limit = o.sample + 1;

    char separator = o.separator.empty() ? ',' : o.separator[0];
    std::vector<Row> rows;
    if (o.separator.empty()) {
        // The separator that splits the most records into the same number
        // of fields as the first, more than one.
        struct Try {
            char separator;
            size_t fields = 0, same = 0, records = 0;
        };
        std::vector<Try> tries;
        for (char candidate : {',', ';', '\t', '|'}) {
            std::vector<Row> split = SplitRecords(text, candidate, limit);
            Try t{candidate};
            t.records = split.size();
            if (!split.empty()) t.fields = split[0].size();
            for (const Row& r : split) t.same += r.size() == t.fields;
            tries.push_back(t);
        }
        // Splitting the first record at all comes first, then the number of records that agree
        // with it, then the number of fields. For "name;price" followed by "x;1,5", the comma
        // leaves the first record whole, so the semicolon wins.
        auto better = [](const Try& a, const Try& b) {
            if ((a.fields > 1) != (b.fields > 1)) return a.fields > 1;
            if (a.same != b.same) return a.same > b.same;
            return a.fields > b.fields;
        };
        // min_element returns the first of equals, so a tie goes to the candidate listed earlier,
        // the comma before the rest.
        const Try best = *std::min_element(tries.begin(), tries.end(), better);
        separator = best.fields > 1 ? best.separator : ',';
        std::string others;
        for (const Try& t : tries)
            if (t.separator != separator) others += (others.empty() ? "" : ", ") + Shown(t.separator) + ": " + std::to_string(t.fields);
        if (best.fields > 1)
            notes << "zelrun: --infer: separator " << Shown(separator) << " chosen: " << best.same << " of "
                  << best.records << " sampled records have " << best.fields
                  << " fields with it (the first record's fields with the others: " << others
                  << "); give --separator to choose another\n";
        else
            notes << "zelrun: --infer: no separator (\",\", \";\", tab or \"|\") splits the first record, so each "
                     "record is read as one field with \",\"; give --separator to choose one\n";
    } else {
        notes << "zelrun: --infer: separator " << Shown(separator) << ", as given\n";
    }
    rows = SplitRecords(text, separator, limit);
    if (rows.empty()) throw ZelrunError(kExitFailure, "'" + o.path + "' holds no record to infer a card from");

    // A header: a first record of distinct names, none of them a number or date.
    const Row& first = rows[0];
    std::set<std::string> distinct(first.begin(), first.end());
    bool header = distinct.size() == first.size() && rows.size() > 1;
    std::string why;
    for (const std::string& v : first) {
        if (!why.empty()) break;
        if (v.empty()) {
            header = false;
            why = "an empty value";
        } else if (LooksTyped(v)) {
            header = false;
            why = "'" + v + "', which reads as a value";
        }
    }
    // These two reasons replace one found in the loop. Whenever `header` is false, `why` has been
    // set by one of the tests, so the note has a reason to print.
    if (distinct.size() != first.size()) why = "a name twice";
    if (rows.size() == 1) why = "no other record";
    notes << "zelrun: --infer: "
          << (header ? "the first record is a header: its texts are distinct and none is a number or a date\n"
                     : "no header: the first record holds " + why + "; the fields are named by position\n");

    size_t columns = 0;
    size_t ragged = 0, raggedAt = 0;
    const size_t from = header ? 1 : 0;
    for (size_t r = from; r < rows.size(); ++r) {
        columns = std::max(columns, rows[r].size());
        // The post-increment makes the test true just once, at the first odd record. Its number
        // counts from 1 and includes the header: rows[3] is record 4.
        if (rows[r].size() != first.size() && !ragged++) raggedAt = r + 1;
    }
    // A header fixes the number of fields, and extra values in longer records are then ignored;
    // without one the longest record decides.
    if (header) columns = first.size();
    std::vector<ColumnType> types(columns);
    // A short record adds nothing to the columns it lacks, just as an empty value would.
    for (size_t r = from; r < rows.size(); ++r)
        for (size_t k = 0; k < rows[r].size() && k < columns; ++k) types[k].Take(rows[r][k]);
    const size_t sampled = rows.size() - from;
    notes << "zelrun: --infer: " << sampled << (sampled == 1 ? " record" : " records") << " sampled (--sample "
          << o.sample << ")\n";
    if (ragged)
        notes << "zelrun: --infer: " << ragged << " records have another number of fields than the first (record "
              << raggedAt << " is the first); `ragged pad` or `ragged truncate` reads them\n";

    out << "input " << CardName(o.path) << "\n";
    out << "  adapter FILE \"" << QuotedPath(o.path) << "\"\n";
    out << "  format csv";
    if (header) out << " header";
    // The comma is left out as the default, and a tab is written as the escape \t.
    if (separator != ',') out << " separator " << (separator == '\t' ? std::string("\"\\t\"") : "\"" + std::string(1, separator) + "\"");
    out << "\n";
    for (size_t k = 0; k < columns; ++k) {
        std::string name = "field_" + std::to_string(k + 1), column;
        // A header text is used bare if it is an identifier and in back quotes if it is not, as
        // with `unit price`. One holding a back quote, double quote, backslash or line break can
        // be neither, so the field keeps its positional name and points to its column by number.
        if (header) {
            const std::string& text = first[k];
            if (IsIdentifier(text)) name = text;
            else if (text.find_first_of("`\"\\\r\n") == std::string::npos) name = "`" + text + "`";
            else column = " column " + std::to_string(k + 1);
        }
        out << "  field " << name << " " << types[k].Declared() << column;
        if (types[k].AmbiguousDayMonth()) out << "  # or \"MM/DD/YYYY\": the sample fits both";
        out << "\n";
    }
}
