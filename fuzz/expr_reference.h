// A slow reference for the map language's expressions, written from the
// user documentation (docs/map-language.md, docs/values.md) and sharing no
// code with the engine: the expression tree the generator builds
// (expr_generator.h), its type rules, and an evaluator on that tree with
// numbers as decimal digit strings, decimals as such a coefficient and a
// scale, dates as day counts and texts as UTF-8 characters of their own
// decoding. expr_check.h compares it with the engine.
//
// Used by fuzz/expr_fuzz.cpp (choices from the fuzz input) and by
// tests/engine/platapi/expr_reference_test.cpp (choices from a seeded
// generator), so that the comparison runs in every test run.
//
// Where the documentation leaves a result open (the scale of a number read
// with an exponent, digits of round() outside -38..38, the evaluation of the
// items of `null in (...)`, ...), the reference says so (RefOpen) and the
// case is not compared: only a crash or a hang of the engine is a fault there.
#ifndef ZEL_FUZZ_EXPR_REFERENCE_H
#define ZEL_FUZZ_EXPR_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace exprref {

// ------------------------------------------------------------------ errors

// Classes of failure the engine and the reference agree on.
enum ErrClass : unsigned {
    kCompile = 1,         // the map does not compile (a type error, a literal that does not fit)
    kOverflow = 2,        // a result outside its type
    kDivZero = 4,         // division or % by zero
    kBadConversion = 8,   // a text that is no number or date, a decimal that is not whole
    kBadArgument = 16,    // an argument out of its range (a negative count, an unknown rounding)
};

inline std::string ClassNames(unsigned mask) {
    static const char* const names[] = {"compile error", "overflow", "division by zero", "bad conversion",
                                        "bad argument"};
    std::string s;
    for (int k = 0; k < 5; ++k)
        if (mask & (1u << k)) s += std::string(s.empty() ? "" : " or ") + names[k];
    return s.empty() ? "no error" : s;
}

// Faults of the engine that are known and filed (each with a skipped case in
// tests/engine/platapi/expr_reference_test.cpp): the reference notes when a
// case runs into one, so that the fuzzer keeps looking for new ones. None is
// open at present; a new one gets a bit here.
enum KnownFault : unsigned {};

struct RefError {
    unsigned classes;
    std::string why;
};
// The documentation leaves this result open: the case is not compared.
struct RefOpen {
    std::string why;
};

[[noreturn]] inline void Fail(unsigned classes, const std::string& why) { throw RefError{classes, why}; }
[[noreturn]] inline void Open(const std::string& why) { throw RefOpen{why}; }

// ------------------------------------------------------------ big numbers

// A signed whole number as decimal digits, least significant first, no
// leading zeros (zero has no digits and no sign).
struct Big {
    bool neg = false;
    std::vector<uint8_t> d;

    bool isZero() const { return d.empty(); }
    int sign() const { return d.empty() ? 0 : (neg ? -1 : 1); }
    // Digits of the number (zero has one).
    size_t digits() const { return d.empty() ? 1 : d.size(); }
};

inline void Trim(Big& a) {
    while (!a.d.empty() && a.d.back() == 0) a.d.pop_back();
    if (a.d.empty()) a.neg = false;
}

inline Big BigOf(int64_t v) {
    Big r;
    // The magnitude in unsigned arithmetic, so that INT64_MIN has one.
    uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    r.neg = v < 0;
    while (m) {
        r.d.push_back(uint8_t(m % 10));
        m /= 10;
    }
    Trim(r);
    return r;
}

// Digits as written ("00123" is 123); no sign.
inline Big BigOfDigits(const std::string& digits) {
    Big r;
    for (size_t k = digits.size(); k-- > 0;) r.d.push_back(uint8_t(digits[k] - '0'));
    Trim(r);
    return r;
}

inline int CmpMag(const Big& a, const Big& b) {
    if (a.d.size() != b.d.size()) return a.d.size() < b.d.size() ? -1 : 1;
    for (size_t k = a.d.size(); k-- > 0;)
        if (a.d[k] != b.d[k]) return a.d[k] < b.d[k] ? -1 : 1;
    return 0;
}

inline int Cmp(const Big& a, const Big& b) {
    if (a.sign() != b.sign()) return a.sign() < b.sign() ? -1 : 1;
    int m = CmpMag(a, b);
    return a.neg ? -m : m;
}

inline Big AddMag(const Big& a, const Big& b) {
    Big r;
    int carry = 0;
    for (size_t k = 0; k < std::max(a.d.size(), b.d.size()) || carry; ++k) {
        int s = carry + (k < a.d.size() ? a.d[k] : 0) + (k < b.d.size() ? b.d[k] : 0);
        r.d.push_back(uint8_t(s % 10));
        carry = s / 10;
    }
    Trim(r);
    return r;
}

// |a| - |b| for |a| >= |b|.
inline Big SubMag(const Big& a, const Big& b) {
    Big r;
    int borrow = 0;
    for (size_t k = 0; k < a.d.size(); ++k) {
        int s = a.d[k] - borrow - (k < b.d.size() ? b.d[k] : 0);
        borrow = s < 0;
        r.d.push_back(uint8_t(s < 0 ? s + 10 : s));
    }
    Trim(r);
    return r;
}

inline Big Neg(Big a) {
    if (!a.isZero()) a.neg = !a.neg;
    return a;
}

inline Big Add(const Big& a, const Big& b) {
    if (a.neg == b.neg) {
        Big r = AddMag(a, b);
        r.neg = a.neg && !r.isZero();
        return r;
    }
    if (CmpMag(a, b) >= 0) {
        Big r = SubMag(a, b);
        r.neg = a.neg && !r.isZero();
        return r;
    }
    Big r = SubMag(b, a);
    r.neg = b.neg && !r.isZero();
    return r;
}

inline Big Sub(const Big& a, const Big& b) { return Add(a, Neg(b)); }

inline Big Mul(const Big& a, const Big& b) {
    if (a.isZero() || b.isZero()) return Big();
    std::vector<int> acc(a.d.size() + b.d.size() + 1, 0);
    for (size_t i = 0; i < a.d.size(); ++i)
        for (size_t j = 0; j < b.d.size(); ++j) acc[i + j] += a.d[i] * b.d[j];
    Big r;
    int carry = 0;
    for (size_t k = 0; k < acc.size(); ++k) {
        int s = acc[k] + carry;
        r.d.push_back(uint8_t(s % 10));
        carry = s / 10;
    }
    while (carry) {
        r.d.push_back(uint8_t(carry % 10));
        carry /= 10;
    }
    r.neg = a.neg != b.neg;
    Trim(r);
    return r;
}

// a * 10^n.
inline Big Shift(const Big& a, int n) {
    if (a.isZero() || n <= 0) return a;
    Big r = a;
    r.d.insert(r.d.begin(), size_t(n), uint8_t(0));
    return r;
}

inline Big Pow10(int n) { return Shift(BigOf(1), n); }

// Truncating division of magnitudes (b not zero): q = |a| / |b|, r = |a| % |b|.
inline void DivModMag(const Big& a, const Big& b, Big& q, Big& r) {
    q = Big();
    r = Big();
    Big bm = b;
    bm.neg = false;
    q.d.assign(a.d.size(), 0);
    for (size_t k = a.d.size(); k-- > 0;) {
        r = AddMag(Shift(r, 1), BigOf(a.d[k]));
        int count = 0;
        while (CmpMag(r, bm) >= 0) {
            r = SubMag(r, bm);
            ++count;
        }
        q.d[k] = uint8_t(count);
    }
    Trim(q);
    Trim(r);
}

// Truncating division with signs: q towards zero, r with the sign of a.
inline void DivMod(const Big& a, const Big& b, Big& q, Big& r) {
    DivModMag(a, b, q, r);
    if (!q.isZero()) q.neg = a.neg != b.neg;
    if (!r.isZero()) r.neg = a.neg;
}

inline bool FitsInt64(const Big& a) { return Cmp(a, BigOf(INT64_MIN)) >= 0 && Cmp(a, BigOf(INT64_MAX)) <= 0; }

