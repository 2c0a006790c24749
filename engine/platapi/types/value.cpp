/*
 * Implements a tagged union that carries one evaluator value, with the conversions,
 * null-propagating arithmetic, ordering, hashing and field parsing built on it. The type tag
 * decides which union member is live, so the functions test it first and then use the checked or
 * raw accessors. Text and binary values either point at bytes held elsewhere or share a counted
 * block, and the copy, move and release code keeps that count right. Input bytes enter through
 * FieldConverter, which yields views, numbers or temporals; the operators then build new values
 * from them. Failures surface as ValueError, except in convert and tryParseInteger, which report
 * bad input by returning false.
 */
#include "platapi/types/value.h"

#include "platapi/types/utf8.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace zelengine {

// An owned span's storage: a reference count and the bytes.
struct Value::Block {
    // Number of Values pointing into this block, slices included; the one that drops it to zero
    // frees the memory.
    std::atomic<uint32_t> refs;
    // Length of the whole block. A slice keeps its own shorter size in the Value, so this is not
    // necessarily the length a holder sees.
    size_t size;
    // First of the bytes, which run on past the declared array because make() allocates header and
    // content in one piece.
    char data[1];

    // Returns a block whose count is already 1, so the caller owns that reference and must not
    // retain again. The extra byte holds a terminating zero that size does not count.
    static Block* make(std::string_view bytes) {
        void* p = std::malloc(offsetof(Block, data) + bytes.size() + 1);
        if (!p) throw std::bad_alloc();
        Block* b = new (p) Block;
        b->refs.store(1, std::memory_order_relaxed);
        b->size = bytes.size();
        if (!bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
        b->data[bytes.size()] = 0;
        return b;
    }
};

namespace {

// Being noreturn lets accessors such as asDecimal end in this call without a return value.
[[noreturn]] void mismatch(const char* wanted, ValueType got) {
    throw ValueError(ValueErrc::TypeMismatch, std::string(wanted) + " expected, got " + valueTypeName(got));
}

[[noreturn]] void intOverflow(const char* op) {
    throw ValueError(ValueErrc::Overflow, std::string("integer overflow in ") + op);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs only, so a line break stays and makes a number invalid. The e > b test
// stops the second loop on all-blank input, which gives an empty view.
std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Cuts the quoted text at 64 bytes and marks the cut with "...", so a huge field cannot swell an
// error message.
std::string quoteForMessage(std::string_view s) {
    std::string q = "'";
    q.append(s.substr(0, 64));
    if (s.size() > 64) q += "...";
    q += "'";
    return q;
}


}  // namespace

const char* valueTypeName(ValueType t) {
    switch (t) {
        case ValueType::Null: return "null";
        case ValueType::Boolean: return "boolean";
        case ValueType::Integer: return "integer";
        case ValueType::Decimal: return "decimal";
        case ValueType::Text: return "text";
        case ValueType::Date: return "date";
        case ValueType::Time: return "time";
        case ValueType::DateTime: return "datetime";
        case ValueType::Binary: return "binary";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new type lacks a name.
    return "?";
}

// ------------------------------------------------------------ construction

Value Value::boolean(bool b) {
    Value v;
    v.type_ = ValueType::Boolean;
    v.u_.b = b;
    return v;
}

Value Value::integer(int64_t i) {
    Value v;
    v.type_ = ValueType::Integer;
    v.u_.i = i;
    return v;
}

Value Value::decimal(const Decimal& d) {
    Value v;
    v.type_ = ValueType::Decimal;
    v.u_.d = d;
    return v;
}

Value Value::date(Date d) {
    Value v;
    v.type_ = ValueType::Date;
    v.u_.t.days = d.days;
    // Zero nanoseconds make a date read as midnight in asDateTime, which lets compare and hash
    // treat dates and date-times through the same code.
    v.u_.t.nanos = 0;
    return v;
}

Value Value::time(Time t) {
    Value v;
    v.type_ = ValueType::Time;
    v.u_.t.days = 0;
    v.u_.t.nanos = t.nanos;
    return v;
}

Value Value::dateTime(DateTime dt) {
    Value v;
    v.type_ = ValueType::DateTime;
    v.u_.t.days = dt.date.days;
    v.u_.t.nanos = dt.time.nanos;
    return v;
}

Value Value::view(std::string_view bytes) {
    Value v;
    v.type_ = ValueType::Text;
    v.u_.s.data = bytes.data();
    v.u_.s.size = bytes.size();
    // A null block marks the bytes as borrowed: retain and release then do nothing, and own()
    // knows that it has to copy.
    v.u_.s.block = nullptr;
    return v;
}

Value Value::binaryView(std::string_view bytes) {
    Value v = view(bytes);
    v.type_ = ValueType::Binary;
    return v;
}

// Takes over the single reference that Block::make hands out, so there is no retain here. Both
// owned factories and own() come through this function.
Value Value::fromBlock(ValueType t, std::string_view bytes) {
    Value v;
    Block* b = Block::make(bytes);
    v.type_ = t;
    v.u_.s.data = b->data;
    v.u_.s.size = b->size;
    v.u_.s.block = b;
    return v;
}

Value Value::text(std::string_view bytes) { return fromBlock(ValueType::Text, bytes); }
Value Value::binary(std::string_view bytes) { return fromBlock(ValueType::Binary, bytes); }

// Relaxed order is enough because the caller already holds a live reference, so the block cannot
// vanish during the increment.
void Value::retain() const noexcept {
    if ((type_ == ValueType::Text || type_ == ValueType::Binary) && u_.s.block)
        u_.s.block->refs.fetch_add(1, std::memory_order_relaxed);
}

// Leaves the type and pointers as they were, so a caller must overwrite them or be ending the
// object; a second call would drop the count twice.
void Value::release() noexcept {
    if ((type_ == ValueType::Text || type_ == ValueType::Binary) && u_.s.block) {
        // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
        // The acquire-release order makes the other holders' earlier use of the block happen
        // before it is freed.
        if (u_.s.block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            u_.s.block->~Block();
            std::free(u_.s.block);
        }
    }
}

Value::Value(const Value& o) noexcept : type_(o.type_) {
    // Copies the union as raw bytes, whichever member is live. The block pointer comes along, so
    // retain() has to follow to count the new holder.
    std::memcpy(static_cast<void*>(&u_), &o.u_, sizeof u_);
    retain();
}

Value::Value(Value&& o) noexcept : type_(o.type_) {
    std::memcpy(static_cast<void*>(&u_), &o.u_, sizeof u_);
    // Turning the source into null hands its reference over: its destructor then finds no text or
    // binary and leaves the count alone.
    o.type_ = ValueType::Null;
}

Value& Value::operator=(const Value& o) noexcept {
    if (this != &o) {
        // Retains before releasing because both values may share one block. With the order
        // reversed, a count that fell to zero would free bytes that are about to be used.
        o.retain();
        release();
        type_ = o.type_;
        std::memcpy(static_cast<void*>(&u_), &o.u_, sizeof u_);
    }
    return *this;
}

Value& Value::operator=(Value&& o) noexcept {
    if (this != &o) {
        release();
        type_ = o.type_;
        std::memcpy(static_cast<void*>(&u_), &o.u_, sizeof u_);
        o.type_ = ValueType::Null;
    }
    return *this;
}

void Value::own() {
    // The copy is complete before the assignment replaces the old pointers. The borrowed value has
    // no block, so the release inside the assignment frees nothing.
    if (isBorrowed()) *this = fromBlock(type_, rawBytes());
}

// Offsets past the end are clamped, not refused: slice(2, 10) of "hello" gives "llo", and slice(9,
// 1) gives an empty value. Offsets count bytes, so a caller that must keep UTF-8 characters whole
// has to pass character boundaries.
Value Value::slice(size_t offset, size_t size) const {
    if (type_ != ValueType::Text && type_ != ValueType::Binary) mismatch("text", type_);
    if (offset > u_.s.size) offset = u_.s.size;
    // Compares with the remaining length instead of adding offset and size, a sum that could wrap
    // for a huge size.
    if (size > u_.s.size - offset) size = u_.s.size - offset;
    // The copy takes its own reference on the block, so the part stays valid after the original is
    // gone. A slice of a borrowed value is itself borrowed.
    Value v(*this);
    v.u_.s.data += offset;
    v.u_.s.size = size;
    return v;
}

// ---------------------------------------------------------------- access

bool Value::asBoolean() const {
    if (type_ != ValueType::Boolean) mismatch("boolean", type_);
    return u_.b;
}

int64_t Value::asInteger() const {
    if (type_ != ValueType::Integer) mismatch("integer", type_);
    return u_.i;
}

Decimal Value::asDecimal() const {
    if (type_ == ValueType::Decimal) return u_.d;
    if (type_ == ValueType::Integer) return Decimal(u_.i);
    mismatch("number", type_);
}

std::string_view Value::asText() const {
    if (type_ != ValueType::Text) mismatch("text", type_);
    return rawBytes();
}

std::string_view Value::asBytes() const {
    if (type_ != ValueType::Text && type_ != ValueType::Binary) mismatch("text or binary", type_);
    return rawBytes();
}

Date Value::asDate() const {
    // A date-time is accepted too and loses its time of day here; asTime drops the day in the same
    // way.
    if (type_ != ValueType::Date && type_ != ValueType::DateTime) mismatch("date", type_);
    return Date{u_.t.days};
}

Time Value::asTime() const {
    if (type_ != ValueType::Time && type_ != ValueType::DateTime) mismatch("time", type_);
    return Time{u_.t.nanos};
}

DateTime Value::asDateTime() const {
    // A plain time is refused because it has no day.
    if (type_ != ValueType::Date && type_ != ValueType::DateTime) mismatch("datetime", type_);
    return DateTime{Date{u_.t.days}, Time{u_.t.nanos}};
}

void Value::appendTo(std::string& out) const {
    switch (type_) {
        case ValueType::Null: break;
        case ValueType::Boolean: out += u_.b ? "true" : "false"; break;
        case ValueType::Integer: {
            char buf[24];
            // Negates in unsigned arithmetic, where INT64_MIN also has a magnitude; negating it as
            // int64 would overflow.
            uint64_t m = u_.i < 0 ? 0 - uint64_t(u_.i) : uint64_t(u_.i);
            int len = 0;
            // Digits come out lowest first and are reversed below: -42 fills buf with "24-" and
            // ends as "-42". The do loop runs once even for 0, so zero prints as "0".
            do {
                buf[len++] = char('0' + m % 10);
                m /= 10;
            } while (m);
            if (u_.i < 0) buf[len++] = '-';
            char text[24];
            for (int k = 0; k < len; ++k) text[k] = buf[len - 1 - k];
            out.append(text, size_t(len));
            break;
        }
        case ValueType::Decimal: u_.d.appendTo(out); break;
        case ValueType::Text: out.append(u_.s.data, u_.s.size); break;
        case ValueType::Date: appendIsoDate(Date{u_.t.days}, out); break;
        case ValueType::Time: appendIsoTime(Time{u_.t.nanos}, out); break;
        case ValueType::DateTime:
            appendIsoDate(Date{u_.t.days}, out);
            out.push_back('T');
            appendIsoTime(Time{u_.t.nanos}, out);
            break;
        case ValueType::Binary: {
            static const char kHex[] = "0123456789ABCDEF";
            for (size_t i = 0; i < u_.s.size; ++i) {
                unsigned char c = static_cast<unsigned char>(u_.s.data[i]);
                // High half first, so the byte 0x0A becomes "0A" and every byte takes two
                // characters.
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            }
            break;
        }
    }
}

std::string Value::toString() const {
    std::string s;
    appendTo(s);
    return s;
}

// ----------------------------------------------------------- conversions

bool tryParseInteger(std::string_view s, int64_t& out) {
    size_t i = 0, n = s.size();
    bool negative = false;
    // Accepts one sign at most. The test after it refuses both empty input and a lone sign.
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == n) return false;
    uint64_t m = 0;
    // The negative range reaches one further than the positive one, so the limit is one higher for
    // a minus sign and "-9223372036854775808" still parses.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < n; ++i) {
        // The cast to unsigned turns characters below '0' into large numbers, so the single test
        // against 9 refuses both sides of the digit range.
        unsigned d = unsigned(s[i] - '0');
        if (d > 9) return false;
        // Tests before multiplying, so that m * 10 + d cannot pass the limit. For a positive
        // number with m = 922337203685477580, a next digit of 7 is accepted, while 8 lowers the
        // quotient to 922337203685477579 and is refused.
        if (m > (limit - d) / 10) return false;
        m = m * 10 + d;
    }
    out = negative ? int64_t(0 - m) : int64_t(m);
    return true;
}

int64_t parseInteger(std::string_view text) {
    std::string_view t = trimBlanks(text);
    int64_t v;
    if (tryParseInteger(t, v)) return v;
    // Tell overflow from bad text.
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    // False when nothing follows the sign, so "-" or blank input is reported as a bad conversion
    // and not as an overflow.
    bool digits = i < t.size();
    for (size_t k = i; k < t.size() && digits; ++k) digits = t[k] >= '0' && t[k] <= '9';
    if (digits) throw ValueError(ValueErrc::Overflow, quoteForMessage(t) + " does not fit a 64-bit integer");
    throw ValueError(ValueErrc::BadConversion, quoteForMessage(text) + " is not an integer");
}

Decimal parseDecimal(std::string_view text) { return Decimal::parseOrThrow(trimBlanks(text)); }

bool parseBoolean(std::string_view text) {
    std::string_view t = trimBlanks(text);
    std::string l;
    // Lowers ASCII letters by hand, so the result does not depend on the locale; " YES " is
    // trimmed and lowered to "yes".
    for (char c : t) l.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    if (l == "true" || l == "yes" || l == "1") return true;
    if (l == "false" || l == "no" || l == "0") return false;
    throw ValueError(ValueErrc::BadConversion, quoteForMessage(text) + " is not a boolean (true/false, yes/no, 1/0)");
}

Value toText(const Value& v) {
    switch (v.type()) {
        case ValueType::Null:
        case ValueType::Text: return v;
        case ValueType::Binary:
            if (!Utf8Valid(v.rawBytes()))
                throw ValueError(ValueErrc::BadConversion, "binary value is not valid UTF-8 text (use hex or base64)");
            {
                Value t = v.slice(0, v.rawBytes().size());
                // A borrowed binary gives borrowed text over the same bytes, so the result is
                // bound to their lifetime just as the input was. An owned one is copied into a new
                // block.
                return v.isBorrowed() ? Value::view(t.rawBytes()) : Value::text(t.rawBytes());
            }
        default: {
            std::string s;
            v.appendTo(s);
            return Value::text(std::move(s));
        }
    }
}

Value toInteger(const Value& v) {
    switch (v.type()) {
        case ValueType::Null:
        case ValueType::Integer: return v;
        case ValueType::Boolean: return Value::integer(v.asBoolean() ? 1 : 0);
        case ValueType::Decimal: {
            int64_t i;
            Decimal d = v.asDecimal();
            if (d.toInt64(i)) return Value::integer(i);
            // toInt64 has already failed, so this only picks the message: a fractional part is a
            // bad conversion, a whole number that is too large is an overflow.
            if (!d.isInteger())
                throw ValueError(ValueErrc::BadConversion,
                                 d.toString() + " has digits after the point; round or truncate it first");
            throw ValueError(ValueErrc::Overflow, d.toString() + " does not fit a 64-bit integer");
        }
        case ValueType::Text: return Value::integer(parseInteger(v.rawBytes()));
        default: throw ValueError(ValueErrc::TypeMismatch, std::string("cannot make an integer of a ") + valueTypeName(v.type()));
    }
}

Value toDecimal(const Value& v) {
    switch (v.type()) {
        case ValueType::Null:
        case ValueType::Decimal: return v;
        case ValueType::Integer: return Value::decimal(Decimal(v.rawInteger()));
        case ValueType::Text: return Value::decimal(parseDecimal(v.rawBytes()));
        // Booleans end up here and are refused, although toInteger accepts them.
        default: throw ValueError(ValueErrc::TypeMismatch, std::string("cannot make a decimal of a ") + valueTypeName(v.type()));
    }
}

Value toDecimal(const Value& v, int scale, Rounding mode) {
    Value d = toDecimal(v);
    // Null has no scale to change, and asDecimal would throw on it.
    if (d.isNull()) return d;
    return Value::decimal(d.asDecimal().rescale(scale, mode));
}

Value toBoolean(const Value& v) {
    switch (v.type()) {
        case ValueType::Null:
        case ValueType::Boolean: return v;
        case ValueType::Integer: return Value::boolean(v.rawInteger() != 0);
        case ValueType::Text: return Value::boolean(parseBoolean(v.rawBytes()));
        default: throw ValueError(ValueErrc::TypeMismatch, std::string("cannot make a boolean of a ") + valueTypeName(v.type()));
    }
}

// ------------------------------------------------------------ arithmetic

int64_t checkedAdd(int64_t a, int64_t b) {
    int64_t r;
    // The builtin reports whether the exact result fits int64. A plain signed addition that
    // overflowed would be undefined behaviour, so it could not be checked afterwards.
    if (__builtin_add_overflow(a, b, &r)) intOverflow("+");
    return r;
}

int64_t checkedSub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) intOverflow("-");
    return r;
}

