/*
 * Defines the built-in functions that work on typed values (text, numbers, dates, bytes), checks
 * calls to them and runs them. A caller looks a name up with findFunction, passes the argument
 * types and constant arguments to checkCall, and then runs the accepted call through callFunction,
 * which hands the values to the evaluator stored in the table. Checks report a fault as false plus
 * a message, while evaluators throw ValueError. Text is counted and cut in UTF-8 characters, and
 * bytes that form no valid character pass through unchanged. State kept between calls is one
 * compiled number picture and one compiled date pattern per thread, the table itself, the
 * case-mapping locale, and the run's start time in EvalContext.
 */
#include "platapi/types/functions.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "zel/zel_map.h"

namespace zelengine {

namespace {

// ------------------------------------------------------------------ UTF-8

// A byte that starts no valid sequence is one character of its own, kept as
// it is: it decodes to kStrayByte | byte, outside the code points, so that
// it never equals the character of the same number (0xFF is not U+00FF).
constexpr uint32_t kStrayByte = 0x80000000u;

// Gives a byte the same value decodeAt would give it when it stands alone, so trim sets compare
// alike whichever way the character was read. ASCII bytes stay plain code points.
uint32_t strayByte(unsigned char c) { return c < 0x80 ? c : kStrayByte | c; }

// Decodes one character at s[i]: a code point, or a stray byte.
uint32_t decodeAt(std::string_view s, size_t i, size_t& len) {
    // The caller must keep i below s.size(), because the first byte is read without a test. len is
    // at least 1 on every path, which is what makes the loops over a text move on and end.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    unsigned char c = p[i];
    if (c < 0x80) {
        len = 1;
        return c;
    }
    size_t n;
    uint32_t cp;
    // The lead byte fixes the length and gives the top bits. C0 and C1 are left out because they
    // could only begin overlong two-byte forms, and F5 upwards because they would pass U+10FFFF.
    // Example: E2 82 AC starts with cp = 2, then becomes 0x82, then 0x20AC.
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else {
        len = 1;
        return strayByte(c);
    }
    // A sequence cut off by the end of the text must be caught before the loop below reads its
    // continuation bytes.
    if (i + n > s.size()) {
        len = 1;
        return strayByte(c);
    }
    // A wrong continuation byte makes only the lead byte stray (len = 1), so decoding resumes at
    // the very next byte: E2 41 gives a stray E2 and then the letter A.
    for (size_t k = 1; k < n; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
            len = 1;
            return strayByte(c);
        }
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Some well-shaped sequences are still invalid: overlong forms (E0 80 80 would be 0),
    // surrogates D800 to DFFF, and values above 10FFFF. Two-byte forms need no test here since
    // their lead bytes start at C2.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
        len = 1;
        return strayByte(c);
    }
    len = n;
    return cp;
}

// The inverse of decodeAt: whatever it returned is written back as the same bytes. The stray test
// has to come first, because the marker bit makes the number so large that it would otherwise take
// the four-byte branch.
void encode(uint32_t cp, std::string& out) {
    if (cp & kStrayByte) {
        out.push_back(char(cp & 0xFF));
    } else if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Tests eight bytes at a time for a set top bit, then the remaining zero to seven one by one.
// memcpy loads the word because the text may start at an address not aligned for uint64_t. An
// empty text counts as ASCII.
bool isAscii(std::string_view s) {
    size_t i = 0, n = s.size();
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) & 0x80) return false;
    return true;
}

// In pure ASCII bytes and characters are the same number, so the slow walk is kept for other
// texts. There a stray byte counts as one character.
int64_t charCount(std::string_view s) {
    if (isAscii(s)) return int64_t(s.size());
    int64_t n = 0;
    for (size_t i = 0, len = 0; i < s.size(); i += len, ++n) decodeAt(s, i, len);
    return n;
}

// Byte offset after `chars` characters from the start (or the end of s).
size_t byteOffset(std::string_view s, int64_t chars) {
    size_t i = 0, len = 0;
    // A count past the end stops at s.size(), and zero or less gives 0, so callers get a valid
    // offset without clamping the count themselves.
    while (chars > 0 && i < s.size()) {
        decodeAt(s, i, len);
        i += len;
        --chars;
    }
    return i;
}

// The characters of a text argument (code points or stray bytes), for fill
// and trim sets.
std::vector<uint32_t> codePoints(std::string_view s) {
    std::vector<uint32_t> cps;
    for (size_t i = 0, len = 0; i < s.size(); i += len) cps.push_back(decodeAt(s, i, len));
    return cps;
}

locale_t utf8Locale() {
    // Built once, on first use, and kept for the life of the process. It covers character
    // classification only and does not touch the process locale. newlocale returns 0 when the
    // system lacks C.UTF-8, and mapCase tests for that.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return loc;
}

// Changes case in two ways: ASCII texts are scanned to the first letter that needs changing and
// copied only if there is one, while other texts are decoded and rebuilt character by character.
// Each character maps to exactly one, so a letter such as the German sharp s cannot grow into two.
Value mapCase(const Value& v, bool upper) {
    std::string_view s = v.rawBytes();
    if (isAscii(s)) {
        size_t i = 0;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) break;
        }
        if (i == s.size()) return v;  // nothing to change: no copy
        std::string out(s);
        for (; i < out.size(); ++i) {
            char c = out[i];
            if (upper && c >= 'a' && c <= 'z') out[i] = char(c - 32);
            else if (!upper && c >= 'A' && c <= 'Z') out[i] = char(c + 32);
        }
        return Value::text(std::move(out));
    }
    locale_t loc = utf8Locale();
    std::string out;
    // Only a starting size: a mapped character may need a different number of bytes than the one
    // it replaces.
    out.reserve(s.size());
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
        uint32_t cp = decodeAt(s, i, len);
        if (cp & kStrayByte) {  // a stray byte stays as it is
            out.push_back(s[i]);
            continue;
        }
        // ASCII letters are mapped by the fixed distance of 32, so they change case even when the
        // locale could not be created.
        if (cp < 0x80) {
            char c = char(cp);
            if (upper && c >= 'a' && c <= 'z') c = char(c - 32);
            else if (!upper && c >= 'A' && c <= 'Z') c = char(c + 32);
            out.push_back(c);
            continue;
        }
        // Without a locale, characters beyond ASCII keep their case and are encoded as they were.
        if (loc) cp = uint32_t(upper ? towupper_l(wint_t(cp), loc) : towlower_l(wint_t(cp), loc));
        encode(cp, out);
    }
    return Value::text(std::move(out));
}