inline int64_t ToInt64(const Big& a) {
    // Only called when FitsInt64.
    uint64_t m = 0;
    for (size_t k = a.d.size(); k-- > 0;) m = m * 10 + a.d[k];
    return a.neg ? int64_t(uint64_t(0) - m) : int64_t(m);
}

// Whether |a| fits 38 digits.
inline bool Fits38(const Big& a) { return a.d.size() <= 38; }

inline std::string DigitsOf(const Big& a) {
    if (a.isZero()) return "0";
    std::string s;
    for (size_t k = a.d.size(); k-- > 0;) s.push_back(char('0' + a.d[k]));
    return s;
}

// The coefficient as __int128 (|a| < 10^38).
__extension__ typedef __int128 I128;
inline I128 ToI128(const Big& a) {
    I128 m = 0;
    for (size_t k = a.d.size(); k-- > 0;) m = m * 10 + a.d[k];
    return a.neg ? -m : m;
}

// ------------------------------------------------------------- rounding

enum class Mode { HalfUp, HalfEven, Down, Up, Floor, Ceiling };

inline bool ModeOf(const std::string& name, Mode& out) {
    static const char* const names[] = {"half-up", "half-even", "down", "up", "floor", "ceiling"};
    for (int k = 0; k < 6; ++k)
        if (name == names[k]) {
            out = Mode(k);
            return true;
        }
    return false;
}

// a / den rounded to a whole number by `mode` (den > 0).
inline Big RoundDiv(const Big& a, const Big& den, Mode mode) {
    Big q, r;
    DivModMag(a, den, q, r);
    bool neg = a.neg;
    if (!r.isZero()) {
        int half = CmpMag(AddMag(r, r), den);  // 2r against den
        bool up = false;
        switch (mode) {
            case Mode::HalfUp: up = half >= 0; break;
            case Mode::HalfEven: up = half > 0 || (half == 0 && !q.d.empty() && (q.d[0] & 1)); break;
            case Mode::Down: up = false; break;
            case Mode::Up: up = true; break;
            case Mode::Floor: up = neg; break;
            case Mode::Ceiling: up = !neg; break;
        }
        if (up) q = AddMag(q, BigOf(1));
    }
    q.neg = neg && !q.isZero();
    return q;
}

// ------------------------------------------------------------------ dates

// Days are counted from 0001-01-01 (day 0, a Monday).
inline bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
inline int DaysIn(int64_t y, int m) {
    static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : n[m - 1];
}
inline int64_t DaysBeforeYear(int64_t y) { return 365 * (y - 1) + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400; }
inline int64_t DayOf(int64_t y, int m, int d) {
    int64_t n = DaysBeforeYear(y);
    for (int k = 1; k < m; ++k) n += DaysIn(y, k);
    return n + d - 1;
}
const int64_t kLastDay = DaysBeforeYear(10000) - 1;  // 9999-12-31
inline void CivilOf(int64_t day, int64_t& y, int& m, int& d) {
    y = day / 366 + 1;
    while (DaysBeforeYear(y + 1) <= day) ++y;
    int64_t rest = day - DaysBeforeYear(y);
    m = 1;
    while (rest >= DaysIn(y, m)) rest -= DaysIn(y, m++);
    d = int(rest) + 1;
}
inline std::string DateText(int64_t day) {
    int64_t y;
    int m, d;
    CivilOf(day, y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(y), m, d);
    return buf;
}
// "YYYY-MM-DD", strictly; false when it is no such day.
inline bool ParseDate(const std::string& s, int64_t& day) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (int k : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[size_t(k)] < '0' || s[size_t(k)] > '9') return false;
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysIn(y, m)) return false;
    day = DayOf(y, m, d);
    return true;
}

// ------------------------------------------------------------------ texts

// The characters of a text: each a valid UTF-8 sequence, or one byte that is
// part of none.
inline std::vector<std::string> Chars(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 1;
        if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            bool ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
            n = ok ? 3 : 1;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            bool ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
            n = ok ? 4 : 1;
        }
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

inline std::string Join(const std::vector<std::string>& chars, size_t from, size_t to) {
    std::string s;
    for (size_t k = from; k < to && k < chars.size(); ++k) s += chars[k];
    return s;
}