int64_t checkedMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) intOverflow("*");
    return r;
}

namespace {

[[noreturn]] void badOperands(const char* op, const Value& a, const Value& b) {
    throw ValueError(ValueErrc::TypeMismatch, std::string("cannot apply '") + op + "' to " + valueTypeName(a.type()) +
                                                  " and " + valueTypeName(b.type()));
}

// Drops the fraction of a second, which keeps date-time differences whole integers.
int64_t secondsOf(int64_t nanos) { return nanos / kNanosPerSecond; }

}  // namespace

Value add(const Value& a, const Value& b) {
    // Null is tested before the types, so null + text is null and raises no type error. The other
    // binary operators follow the same order.
    if (a.isNull() || b.isNull()) return Value();
    ValueType ta = a.type(), tb = b.type();
    // Must come before the numeric test below, which also matches two integers and would turn
    // their sum into a decimal.
    if (ta == ValueType::Integer && tb == ValueType::Integer) return Value::integer(checkedAdd(a.rawInteger(), b.rawInteger()));
    if (isNumeric(ta) && isNumeric(tb)) return Value::decimal(a.asDecimal() + b.asDecimal());
    if (ta == ValueType::Date && tb == ValueType::Integer) return Value::date(a.asDate().addDays(b.rawInteger()));
    // Days may stand on either side of a date, whereas seconds are taken only to the right of a
    // date-time.
    if (ta == ValueType::Integer && tb == ValueType::Date) return Value::date(b.asDate().addDays(a.rawInteger()));
    if (ta == ValueType::DateTime && tb == ValueType::Integer) return Value::dateTime(a.asDateTime().addSeconds(b.rawInteger()));
    badOperands("+", a, b);
}