// ---------------------------------------------------------------- helpers

[[noreturn]] void badArgument(const std::string& message) { throw ValueError(ValueErrc::BadArgument, message); }

// Shared by the functions that take a count, width or length. Zero is accepted; a negative number
// raises BadArgument, with fn and what naming the function and the argument in the message.
int64_t countArg(const Value& v, const char* fn, const char* what) {
    int64_t n = v.asInteger();
    if (n < 0) badArgument(std::string(fn) + ": the " + what + " must not be negative, got " + std::to_string(n));
    return n;
}

// Counts decoded characters and not bytes, so a fill of several bytes is accepted as long as it is
// one character. An empty text has none and is refused.
uint32_t singleChar(const Value& v, const char* fn) {
    std::vector<uint32_t> cps = codePoints(v.asText());
    if (cps.size() != 1) badArgument(std::string(fn) + ": the fill must be one character");
    return cps[0];
}

// A compiled picture or pattern per thread, kept while the same text comes back.
const NumberPicture& cachedPicture(std::string_view text) {
    thread_local std::string key;
    thread_local NumberPicture picture;
    thread_local bool valid = false;
    // The valid flag is needed because key starts out empty and would otherwise match an empty
    // picture before anything was compiled. A text that fails to compile throws before key
    // changes, so key and picture still belong together. Only the last text is remembered, so two
    // alternating pictures are compiled again at each change.
    if (!valid || key != text) {
        picture = NumberPicture::compileOrThrow(text);
        key.assign(text);
        valid = true;
    }
    // The reference points at the thread's single slot: a later call on this thread with another
    // text overwrites what it refers to.
    return picture;
}

// Works like cachedPicture but has its own slot, so number pictures and date patterns do not push
// each other out. The same limit on keeping the reference applies.
const DatePattern& cachedPattern(std::string_view text) {
    thread_local std::string key;
    thread_local DatePattern pattern;
    thread_local bool valid = false;
    if (!valid || key != text) {
        pattern = DatePattern::compileOrThrow(text);
        key.assign(text);
        valid = true;
    }
    return pattern;
}

// Reads a text by a pattern and turns a failed parse into BadConversion with the function's name
// before the reason. A pattern that does not compile throws from cachedPattern instead.
DateTime parseWith(std::string_view text, std::string_view pattern, const char* fn) {
    const DatePattern& p = cachedPattern(pattern);
    DateTime dt;
    std::string error;
    if (!p.parse(text, dt, &error)) throw ValueError(ValueErrc::BadConversion, std::string(fn) + ": " + error);
    return dt;
}

// An omitted argument gives dflt. A name that came as a constant was already tested by
// checkRoundMode; one computed during the run is first tested here.
Rounding modeArg(const Value* args, int count, int index, Rounding dflt) {
    if (count <= index) return dflt;
    Rounding mode;
    if (!parseRounding(args[index].asText(), mode))
        badArgument("unknown rounding '" + std::string(args[index].asText()) +
                    "' (half-up, half-even, down, up, floor, ceiling)");
    return mode;
}

// An omitted argument means 0, that is, rounding to a whole number. Negative digits round to the
// left of the point: -2 means hundreds.
int digitsArg(const Value* args, int count, int index) {
    if (count <= index) return 0;
    int64_t d = args[index].asInteger();
    // The range is tested on the 64-bit value, before the cast to int could cut a huge number down
    // to one that looks valid.
    if (d > Decimal::kMaxScale || d < -Decimal::kMaxDigits) badArgument("digits must be -38 to 38");
    return int(d);
}

// The first call that finds no start time reads the clock and stores it in the context. Later
// calls with that context return the stored value, so now() and today() agree even when a run
// passes midnight.
DateTime nowOf(EvalContext& ctx) {
    // INT32_MIN days marks a start time that has not been set; a context that already carries one
    // is used as it is.
    if (ctx.runStart.date.days == INT32_MIN) {
        using namespace std::chrono;
        int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
        // Rounds the day down also before the epoch, so that the time of day is never negative.
        // For ns = -1 the quotient is -kNanosPerDay / kNanosPerDay = -1, and the time becomes
        // kNanosPerDay - 1, the last nanosecond of the day before.
        int64_t days = ns >= 0 ? ns / kNanosPerDay : (ns - kNanosPerDay + 1) / kNanosPerDay;
        ctx.runStart = DateTime{Date{int32_t(days)}, Time{ns - days * kNanosPerDay}};
    }
    return ctx.runStart;
}

// Calls the named encoder, which reports its buffer and size through the two addresses passed as
// integers. The bytes are copied into a string and the buffer is given back with
// zelEncoderFreeData under the same name. binaryResult only chooses the type of the returned
// value.
Value runEncoder(const char* name, std::string_view input, bool decode, bool binaryResult) {
    void* out = nullptr;
    size_t outSize = 0;
    int rc = zelEncoderExecute(name, intptr_t(input.data()), intptr_t(input.size()), intptr_t(&out), intptr_t(&outSize),
                               decode ? ZEL_DECODE : ZEL_ENCODE);
    // A buffer may have been set even though the call failed, so it is released before any of the
    // throws below.
    if (rc != 0) {
        if (out) zelEncoderFreeData(name, out);
        if (rc == ZEL_E_LOAD_LIBRARY)
            throw ValueError(ValueErrc::BadArgument, std::string("the ") + name + " encoder is not available");
        char text[256] = "";
        unsigned int length = sizeof text;
        // The fallback text is used both when the lookup fails and when it succeeds with an empty
        // text, so the error always carries a message.
        if (zelEncoderErrorLookup(name, rc, text, &length) != 0 || !text[0])
            std::snprintf(text, sizeof text, "%s failed with status %d", name, rc);
        // A failed decode is blamed on the data (BadConversion), a failed encode on the call
        // (BadArgument).
        throw ValueError(decode ? ValueErrc::BadConversion : ValueErrc::BadArgument, text);
    }
    // The copy has to be taken before the buffer is released on the next line.
    std::string bytes(static_cast<const char*>(out), outSize);
    if (out) zelEncoderFreeData(name, out);
    return binaryResult ? Value::binary(std::move(bytes)) : Value::text(std::move(bytes));
}

// ------------------------------------------------------------- functions

using A = const Value*;

