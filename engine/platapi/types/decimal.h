// Exact decimal numbers: a signed coefficient of at most 38 decimal digits
// and a scale (digits after the point) of 0 to 38. No binary floating point
// is used anywhere.
//
// Rules:
// - + - * are exact. The result of + and - has the larger scale of the two
//   operands; the result of * has the sum of the scales, with trailing zeros
//   after the point dropped only when the exact result would otherwise need
//   more than 38 digits. A result that needs more than 38 significant digits
//   (or a scale above 38) raises ValueErrc::Overflow.
// - Division is never exact by accident: divide(a, b, scale, mode) gives the
//   quotient to `scale` digits after the point; quotient(a, b) picks the scale
//   max(a.scale, b.scale) + 6 (lowered when the integer part needs the room)
//   and rounds half up. Division by zero raises ValueErrc::DivisionByZero.
// - Rounding is half up (ties away from zero: 2.5 -> 3, -2.5 -> -3) unless a
//   mode says otherwise; every function that drops digits takes a mode.
// - Comparison is by value: 1.5 == 1.50; hashes agree with it.
// - Text form: optional sign, digits, optional point and digits, optional
//   exponent ("1.5e3"); blanks around it are refused by parse() (the field
//   converters trim them first). toString() keeps the scale: "12.50".
#ifndef ZEL_ENGINE_PLATAPI_DECIMAL_H
#define ZEL_ENGINE_PLATAPI_DECIMAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platapi/types/value_error.h"

namespace zelengine {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

enum class Rounding {
    HalfUp,    // ties away from zero (the default everywhere)
    HalfEven,  // ties to the even digit
    Down,      // towards zero (truncate)
    Up,        // away from zero
    Floor,     // towards minus infinity
    Ceiling,   // towards plus infinity
};

// Parses "half-up", "half-even", "down", "up", "floor", "ceiling".
bool parseRounding(std::string_view name, Rounding& out);

class Decimal {
public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMaxScale = 38;

    Decimal() = default;  // 0, scale 0
    Decimal(int64_t value) : lo_(static_cast<uint64_t>(value)), hi_(value < 0 ? -1 : 0), scale_(0) {}  // NOLINT

    // coefficient * 10^-scale; Overflow when |coefficient| >= 10^38 or scale is outside 0..38.
    static Decimal fromParts(Int128 coefficient, int scale);

    Int128 coefficient() const { return static_cast<Int128>((static_cast<UInt128>(static_cast<uint64_t>(hi_)) << 64) | lo_); }
    int scale() const { return scale_; }
    int sign() const;  // -1, 0, 1
    bool isZero() const { return lo_ == 0 && hi_ == 0; }
    // Significant digits of the coefficient (0 has 1).
    int digits() const;

    // Parsing: false when the text is not a decimal number or does not fit.
    // `error` (if given) receives the reason.
    static bool parse(std::string_view text, Decimal& out, std::string* error = nullptr);
    // Throws ValueErrc::BadConversion.
    static Decimal parseOrThrow(std::string_view text);

    // Canonical text: "-12.50", "0.001", "7"; keeps the scale.
    std::string toString() const;
    void appendTo(std::string& out) const;

    // Exact arithmetic (Overflow on more than 38 digits).
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    Decimal operator-() const;
    Decimal abs() const;

    static Decimal divide(const Decimal& a, const Decimal& b, int scale, Rounding mode = Rounding::HalfUp);
    static Decimal quotient(const Decimal& a, const Decimal& b);
    // a - b * trunc(a / b), with the larger scale; DivisionByZero when b is 0.
    static Decimal remainder(const Decimal& a, const Decimal& b);

    // To `scale` digits after the point; a negative scale rounds to tens,
    // hundreds, ... (the result then has scale 0). Raising the scale is exact.
    Decimal rescale(int scale, Rounding mode = Rounding::HalfUp) const;
    Decimal round(int scale, Rounding mode = Rounding::HalfUp) const { return rescale(scale, mode); }
    // The same value with trailing zeros after the point dropped.
    Decimal normalized() const;

    // Conversions.
    bool isInteger() const;                   // no non-zero digits after the point
    bool toInt64(int64_t& out) const;         // false unless integral and in range
    int64_t toInt64OrThrow(Rounding mode = Rounding::Down) const;  // rounds to an integer first

    // -1, 0, 1 by value.
    static int compare(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
    friend bool operator!=(const Decimal& a, const Decimal& b) { return compare(a, b) != 0; }
    friend bool operator<(const Decimal& a, const Decimal& b) { return compare(a, b) < 0; }
    friend bool operator<=(const Decimal& a, const Decimal& b) { return compare(a, b) <= 0; }
    friend bool operator>(const Decimal& a, const Decimal& b) { return compare(a, b) > 0; }
    friend bool operator>=(const Decimal& a, const Decimal& b) { return compare(a, b) >= 0; }
    // Equal values (1.5, 1.50) hash alike; an integral value hashes like the int64 it equals.
    size_t hash() const;

private:
    uint64_t lo_ = 0;  // the coefficient as two words, so that the type is 8-byte aligned
    int64_t hi_ = 0;
    int32_t scale_ = 0;
};

// A number picture such as "#,##0.00", "-0.00", "0.###", "+#,##0;(#,##0)",
// "00000". Compiled once, applied to many values.
//   0  a digit, always written          #  a digit, written when significant
//   .  the decimal point                ,  grouping (the distance from the
//                                          point to the nearest comma repeats)
//   -  where the minus goes (nothing for zero or positive values)
//   +  where the sign goes, "+" or "-"
//   ;  separates the picture for negative values (written without a minus)
//   'text' or any other character: written as it stands
// Without "-" or "+", a minus is put before the first digit. Values are
// rounded half up to the digits after the point; integer digits are never cut.
class NumberPicture {
public:
    // False (with the reason) when the picture has no digit or two points.
    static bool compile(std::string_view picture, NumberPicture& out, std::string* error);
    static NumberPicture compileOrThrow(std::string_view picture);  // BadArgument

    std::string format(const Decimal& value) const;
    void formatTo(const Decimal& value, std::string& out) const;

private:
    struct Section {
        std::string prefix, suffix;  // literal text around the digits
        int minInt = 0, maxFrac = 0, minFrac = 0;
        int group = 0;               // 0: no grouping
        int signPos = -1;            // -1: none; 0: in prefix at signAt; 1: in suffix at signAt
        size_t signAt = 0;
        bool plus = false;
        bool present = false;
    };
    static bool compileSection(std::string_view text, Section& s, std::string* error);
    void formatSection(const Section& s, const Decimal& value, bool negative, bool writeSign, std::string& out) const;
    Section positive_, negative_;
};

}  // namespace zelengine

#endif