Value subtract(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value();
    ValueType ta = a.type(), tb = b.type();
    if (ta == ValueType::Integer && tb == ValueType::Integer) return Value::integer(checkedSub(a.rawInteger(), b.rawInteger()));
    if (isNumeric(ta) && isNumeric(tb)) return Value::decimal(a.asDecimal() - b.asDecimal());
    if (ta == ValueType::Date && tb == ValueType::Integer) {
        // INT64_MIN has no positive int64 counterpart, so it is refused before the negation below.
        if (b.rawInteger() == INT64_MIN) intOverflow("-");
        return Value::date(a.asDate().addDays(-b.rawInteger()));
    }
    if (ta == ValueType::Date && tb == ValueType::Date) return Value::integer(daysBetween(b.asDate(), a.asDate()));
    if (ta == ValueType::DateTime && tb == ValueType::Integer) {
        if (b.rawInteger() == INT64_MIN) intOverflow("-");
        return Value::dateTime(a.asDateTime().addSeconds(-b.rawInteger()));
    }
    if (ta == ValueType::DateTime && tb == ValueType::DateTime) {
        DateTime x = a.asDateTime(), y = b.asDateTime();
        // Widening the days to int64 keeps both the subtraction and the product in range. For
        // 2024-03-01T00:00:10 minus 2024-02-29T23:59:50 this is 86400 + 10 - 86390 = 20. Each side
        // loses its fraction before the subtraction.
        return Value::integer((int64_t(x.date.days) - y.date.days) * 86400 + secondsOf(x.time.nanos) - secondsOf(y.time.nanos));
    }
    badOperands("-", a, b);
}