Value fnUpper(A a, int, EvalContext&) { return mapCase(a[0], true); }
Value fnLower(A a, int, EvalContext&) { return mapCase(a[0], false); }

enum TrimSide { Both, Start, End };

// Moves two byte offsets inwards over characters in the set and returns the slice between them.
// The set holds whole characters, so trimming a multi-byte character never removes part of another
// one that shares a byte with it. An empty set given as the second argument trims nothing, which
// differs from leaving the argument out.
Value trimWith(A a, int n, TrimSide side) {
    std::string_view s = a[0].rawBytes();
    std::vector<uint32_t> set;
    if (n > 1) set = codePoints(a[1].asText());
    auto trimmed = [&](uint32_t cp) {
        if (n > 1) return std::find(set.begin(), set.end(), cp) != set.end();
        return cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n' || cp == '\v' || cp == '\f';
    };
    size_t b = 0, e = s.size(), len = 0;
    if (side != End)
        while (b < e && trimmed(decodeAt(s, b, len))) b += len;
    if (side != Start) {
        // The lower limit is b, already moved by the leading pass, so a text made up only of
        // trimmed characters ends with e equal to b and gives an empty slice.
        while (e > b) {
            // Step back to the start of the last character.
            size_t k = e - 1;
            while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && e - k < 4) --k;
            // k has moved back over at most three continuation bytes, since no valid character is
            // longer than four bytes.
            uint32_t cp = decodeAt(s, k, len);
            // The decoded character must end exactly at e. In the bytes 61 82 the step back lands
            // on 61, whose length 1 ends before e, so 82 is judged alone as a stray byte. A decode
            // that runs past e into bytes already trimmed is caught by the same test.
            if (k + len != e) {  // not a whole sequence: the last byte alone
                k = e - 1;
                cp = strayByte(static_cast<unsigned char>(s[k]));
            }
            if (!trimmed(cp)) break;
            e = k;
        }
    }
    return a[0].slice(b, e - b);
}

Value fnTrim(A a, int n, EvalContext&) { return trimWith(a, n, Both); }
Value fnLtrim(A a, int n, EvalContext&) { return trimWith(a, n, Start); }
Value fnRtrim(A a, int n, EvalContext&) { return trimWith(a, n, End); }

// A count larger than the text gives the whole text, because byteOffset stops at the end.
Value fnLeft(A a, int, EvalContext&) {
    int64_t count = countArg(a[1], "left", "count");
    return a[0].slice(0, byteOffset(a[0].rawBytes(), count));
}

// The last characters are found by counting from the front: the total less the count is the number
// to skip. For three characters and a count of 2, one is skipped. A count that covers the whole
// text returns the argument itself, which also keeps the difference below positive.
Value fnRight(A a, int, EvalContext&) {
    int64_t count = countArg(a[1], "right", "count");
    std::string_view s = a[0].rawBytes();
    int64_t total = charCount(s);
    if (count >= total) return a[0];
    size_t from = byteOffset(s, total - count);
    return a[0].slice(from, s.size() - from);
}

// Turns a 1-based start and an optional length, both in characters, into byte offsets. Starting
// past the end gives an empty text, and a length that reaches too far is cut at the end. Without a
// length the rest of the text is taken.
Value fnSubstring(A a, int n, EvalContext&) {
    int64_t start = a[1].asInteger();
    if (start < 1) badArgument("substring: the start is 1-based, got " + std::to_string(start));
    std::string_view s = a[0].rawBytes();
    size_t from = byteOffset(s, start - 1);
    size_t to = s.size();
    if (n > 2) {
        int64_t length = countArg(a[2], "substring", "length");
        // The length is measured from the start offset, so the count runs over the remaining text
        // and its byte offset is added to from.
        to = from + byteOffset(s.substr(from), length);
    }
    return a[0].slice(from, to - from);
}

Value fnLength(A a, int, EvalContext&) {
    if (a[0].type() == ValueType::Binary) return Value::integer(int64_t(a[0].rawBytes().size()));
    return Value::integer(charCount(a[0].rawBytes()));
}

// Goes from left to right over the original text, so matches do not overlap and inserted text is
// not searched again: replacing "aa" by "b" in "aaa" gives "ba". With no match the argument is
// returned as it is.
Value fnReplace(A a, int, EvalContext&) {
    std::string_view s = a[0].rawBytes(), from = a[1].asText(), to = a[2].asText();
    // An empty text is found at every position without moving last forward, so the loop below
    // would not end.
    if (from.empty()) badArgument("replace: the text to replace is empty");
    size_t pos = s.find(from);
    if (pos == std::string_view::npos) return a[0];
    std::string out;
    out.reserve(s.size());
    size_t last = 0;
    while (pos != std::string_view::npos) {
        out.append(s.substr(last, pos - last));
        out.append(to);
        last = pos + from.size();
        pos = s.find(from, last);
    }
    out.append(s.substr(last));
    return Value::text(std::move(out));
}

// Adds as many fill characters as are missing to reach the width, counted in characters. pad_left
// of "7" to 3 with "0" has 1, adds two and gives "007". A text already as wide or wider is
// returned uncut.
Value padWith(A a, int n, bool left, const char* fn) {
    int64_t width = countArg(a[1], fn, "width");
    // Limits the width to 2^30 before the loop below builds the padding, one fill character at a
    // time.
    if (width > (int64_t(1) << 30)) badArgument(std::string(fn) + ": the width is too large");
    uint32_t fill = n > 2 ? singleChar(a[2], fn) : uint32_t(' ');
    std::string_view s = a[0].rawBytes();
    int64_t have = charCount(s);
    if (have >= width) return a[0];
    std::string pad;
    for (int64_t k = have; k < width; ++k) encode(fill, pad);
    std::string out;
    out.reserve(s.size() + pad.size());
    if (left) out.append(pad).append(s);
    else out.append(s).append(pad);
    return Value::text(std::move(out));
}

Value fnPadLeft(A a, int n, EvalContext&) { return padWith(a, n, true, "pad_left"); }
Value fnPadRight(A a, int n, EvalContext&) { return padWith(a, n, false, "pad_right"); }

