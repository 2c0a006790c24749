// The Value of the evaluator: null, boolean, integer (int64), exact decimal,
// text, date, time, date-time or binary. 32 bytes, cheap to copy.
//
// Text and binary values are byte spans. A span made with Value::view()
// borrows its bytes (a field of the current record, a literal of the
// compiled map): the bytes must outlive the value. Owned spans (made with
// Value::text()/binary() from a std::string, or by functions) share a
// reference-counted block, so copies are cheap and substrings of an owned
// value keep the block alive. Call own() on a value that must outlive the
// record it was read from (a group key, an aggregate, a lookup index).
//
// Text is UTF-8. Operations that count characters (length, substring) count
// code points; a byte that is not part of a valid sequence counts as one.
//
// Errors: operations throw ValueError (value_error.h) and never return a
// wrong value: integer overflow, decimal overflow, division by zero and bad
// conversions all raise.
#ifndef ZEL_ENGINE_PLATAPI_VALUE_H
#define ZEL_ENGINE_PLATAPI_VALUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platapi/types/datetime.h"
#include "platapi/types/decimal.h"
#include "platapi/types/field.h"
#include "platapi/types/value_error.h"

namespace zelengine {

enum class ValueType : uint8_t { Null, Boolean, Integer, Decimal, Text, Date, Time, DateTime, Binary };

const char* valueTypeName(ValueType t);  // "null", "boolean", "integer", "decimal", "text", "date", "time", "datetime", "binary"
inline bool isNumeric(ValueType t) { return t == ValueType::Integer || t == ValueType::Decimal; }
inline bool isTemporal(ValueType t) { return t == ValueType::Date || t == ValueType::Time || t == ValueType::DateTime; }

class Value {
public:
    Value() noexcept : type_(ValueType::Null) { u_.i = 0; }
    static Value null() { return Value(); }
    static Value boolean(bool b);
    static Value integer(int64_t i);
    static Value decimal(const Decimal& d);
    static Value date(Date d);
    static Value time(Time t);
    static Value dateTime(DateTime dt);
    // Borrowed bytes (no copy).
    static Value view(std::string_view bytes);
    static Value binaryView(std::string_view bytes);
    // Owned copies.
    static Value text(std::string_view bytes);
    static Value binary(std::string_view bytes);

    Value(const Value& o) noexcept;
    Value(Value&& o) noexcept;
    Value& operator=(const Value& o) noexcept;
    Value& operator=(Value&& o) noexcept;
    ~Value() { release(); }

    ValueType type() const { return type_; }
    bool isNull() const { return type_ == ValueType::Null; }

    // Accessors; TypeMismatch when the value is of another type.
    bool asBoolean() const;
    int64_t asInteger() const;
    Decimal asDecimal() const;  // integers convert exactly
    std::string_view asText() const;   // text only
    std::string_view asBytes() const;  // text or binary
    Date asDate() const;
    Time asTime() const;
    DateTime asDateTime() const;  // a date converts with 00:00:00

    // Unchecked accessors for code that has tested type() already.
    int64_t rawInteger() const { return u_.i; }
    std::string_view rawBytes() const { return std::string_view(u_.s.data, u_.s.size); }

    // Makes a borrowed text or binary value own a copy of its bytes; no-op otherwise.
    void own();
    bool isBorrowed() const { return (type_ == ValueType::Text || type_ == ValueType::Binary) && u_.s.block == nullptr; }

    // A part of a text or binary value, sharing its storage (bytes offsets).
    Value slice(size_t offset, size_t size) const;

    // Canonical text: "true"/"false", "42", "12.50", "2024-02-29", "13:05:09",
    // "2024-02-29T13:05:09", text as it is, binary as upper-case hex; null as "".
    std::string toString() const;
    void appendTo(std::string& out) const;

private:
    struct Block;
    void release() noexcept;
    void retain() const noexcept;
    static Value fromBlock(ValueType t, std::string_view bytes);

    ValueType type_;
    union U {
        bool b;
        int64_t i;
        Decimal d;
        struct {
            int32_t days;
            int64_t nanos;
        } t;
        struct {
            const char* data;
            size_t size;
            Block* block;  // null: borrowed
        } s;
        U() : i(0) {}
    } u_;
};

// ---- Conversions (throw ValueErrc::BadConversion / Overflow) ----
// Text to numbers: optional sign and digits (and point, exponent for
// decimals); blanks (space, tab) around the number are allowed.
int64_t parseInteger(std::string_view text);
bool tryParseInteger(std::string_view text, int64_t& out);  // no blanks allowed, no throw
Decimal parseDecimal(std::string_view text);
// "true"/"false"/"yes"/"no"/"1"/"0", any case.
bool parseBoolean(std::string_view text);

Value toText(const Value& v);      // canonical text (binary must be valid UTF-8: it is reinterpreted)
Value toInteger(const Value& v);   // text parses; decimals must be integral (use round first); booleans 1/0
Value toDecimal(const Value& v);   // text parses; integers exact
Value toDecimal(const Value& v, int scale, Rounding mode = Rounding::HalfUp);
Value toBoolean(const Value& v);   // text parses; integers: 0 false, others true

// ---- Arithmetic ----
// integer op integer gives an integer (overflow raises), except `/`, which
// gives the decimal quotient (Decimal::quotient); any decimal operand makes
// the result a decimal. date + integer adds days, date - date gives the
// integer number of days, date-time +/- integer adds seconds. Null operands
// give null.
Value add(const Value& a, const Value& b);
Value subtract(const Value& a, const Value& b);
Value multiply(const Value& a, const Value& b);
Value divide(const Value& a, const Value& b);
Value intDivide(const Value& a, const Value& b);  // integers only: truncates towards zero
Value modulo(const Value& a, const Value& b);     // sign of the dividend
Value negate(const Value& v);
// Text concatenation of the canonical texts (null counts as "").
Value concat(const Value& a, const Value& b);

// Checked int64 arithmetic (Overflow).
int64_t checkedAdd(int64_t a, int64_t b);
int64_t checkedSub(int64_t a, int64_t b);
int64_t checkedMul(int64_t a, int64_t b);

// ---- Comparison ----
// Numbers compare by value across integer/decimal; text and binary by bytes
// (for UTF-8 the order of code points); a date and a date-time compare as
// date-times. Other mixes raise TypeMismatch. Null sorts before everything
// and equals only null.
int compare(const Value& a, const Value& b);
bool equals(const Value& a, const Value& b);  // never throws: values of different kinds are unequal
size_t hash(const Value& v);                  // consistent with equals (5 and 5.00 hash alike)

// ---- Field conversion ----
// Converts the bytes of one input field to the Value its declaration asks
// for. Text and binary stay views of the bytes. Numbers and dates may have
// blanks around them. A decimal(p,s) field refuses more than s digits after
// the point and more than p-s before it; its value gets scale s. An empty
// field (after trimming blanks) is null for every type but text; a field
// that the record does not have (bytes with a null data pointer, as the
// readers of documents give for a JSON null or an absent element) is null
// for every type.
class FieldConverter {
public:
    FieldConverter() = default;
    // BadArgument when the date pattern does not compile or precision/scale are out of range.
    explicit FieldConverter(const FieldDecl& decl);
    FieldType type() const { return type_; }
    // False with a reason ("'12.345' has 3 digits after the point; amount allows 2").
    bool convert(std::string_view bytes, Value& out, std::string* reason) const;

private:
    FieldType type_ = FieldType::Text;
    int precision_ = 0, scale_ = 0;
    bool hasPattern_ = false;
    DatePattern pattern_;
};

}  // namespace zelengine

#endif