Value multiply(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value();
    ValueType ta = a.type(), tb = b.type();
    if (ta == ValueType::Integer && tb == ValueType::Integer) return Value::integer(checkedMul(a.rawInteger(), b.rawInteger()));
    if (isNumeric(ta) && isNumeric(tb)) return Value::decimal(a.asDecimal() * b.asDecimal());
    badOperands("*", a, b);
}

Value divide(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value();
    // Two integers are widened as well, so 7 / 2 keeps its fraction; intDivide is the truncating
    // form.
    if (isNumeric(a.type()) && isNumeric(b.type())) return Value::decimal(Decimal::quotient(a.asDecimal(), b.asDecimal()));
    badOperands("/", a, b);
}

Value intDivide(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value();
    if (a.type() != ValueType::Integer || b.type() != ValueType::Integer) badOperands("div", a, b);
    int64_t x = a.rawInteger(), y = b.rawInteger();
    if (y == 0) throw ValueError(ValueErrc::DivisionByZero, "division by zero");
    // This quotient would be 2^63, one more than int64 holds, and the machine division is
    // undefined for it. Other pairs fit: -7 div 2 gives -3.
    if (x == INT64_MIN && y == -1) intOverflow("div");
    return Value::integer(x / y);
}

Value modulo(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return Value();
    ValueType ta = a.type(), tb = b.type();
    if (ta == ValueType::Integer && tb == ValueType::Integer) {
        int64_t x = a.rawInteger(), y = b.rawInteger();
        if (y == 0) throw ValueError(ValueErrc::DivisionByZero, "division by zero");
        // Every integer is a multiple of -1, so the answer is 0. Returning early avoids INT64_MIN
        // % -1, which is undefined in C++.
        if (y == -1) return Value::integer(0);
        return Value::integer(x % y);
    }
    if (isNumeric(ta) && isNumeric(tb)) return Value::decimal(Decimal::remainder(a.asDecimal(), b.asDecimal()));
    badOperands("%", a, b);
}