// Searches by bytes but takes and returns positions in characters. In well-formed UTF-8 a whole
// character can only match at a character boundary, so the byte search finds no false hits.
Value fnFind(A a, int n, EvalContext&) {
    std::string_view s = a[0].rawBytes(), part = a[1].asText();
    int64_t start = n > 2 ? a[2].asInteger() : 1;
    if (start < 1) badArgument("find: the start is 1-based, got " + std::to_string(start));
    size_t from = byteOffset(s, start - 1);
    // byteOffset gives the end both for a start right after the last character and for any later
    // one; the character count tells them apart. In "abc" an empty part is found at start 4, where
    // 3 > 3 is false, but start 5 gives 0.
    if (from == s.size() && start - 1 > charCount(s)) return Value::integer(0);
    size_t pos = s.find(part, from);
    if (pos == std::string_view::npos) return Value::integer(0);
    // The characters before the hit plus one give the 1-based position. When a two-byte letter
    // stands second of three, the third begins at byte 3, and two characters precede it, so the
    // result is 3.
    return Value::integer(charCount(s.substr(0, pos)) + 1);
}

// An empty part is contained in any text, since find reports it at 0.
Value fnContains(A a, int, EvalContext&) { return Value::boolean(a[0].rawBytes().find(a[1].asText()) != std::string_view::npos); }

// substr shortens the length when the text is shorter than the part; the comparison then fails
// without a separate size test.
Value fnStartsWith(A a, int, EvalContext&) {
    std::string_view s = a[0].rawBytes(), p = a[1].asText();
    return Value::boolean(s.substr(0, p.size()) == p);
}

// The size test must come first: with a part longer than the text the unsigned difference would
// wrap around and substr would throw.
Value fnEndsWith(A a, int, EvalContext&) {
    std::string_view s = a[0].rawBytes(), p = a[1].asText();
    return Value::boolean(s.size() >= p.size() && s.substr(s.size() - p.size()) == p);
}

// Text is appended byte for byte; values of other types are written in the form their appendTo
// gives them.
Value fnConcat(A a, int n, EvalContext&) {
    std::string out;
    for (int k = 0; k < n; ++k) {
        if (a[k].type() == ValueType::Text) out.append(a[k].rawBytes());
        else a[k].appendTo(out);
    }
    return Value::text(std::move(out));
}

// Keeps the kind of number it was given, as the SameAsArg0 rule promises to checkCall. Integers
// have no digits after the point, so zero or more digits leave them alone. Decimals are brought to
// the requested scale, so asking for more digits than they have adds zeros.
Value roundWith(A a, int n, Rounding mode, int digits) {
    if (a[0].type() == ValueType::Integer) {
        if (digits >= 0) return a[0];
        // Only negative digits reach this line. round(1250, -2) becomes 12.5 hundreds, goes half
        // up to 13 and returns 1300.
        return Value::integer(Decimal(a[0].rawInteger()).rescale(digits, mode).toInt64OrThrow());
    }
    (void)n;
    return Value::decimal(a[0].asDecimal().rescale(digits, mode));
}

Value fnRound(A a, int n, EvalContext&) { return roundWith(a, n, modeArg(a, n, 2, Rounding::HalfUp), digitsArg(a, n, 1)); }
Value fnTruncate(A a, int n, EvalContext&) { return roundWith(a, n, Rounding::Down, digitsArg(a, n, 1)); }
// The mode matters below zero: -2.5 becomes -3 with floor, while ceiling and truncate both give
// -2.
Value fnFloor(A a, int n, EvalContext&) { return roundWith(a, n, Rounding::Floor, 0); }
Value fnCeiling(A a, int n, EvalContext&) { return roundWith(a, n, Rounding::Ceiling, 0); }

Value fnAbs(A a, int, EvalContext&) {
    if (a[0].type() == ValueType::Integer) {
        int64_t v = a[0].rawInteger();
        // The smallest int64 has no positive counterpart, so negating it would overflow.
        if (v == INT64_MIN) throw ValueError(ValueErrc::Overflow, "integer overflow in abs");
        return Value::integer(v < 0 ? -v : v);
    }
    return Value::decimal(a[0].asDecimal().abs());
}

// Chooses by the value's type what the second text means: a number picture for numbers, a date
// pattern for dates and times. Both come from the per-thread caches, so a column formatted with
// one picture compiles it once.
Value formatValue(const Value& v, std::string_view picture) {
    std::string out;
    if (isNumeric(v.type())) {
        cachedPicture(picture).formatTo(v.asDecimal(), out);
    } else if (isTemporal(v.type())) {
        DateTime dt;
        // A time of day has no date, so only dt.time is filled and the date stays at its default.
        if (v.type() == ValueType::Time) dt.time = v.asTime();
        else dt = v.asDateTime();
        cachedPattern(picture).format(dt, out);
    } else if (v.type() == ValueType::Text) {
        // Text is returned unchanged and the picture is not looked at, which is why
        // checkPictureFor does not compile a picture for it either.
        return v;
    } else {
        // Reached by text() with a value that is neither number, temporal nor text; the picture
        // has no effect on it.
        v.appendTo(out);
    }
    return Value::text(std::move(out));
}

Value fnFormat(A a, int, EvalContext&) { return formatValue(a[0], a[1].asText()); }

Value fnText(A a, int n, EvalContext&) {
    if (n > 1) return formatValue(a[0], a[1].asText());
    return toText(a[0]);
}

Value fnInteger(A a, int, EvalContext&) { return toInteger(a[0]); }

// The scale is tested as a 64-bit number before it is narrowed to int. Without a scale the
// conversion is left to toDecimal alone, and no rounding mode applies.
Value fnDecimal(A a, int n, EvalContext&) {
    if (n > 1) {
        int64_t scale = a[1].asInteger();
        if (scale < 0 || scale > Decimal::kMaxScale) badArgument("decimal: the scale must be 0 to 38");
        return toDecimal(a[0], int(scale), modeArg(a, n, 2, Rounding::HalfUp));
    }
    return toDecimal(a[0]);
}

Value fnBoolean(A a, int, EvalContext&) { return toBoolean(a[0]); }

// A value that is not text is converted directly; text is read with the pattern, and any time of
// day the pattern yields is dropped.
Value fnDate(A a, int n, EvalContext&) {
    if (a[0].type() != ValueType::Text) return Value::date(a[0].asDate());
    std::string_view pattern = n > 1 ? a[1].asText() : std::string_view("YYYY-MM-DD");
    // Repeats the test of checkParsePattern because that one sees only constant patterns. A
    // pattern with no date part would otherwise return a date that was never read. The lookup also
    // leaves the compiled pattern ready for parseWith.
    if (cachedPattern(pattern).kind() == TemporalKind::Time) badArgument("date: the pattern '" + std::string(pattern) + "' has no date");
    return Value::date(parseWith(a[0].rawBytes(), pattern, "date").date);
}