// The letters the generator writes, with their upper and lower case by the
// Unicode tables (one character each; characters without case map to
// themselves).
struct CaseEntry {
    const char* ch;
    const char* upper;
    const char* lower;
};
inline const std::vector<CaseEntry>& CaseTable() {
    static const std::vector<CaseEntry> t = {
        {"\xC3\xA9", "\xC3\x89", "\xC3\xA9"},          // é É
        {"\xC3\x89", "\xC3\x89", "\xC3\xA9"},
        {"\xC3\xA4", "\xC3\x84", "\xC3\xA4"},          // ä Ä
        {"\xC3\x84", "\xC3\x84", "\xC3\xA4"},
        {"\xC3\xB8", "\xC3\x98", "\xC3\xB8"},          // ø Ø
        {"\xC3\x98", "\xC3\x98", "\xC3\xB8"},
        {"\xC3\x80", "\xC3\x80", "\xC3\xA0"},          // À à (a stray C3 before a stray 80)
        {"\xC3\xA0", "\xC3\x80", "\xC3\xA0"},
        {"\xE2\x82\x80", "\xE2\x82\x80", "\xE2\x82\x80"},  // subscript zero (E2 82 before 80)
        {"\xC3\x83", "\xC3\x83", "\xC3\xA3"},          // Ã ã
        {"\xC3\xA3", "\xC3\x83", "\xC3\xA3"},
        {"\xC3\xBF", "\xC5\xB8", "\xC3\xBF"},          // ÿ Ÿ
        {"\xC5\xB8", "\xC5\xB8", "\xC3\xBF"},
        {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},          // ß stays ß
        {"\xE1\xBA\x9E", "\xE1\xBA\x9E", "\xC3\x9F"},  // capital sharp s: lower ß
        {"\xC4\x81", "\xC4\x80", "\xC4\x81"},          // ā Ā
        {"\xC4\x80", "\xC4\x80", "\xC4\x81"},
        {"\xCE\xB1", "\xCE\x91", "\xCE\xB1"},          // α Α
        {"\xCE\x91", "\xCE\x91", "\xCE\xB1"},
        {"\xCF\x83", "\xCE\xA3", "\xCF\x83"},          // σ Σ
        {"\xCE\xA3", "\xCE\xA3", "\xCF\x83"},
        {"\xCF\x82", "\xCE\xA3", "\xCF\x82"},          // final ς: upper Σ
        {"\xD0\xB6", "\xD0\x96", "\xD0\xB6"},          // ж Ж
        {"\xD0\x96", "\xD0\x96", "\xD0\xB6"},
        {"\xE6\x97\xA5", "\xE6\x97\xA5", "\xE6\x97\xA5"},  // 日
        {"\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},  // €
        {"\xC2\xBD", "\xC2\xBD", "\xC2\xBD"},          // ½
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // U+1F600
    };
    return t;
}

inline std::string MapCase(const std::string& s, bool upper) {
    std::string out;
    for (const std::string& c : Chars(s)) {
        if (c.size() == 1) {
            char b = c[0];
            if (upper && b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
            else if (!upper && b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
            out.push_back(b);
            continue;
        }
        const CaseEntry* entry = nullptr;
        for (const CaseEntry& e : CaseTable())
            if (c == e.ch) entry = &e;
        // Bytes of texts put side by side may make a character the table lacks.
        if (!entry) Open("the case of a character the reference has no table for");
        out += upper ? entry->upper : entry->lower;
    }
    return out;
}

inline bool IsBlankChar(const std::string& c) {
    return c.size() == 1 && (c[0] == ' ' || c[0] == '\t' || c[0] == '\r' || c[0] == '\n' || c[0] == '\v' || c[0] == '\f');
}

// The first character position at or after `from` where `part` starts, or -1.
inline long FindChars(const std::vector<std::string>& s, const std::vector<std::string>& part, size_t from);

// Whether searching for `part` in `s` by bytes could differ from searching by
// characters: the part begins or ends with a byte that is no UTF-8 and `s`
// holds that byte inside a character. The documentation does not say which
// applies to contains, find, replace and friends then.
inline bool BytesAndCharsDiffer(const std::string& s, const std::string& part) {
    std::vector<std::string> p = Chars(part);
    for (const std::string& c : p)
        if (c.size() == 1 && static_cast<unsigned char>(c[0]) >= 0x80) {
            for (const std::string& x : Chars(s))
                if (x.size() > 1 && x.find(c[0]) != std::string::npos) return true;
        }
    return false;
}

inline long FindChars(const std::vector<std::string>& s, const std::vector<std::string>& part, size_t from) {
    if (part.size() > s.size()) return -1;
    for (size_t i = from; i + part.size() <= s.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < part.size() && same; ++k) same = s[i + k] == part[k];
        if (same) return long(i);
    }
    return -1;
}

// ------------------------------------------------------------------ values

enum class Ty { Null, Bool, Int, Dec, Text, Date };

inline const char* TyName(Ty t) {
    switch (t) {
        case Ty::Null: return "null";
        case Ty::Bool: return "boolean";
        case Ty::Int: return "integer";
        case Ty::Dec: return "decimal";
        case Ty::Text: return "text";
        case Ty::Date: return "date";
    }
    return "?";
}

inline bool IsNum(Ty t) { return t == Ty::Int || t == Ty::Dec; }

struct RV {
    Ty t = Ty::Null;
    bool b = false;
    Big n;          // Int: the value; Dec: the coefficient
    int scale = 0;  // Dec
    std::string s;  // Text
    int64_t day = 0;  // Date

    static RV Null() { return RV(); }
    static RV Bool(bool v) {
        RV r;
        r.t = Ty::Bool;
        r.b = v;
        return r;
    }
    static RV Int(const Big& v) {
        RV r;
        r.t = Ty::Int;
        r.n = v;
        return r;
    }
    static RV Dec(const Big& c, int scale) {
        RV r;
        r.t = Ty::Dec;
        r.n = c;
        r.scale = scale;
        return r;
    }
    static RV Text(const std::string& v) {
        RV r;
        r.t = Ty::Text;
        r.s = v;
        return r;
    }
    static RV DateOf(int64_t day) {
        RV r;
        r.t = Ty::Date;
        r.day = day;
        return r;
    }
    bool isNull() const { return t == Ty::Null; }
};

inline std::string DecText(const Big& c, int scale) {
    std::string digits = DigitsOf(Big{false, c.d});
    if (scale > 0) {
        if (digits.size() <= size_t(scale)) digits.insert(0, size_t(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - size_t(scale), ".");
    }
    return (c.neg ? "-" : "") + digits;
}

// The canonical text of a value (null as nothing).
inline std::string TextOf(const RV& v) {
    switch (v.t) {
        case Ty::Null: return std::string();
        case Ty::Bool: return v.b ? "true" : "false";
        case Ty::Int: return DigitsOf(v.n).insert(0, v.n.neg ? "-" : "");
        case Ty::Dec: return DecText(v.n, v.scale);
        case Ty::Text: return v.s;
        case Ty::Date: return DateText(v.day);
    }
    return std::string();
}

// ------------------------------------------------------------- the tree

// The fields of the input card the expressions read (declared in this order).
struct FieldSpec {
    const char* name;
    Ty type;
    int scale;         // decimals
    const char* decl;  // as declared in the map
};

inline const std::vector<FieldSpec>& Fields() {
    static const std::vector<FieldSpec> f = {
        {"i1", Ty::Int, 0, "integer"},          {"i2", Ty::Int, 0, "integer"},
        {"d0", Ty::Dec, 0, "decimal(38,0)"},    {"d2", Ty::Dec, 2, "decimal(38,2)"},
        {"d9", Ty::Dec, 9, "decimal(38,9)"},    {"d30", Ty::Dec, 30, "decimal(38,30)"},
        {"t1", Ty::Text, 0, "text"},            {"t2", Ty::Text, 0, "text"},
        {"day1", Ty::Date, 0, "date"},          {"day2", Ty::Date, 0, "date"},
    };
    return f;
}

enum class NK { Lit, Field, Neg, Not, Bin, IsNull, In, If, Call };
enum class BinOp { Add, Sub, Mul, Div, Mod, Cat, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Coalesce };

struct Node {
    NK k = NK::Lit;
    // Lit: Null, Bool ("true"/"false"), Int (digits), Dec (digits.digits) or Text (the bytes).
    Ty lit = Ty::Null;
    std::string text;
    int field = -1;            // Field: index into Fields()
    BinOp op = BinOp::Add;     // Bin
    bool negated = false;      // IsNull (is not null), In (not in)
    std::string fn;            // Call
    std::vector<std::unique_ptr<Node>> kids;
    // How it is written: field reference form, spelling of = and !=, text escapes.
    unsigned form = 0;
    bool paren = false;        // extra parentheses around it
    // Set by the type rules: the static type.
    mutable Ty ty = Ty::Null;
};

using NodePtr = std::unique_ptr<Node>;

// ------------------------------------------------------------ pictures

// The number pictures and date patterns the generator writes (as literals).
inline const std::vector<std::string>& NumberPictures() {
    static const std::vector<std::string> p = {
        "0", "0.00", "#,##0", "#,##0.00", "#,##0.###", "000000", "-0.00", "0.00-", "+0.0", "0.###", "00000",
        "#,##0.00;(#,##0.00)", "'EUR' #,##0.00", "$#,##0", "#,##0.00 'kg'", "0,000", "##0.0#", "0.0000000000",
        "#,##0.00;-#,##0.00", "0;0-", "+#,##0.000", "#,##,##0.00", "[0.0]"};
    return p;
}
inline const std::vector<std::string>& DatePatterns() {
    static const std::vector<std::string> p = {"DD.MM.YYYY", "YYYYMMDD", "D/M/YY", "DDD", "EEE", "EEEE",
                                               "MMMM D, YYYY", "MMM-YY", "YYYY-MM-DD", "'day' DDD 'of' YYYY"};
    return p;
}

// ------------------------------------------------------------ type rules

// The documented signatures of the functions the generator calls. Argument
// kinds: N number, I integer, T text, D date, A any, V text/number/boolean
// (integer()), W text/number (decimal()). A variadic function repeats its
// last kind. Results: I integer, E decimal, T text, B boolean, D date,
// d a date (null when the first argument is the literal null), 0 the type of
// the first argument, U the common type of all arguments.
struct FnSig {
    const char* name;
    int min, max;  // max -1: any number
    const char* args;
    char result;
};

inline const std::vector<FnSig>& Signatures() {
    static const std::vector<FnSig> s = {
        {"abs", 1, 1, "N", '0'},          {"round", 1, 3, "NIT", '0'},      {"truncate", 1, 2, "NI", '0'},
        {"floor", 1, 1, "N", '0'},        {"ceiling", 1, 1, "N", '0'},      {"integer", 1, 1, "V", 'I'},
        {"decimal", 1, 3, "WIT", 'E'},    {"text", 1, 2, "AT", 'T'},        {"length", 1, 1, "T", 'I'},
        {"upper", 1, 1, "T", 'T'},        {"lower", 1, 1, "T", 'T'},        {"trim", 1, 2, "TT", 'T'},
        {"ltrim", 1, 2, "TT", 'T'},       {"rtrim", 1, 2, "TT", 'T'},       {"left", 2, 2, "TI", 'T'},
        {"right", 2, 2, "TI", 'T'},       {"substring", 2, 3, "TII", 'T'},  {"find", 2, 3, "TTI", 'I'},
        {"contains", 2, 2, "TT", 'B'},    {"starts_with", 2, 2, "TT", 'B'}, {"ends_with", 2, 2, "TT", 'B'},
        {"replace", 3, 3, "TTT", 'T'},    {"pad_left", 2, 3, "TIT", 'T'},   {"pad_right", 2, 3, "TIT", 'T'},
        {"concat", 1, -1, "A", 'T'},      {"coalesce", 1, -1, "A", 'U'},    {"is_null", 1, 1, "A", 'B'},
        {"year", 1, 1, "D", 'I'},         {"month", 1, 1, "D", 'I'},        {"day", 1, 1, "D", 'I'},
        {"weekday", 1, 1, "D", 'I'},      {"add_days", 2, 2, "DI", 'd'},    {"add_months", 2, 2, "DI", 'd'},
        {"days_between", 2, 2, "DD", 'I'}, {"date", 1, 2, "TT", 'D'},     {"format", 2, 2, "AT", 'T'},
    };
    return s;
}

inline const FnSig* FindSig(const std::string& name) {
    for (const FnSig& s : Signatures())
        if (name == s.name) return &s;
    return nullptr;
}

[[noreturn]] inline void TypeError(const std::string& why) { Fail(kCompile, why); }

// The common type of two alternatives (branches of if, sides of ??):
// the same type, null with anything, and integer with decimal (decimal).
inline bool Unify(Ty a, Ty b, Ty& out) {
    if (a == b || b == Ty::Null) out = a;
    else if (a == Ty::Null) out = b;
    else if (IsNum(a) && IsNum(b)) out = Ty::Dec;
    else return false;
    return true;
}

inline bool Comparable(Ty a, Ty b) { return a == Ty::Null || b == Ty::Null || (IsNum(a) && IsNum(b)) || a == b; }

inline bool ArgFits(char kind, Ty t) {
    if (t == Ty::Null) return true;
    switch (kind) {
        case 'N': return IsNum(t);
        case 'I': return t == Ty::Int;
        case 'T': return t == Ty::Text;
        case 'D': return t == Ty::Date;
        case 'A': return true;
        case 'V': return t == Ty::Text || IsNum(t) || t == Ty::Bool;
        case 'W': return t == Ty::Text || IsNum(t);
    }
    return false;
}

// A numeric literal's type by the lexical rules: digits are an integer unless
// too large for 64 bits (then a decimal); more than 38 digits, or more than
// 38 after the point, do not fit.
inline Ty NumberLiteralType(const Node& n) {
    std::string digits = n.text;
    size_t point = digits.find('.');
    int scale = point == std::string::npos ? 0 : int(digits.size() - point - 1);
    if (point != std::string::npos) digits.erase(point, 1);
    Big c = BigOfDigits(digits);
    if (c.d.size() > 38 || scale > 38) {
        // Whether trailing zeros after the point may go to make it fit is not documented.
        size_t zeros = c.isZero() ? size_t(scale) : 0;
        while (zeros < c.d.size() && zeros < size_t(scale) && c.d[zeros] == 0) ++zeros;
        if (c.digits() - std::min(zeros, c.d.size()) <= 38 && size_t(scale) - zeros <= 38)
            Open("a number that fits only without its trailing zeros");
        TypeError("number " + n.text + " does not fit 38 digits");
    }
    if (point == std::string::npos && FitsInt64(c)) return Ty::Int;
    return Ty::Dec;
}

inline Ty TypeOf(const Node& n);

inline Ty TypeOfCall(const Node& n) {
    const FnSig* sig = FindSig(n.fn);
    if (!sig) TypeError("unknown function " + n.fn);
    int count = int(n.kids.size());
    if (count < sig->min || (sig->max >= 0 && count > sig->max)) TypeError(n.fn + ": wrong number of arguments");
    std::vector<Ty> types;
    for (const NodePtr& k : n.kids) types.push_back(TypeOf(*k));
    if (n.fn == "date" && !types.empty() && types[0] == Ty::Date) Open("date() of a date");
    size_t kinds = std::strlen(sig->args);
    for (size_t a = 0; a < types.size(); ++a) {
        char kind = sig->args[std::min(a, kinds - 1)];
        if (!ArgFits(kind, types[a]))
            TypeError(n.fn + ": argument " + std::to_string(a + 1) + " cannot be " + TyName(types[a]));
    }
    if (n.fn == "date" && types.size() > 1) Open("date() with a pattern");
    // Pictures and patterns go with numbers and dates; given as literals they
    // are checked when the map is compiled.
    if ((n.fn == "text" || n.fn == "format") && count == 2) {
        const Node& p = *n.kids[1];
        bool known = p.k == NK::Lit && p.lit == Ty::Text;
        bool picture = known && std::find(NumberPictures().begin(), NumberPictures().end(), p.text) != NumberPictures().end();
        bool pattern = known && std::find(DatePatterns().begin(), DatePatterns().end(), p.text) != DatePatterns().end();
        bool fits = (IsNum(types[0]) && picture) || (types[0] == Ty::Date && pattern) || (types[0] == Ty::Null && (picture || pattern));
        if (!fits) Open("text() or format() of a " + std::string(TyName(types[0])) + " with that picture");
    }
    // A rounding given as a literal is checked when the map is compiled.
    if ((n.fn == "round" || n.fn == "decimal") && count == 3 && n.kids[2]->k == NK::Lit && n.kids[2]->lit == Ty::Text) {
        Mode m;
        if (!ModeOf(n.kids[2]->text, m)) TypeError("unknown rounding " + n.kids[2]->text);
    }
    switch (sig->result) {
        case 'I': return Ty::Int;
        case 'E': return Ty::Dec;
        case 'T': return Ty::Text;
        case 'B': return Ty::Bool;
        case 'D': return Ty::Date;
        case 'd': return types[0] == Ty::Null ? Ty::Null : Ty::Date;
        case '0': return types[0];
        case 'U': {
            Ty t = Ty::Null;
            for (Ty a : types) {
                // Whether coalesce() takes integers and decimals together, as
                // ?? does, is not documented.
                if (IsNum(t) && IsNum(a) && t != a) Open("coalesce() of integers and decimals");
                if (!Unify(t, a, t)) TypeError("coalesce mixes " + std::string(TyName(t)) + " and " + TyName(a));
            }
            return t;
        }
    }
    return Ty::Null;
}

inline Ty TypeOfBin(const Node& n) {
    Ty a = TypeOf(*n.kids[0]), b = TypeOf(*n.kids[1]);
    bool na = a == Ty::Null, nb = b == Ty::Null;
    auto numeric = [&](bool integerIfBoth, Ty& out) {
        if (!((IsNum(a) || na) && (IsNum(b) || nb))) return false;
        if (na && nb) out = Ty::Null;
        else if (integerIfBoth && (a == Ty::Int || na) && (b == Ty::Int || nb)) out = Ty::Int;
        else out = Ty::Dec;
        return true;
    };
    Ty out = Ty::Null;
    switch (n.op) {
        case BinOp::Add:
        case BinOp::Sub:
            if (numeric(true, out)) return out;
            if (a == Ty::Date && b == Ty::Int) return Ty::Date;
            if (a == Ty::Date && n.op == BinOp::Add && nb) return Ty::Date;
            if (n.op == BinOp::Sub && a == Ty::Date && b == Ty::Date) return Ty::Int;
            // date - null (days or a date?) and null +/- date: the documentation does not say.
            if ((a == Ty::Date && nb) || (na && b == Ty::Date)) Open("null and a date in + or -");
            TypeError(std::string("cannot add or subtract ") + TyName(a) + " and " + TyName(b));
        case BinOp::Mul:
        case BinOp::Mod:
            if (numeric(true, out)) return out;
            TypeError(std::string("* or % needs numbers, not ") + TyName(a) + " and " + TyName(b));
        case BinOp::Div:
            if (numeric(false, out)) return out;
            TypeError(std::string("/ needs numbers, not ") + TyName(a) + " and " + TyName(b));
        case BinOp::Cat: return Ty::Text;
        case BinOp::Eq:
        case BinOp::Ne:
        case BinOp::Lt:
        case BinOp::Le:
        case BinOp::Gt:
        case BinOp::Ge:
            if (Comparable(a, b)) return Ty::Bool;
            TypeError(std::string("cannot compare ") + TyName(a) + " with " + TyName(b));
        case BinOp::And:
        case BinOp::Or:
            if ((a == Ty::Bool || na) && (b == Ty::Bool || nb)) return Ty::Bool;
            TypeError("and/or join conditions");
        case BinOp::Coalesce:
            if (Unify(a, b, out)) return out;
            TypeError(std::string("?? gives ") + TyName(a) + " or " + TyName(b));
    }
    return Ty::Null;
}

inline Ty TypeOf(const Node& n) {
    Ty t = Ty::Null;
    switch (n.k) {
        case NK::Lit: t = IsNum(n.lit) ? NumberLiteralType(n) : n.lit; break;
        case NK::Field: t = Fields()[size_t(n.field)].type; break;
        case NK::Neg:
            t = TypeOf(*n.kids[0]);
            if (!IsNum(t) && t != Ty::Null) TypeError(std::string("- needs a number, not ") + TyName(t));
            break;
        case NK::Not:
            t = TypeOf(*n.kids[0]);
            if (t != Ty::Bool && t != Ty::Null) TypeError(std::string("not needs a condition, not ") + TyName(t));
            t = Ty::Bool;
            break;
        case NK::Bin: t = TypeOfBin(n); break;
        case NK::IsNull:
            TypeOf(*n.kids[0]);
            t = Ty::Bool;
            break;
        case NK::In: {
            Ty a = TypeOf(*n.kids[0]);
            for (size_t k = 1; k < n.kids.size(); ++k)
                if (!Comparable(a, TypeOf(*n.kids[k]))) TypeError("in: cannot compare the items");
            t = Ty::Bool;
            break;
        }
        case NK::If: {
            Ty c = TypeOf(*n.kids[0]);
            Ty x = TypeOf(*n.kids[1]), y = TypeOf(*n.kids[2]);
            if (c != Ty::Bool && c != Ty::Null) TypeError("the condition of if is no condition");
            if (!Unify(x, y, t)) TypeError("the branches of if differ");
            break;
        }
        case NK::Call: t = TypeOfCall(n); break;
    }
    n.ty = t;
    return t;
}

// ------------------------------------------------------------- evaluation

inline RV CheckedInt(const Big& v, const char* what) {
    if (!FitsInt64(v)) Fail(kOverflow, std::string("integer overflow in ") + what);
    return RV::Int(v);
}

// A decimal from a coefficient and a scale that must fit (38 digits, scale 0..38).
inline RV FittedDec(const Big& c, int scale, const char* what) {
    if (!Fits38(c) || scale > 38) Fail(kOverflow, std::string("decimal overflow in ") + what);
    return RV::Dec(c, scale);
}

inline RV AsDec(const RV& v) { return v.t == Ty::Int ? RV::Dec(v.n, 0) : v; }

// The coefficients of two decimals at the larger scale.
inline int Align(const RV& a, const RV& b, Big& ca, Big& cb) {
    int s = std::max(a.scale, b.scale);
    ca = Shift(a.n, s - a.scale);
    cb = Shift(b.n, s - b.scale);
    return s;
}

inline int CompareNum(const RV& a, const RV& b) {
    Big ca, cb;
    Align(AsDec(a), AsDec(b), ca, cb);
    return Cmp(ca, cb);
}

// To `digits` after the point; negative digits round to tens, hundreds, ...
inline RV Rescale(const RV& d, int64_t digits, Mode mode, const char* what) {
    if (digits >= d.scale) return FittedDec(Shift(d.n, int(digits - d.scale)), int(digits), what);
    if (digits >= 0) return FittedDec(RoundDiv(d.n, Pow10(int(d.scale - digits)), mode), int(digits), what);
    Big q = RoundDiv(d.n, Pow10(int(d.scale - digits)), mode);
    return FittedDec(Shift(q, int(-digits)), 0, what);
}

inline RV Sum(const RV& a, const RV& b, bool subtract) {
    if (a.t == Ty::Int && b.t == Ty::Int) return CheckedInt(subtract ? Sub(a.n, b.n) : Add(a.n, b.n), subtract ? "-" : "+");
    Big ca, cb;
    int s = Align(AsDec(a), AsDec(b), ca, cb);
    Big c = subtract ? Sub(ca, cb) : Add(ca, cb);
    if (Fits38(c)) return RV::Dec(c, s);
    size_t zeros = 0;
    while (zeros < c.d.size() && zeros < size_t(s) && c.d[zeros] == 0) ++zeros;
    if (c.d.size() - zeros <= 38) Open("a sum that fits 38 digits only without its trailing zeros");
    Fail(kOverflow, "decimal overflow in a sum");
}

inline RV Product(const RV& a, const RV& b) {
    if (a.t == Ty::Int && b.t == Ty::Int) return CheckedInt(Mul(a.n, b.n), "*");
    RV x = AsDec(a), y = AsDec(b);
    Big c = Mul(x.n, y.n);
    int s = x.scale + y.scale;
    // Trailing zeros after the point go only as far as 38 digits need.
    while ((!Fits38(c) || s > 38) && s > 0 && (c.isZero() || c.d[0] == 0)) {
        if (!c.isZero()) c.d.erase(c.d.begin());
        --s;
    }
    return FittedDec(c, s, "*");
}

inline RV Quotient(const RV& a, const RV& b) {
    RV x = AsDec(a), y = AsDec(b);
    if (y.n.isZero()) Fail(kDivZero, "division by zero");
    int own = std::max(x.scale, y.scale);
    // |x| / |y| = (|cx| * 10^sy) / (|cy| * 10^sx)
    Big num = Shift(Big{false, x.n.d}, y.scale), den = Shift(Big{false, y.n.d}, x.scale);
    Big whole, rest;
    DivModMag(num, den, whole, rest);
    int wholeDigits = whole.isZero() ? 0 : int(whole.d.size());
    if (wholeDigits > 38) Fail(kOverflow, "decimal overflow in /");
    int scale = std::min(own + 6, 38 - wholeDigits);
    Big q;
    for (;; --scale) {
        if (scale < 0) Fail(kOverflow, "decimal overflow in /");
        q = RoundDiv(Shift(num, scale), den, Mode::HalfUp);
        if (Fits38(q)) break;
    }
    while (scale > own && !q.isZero() && q.d[0] == 0) {
        q.d.erase(q.d.begin());
        --scale;
    }
    if (q.isZero()) scale = std::min(scale, own);
    q.neg = (x.n.neg != y.n.neg) && !q.isZero();
    return RV::Dec(q, scale);
}

inline RV Remainder(const RV& a, const RV& b) {
    if (b.n.isZero()) Fail(kDivZero, "% by zero");
    Big q, r;
    if (a.t == Ty::Int && b.t == Ty::Int) {
        DivMod(a.n, b.n, q, r);
        return CheckedInt(r, "%");
    }
    Big ca, cb;
    int s = Align(AsDec(a), AsDec(b), ca, cb);
    DivMod(ca, cb, q, r);
    return FittedDec(r, s, "%");
}

inline int Compare(const RV& a, const RV& b) {
    if (IsNum(a.t)) return CompareNum(a, b);
    switch (a.t) {
        case Ty::Bool: return int(a.b) - int(b.b);
        case Ty::Text: {
            int c = a.s.compare(b.s);
            return c < 0 ? -1 : c > 0;
        }
        case Ty::Date: return a.day < b.day ? -1 : a.day > b.day;
        default: return 0;
    }
}

inline RV DateMove(int64_t day, const Big& by, const char* what) {
    if (!FitsInt64(by)) Fail(kOverflow, what);
    I128 r = I128(day) + ToInt64(by);
    if (r < 0 || r > kLastDay) Fail(kOverflow, std::string("date out of range in ") + what);
    return RV::DateOf(int64_t(r));
}

inline RV AddMonths(int64_t day, int64_t n) {
    int64_t y;
    int m, d;
    CivilOf(day, y, m, d);
    I128 total = I128(y) * 12 + (m - 1) + n;
    if (total < 12 || total >= I128(10000) * 12) Fail(kOverflow, "date out of range in add_months");
    int64_t ny = int64_t(total / 12);
    int nm = int(total % 12) + 1;
    return RV::DateOf(DayOf(ny, nm, std::min(d, DaysIn(ny, nm))));
}

// Text to an integer: blanks (space, tab) around an optional sign and digits.
inline RV ParseInteger(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string s = text.substr(b, e - b);
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.erase(0, 1);
    }
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        Fail(kBadConversion, "'" + text + "' is not an integer");
    Big v = BigOfDigits(s);
    if (neg) v = Neg(v);
    if (!FitsInt64(v)) Fail(kOverflow | kBadConversion, "'" + text + "' does not fit an integer");
    return RV::Int(v);
}

// Text to a decimal: blanks around an optional sign, digits with an optional
// point (".5", "5." allowed) and an optional exponent.
inline RV ParseDecimal(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    std::string s = text.substr(b, e - b);
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.erase(0, 1);
    }
    size_t ex = s.find_first_of("eE");
    std::string mant = s.substr(0, ex);
    size_t point = mant.find('.');
    std::string digits = mant;
    if (point != std::string::npos) digits.erase(point, 1);
    bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    if (ex != std::string::npos) {
        std::string xs = s.substr(ex + 1);
        if (!xs.empty() && (xs[0] == '+' || xs[0] == '-')) xs.erase(0, 1);
        ok = ok && !xs.empty() && xs.find_first_not_of("0123456789") == std::string::npos;
        if (ok) Open("the scale of a decimal read with an exponent");
    }
    if (!ok) Fail(kBadConversion, "'" + text + "' is not a decimal");
    int scale = point == std::string::npos ? 0 : int(mant.size() - point - 1);
    Big c = BigOfDigits(digits);
    if (neg) c = Neg(c);
    if (!Fits38(c) || scale > 38) {
        size_t zeros = c.isZero() ? size_t(scale) : 0;
        while (zeros < c.d.size() && zeros < size_t(scale) && c.d[zeros] == 0) ++zeros;
        if (c.digits() - std::min(zeros, c.d.size()) <= 38 && size_t(scale) - zeros <= 38)
            Open("a text that fits only without its trailing zeros");
        Fail(kOverflow | kBadConversion, "'" + text + "' does not fit a decimal");
    }
    return RV::Dec(c, scale);
}

// ------------------------------------------------------ pictures, patterns

// A number with a picture: 0 a digit always written, # a digit written when
// significant, . the point, , grouping (the group size is the distance from
// the last comma to the point), - and + where the sign goes, ; a second
// picture for negative numbers (no minus unless it has - or +), 'text'
// literal text, any other character itself. Rounded half up to the
// picture's digits after the point; digits before it are never cut; without
// - or + a minus goes before the whole; a value that rounds to zero has no
// minus.
struct PictureSection {
    std::string prefix, suffix;  // literal text with the sign markers '\x01' (-) and '\x02' (+)
    int minInt = 0, maxFrac = 0, minFrac = 0, group = 0;
    bool point = false, sign = false;
};

inline PictureSection ParseSection(const std::string& p) {
    PictureSection s;
    // The number part runs from the first digit (or point) to the last digit;
    // quoted text is literal.
    auto literal = [&](const std::string& t) {
        std::string out;
        bool quoted = false;
        for (char c : t) {
            if (c == '\'') quoted = !quoted;
            else if (!quoted && c == '-') out += '\x01', s.sign = true;
            else if (!quoted && c == '+') out += '\x02', s.sign = true;
            else out += c;
        }
        return out;
    };
    // A quoted part may hold digits: the number is found outside quotes.
    bool quoted = false;
    size_t first = std::string::npos, last = std::string::npos;
    for (size_t k = 0; k < p.size(); ++k) {
        if (p[k] == '\'') quoted = !quoted;
        else if (!quoted && (p[k] == '0' || p[k] == '#' || p[k] == '.' || p[k] == ',')) {
            if (first == std::string::npos) first = k;
            if (p[k] != '.' && p[k] != ',') last = k;
        }
    }
    s.prefix = literal(p.substr(0, first));
    s.suffix = literal(p.substr(last + 1));
    std::string num = p.substr(first, last + 1 - first);
    size_t dot = num.find('.');
    std::string whole = num.substr(0, dot);
    s.point = dot != std::string::npos;
    for (char c : whole) s.minInt += c == '0';
    size_t comma = whole.rfind(',');
    if (comma != std::string::npos) s.group = int(whole.size() - comma - 1);
    if (s.point)
        for (char c : num.substr(dot + 1)) {
            s.maxFrac += c == '0' || c == '#';
            s.minFrac += c == '0';
        }
    return s;
}

inline std::string FormatSection(const PictureSection& s, const Big& q /* |value| at maxFrac */, bool negative, bool minusBefore) {
    std::string digits = DigitsOf(q);
    if (digits.size() <= size_t(s.maxFrac)) digits.insert(0, size_t(s.maxFrac) + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - size_t(s.maxFrac));
    std::string frac = digits.substr(digits.size() - size_t(s.maxFrac));
    while (frac.size() > size_t(s.minFrac) && frac.back() == '0') frac.pop_back();
    while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
    // A # before the point writes no 0 for a value below 1 (".50"), and
    // digits after the point that are all left out take the point with them.
    if (whole == "0" && s.minInt == 0) whole.clear();
    while (whole.size() < size_t(s.minInt)) whole.insert(0, "0");
    if (s.group > 0)
        for (long k = long(whole.size()) - s.group; k > 0; k -= s.group) whole.insert(size_t(k), ",");
    std::string number = whole + (frac.empty() ? "" : "." + frac);
    std::string out;
    const std::string* parts[] = {&s.prefix, &number, &s.suffix};
    for (const std::string* part : parts) {
        if (part == &number) {
            out += number;
            continue;
        }
        for (char c : *part) {
            if (c == '\x01') out += negative ? "-" : "";
            else if (c == '\x02') out += negative ? "-" : "+";
            else out += c;
        }
    }
    return (minusBefore ? "-" : "") + out;
}

inline std::string FormatNumber(const RV& v, const std::string& picture) {
    size_t semi = picture.find(';');
    PictureSection pos = ParseSection(picture.substr(0, semi));
    RV d = v.t == Ty::Int ? RV::Dec(v.n, 0) : v;
    Big q = Rescale(RV::Dec(Big{false, d.n.d}, d.scale), pos.maxFrac, Mode::HalfUp, "format").n;
    bool negative = d.n.neg && !q.isZero();
    if (semi == std::string::npos) return FormatSection(pos, q, negative, negative && !pos.sign);
    PictureSection neg = ParseSection(picture.substr(semi + 1));
    if (d.n.neg && q.isZero()) Open("a negative value that rounds to zero, with a picture for negatives");
    if (!negative) return FormatSection(pos, q, false, false);
    if (neg.maxFrac != pos.maxFrac) Open("pictures for positives and negatives with different digits");
    return FormatSection(neg, q, true, false);
}

// A date with a pattern: YYYY, YY, MM, M, MMM, MMMM, DD, D, DDD, EEE, EEEE;
// 'text' literal; other characters stand for themselves.
inline std::string FormatDate(int64_t day, const std::string& pattern) {
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    static const char* const days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    int64_t y;
    int m, d;
    CivilOf(day, y, m, d);
    std::string out;
    char buf[32];
    for (size_t k = 0; k < pattern.size();) {
        char c = pattern[k];
        if (c == '\'') {
            size_t end = pattern.find('\'', k + 1);
            out += pattern.substr(k + 1, end - k - 1);
            k = end + 1;
            continue;
        }
        size_t run = 1;
        while (k + run < pattern.size() && pattern[k + run] == c) ++run;
        if (c == 'Y') {
            std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%04d", run == 2 ? int(y % 100) : int(y));
            out += buf;
        } else if (c == 'M') {
            if (run >= 3) out += run == 3 ? std::string(months[m - 1], 3) : months[m - 1];
            else {
                std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%d", m);
                out += buf;
            }
        } else if (c == 'D') {
            if (run == 3) std::snprintf(buf, sizeof buf, "%03d", int(day - DayOf(y, 1, 1) + 1));
            else std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%d", d);
            out += buf;
        } else if (c == 'E') {
            const char* name = days[day % 7];
            out += run == 3 ? std::string(name, 3) : name;
        } else {
            out += pattern.substr(k, run);
        }
        k += run;
    }
    return out;
}

class Reference {
public:
    explicit Reference(const std::vector<RV>& record) : record_(record) {}

    // The node's value; throws RefError or RefOpen. TypeOf() ran before.
    RV Eval(const Node& n) {
        RV v = EvalRaw(n);
        // An integer where the expression's type is decimal (a branch of if,
        // a side of ??) is that decimal.
        if (n.ty == Ty::Dec && v.t == Ty::Int) v = AsDec(v);
        return v;
    }

    // The known faults (KnownFault) this evaluation ran into.
    unsigned known() const { return known_; }

private:
    RV EvalRaw(const Node& n) {
        switch (n.k) {
            case NK::Lit: return Literal(n);
            case NK::Field: return record_[size_t(n.field)];
            case NK::Neg: {
                RV v = Eval(*n.kids[0]);
                if (v.isNull()) return v;
                if (v.t == Ty::Int) return CheckedInt(Neg(v.n), "-");
                v.n = Neg(v.n);
                return v;
            }
            case NK::Not: {
                RV v = Eval(*n.kids[0]);
                return v.isNull() ? v : RV::Bool(!v.b);
            }
            case NK::Bin: return Binary(n);
            case NK::IsNull: {
                bool null = Eval(*n.kids[0]).isNull();
                return RV::Bool(n.negated ? !null : null);
            }
            case NK::In: return In(n);
            case NK::If: {
                RV c = Eval(*n.kids[0]);
                return c.t == Ty::Bool && c.b ? Eval(*n.kids[1]) : Eval(*n.kids[2]);
            }
            case NK::Call: return Call(n);
        }
        return RV();
    }

    static RV Literal(const Node& n) {
        switch (n.lit) {
            case Ty::Bool: return RV::Bool(n.text == "true");
            case Ty::Text: return RV::Text(n.text);
            case Ty::Int:
            case Ty::Dec: {
                std::string digits = n.text;
                size_t point = digits.find('.');
                int scale = point == std::string::npos ? 0 : int(digits.size() - point - 1);
                if (point != std::string::npos) digits.erase(point, 1);
                Big c = BigOfDigits(digits);
                return n.ty == Ty::Int ? RV::Int(c) : RV::Dec(c, scale);
            }
            default: return RV();
        }
    }

    RV Binary(const Node& n) {
        switch (n.op) {
            case BinOp::And: {
                RV a = Eval(*n.kids[0]);
                if (a.t == Ty::Bool && !a.b) return a;
                RV b = Eval(*n.kids[1]);
                if (b.t == Ty::Bool && !b.b) return b;
                return a.isNull() || b.isNull() ? RV() : RV::Bool(true);
            }
            case BinOp::Or: {
                RV a = Eval(*n.kids[0]);
                if (a.t == Ty::Bool && a.b) return a;
                RV b = Eval(*n.kids[1]);
                if (b.t == Ty::Bool && b.b) return b;
                return a.isNull() || b.isNull() ? RV() : RV::Bool(false);
            }
            case BinOp::Coalesce: {
                RV a = Eval(*n.kids[0]);
                return a.isNull() ? Eval(*n.kids[1]) : a;
            }
            default: break;
        }
        RV a = Eval(*n.kids[0]);
        RV b = Eval(*n.kids[1]);
        if (n.op == BinOp::Cat) return RV::Text(TextOf(a) + TextOf(b));
        if (a.isNull() || b.isNull()) return RV();
        switch (n.op) {
            case BinOp::Add:
            case BinOp::Sub:
                if (a.t == Ty::Date && b.t == Ty::Date) return RV::Int(BigOf(a.day - b.day));
                if (a.t == Ty::Date) return DateMove(a.day, n.op == BinOp::Sub ? Neg(b.n) : b.n, "date arithmetic");
                return Sum(a, b, n.op == BinOp::Sub);
            case BinOp::Mul: return Product(a, b);
            case BinOp::Div: return Quotient(a, b);
            case BinOp::Mod: return Remainder(a, b);
            case BinOp::Eq: return RV::Bool(Compare(a, b) == 0);
            case BinOp::Ne: return RV::Bool(Compare(a, b) != 0);
            case BinOp::Lt: return RV::Bool(Compare(a, b) < 0);
            case BinOp::Le: return RV::Bool(Compare(a, b) <= 0);
            case BinOp::Gt: return RV::Bool(Compare(a, b) > 0);
            case BinOp::Ge: return RV::Bool(Compare(a, b) >= 0);
            default: break;
        }
        return RV();
    }

    RV In(const Node& n) {
        RV a = Eval(*n.kids[0]);
        if (a.isNull()) {
            // Whether the items are still computed is not documented: an
            // item that fails makes the case open.
            for (size_t k = 1; k < n.kids.size(); ++k) {
                try {
                    Eval(*n.kids[k]);
                } catch (const RefError&) {
                    Open("null in (...) with an item that fails");
                }
            }
            return RV();
        }
        bool sawNull = false;
        for (size_t k = 1; k < n.kids.size(); ++k) {
            RV v = Eval(*n.kids[k]);
            if (v.isNull()) {
                sawNull = true;
                continue;
            }
            if (Compare(a, v) == 0) return RV::Bool(!n.negated);
        }
        if (sawNull) return RV();
        return RV::Bool(n.negated);
    }

    static int64_t Count(const RV& v, const std::string& fn) {
        if (!FitsInt64(v.n)) Fail(kOverflow, fn);
        int64_t c = ToInt64(v.n);
        if (c < 0) Fail(kBadArgument, fn + ": a negative count");
        return c;
    }

    static Mode ModeArg(const std::vector<RV>& a, size_t k) {
        Mode m = Mode::HalfUp;
        if (a.size() > k && !ModeOf(a[k].s, m)) Fail(kBadArgument, "unknown rounding '" + a[k].s + "'");
        return m;
    }

    static RV RoundNumber(const RV& x, int64_t digits, Mode mode, const char* what) {
        if (digits > 38 || digits < -38) Open("round() digits outside -38..38");
        if (x.t == Ty::Int) {
            if (digits >= 0) return x;
            RV r = Rescale(RV::Dec(x.n, 0), digits, mode, what);
            return CheckedInt(r.n, what);
        }
        return Rescale(x, digits, mode, what);
    }

    RV Call(const Node& n) {
        std::vector<RV> a;
        for (const NodePtr& k : n.kids) a.push_back(Eval(*k));
        const std::string& fn = n.fn;
        if (fn == "coalesce") {
            for (const RV& v : a)
                if (!v.isNull()) return v;
            return RV();
        }
        if (fn == "is_null") return RV::Bool(a[0].isNull());
        if (fn == "concat") {
            std::string s;
            for (const RV& v : a) s += TextOf(v);
            return RV::Text(s);
        }
        for (const RV& v : a)
            if (v.isNull()) return RV();
        if (fn == "abs") {
            if (a[0].t == Ty::Int) return CheckedInt(Big{false, a[0].n.d}, "abs");
            return RV::Dec(Big{false, a[0].n.d}, a[0].scale);
        }
        if (fn == "round" || fn == "truncate") {
            int64_t digits = 0;
            if (a.size() > 1) {
                if (!FitsInt64(a[1].n) || ToInt64(a[1].n) > 38 || ToInt64(a[1].n) < -38)
                    Open("round() digits outside -38..38");
                digits = ToInt64(a[1].n);
            }
            Mode m = fn == "truncate" ? Mode::Down : ModeArg(a, 2);
            return RoundNumber(a[0], digits, m, fn.c_str());
        }
        if (fn == "floor") return RoundNumber(a[0], 0, Mode::Floor, "floor");
        if (fn == "ceiling") return RoundNumber(a[0], 0, Mode::Ceiling, "ceiling");
        if (fn == "integer") {
            const RV& x = a[0];
            if (x.t == Ty::Int) return x;
            if (x.t == Ty::Bool) return RV::Int(BigOf(x.b ? 1 : 0));
            if (x.t == Ty::Text) return ParseInteger(x.s);
            Big q, r;
            DivMod(x.n, Pow10(x.scale), q, r);
            if (!r.isZero()) Fail(kBadConversion, "integer() of a decimal that is not whole");
            if (!FitsInt64(q)) Fail(kOverflow | kBadConversion, "integer() of a decimal out of range");
            return RV::Int(q);
        }
        if (fn == "decimal") {
            // A text that is no number and an unknown rounding: either failure.
            Mode m;
            unsigned modeFails = a.size() > 2 && !ModeOf(a[2].s, m) ? unsigned(kBadArgument) : 0u;
            if (a.size() > 1 && (!FitsInt64(a[1].n) || ToInt64(a[1].n) > 38)) modeFails |= kBadArgument;
            RV d;
            try {
                d = a[0].t == Ty::Text ? ParseDecimal(a[0].s) : AsDec(a[0]);
            } catch (const RefError& e) {
                Fail(e.classes | modeFails, e.why);
            }
            if (a.size() == 1) return d;
            if (!FitsInt64(a[1].n) || ToInt64(a[1].n) > 38) Fail(kBadArgument, "decimal: the scale must be 0 to 38");
            if (ToInt64(a[1].n) < 0) Open("decimal() with a negative scale");
            return Rescale(d, ToInt64(a[1].n), ModeArg(a, 2), "decimal");
        }
        if (fn == "text" || fn == "format") {
            if (a.size() == 1) return RV::Text(TextOf(a[0]));
            const std::string& p = a[1].s;
            bool picture = std::find(NumberPictures().begin(), NumberPictures().end(), p) != NumberPictures().end();
            bool pattern = std::find(DatePatterns().begin(), DatePatterns().end(), p) != DatePatterns().end();
            if (IsNum(a[0].t) && picture) return RV::Text(FormatNumber(a[0], p));
            if (a[0].t == Ty::Date && pattern) return RV::Text(FormatDate(a[0].day, p));
            Open("a picture or pattern the reference does not know for a " + std::string(TyName(a[0].t)));
        }
        if (fn == "length") return RV::Int(BigOf(int64_t(Chars(a[0].s).size())));
        if (fn == "upper" || fn == "lower") return RV::Text(MapCase(a[0].s, fn == "upper"));
        if (fn == "trim" || fn == "ltrim" || fn == "rtrim") {
            std::vector<std::string> s = Chars(a[0].s);
            std::vector<std::string> set;
            if (a.size() > 1) set = Chars(a[1].s);
            auto gone = [&](const std::string& c) {
                return a.size() > 1 ? std::find(set.begin(), set.end(), c) != set.end() : IsBlankChar(c);
            };
            size_t b = 0, e = s.size();
            if (fn != "rtrim")
                while (b < e && gone(s[b])) ++b;
            if (fn != "ltrim")
                while (e > b && gone(s[e - 1])) --e;
            return RV::Text(Join(s, b, e));
        }
        if (fn == "left" || fn == "right") {
            std::vector<std::string> s = Chars(a[0].s);
            int64_t c = Count(a[1], fn);
            size_t take = size_t(std::min<int64_t>(c, int64_t(s.size())));
            return RV::Text(fn == "left" ? Join(s, 0, take) : Join(s, s.size() - take, s.size()));
        }
        if (fn == "substring") {
            std::vector<std::string> s = Chars(a[0].s);
            if (!FitsInt64(a[1].n) || ToInt64(a[1].n) < 1) Fail(kBadArgument | kOverflow, "substring: the start is 1-based");
            int64_t start = ToInt64(a[1].n);
            if (a.size() > 2) {
                int64_t len = Count(a[2], "substring");
                if (start - 1 >= int64_t(s.size())) return RV::Text("");
                size_t from = size_t(start - 1);
                size_t to = len >= int64_t(s.size() - from) ? s.size() : from + size_t(len);
                return RV::Text(Join(s, from, to));
            }
            if (start - 1 >= int64_t(s.size())) return RV::Text("");
            return RV::Text(Join(s, size_t(start - 1), s.size()));
        }
        if ((fn == "find" || fn == "contains" || fn == "starts_with" || fn == "ends_with" || fn == "replace") &&
            BytesAndCharsDiffer(a[0].s, a[1].s))
            Open(fn + " of a byte that is no UTF-8 in a text where that byte is part of a character");
        if (fn == "find") {
            std::vector<std::string> s = Chars(a[0].s), part = Chars(a[1].s);
            int64_t start = 1;
            if (a.size() > 2) {
                if (!FitsInt64(a[2].n) || ToInt64(a[2].n) < 1) Fail(kBadArgument | kOverflow, "find: the start is 1-based");
                start = ToInt64(a[2].n);
            }
            if (start - 1 > int64_t(s.size())) return RV::Int(BigOf(0));
            long at = FindChars(s, part, size_t(start - 1));
            return RV::Int(BigOf(at < 0 ? 0 : at + 1));
        }
        if (fn == "contains" || fn == "starts_with" || fn == "ends_with") {
            std::vector<std::string> s = Chars(a[0].s), part = Chars(a[1].s);
            if (fn == "contains") return RV::Bool(FindChars(s, part, 0) >= 0);
            if (part.size() > s.size()) return RV::Bool(false);
            size_t at = fn == "starts_with" ? 0 : s.size() - part.size();
            return RV::Bool(std::equal(part.begin(), part.end(), s.begin() + long(at)));
        }
        if (fn == "replace") {
            std::vector<std::string> s = Chars(a[0].s), from = Chars(a[1].s);
            if (from.empty()) Fail(kBadArgument, "replace: nothing to replace");
            std::string out;
            size_t i = 0;
            while (i < s.size()) {
                long at = FindChars(s, from, i);
                if (at < 0) break;
                out += Join(s, i, size_t(at)) + a[2].s;
                i = size_t(at) + from.size();
            }
            out += Join(s, i, s.size());
            return RV::Text(out);
        }
        if (fn == "pad_left" || fn == "pad_right") {
            std::vector<std::string> s = Chars(a[0].s);
            if (!FitsInt64(a[1].n) || ToInt64(a[1].n) < 0) Open("pad to a negative width");
            int64_t width = ToInt64(a[1].n);
            std::string fill = " ";
            if (a.size() > 2) {
                std::vector<std::string> f = Chars(a[2].s);
                if (f.size() != 1) Fail(kBadArgument, fn + ": the fill must be one character");
                fill = f[0];
            }
            std::string pad;
            for (int64_t k = int64_t(s.size()); k < width; ++k) pad += fill;
            return RV::Text(fn == "pad_left" ? pad + a[0].s : a[0].s + pad);
        }
        if (fn == "year" || fn == "month" || fn == "day" || fn == "weekday") {
            int64_t y;
            int m, d;
            CivilOf(a[0].day, y, m, d);
            int64_t r = fn == "year" ? y : fn == "month" ? m : fn == "day" ? d : a[0].day % 7 + 1;
            return RV::Int(BigOf(r));
        }
        if (fn == "add_days") return DateMove(a[0].day, a[1].n, "add_days");
        if (fn == "add_months") {
            if (!FitsInt64(a[1].n)) Fail(kOverflow, "add_months");
            return AddMonths(a[0].day, ToInt64(a[1].n));
        }
        if (fn == "days_between") return RV::Int(BigOf(a[1].day - a[0].day));
        if (fn == "date") {
            if (a[0].t == Ty::Date) Open("date() of a date");
            int64_t day;
            if (!ParseDate(a[0].s, day)) Fail(kBadConversion, "'" + a[0].s + "' is not a date YYYY-MM-DD");
            return RV::DateOf(day);
        }
        Open("function " + fn + " has no reference");
    }

    const std::vector<RV>& record_;
    unsigned known_ = 0;
};

}  // namespace exprref

#endif