Value negate(const Value& v) {
    switch (v.type()) {
        case ValueType::Null: return v;
        case ValueType::Integer:
            if (v.rawInteger() == INT64_MIN) intOverflow("-");
            return Value::integer(-v.rawInteger());
        case ValueType::Decimal: return Value::decimal(-v.asDecimal());
        default: throw ValueError(ValueErrc::TypeMismatch, std::string("cannot negate a ") + valueTypeName(v.type()));
    }
}

// Unlike the arithmetic operators this does not pass null on: two nulls give an empty text. The
// result is text whatever the operand types.
Value concat(const Value& a, const Value& b) {
    std::string s;
    // Spans are appended byte for byte; going through appendTo would write a binary operand as hex
    // digits.
    if (a.type() == ValueType::Text || a.type() == ValueType::Binary) s.append(a.rawBytes());
    else a.appendTo(s);
    if (b.type() == ValueType::Text || b.type() == ValueType::Binary) s.append(b.rawBytes());
    else b.appendTo(s);
    return Value::text(std::move(s));
}

// ------------------------------------------------------------ comparison

namespace {

// Only equality of ranks matters: compare throws when they differ and equals returns false. Null's
// rank is its own, so equals finds null unequal to any other type.
int rank(ValueType t) {
    // Kinds that compare with each other share a rank.
    switch (t) {
        case ValueType::Null: return 0;
        case ValueType::Boolean: return 1;
        case ValueType::Integer:
        case ValueType::Decimal: return 2;
        case ValueType::Text: return 3;
        case ValueType::Binary: return 4;
        case ValueType::Date:
        case ValueType::DateTime: return 5;
        case ValueType::Time: return 6;
    }
    return 7;
}

// Compares instead of subtracting, since a difference of two int64 values can overflow.
int cmp3(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int compare(const Value& a, const Value& b) {
    ValueType ta = a.type(), tb = b.type();
    // Settles null before the rank test, so null can be ordered against any type without a
    // mismatch error.
    if (ta == ValueType::Null || tb == ValueType::Null) return ta == tb ? 0 : (ta == ValueType::Null ? -1 : 1);
    if (rank(ta) != rank(tb))
        throw ValueError(ValueErrc::TypeMismatch,
                         std::string("cannot compare ") + valueTypeName(ta) + " with " + valueTypeName(tb));
    switch (ta) {
        case ValueType::Boolean: return cmp3(a.asBoolean(), b.asBoolean());
        case ValueType::Integer:
            if (tb == ValueType::Integer) return cmp3(a.rawInteger(), b.rawInteger());
            // One decimal operand is enough to compare both as decimals, since asDecimal widens
            // the integer side.
            return Decimal::compare(a.asDecimal(), b.asDecimal());
        case ValueType::Decimal: return Decimal::compare(a.asDecimal(), b.asDecimal());
        case ValueType::Text:
        case ValueType::Binary: {
            std::string_view x = a.rawBytes(), y = b.rawBytes();
            // string_view compares char data as unsigned bytes, and a prefix sorts first, so "ab"
            // comes before "abc".
            int c = x.compare(y);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case ValueType::Date:
        case ValueType::DateTime: {
            DateTime x = a.asDateTime(), y = b.asDateTime();
            // The day decides first and the time only breaks a tie, so a date equals the date-time
            // at midnight of that day.
            if (x.date.days != y.date.days) return cmp3(x.date.days, y.date.days);
            return cmp3(x.time.nanos, y.time.nanos);
        }
        case ValueType::Time: return cmp3(a.asTime().nanos, b.asTime().nanos);
        case ValueType::Null: break;
    }
    return 0;
}

bool equals(const Value& a, const Value& b) {
    // Different ranks are unequal, and returning here keeps compare from throwing its mismatch
    // error.
    if (rank(a.type()) != rank(b.type())) return false;
    return compare(a, b) == 0;
}

// Types that equals can find equal must hash alike, or lookups would miss matches. Dates and
// date-times therefore share one case, and Decimal::hash has to agree with the integer hash for
// equal numbers.
size_t hash(const Value& v) {
    switch (v.type()) {
        case ValueType::Null: return 0x5bd1e995;
        case ValueType::Boolean: return v.asBoolean() ? 0x27d4eb2f : 0x165667b1;
        case ValueType::Integer: return std::hash<int64_t>()(v.rawInteger());
        case ValueType::Decimal: return v.asDecimal().hash();
        case ValueType::Text:
        // The XOR sets binary apart from text with the same bytes, because equals treats the two
        // as different.
        case ValueType::Binary: return std::hash<std::string_view>()(v.rawBytes()) ^ (v.type() == ValueType::Binary ? 0x9e37 : 0);
        case ValueType::Date:
        case ValueType::DateTime: {
            DateTime dt = v.asDateTime();
            return std::hash<int64_t>()(int64_t(dt.date.days) * 1000003 + dt.time.nanos);
        }
        case ValueType::Time: return std::hash<int64_t>()(v.asTime().nanos) ^ 0x7f4a;
    }
    return 0;
}

// ------------------------------------------------------- field conversion

FieldConverter::FieldConverter(const FieldDecl& decl) : type_(decl.type), precision_(decl.precision), scale_(decl.scale) {
    if (type_ == FieldType::Decimal) {
        // Precision 0 passes and leaves the total digit count unchecked, which is why scale is
        // held against precision only when precision is positive.
        if (precision_ < 0 || precision_ > Decimal::kMaxDigits || scale_ < 0 || scale_ > Decimal::kMaxScale ||
            (precision_ > 0 && scale_ > precision_))
            throw ValueError(ValueErrc::BadArgument, "field '" + decl.name + "': decimal(" + std::to_string(precision_) +
                                                         "," + std::to_string(scale_) +
                                                         ") is out of range (precision 1-38, scale 0-precision)");
    }
    if (type_ == FieldType::Date) {
        hasPattern_ = true;
        std::string error;
        if (!DatePattern::compile(decl.format.empty() ? std::string_view("YYYY-MM-DD") : std::string_view(decl.format),
                                  pattern_, &error))
            throw ValueError(ValueErrc::BadArgument, "field '" + decl.name + "': " + error);
    }
}

bool FieldConverter::convert(std::string_view bytes, Value& out, std::string* reason) const {
    if (bytes.data() == nullptr) {  // a field the record does not have (a JSON null, an absent XML element)
        out = Value();
        return true;
    }
    // Spans are handled before trimming, so their blanks survive and an empty text stays empty
    // instead of becoming null. The result borrows the bytes, so call own() on it to keep it
    // longer than they last.
    switch (type_) {
        case FieldType::Text: out = Value::view(bytes); return true;
        case FieldType::Binary: out = Value::binaryView(bytes); return true;
        default: break;
    }
    std::string_view t = trimBlanks(bytes);
    if (t.empty()) {
        out = Value();
        return true;
    }
    switch (type_) {
        case FieldType::Integer: {
            int64_t v;
            // Ordinary numbers take the path without exceptions. Only after a failure is
            // parseInteger run on the same text, purely for the wording of its error.
            if (tryParseInteger(t, v)) {
                out = Value::integer(v);
                return true;
            }
            try {
                parseInteger(t);
            } catch (const ValueError& e) {
                if (reason) *reason = e.what();
            }
            return false;
        }
        case FieldType::Decimal: {
            Decimal d;
            if (!Decimal::parse(t, d, reason)) return false;
            // With precision and scale both 0 the limits are skipped and the decimal keeps the
            // scale it was written with.
            if (precision_ > 0 || scale_ > 0) {
                if (d.scale() > scale_) {
                    // Trailing zeros do not count against the field: for scale 2, "12.500" passes
                    // because its normalized form has one digit after the point, while "12.345" is
                    // refused.
                    Decimal n = d.normalized();
                    if (n.scale() > scale_) {
                        if (reason)
                            *reason = quoteForMessage(t) + " has " + std::to_string(n.scale()) +
                                      " digits after the point; the field allows " + std::to_string(scale_);
                        return false;
                    }
                }
                try {
                    // No significant digit is lost here, as the test above has refused longer
                    // fractions. What can fail is padding with zeros, when the number grows too
                    // long.
                    d = d.rescale(scale_);
                } catch (const ValueError&) {
                    if (reason) *reason = quoteForMessage(t) + " has too many digits";
                    return false;
                }
                // Counts digits after rescaling, so the scale is already included. For
                // decimal(5,2), "123.4" becomes 123.40 with 5 digits and passes; "1234.5" becomes
                // 1234.50 with 6 and is refused.
                if (precision_ > 0 && d.digits() > precision_ && !d.isZero()) {
                    if (reason)
                        *reason = quoteForMessage(t) + " has more than " + std::to_string(precision_ - scale_) +
                                  " digits before the point";
                    return false;
                }
            }
            out = Value::decimal(d);
            return true;
        }
        case FieldType::Date: {
            DateTime dt;
            if (!pattern_.parse(t, dt, reason)) return false;
            // The compiled pattern, not the field type, picks the result, so a field declared as a
            // date can yield a time or a date-time.
            switch (pattern_.kind()) {
                case TemporalKind::Date: out = Value::date(dt.date); break;
                case TemporalKind::Time: out = Value::time(dt.time); break;
                case TemporalKind::DateTime: out = Value::dateTime(dt); break;
            }
            return true;
        }
        default: break;
    }
    return false;
}

}  // namespace zelengine