// The mirror of fnDate: a pattern that holds only a date is refused, and the date part of a
// combined pattern is dropped.
Value fnTime(A a, int n, EvalContext&) {
    if (a[0].type() != ValueType::Text) return Value::time(a[0].asTime());
    std::string_view pattern = n > 1 ? a[1].asText() : std::string_view("hh:mm:ss");
    if (cachedPattern(pattern).kind() == TemporalKind::Date) badArgument("time: the pattern '" + std::string(pattern) + "' has no time");
    return Value::time(parseWith(a[0].rawBytes(), pattern, "time").time);
}

// Needs at least a date in the pattern, so only patterns of the Time kind are refused; with a pure
// date pattern the time of day is whatever the parse leaves in dt.
Value fnDateTime(A a, int n, EvalContext&) {
    if (a[0].type() != ValueType::Text) return Value::dateTime(a[0].asDateTime());
    std::string_view pattern = n > 1 ? a[1].asText() : std::string_view("YYYY-MM-DDThh:mm:ss");
    if (cachedPattern(pattern).kind() == TemporalKind::Time)
        badArgument("datetime: the pattern '" + std::string(pattern) + "' has no date");
    return Value::dateTime(parseWith(a[0].rawBytes(), pattern, "datetime"));
}

// A date-time keeps its type and time of day and only its date moves. This matches the SameAsArg0
// rule in the table, so the two branches must go on returning the argument's own type.
Value fnAddDays(A a, int, EvalContext&) {
    if (a[0].type() == ValueType::DateTime) {
        DateTime dt = a[0].asDateTime();
        dt.date = dt.date.addDays(a[1].asInteger());
        return Value::dateTime(dt);
    }
    return Value::date(a[0].asDate().addDays(a[1].asInteger()));
}

// Follows the same split as fnAddDays, so that the result type announced by checkCall holds here
// too.
Value fnAddMonths(A a, int, EvalContext&) {
    if (a[0].type() == ValueType::DateTime) {
        DateTime dt = a[0].asDateTime();
        dt.date = dt.date.addMonths(a[1].asInteger());
        return Value::dateTime(dt);
    }
    return Value::date(a[0].asDate().addMonths(a[1].asInteger()));
}

Value fnAddSeconds(A a, int, EvalContext&) { return Value::dateTime(a[0].asDateTime().addSeconds(a[1].asInteger())); }

Value fnDaysBetween(A a, int, EvalContext&) { return Value::integer(daysBetween(a[0].asDate(), a[1].asDate())); }

Value fnYear(A a, int, EvalContext&) { return Value::integer(a[0].asDate().civil().year); }
Value fnMonth(A a, int, EvalContext&) { return Value::integer(a[0].asDate().civil().month); }
Value fnDay(A a, int, EvalContext&) { return Value::integer(a[0].asDate().civil().day); }
Value fnWeekday(A a, int, EvalContext&) { return Value::integer(weekday(a[0].asDate().days)); }
Value fnHour(A a, int, EvalContext&) { return Value::integer(a[0].asTime().civil().hour); }
Value fnMinute(A a, int, EvalContext&) { return Value::integer(a[0].asTime().civil().minute); }
Value fnSecond(A a, int, EvalContext&) { return Value::integer(a[0].asTime().civil().second); }
// Takes its date from the same stored start time as now(), not from a fresh look at the clock.
Value fnToday(A, int, EvalContext& ctx) { return Value::date(nowOf(ctx).date); }
Value fnNow(A, int, EvalContext& ctx) { return Value::dateTime(nowOf(ctx)); }

// Encoding returns text and decoding returns binary, because decoded bytes need not form readable
// characters. Input that the encoder cannot decode ends in BadConversion.
Value fnHex(A a, int, EvalContext&) { return runEncoder("HEX", a[0].rawBytes(), false, false); }
Value fnUnhex(A a, int, EvalContext&) { return runEncoder("HEX", a[0].rawBytes(), true, true); }
Value fnBase64(A a, int, EvalContext&) { return runEncoder("BASE64", a[0].rawBytes(), false, false); }
Value fnUnbase64(A a, int, EvalContext&) { return runEncoder("BASE64", a[0].rawBytes(), true, true); }
Value fnBinary(A a, int, EvalContext&) {
    if (a[0].type() == ValueType::Binary) return a[0];
    // A view is made only when the argument is itself borrowed; otherwise its bytes go to
    // Value::binary.
    return a[0].isBorrowed() ? Value::binaryView(a[0].rawBytes()) : Value::binary(a[0].rawBytes());
}

// Never returns. Its table entry turns null propagation off, so a null message still ends the run,
// with the default text, instead of quietly giving null.
Value fnFail(A a, int n, EvalContext&) {
    std::string message = n > 0 && !a[0].isNull() ? a[0].toString() : std::string("fail() was called");
    throw ValueError(ValueErrc::Fail, message);
}

// Returns null when all arguments are null. It depends on null propagation being off in the table,
// since callFunction would otherwise return null at the first null argument.
Value fnCoalesce(A a, int n, EvalContext&) {
    for (int k = 0; k < n; ++k)
        if (!a[k].isNull()) return a[k];
    return Value();
}

Value fnIsNull(A a, int, EvalContext&) { return Value::boolean(a[0].isNull()); }

// ---------------------------------------------------------------- checks

const Value* constant(const Value* const* constants, int count, int index) {
    // A null result means there is nothing to check yet: the array is absent, the argument was
    // left out, is not constant, or is not text. The checks below then accept the call and leave
    // the test to the evaluator.
    if (!constants || index >= count) return nullptr;
    const Value* v = constants[index];
    return v && v->type() == ValueType::Text ? v : nullptr;
}

// Serves round() and decimal(), which both take the rounding name as their third argument, at the
// index modeArg reads.
bool checkRoundMode(const ValueType*, int count, const Value* const* constants, ValueType&, std::string& error) {
    if (const Value* m = constant(constants, count, 2)) {
        Rounding mode;
        if (!parseRounding(m->rawBytes(), mode)) {
            error = "unknown rounding '" + std::string(m->rawBytes()) + "' (half-up, half-even, down, up, floor, ceiling)";
            return false;
        }
    }
    return true;
}

// Compiles the constant into an object that is thrown away, just to learn whether it is valid and
// why not. The value's type decides between picture and pattern in the same way as in formatValue.
bool checkPictureFor(ValueType valueType, const Value* p, std::string& error) {
    if (!p) return true;
    if (isNumeric(valueType)) {
        NumberPicture pic;
        return NumberPicture::compile(p->rawBytes(), pic, &error);
    }
    if (isTemporal(valueType)) {
        DatePattern pat;
        return DatePattern::compile(p->rawBytes(), pat, &error);
    }
    return true;
}

// A first argument of type Null is let through, because the call then yields null without
// formatting anything.
bool checkFormat(const ValueType* types, int count, const Value* const* constants, ValueType&, std::string& error) {
    if (count > 1 && types[0] != ValueType::Null && !isNumeric(types[0]) && !isTemporal(types[0]) &&
        types[0] != ValueType::Text) {
        error = std::string("format takes a number or a date, got ") + valueTypeName(types[0]);
        return false;
    }
    return checkPictureFor(types[0], constant(constants, count, 1), error);
}

// Compiles a constant pattern and refuses the one kind that lacks the part wanted. The refused
// kind also picks the word in the message: refusing Time means that the date is missing.
bool checkParsePattern(TemporalKind refused, const char* fn, const Value* const* constants, int count, std::string& error) {
    const Value* p = constant(constants, count, 1);
    if (!p) return true;
    DatePattern pat;
    if (!DatePattern::compile(p->rawBytes(), pat, &error)) return false;
    if (pat.kind() == refused) {
        error = std::string(fn) + ": the pattern '" + std::string(p->rawBytes()) + "' has no " +
                (refused == TemporalKind::Time ? "date" : "time");
        return false;
    }
    return true;
}

bool checkDate(const ValueType*, int count, const Value* const* c, ValueType&, std::string& error) {
    return checkParsePattern(TemporalKind::Time, "date", c, count, error);
}
bool checkDateTime(const ValueType*, int count, const Value* const* c, ValueType&, std::string& error) {
    return checkParsePattern(TemporalKind::Time, "datetime", c, count, error);
}
bool checkTime(const ValueType*, int count, const Value* const* c, ValueType&, std::string& error) {
    return checkParsePattern(TemporalKind::Date, "time", c, count, error);
}
bool checkPatternArgIfGiven(const ValueType* types, int count, const Value* const*, ValueType&, std::string& error) {
    // A pattern argument only makes sense with a text input.
    if (count > 1 && types[0] != ValueType::Text && types[0] != ValueType::Null) {
        error = std::string("a pattern is given but the value is a ") + valueTypeName(types[0]) + ", not text";
        return false;
    }
    return true;
}
// The pattern's presence is tested before its content, so a date given together with a pattern is
// reported as such even if the pattern is wrong too.
bool checkDateArgs(const ValueType* types, int count, const Value* const* c, ValueType& r, std::string& error) {
    return checkPatternArgIfGiven(types, count, c, r, error) && checkDate(types, count, c, r, error);
}
bool checkDateTimeArgs(const ValueType* types, int count, const Value* const* c, ValueType& r, std::string& error) {
    return checkPatternArgIfGiven(types, count, c, r, error) && checkDateTime(types, count, c, r, error);
}
bool checkTimeArgs(const ValueType* types, int count, const Value* const* c, ValueType& r, std::string& error) {
    return checkPatternArgIfGiven(types, count, c, r, error) && checkTime(types, count, c, r, error);
}
bool checkText(const ValueType* types, int count, const Value* const* constants, ValueType&, std::string& error) {
    if (count > 1) return checkPictureFor(types[0], constant(constants, count, 1), error);
    return true;
}
// Passes nullptr for the types, which works only as long as checkRoundMode does not read them.
bool checkDecimal(const ValueType*, int count, const Value* const* constants, ValueType& r, std::string& error) {
    return checkRoundMode(nullptr, count, constants, r, error);
}

constexpr TypeMask T = kTextType;
constexpr TypeMask I = kIntegerType;
constexpr TypeMask N = kNumberTypes;
constexpr TypeMask B = kBytesTypes;
constexpr TypeMask D = kDateTypes;
// Lets hour(), minute() and second() take a time or a date-time, but not a plain date.
constexpr TypeMask TM = typeBit(ValueType::Time) | typeBit(ValueType::DateTime);
constexpr TypeMask ANY = kAnyType;
constexpr TypeMask NT = kNumberTypes | kTemporalTypes | kTextType;

// Entries must stay in ascending byte order of their names, because findFunction searches by
// halves and would miss a misplaced one. A shorter name goes before a longer one that begins with
// it: date, datetime, day, days_between.
std::vector<FunctionDef> makeTable() {
    using R = ResultRule;
    using V = ValueType;
    // A maximum of -1 means no upper limit, and the fourth type mask serves all arguments from the
    // fourth on. V::Null stands in the result column where the rule works the type out from the
    // arguments or there is no result. The flag after the evaluator says whether a null argument
    // makes the result null; an evaluator that has to see nulls needs false there.
    std::vector<FunctionDef> t = {
        {"abs", 1, 1, {N}, R::SameAsArg0, V::Null, "abs(number) -> number", "the value without its sign", fnAbs, true, nullptr},
        {"add_days", 2, 2, {D, I}, R::SameAsArg0, V::Null, "add_days(date, days) -> date", "a date some days later (or earlier)", fnAddDays, true, nullptr},
        {"add_months", 2, 2, {D, I}, R::SameAsArg0, V::Null, "add_months(date, months) -> date", "a date some months later; the day is kept or moved back to the month's last", fnAddMonths, true, nullptr},
        {"add_seconds", 2, 2, {typeBit(V::DateTime), I}, R::Fixed, V::DateTime, "add_seconds(datetime, seconds) -> datetime", "a date-time some seconds later", fnAddSeconds, true, nullptr},
        {"base64", 1, 1, {B}, R::Fixed, V::Text, "base64(bytes) -> text", "the bytes in base64", fnBase64, true, nullptr},
        {"binary", 1, 1, {B}, R::Fixed, V::Binary, "binary(text) -> binary", "the bytes of a text", fnBinary, true, nullptr},
        {"boolean", 1, 1, {T | I | typeBit(V::Boolean)}, R::Fixed, V::Boolean, "boolean(value) -> boolean", "true/false, yes/no, 1/0 to a boolean", fnBoolean, true, nullptr},
        {"ceiling", 1, 1, {N}, R::SameAsArg0, V::Null, "ceiling(number) -> number", "the smallest whole number not below", fnCeiling, true, nullptr},
        {"coalesce", 1, -1, {ANY, ANY, ANY, ANY}, R::FirstNonNull, V::Null, "coalesce(value, ...) -> value", "the first argument that is not null", fnCoalesce, false, nullptr},
        {"concat", 1, -1, {ANY, ANY, ANY, ANY}, R::Fixed, V::Text, "concat(value, ...) -> text", "the texts of the values one after another (null as nothing)", fnConcat, false, nullptr},
        {"contains", 2, 2, {T, T}, R::Fixed, V::Boolean, "contains(text, part) -> boolean", "whether the part occurs in the text", fnContains, true, nullptr},
        {"date", 1, 2, {T | D, T}, R::Fixed, V::Date, "date(text, [pattern]) -> date", "a text read as a date (pattern YYYY-MM-DD unless given)", fnDate, true, checkDateArgs},
        {"datetime", 1, 2, {T | D, T}, R::Fixed, V::DateTime, "datetime(text, [pattern]) -> datetime", "a text read as a date-time (pattern YYYY-MM-DDThh:mm:ss unless given)", fnDateTime, true, checkDateTimeArgs},
        {"day", 1, 1, {D}, R::Fixed, V::Integer, "day(date) -> integer", "the day of the month, 1-31", fnDay, true, nullptr},
        {"days_between", 2, 2, {D, D}, R::Fixed, V::Integer, "days_between(from, to) -> integer", "the days from the first date to the second (negative when earlier)", fnDaysBetween, true, nullptr},
        {"decimal", 1, 3, {T | N, I, T}, R::Fixed, V::Decimal, "decimal(value, [scale], [rounding]) -> decimal", "a text or number as a decimal, optionally rounded to a scale", fnDecimal, true, checkDecimal},
        {"ends_with", 2, 2, {T, T}, R::Fixed, V::Boolean, "ends_with(text, part) -> boolean", "whether the text ends with the part", fnEndsWith, true, nullptr},
        {"fail", 0, 1, {T}, R::Never, V::Null, "fail([message])", "ends the run with the message", fnFail, false, nullptr},
        {"find", 2, 3, {T, T, I}, R::Fixed, V::Integer, "find(text, part, [start]) -> integer", "the position of the part (1-based characters), 0 when absent", fnFind, true, nullptr},
        {"floor", 1, 1, {N}, R::SameAsArg0, V::Null, "floor(number) -> number", "the largest whole number not above", fnFloor, true, nullptr},
        {"format", 2, 2, {NT, T}, R::Fixed, V::Text, "format(value, picture) -> text", "a number with a picture (#,##0.00) or a date with a pattern (DD.MM.YYYY)", fnFormat, true, checkFormat},
        {"hex", 1, 1, {B}, R::Fixed, V::Text, "hex(bytes) -> text", "the bytes in hexadecimal", fnHex, true, nullptr},
        {"hour", 1, 1, {TM}, R::Fixed, V::Integer, "hour(time) -> integer", "the hour, 0-23", fnHour, true, nullptr},
        {"integer", 1, 1, {T | N | typeBit(V::Boolean)}, R::Fixed, V::Integer, "integer(value) -> integer", "a text or whole decimal as an integer", fnInteger, true, nullptr},
        {"is_null", 1, 1, {ANY}, R::Fixed, V::Boolean, "is_null(value) -> boolean", "whether the value is null", fnIsNull, false, nullptr},
        {"left", 2, 2, {T, I}, R::Fixed, V::Text, "left(text, count) -> text", "the first characters", fnLeft, true, nullptr},
        {"length", 1, 1, {B}, R::Fixed, V::Integer, "length(text) -> integer", "the number of characters (bytes for binary)", fnLength, true, nullptr},
        {"lower", 1, 1, {T}, R::Fixed, V::Text, "lower(text) -> text", "the text in lower case", fnLower, true, nullptr},
        {"ltrim", 1, 2, {T, T}, R::Fixed, V::Text, "ltrim(text, [characters]) -> text", "the text without leading blanks (or the given characters)", fnLtrim, true, nullptr},
        {"minute", 1, 1, {TM}, R::Fixed, V::Integer, "minute(time) -> integer", "the minute, 0-59", fnMinute, true, nullptr},
        {"month", 1, 1, {D}, R::Fixed, V::Integer, "month(date) -> integer", "the month, 1-12", fnMonth, true, nullptr},
        {"now", 0, 0, {}, R::Fixed, V::DateTime, "now() -> datetime", "the date and time (UTC) the run started", fnNow, false, nullptr},
        {"pad_left", 2, 3, {T, I, T}, R::Fixed, V::Text, "pad_left(text, width, [fill]) -> text", "the text filled on the left to a width in characters", fnPadLeft, true, nullptr},
        {"pad_right", 2, 3, {T, I, T}, R::Fixed, V::Text, "pad_right(text, width, [fill]) -> text", "the text filled on the right to a width in characters", fnPadRight, true, nullptr},
        {"replace", 3, 3, {T, T, T}, R::Fixed, V::Text, "replace(text, from, to) -> text", "every occurrence of a part replaced", fnReplace, true, nullptr},
        {"right", 2, 2, {T, I}, R::Fixed, V::Text, "right(text, count) -> text", "the last characters", fnRight, true, nullptr},
        {"round", 1, 3, {N, I, T}, R::SameAsArg0, V::Null, "round(number, [digits], [rounding]) -> number", "rounded to digits after the point (half up unless told)", fnRound, true, checkRoundMode},
        {"rtrim", 1, 2, {T, T}, R::Fixed, V::Text, "rtrim(text, [characters]) -> text", "the text without trailing blanks (or the given characters)", fnRtrim, true, nullptr},
        {"second", 1, 1, {TM}, R::Fixed, V::Integer, "second(time) -> integer", "the second, 0-59", fnSecond, true, nullptr},
        {"starts_with", 2, 2, {T, T}, R::Fixed, V::Boolean, "starts_with(text, part) -> boolean", "whether the text starts with the part", fnStartsWith, true, nullptr},
        {"substring", 2, 3, {T, I, I}, R::Fixed, V::Text, "substring(text, start, [length]) -> text", "the characters from a 1-based start", fnSubstring, true, nullptr},
        {"text", 1, 2, {ANY, T}, R::Fixed, V::Text, "text(value, [picture]) -> text", "the value as text, with a number picture or date pattern if given", fnText, true, checkText},
        {"time", 1, 2, {T | TM, T}, R::Fixed, V::Time, "time(text, [pattern]) -> time", "a text read as a time of day (pattern hh:mm:ss unless given)", fnTime, true, checkTimeArgs},
        {"today", 0, 0, {}, R::Fixed, V::Date, "today() -> date", "the date (UTC) the run started", fnToday, false, nullptr},
        {"trim", 1, 2, {T, T}, R::Fixed, V::Text, "trim(text, [characters]) -> text", "the text without blanks (or the given characters) at both ends", fnTrim, true, nullptr},
        {"truncate", 1, 2, {N, I}, R::SameAsArg0, V::Null, "truncate(number, [digits]) -> number", "digits after the given place dropped", fnTruncate, true, nullptr},
        {"unbase64", 1, 1, {T}, R::Fixed, V::Binary, "unbase64(text) -> binary", "the bytes that a base64 text stands for", fnUnbase64, true, nullptr},
        {"unhex", 1, 1, {T}, R::Fixed, V::Binary, "unhex(text) -> binary", "the bytes that a hexadecimal text stands for", fnUnhex, true, nullptr},
        {"upper", 1, 1, {T}, R::Fixed, V::Text, "upper(text) -> text", "the text in upper case", fnUpper, true, nullptr},
        {"weekday", 1, 1, {D}, R::Fixed, V::Integer, "weekday(date) -> integer", "the day of the week, 1 (Monday) to 7 (Sunday)", fnWeekday, true, nullptr},
        {"year", 1, 1, {D}, R::Fixed, V::Integer, "year(date) -> integer", "the year", fnYear, true, nullptr},
    };
    return t;
}

std::string typeList(TypeMask m) {
    std::string s;
    // Runs up to Binary, so a type placed after it in ValueType would be missing from the
    // messages. Value 0 is skipped.
    for (int k = 1; k <= int(ValueType::Binary); ++k) {
        if (m & typeBit(ValueType(k))) {
            if (!s.empty()) s += " or ";
            s += valueTypeName(ValueType(k));
        }
    }
    return s;
}

}  // namespace

// Built on the first call and constant from then on, so pointers to its entries, such as those
// findFunction returns, stay valid until the program ends.
const std::vector<FunctionDef>& functionTable() {
    static const std::vector<FunctionDef> table = makeTable();
    return table;
}

// Matches the name exactly, including case, and returns null for an unknown one.
const FunctionDef* findFunction(std::string_view name) {
    const auto& t = functionTable();
    auto it = std::lower_bound(t.begin(), t.end(), name,
                               [](const FunctionDef& f, std::string_view n) { return std::string_view(f.name) < n; });
    // lower_bound gives the first entry not below the name, which may be a different function or
    // the end, so both are tested.
    if (it != t.end() && name == it->name) return &*it;
    return nullptr;
}

// Checks a call before it runs and works out its result type, in a fixed order: argument count,
// argument types, result rule, then the function's own check. result is meaningful only when true
// is returned, as a later step can still fail after it was set.
bool checkCall(const FunctionDef& fn, const ValueType* argTypes, int count, const Value* const* constantArgs,
               ValueType& result, std::string& error) {
    // Comes first because the later steps and the checks rely on the count; several of them read
    // types[0] without testing it.
    if (count < fn.minArgs || (fn.maxArgs >= 0 && count > fn.maxArgs)) {
        std::string expected = fn.minArgs == fn.maxArgs ? std::to_string(fn.minArgs)
                               : fn.maxArgs < 0        ? "at least " + std::to_string(fn.minArgs)
                                                       : std::to_string(fn.minArgs) + " to " + std::to_string(fn.maxArgs);
        bool one = expected == "1" || expected == "at least 1";
        error = std::string(fn.name) + " expects " + expected + " argument" + (one ? "" : "s") + " (" +
                fn.signature + "), got " + std::to_string(count);
        return false;
    }
    for (int k = 0; k < count; ++k) {
        // Masks exist for four arguments; any further one is held to the last, so the fifth
        // argument of concat uses index 3.
        TypeMask mask = fn.args[k < 4 ? k : 3];
        ValueType t = argTypes[k];
        // An argument whose type is Null fits every parameter. Whether that gives a null result is
        // decided by callFunction.
        if (t == ValueType::Null || (mask & typeBit(t))) continue;
        error = std::string(fn.name) + ": argument " + std::to_string(k + 1) + " must be " + typeList(mask) + ", got " +
                valueTypeName(t) + " (" + fn.signature + ")";
        return false;
    }
    switch (fn.rule) {
        case ResultRule::Fixed: result = fn.result; break;
        case ResultRule::SameAsArg0: result = count > 0 ? argTypes[0] : ValueType::Null; break;
        case ResultRule::Never: result = ValueType::Null; break;
        // Null arguments are passed over and the others must agree: null with integer gives
        // Integer, integer with decimal is refused rather than converted. If all are null, the
        // result type is Null too.
        case ResultRule::FirstNonNull: {
            result = ValueType::Null;
            for (int k = 0; k < count; ++k) {
                ValueType t = argTypes[k];
                if (t == ValueType::Null) continue;
                if (result == ValueType::Null) result = t;
                else if (result != t) {
                    error = std::string(fn.name) + ": the arguments mix " + valueTypeName(result) + " and " +
                            valueTypeName(t) + "; convert them to one type";
                    return false;
                }
            }
            break;
        }
    }
    // Runs last, so a check can count on the argument number and types being right; it also
    // receives result and could change it.
    if (fn.check && !fn.check(argTypes, count, constantArgs, result, error)) {
        // Named once: "date: the pattern ..." stays, "date pattern ..." gets "date: " before it.
        if (error.compare(0, std::strlen(fn.name) + 1, std::string(fn.name) + ":") != 0)
            error = std::string(fn.name) + ": " + error;
        return false;
    }
    return true;
}

// Expects a call that checkCall has accepted: neither the count nor the types are tested again,
// and evaluators index their arguments directly.
Value callFunction(const FunctionDef& fn, const Value* args, int count, EvalContext& ctx) {
    // Any null argument ends the call here with a null value, optional arguments included.
    // Evaluators with this flag set therefore contain no null tests of their own.
    if (fn.nullPropagates)
        for (int k = 0; k < count; ++k)
            if (args[k].isNull()) return Value();
    return fn.eval(args, count, ctx);
}

}  // namespace zelengine
