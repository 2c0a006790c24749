/*
 * Does exact decimal arithmetic on a signed 128-bit coefficient and a scale, the value being
 * coefficient / 10^scale, and turns such numbers into text and back. Addition, multiplication and
 * division work on magnitudes with the sign kept apart, use 128-bit integers where the numbers fit
 * and the 512-bit Big where they do not, and end in fromParts, which refuses a coefficient of
 * 10^38 or more. Parsing and picture compiling report bad input by returning false with a reason,
 * while arithmetic throws ValueError. A number picture is compiled into one or two sections first;
 * formatting then rounds the value and picks the section by its sign.
 */
#include "platapi/types/decimal.h"

#include <cstring>
#include <functional>

namespace zelengine {

namespace {

// 10^0 .. 10^38.
struct Pow10Table {
    UInt128 v[39];
    constexpr Pow10Table() : v() {
        v[0] = 1;
        // Computed by the compiler, so the table exists before any other static object can use it.
        // 10^38 is the last power kept and still fits a signed 128-bit integer (2^127 is about
        // 1.7*10^38).
        for (int i = 1; i < 39; ++i) v[i] = v[i - 1] * 10;
    }
};
constexpr Pow10Table kPow10;
constexpr UInt128 kLimit = kPow10.v[38];  // coefficients stay below this

// Negates in unsigned arithmetic, because negating the smallest Int128 as a signed value would
// overflow. fromParts relies on this, as it measures a coefficient before its range is known.
UInt128 magnitude(Int128 v) { return v < 0 ? UInt128(0) - UInt128(v) : UInt128(v); }

// Zero counts as one digit. A value of 10^38 or more gives 39, where the n < 39 test also keeps
// the loop from reading past the table.
int digitCount(UInt128 m) {
    int n = 1;
    while (n < 39 && m >= kPow10.v[n]) ++n;
    return n;
}

[[noreturn]] void overflow(const char* what) {
    throw ValueError(ValueErrc::Overflow, std::string("decimal overflow: ") + what + " needs more than 38 digits");
}

// An unsigned number of 512 bits, for the intermediate results of
// multiplication, division and scale alignment (10^38 * 10^76 fits).
struct Big {
    static constexpr int N = 8;
    // Least significant word first; Big() is zero.
    uint64_t w[N] = {};

    static Big of(UInt128 v) {
        Big b;
        b.w[0] = uint64_t(v);
        b.w[1] = uint64_t(v >> 64);
        return b;
    }
    // Must hold before u128() is used, since that reads the two lowest words and ignores the rest.
    bool fitsU128() const {
        for (int i = 2; i < N; ++i)
            if (w[i]) return false;
        return true;
    }
    UInt128 u128() const { return (UInt128(w[1]) << 64) | w[0]; }
    bool isZero() const {
        for (int i = 0; i < N; ++i)
            if (w[i]) return false;
        return true;
    }
    // Each step fits 128 bits: (2^64-1)^2 plus a carry below 2^64 stays under 2^128. A carry out
    // of the top word is dropped, so callers must keep the product below 2^512.
    void mulSmall(uint64_t m) {
        UInt128 carry = 0;
        for (int i = 0; i < N; ++i) {
            UInt128 p = UInt128(w[i]) * m + carry;
            w[i] = uint64_t(p);
            carry = p >> 64;
        }
    }
    void mulPow10(int k) {
        // 10^19 is the largest power of ten that fits 64 bits, so larger powers go in steps: k =
        // 40 multiplies by 10^19 twice and then by 10^2. k must not be negative.
        while (k >= 19) {
            mulSmall(10000000000000000000ULL);
            k -= 19;
        }
        if (k > 0) mulSmall(uint64_t(kPow10.v[k]));
    }
    // Divides in place and returns the remainder. The remainder carried down is below d, so each
    // partial quotient fits one word. d must not be 0.
    uint64_t divSmall(uint64_t d) {
        UInt128 rem = 0;
        for (int i = N - 1; i >= 0; --i) {
            UInt128 cur = (rem << 64) | w[i];
            w[i] = uint64_t(cur / d);
            rem = cur % d;
        }
        return uint64_t(rem);
    }
    static Big mul(UInt128 a, UInt128 b) {
        uint64_t x[2] = {uint64_t(a), uint64_t(a >> 64)};
        uint64_t y[2] = {uint64_t(b), uint64_t(b >> 64)};
        Big r;
        for (int i = 0; i < 2; ++i) {
            UInt128 carry = 0;
            for (int j = 0; j < 2; ++j) {
                // The largest possible sum, (2^64-1)^2 + 2*(2^64-1), is exactly 2^128-1, so p
                // cannot overflow.
                UInt128 p = UInt128(x[i]) * y[j] + r.w[i + j] + carry;
                r.w[i + j] = uint64_t(p);
                carry = p >> 64;
            }
            r.w[i + 2] = uint64_t(carry);
        }
        return r;
    }
    static int cmp(const Big& a, const Big& b) {
        for (int i = N - 1; i >= 0; --i)
            if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
        return 0;
    }
    void add(const Big& o) {
        UInt128 carry = 0;
        for (int i = 0; i < N; ++i) {
            UInt128 s = UInt128(w[i]) + o.w[i] + carry;
            w[i] = uint64_t(s);
            carry = s >> 64;
        }
    }
    // With a larger o the result would wrap around, so callers compare first.
    void sub(const Big& o) {  // *this >= o
        uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            uint64_t a = w[i], b = o.w[i];
            uint64_t d = a - b - borrow;
            // A borrow is also needed when the words are equal and the lower word already
            // borrowed: then a - b - 1 wraps to all ones.
            borrow = (a < b || (a == b && borrow)) ? 1 : 0;
            w[i] = d;
        }
    }
    void shl1() {
        for (int i = N - 1; i > 0; --i) w[i] = (w[i] << 1) | (w[i - 1] >> 63);
        w[0] <<= 1;
    }
    // The position of the highest set bit plus one, or 0 for zero, so that divmod skips leading
    // zero bits. The word is tested first because __builtin_clzll is undefined for 0.
    int bits() const {
        for (int i = N - 1; i >= 0; --i)
            if (w[i]) return i * 64 + 64 - __builtin_clzll(w[i]);
        return 0;
    }
    bool bit(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
    // Schoolbook binary long division; only for the rare wide cases.
    static void divmod(const Big& n, const Big& d, Big& q, Big& r) {
        q = Big();
        r = Big();
        // Brings down one bit of n at a time, keeping r < d after each round. So r is at most 2d -
        // 1 after the shift and one subtraction is enough. d must not be 0, and q and r must not
        // be the same objects as n and d, as they are cleared first.
        for (int i = n.bits() - 1; i >= 0; --i) {
            r.shl1();
            r.w[0] |= n.bit(i) ? 1 : 0;
            if (cmp(r, d) >= 0) {
                r.sub(d);
                q.w[i / 64] |= uint64_t(1) << (i % 64);
            }
        }
    }
};

// Whether a quotient q moves one away from zero, given whether the
// remainder r is non-zero and how 2r compares with the divisor.
bool roundsAway(Rounding mode, bool negative, bool qOdd, bool rNonZero, int cmpTwiceRD) {
    // The mode applies to the signed value while q is a magnitude, so Floor moves away from zero
    // only for negatives and Ceiling only for positives. For 2.5 the quotient is 2 and the
    // comparison gives 0: HalfUp yields 3, HalfEven stays at the even 2; 3.5 gives 4 in both.
    switch (mode) {
        case Rounding::Down: return false;
        case Rounding::Up: return rNonZero;
        case Rounding::HalfUp: return rNonZero && cmpTwiceRD >= 0;
        case Rounding::HalfEven: return cmpTwiceRD > 0 || (cmpTwiceRD == 0 && rNonZero && qOdd);
        case Rounding::Floor: return rNonZero && negative;
        case Rounding::Ceiling: return rNonZero && !negative;
    }
    return false;
}

// Divides a magnitude by 10^k with rounding.
UInt128 divPow10Rounded(UInt128 m, int k, Rounding mode, bool negative) {
    // Nothing is cut off, so no mode can change the number.
    if (k == 0) return m;
    if (k > 38) {
        // The quotient is 0; only the rounding of the remainder m matters.
        // m < 10^38 < 10^k / 2, so 2r < d: never half.
        return roundsAway(mode, negative, false, m != 0, -1) ? 1 : 0;
    }
    UInt128 d = kPow10.v[k];
    UInt128 q = m / d, r = m % d;
    // 2r vs d without overflow: r < d <= 10^38 < 2^127, so 2r fits.
    UInt128 tr = r * 2;
    int c = tr < d ? -1 : (tr == d ? 0 : 1);
    // Example: 1.25 to one place has m = 125 and k = 1, so q = 12, r = 5 and 2r equals d. HalfUp
    // gives 13; HalfEven keeps 12, which is even.
    if (roundsAway(mode, negative, bool(q & 1), r != 0, c)) ++q;
    return q;
}

// m must already be below 2^127, or the cast to Int128 would change it before fromParts can check
// the range.
Decimal make(bool negative, UInt128 m, int scale) {
    Int128 c = negative ? -Int128(m) : Int128(m);
    return Decimal::fromParts(c, scale);
}

// Fits an exact result (sign, 512-bit magnitude, scale) into a Decimal:
// drops trailing zeros after the point while it is too wide, then fails.
Decimal fitExact(bool negative, Big m, int scale, const char* what) {
    Big limit = Big::of(kLimit);
    // Only zeros are dropped, so the value stays exact: 5 at scale 38 times 2 at scale 1 gives 10
    // at scale 39, which becomes 1 at scale 38. With 15 at scale 39 the remainder is 5, the loop
    // stops and the overflow is raised instead of rounding.
    while ((scale > Decimal::kMaxScale || Big::cmp(m, limit) >= 0) && scale > 0) {
        // Divides a copy, because divSmall overwrites its number and m must survive when the digit
        // dropped is not zero.
        Big t = m;
        if (t.divSmall(10) != 0) break;
        m = t;
        --scale;
    }
    if (scale > Decimal::kMaxScale || Big::cmp(m, limit) >= 0) overflow(what);
    if (scale < 0) {
        m.mulPow10(-scale);
        scale = 0;
        if (Big::cmp(m, limit) >= 0) overflow(what);
    }
    return make(negative, m.u128(), scale);
}

}  // namespace

// Names match exactly, including case; out is left alone when the name is unknown.
bool parseRounding(std::string_view name, Rounding& out) {
    static const struct {
        const char* name;
        Rounding mode;
    } kModes[] = {{"half-up", Rounding::HalfUp}, {"half-even", Rounding::HalfEven}, {"down", Rounding::Down},
                  {"up", Rounding::Up},          {"floor", Rounding::Floor},         {"ceiling", Rounding::Ceiling}};
    for (const auto& m : kModes)
        if (name == m.name) {
            out = m.mode;
            return true;
        }
    return false;
}

// Enforces the two limits the other methods count on: a scale of 0 to kMaxScale and a magnitude
// below 10^38. The coefficient is stored as the two halves of its two's complement form, so zero
// has no negative variant.
Decimal Decimal::fromParts(Int128 coefficient, int scale) {
    if (scale < 0 || scale > kMaxScale) overflow("a scale outside 0..38");
    if (magnitude(coefficient) >= kLimit) overflow("a coefficient that");
    Decimal d;
    UInt128 u = UInt128(coefficient);
    d.lo_ = uint64_t(u);
    d.hi_ = int64_t(uint64_t(u >> 64));
    d.scale_ = scale;
    return d;
}

int Decimal::sign() const {
    if (isZero()) return 0;
    // The upper half holds the sign bit of the whole coefficient.
    return hi_ < 0 ? -1 : 1;
}

int Decimal::digits() const { return digitCount(magnitude(coefficient())); }

// Reads an optional sign, digits with at most one point, and an optional exponent; spaces are
// refused. The scale written is kept, so "1.50" has scale 2. No rounding takes place: a number
// that does not fit exactly fails, and out is written only on success.
bool Decimal::parse(std::string_view text, Decimal& out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = "'" + std::string(text.substr(0, 64)) + "' is not a decimal number: " + why;
        return false;
    };
    size_t i = 0, n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Digits without leading zeros, and where the point is.
    const char* p = text.data();
    size_t firstDigit = i;
    int intDigits = 0, fracDigits = 0;
    bool point = false;
    for (; i < n; ++i) {
        char c = p[i];
        if (c >= '0' && c <= '9') {
            (point ? fracDigits : intDigits)++;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    size_t digitsEnd = i;
    // Accepts "5." and ".5" but not a lone point or sign.
    if (intDigits + fracDigits == 0) return fail(i < n ? "a digit is expected" : "no digits");
    long exponent = 0;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (p[i] == '+' || p[i] == '-')) eneg = p[i++] == '-';
        if (i >= n || p[i] < '0' || p[i] > '9') return fail("the exponent has no digits");
        for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
            exponent = exponent * 10 + (p[i] - '0');
            // Checked at each digit, so a long run of exponent digits cannot overflow the
            // variable.
            if (exponent > 100000) return fail("the exponent is out of range");
        }
        if (eneg) exponent = -exponent;
    }
    if (i != n) return fail("unexpected character");
    // The significant digits (no leading zeros) and the scale they have.
    char sig[48];
    int len = 0;
    // The exponent moves the point: "1.50e3" has 2 fraction digits and exponent 3, so scale -1.
    // Its digits 150 are later padded with one zero to 1500 at scale 0.
    long scale = fracDigits - exponent;
    for (size_t k = firstDigit; k < digitsEnd; ++k) {
        char c = p[k];
        // Leading zeros do not use up the 38 digits, but they still count in the scale: "0.050"
        // keeps the digits 50 with scale 3.
        if (c == '.' || (len == 0 && c == '0')) continue;
        if (len == 38) {
            // Past 38 digits only zeros after the point may follow; they are dropped.
            if (c != '0') return fail("more than 38 significant digits");
            // Dropping a zero after the point lowers the scale by one. Once the scale would go
            // below 0, the zero belongs to the whole part and dropping it would change the value.
            if (--scale < 0) return fail("more than 38 significant digits");
            continue;
        }
        sig[len++] = c;
    }
    // Zero has no digits to trim or pad, so its scale is simply brought into range: "0.00" keeps
    // scale 2 and "0e5" gets scale 0.
    if (len == 0) {
        out = Decimal::fromParts(0, scale < 0 ? 0 : (scale > kMaxScale ? kMaxScale : int(scale)));
        return true;
    }
    while (scale > kMaxScale && len > 0 && sig[len - 1] == '0') {
        --len;
        --scale;
    }
    if (scale > kMaxScale) return fail("more than 38 digits after the point");
    if (scale < 0) {
        // -scale is the number of zeros to append. Checking the total first keeps the padding
        // inside sig.
        if (len - scale > 38) return fail("more than 38 digits");
        while (scale < 0) {
            sig[len++] = '0';
            ++scale;
        }
    }
    UInt128 m = 0;
    for (int k = 0; k < len; ++k) m = m * 10 + UInt128(sig[k] - '0');
    out = make(negative, m, int(scale));
    return true;
}

Decimal Decimal::parseOrThrow(std::string_view text) {
    Decimal d;
    std::string error;
    if (!parse(text, d, &error)) throw ValueError(ValueErrc::BadConversion, error);
    return d;
}

// Digits are produced lowest first into buf and then copied in reverse.
void Decimal::appendTo(std::string& out) const {
    Int128 c = coefficient();
    UInt128 m = magnitude(c);
    char buf[48];
    int len = 0;
    while (m >> 64) {  // 128-bit division only for the digits beyond 64 bits
        buf[len++] = char('0' + int(m % 10));
        m /= 10;
    }
    uint64_t small = uint64_t(m);
    // Runs at least once, so that zero gives a digit. For 5 at scale 2 the padding below then
    // makes three digits, and the text becomes 0.05.
    do {
        buf[len++] = char('0' + int(small % 10));
        small /= 10;
    } while (small);
    while (len <= scale_) buf[len++] = '0';  // at least one digit before the point
    char text[48];
    int n = 0;
    if (c < 0) text[n++] = '-';
    for (int k = len - 1; k >= 0; --k) {
        text[n++] = buf[k];
        // buf[scale_] is the units digit, so the point goes right after it.
        if (k == scale_ && scale_ > 0) text[n++] = '.';
    }
    out.append(text, size_t(n));
}

std::string Decimal::toString() const {
    std::string s;
    appendTo(s);
    return s;
}

// The result keeps the larger of the two scales, unless fitExact has to drop trailing zeros to
// make it fit.
Decimal operator+(const Decimal& a, const Decimal& b) {
    Int128 ca = a.coefficient(), cb = b.coefficient();
    if (a.scale_ == b.scale_) {
        // |ca|,|cb| < 10^38, but their sum can pass 2^127 (about 1.7*10^38):
        // that case, like any sum past 38 digits, takes the wide path.
        Int128 s;
        if (!__builtin_add_overflow(ca, cb, &s) && magnitude(s) < kLimit) return Decimal::fromParts(s, a.scale_);
    }
    // Raising to the larger scale multiplies by at most 10^38, which keeps both magnitudes below
    // 10^76, well inside Big.
    int scale = a.scale_ > b.scale_ ? a.scale_ : b.scale_;
    Big ma = Big::of(magnitude(ca)), mb = Big::of(magnitude(cb));
    ma.mulPow10(scale - a.scale_);
    mb.mulPow10(scale - b.scale_);
    bool na = ca < 0, nb = cb < 0;
    if (na == nb) {
        ma.add(mb);
        return fitExact(na, ma, scale, "a sum");
    }
    // With opposite signs the smaller magnitude is taken from the larger, as sub requires, and the
    // result has the sign of the larger one.
    if (Big::cmp(ma, mb) >= 0) {
        ma.sub(mb);
        return fitExact(na, ma, scale, "a sum");
    }
    mb.sub(ma);
    return fitExact(nb, mb, scale, "a sum");
}

Decimal Decimal::operator-() const {
    Decimal d = *this;
    // The negated coefficient has the same magnitude, so the range needs no new check.
    UInt128 u = UInt128(-coefficient());
    d.lo_ = uint64_t(u);
    d.hi_ = int64_t(uint64_t(u >> 64));
    return d;
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
    Int128 ca = a.coefficient(), cb = b.coefficient();
    bool negative = (ca < 0) != (cb < 0);
    int scale = a.scale_ + b.scale_;
    UInt128 ma = magnitude(ca), mb = magnitude(cb);
    // A zero needs no digits, so a scale sum above the maximum is cut to it instead of counting as
    // an overflow.
    if (ma == 0 || mb == 0) return Decimal::fromParts(0, scale > Decimal::kMaxScale ? Decimal::kMaxScale : scale);
    // Fast path: both below 2^64, product below 2^128.
    if ((ma >> 64) == 0 && (mb >> 64) == 0) {
        UInt128 p = ma * mb;
        if (p < kLimit && scale <= Decimal::kMaxScale) return make(negative, p, scale);
    }
    // Scales add up to as much as 76 here; fitExact brings them back to 38 when the surplus digits
    // are zeros and throws otherwise.
    return fitExact(negative, Big::mul(ma, mb), scale, "a product");
}

Decimal Decimal::abs() const { return sign() < 0 ? -*this : *this; }

namespace {

// The magnitude of a / b with `scale` digits after the point, rounded by
// `mode`; it may reach 10^38, which the callers check.
Big dividedMagnitude(Int128 ca, int sa, Int128 cb, int sb, int scale, Rounding mode, bool negative) {
    // q = ca * 10^(scale - sa + sb) / cb
    int e = scale - sa + sb;
    // At most 10^38 * 10^76 = 10^114 arises, which leaves room for the doubling of the remainder
    // below. A negative exponent scales the divisor up instead, so no digit of the dividend is
    // lost before rounding. Example: 1 / 3 with scale 6 divides 10^6 by 3, giving 333333 and
    // remainder 1.
    Big n = Big::of(magnitude(ca)), d = Big::of(magnitude(cb));
    if (e >= 0)
        n.mulPow10(e);
    else
        d.mulPow10(-e);
    Big q, r;
    if (n.fitsU128() && d.fitsU128()) {
        UInt128 nn = n.u128(), dd = d.u128();
        q = Big::of(nn / dd);
        r = Big::of(nn % dd);
    } else {
        Big::divmod(n, d, q, r);
    }
    Big tr = r;
    tr.shl1();
    int c = Big::cmp(tr, d);
    if (roundsAway(mode, negative, q.w[0] & 1, !r.isZero(), c)) q.add(Big::of(1));
    return q;
}

bool fits38(const Big& q) { return q.fitsU128() && q.u128() < kLimit; }

}  // namespace

// Gives exactly the requested number of digits after the point, trailing zeros included, rounded
// once from the full remainder.
Decimal Decimal::divide(const Decimal& a, const Decimal& b, int scale, Rounding mode) {
    if (b.isZero()) throw ValueError(ValueErrc::DivisionByZero, "division by zero");
    if (scale < 0 || scale > kMaxScale) throw ValueError(ValueErrc::BadArgument, "a division scale must be 0 to 38");
    Int128 ca = a.coefficient(), cb = b.coefficient();
    bool negative = (ca < 0) != (cb < 0);
    Big q = dividedMagnitude(ca, a.scale_, cb, b.scale_, scale, mode, negative);
    if (!fits38(q)) overflow("a quotient");
    return make(negative, q.u128(), scale);
}

// Picks the scale itself: six digits more than the larger operand scale, or fewer when the whole
// part leaves less room within 38 digits. 10 / 4 is computed as 2.500000 and trimmed to 2.5; 1 / 3
// stays 0.333333.
Decimal Decimal::quotient(const Decimal& a, const Decimal& b) {
    if (b.isZero()) throw ValueError(ValueErrc::DivisionByZero, "division by zero");
    int keep = a.scale_ > b.scale_ ? a.scale_ : b.scale_;
    Int128 ca = a.coefficient(), cb = b.coefficient();
    bool negative = (ca < 0) != (cb < 0);
    // The whole digits of the quotient itself (none for a quotient below
    // one) decide how many digits after the point still fit.
    Big whole = dividedMagnitude(ca, a.scale_, cb, b.scale_, 0, Rounding::Down, negative);
    // Zero is treated apart because digitCount counts it as one digit. A quotient wider than 128
    // bits is given one digit too many, so that the next check refuses it.
    int wholeDigits = whole.isZero() ? 0 : whole.fitsU128() ? digitCount(whole.u128()) : kMaxDigits + 1;
    if (wholeDigits > kMaxDigits) overflow("a quotient");
    int scale = keep + 6;
    if (scale > kMaxDigits - wholeDigits) scale = kMaxDigits - wholeDigits;
    // Rounding up may carry into one more whole digit (9.99..96 to 10.00..0):
    // then one digit after the point gives way.
    Big m = dividedMagnitude(ca, a.scale_, cb, b.scale_, scale, Rounding::HalfUp, negative);
    if (!fits38(m)) {
        if (--scale < 0) overflow("a quotient");
        // Divides again from the operands rather than shortening m, which would round an already
        // rounded number.
        m = dividedMagnitude(ca, a.scale_, cb, b.scale_, scale, Rounding::HalfUp, negative);
    }
    Decimal q = make(negative, m.u128(), scale);
    // Trailing zeros beyond the operands' own scale say nothing: drop them.
    while (q.scale_ > keep) {
        UInt128 r = magnitude(q.coefficient());
        if (r % 10 != 0) break;
        q = make(q.sign() < 0, r / 10, q.scale_ - 1);
    }
    return q;
}

// Brings both operands to the larger scale and keeps the integer remainder, so the result is exact
// and corresponds to a quotient cut towards zero. It takes the sign of a: -7 and 3 give -1.
Decimal Decimal::remainder(const Decimal& a, const Decimal& b) {
    if (b.isZero()) throw ValueError(ValueErrc::DivisionByZero, "division by zero");
    int scale = a.scale_ > b.scale_ ? a.scale_ : b.scale_;
    Big ma = Big::of(magnitude(a.coefficient())), mb = Big::of(magnitude(b.coefficient()));
    ma.mulPow10(scale - a.scale_);
    mb.mulPow10(scale - b.scale_);
    Big q, r;
    Big::divmod(ma, mb, q, r);
    // r fits 38 digits: it is no larger than a and smaller than b, and the operand with the larger
    // scale was not multiplied.
    return make(a.sign() < 0, r.u128(), scale);
}

// A larger scale appends zeros, a smaller one rounds. A negative scale rounds to tens, hundreds
// and so on but is stored with scale 0: 1250 at scale -2 with HalfUp becomes q = 13 and then 1300.
Decimal Decimal::rescale(int scale, Rounding mode) const {
    if (scale > kMaxScale) throw ValueError(ValueErrc::BadArgument, "a scale must be at most 38");
    // Further down the quotient is 0 or 1 whatever the scale, so clamping changes no outcome and
    // keeps scale_ - scale from overflowing.
    if (scale < -kMaxDigits) scale = -kMaxDigits - 1;
    Int128 c = coefficient();
    bool negative = c < 0;
    UInt128 m = magnitude(c);
    if (scale >= scale_) {
        Big b = Big::of(m);
        b.mulPow10(scale - scale_);
        if (!b.fitsU128() || b.u128() >= kLimit) overflow("a rescaled number");
        return make(negative, b.u128(), scale);
    }
    int target = scale < 0 ? 0 : scale;
    UInt128 q = divPow10Rounded(m, scale_ - scale, mode, negative);
    if (scale < 0) {
        Big b = Big::of(q);
        b.mulPow10(-scale);
        if (!b.fitsU128() || b.u128() >= kLimit) overflow("a rounded number");
        q = b.u128();
    }
    // Rounding up can carry into a 39th digit, as when 38 nines are followed by nothing but a
    // raised last place.
    if (q >= kLimit) overflow("a rounded number");
    return make(negative, q, target);
}

// Removes zeros after the point only, so 100 stays 100 while 1.500 becomes 1.5. Zero loses its
// scale altogether. hash depends on equal values ending in the same form.
Decimal Decimal::normalized() const {
    UInt128 m = magnitude(coefficient());
    int s = scale_;
    if (m == 0) return Decimal();
    while (s > 0 && m % 10 == 0) {
        m /= 10;
        --s;
    }
    return make(sign() < 0, m, s);
}

// Judges by value, not by scale: 2.00 is an integer.
bool Decimal::isInteger() const {
    if (scale_ == 0) return true;
    return magnitude(coefficient()) % kPow10.v[scale_] == 0;
}

// Never rounds: a fraction or a value outside 64 bits returns false and leaves out untouched.
bool Decimal::toInt64(int64_t& out) const {
    if (!isInteger()) return false;
    Int128 v = coefficient() / Int128(kPow10.v[scale_]);
    if (v < Int128(INT64_MIN) || v > Int128(INT64_MAX)) return false;
    out = int64_t(v);
    return true;
}

int64_t Decimal::toInt64OrThrow(Rounding mode) const {
    Decimal r = rescale(0, mode);
    int64_t v;
    if (!r.toInt64(v)) throw ValueError(ValueErrc::Overflow, "integer overflow: " + toString() + " does not fit 64 bits");
    return v;
}

// Compares by value, so 1.5 and 1.50 are equal. Differing signs are settled before any scaling.
int Decimal::compare(const Decimal& a, const Decimal& b) {
    Int128 ca = a.coefficient(), cb = b.coefficient();
    if (a.scale_ == b.scale_) return ca < cb ? -1 : (ca > cb ? 1 : 0);
    int sa = a.sign(), sb = b.sign();
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    // Same sign: align the smaller scale up; |x| * 10^k beyond 2^127 is
    // larger than any coefficient.
    Int128 x = ca, y = cb;
    int k = a.scale_ < b.scale_ ? b.scale_ - a.scale_ : a.scale_ - b.scale_;
    Int128& lower = a.scale_ < b.scale_ ? x : y;
    Int128 scaled;
    // k is at most 38, so the power itself fits Int128; only the product can overflow.
    if (__builtin_mul_overflow(lower, Int128(kPow10.v[k]), &scaled)) {
        // The lower-scale operand is the larger in magnitude.
        bool lowerIsA = a.scale_ < b.scale_;
        int magCmp = lowerIsA ? 1 : -1;
        // For negatives the larger magnitude is the smaller number, so the answer is reversed.
        return sa > 0 ? magCmp : -magCmp;
    }
    lower = scaled;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Hashes the normalized form, so numbers that compare equal, such as 2.0 and 2.00, hash alike.
// Whole numbers within 64 bits hash as the int64_t of the same value.
size_t Decimal::hash() const {
    Decimal n = normalized();
    int64_t i;
    if (n.scale_ == 0 && n.toInt64(i)) return std::hash<int64_t>()(i);
    uint64_t h = n.lo_ * 0x9E3779B97F4A7C15ULL;
    h ^= uint64_t(n.hi_) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
    h ^= uint64_t(n.scale_) * 0xBF58476D1CE4E5B9ULL;
    return size_t(h);
}

// ---------------------------------------------------------------- pictures

bool NumberPicture::compileSection(std::string_view text, Section& s, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "number picture '" + std::string(text) + "': " + why;
        return false;
    };
    s = Section();
    s.present = true;
    // Moves only forward: literal text, one run of placeholders, literal text again.
    enum { Prefix, Digits, Suffix } where = Prefix;
    bool point = false;
    int intPlaces = 0, sinceComma = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A comma counts as grouping only inside the digit run, and a point also just before a
        // placeholder, as in "$.00". Elsewhere both are literal text.
        bool digitChar = c == '0' || c == '#' || ((c == ',' || c == '.') && where == Digits) ||
                         (c == '.' && where == Prefix && i + 1 < text.size() && (text[i + 1] == '0' || text[i + 1] == '#'));
        if (digitChar) {
            if (where == Suffix) return fail("the digits must stand together");
            where = Digits;
            if (c == '.') {
                if (point) return fail("two decimal points");
                point = true;
            } else if (c == ',') {
                if (point) return fail("a grouping comma after the point");
                // Counting restarts at each comma, so the last one sets the group size: "#,##0"
                // has three places after it and groups by three.
                sinceComma = 0;
            } else if (point) {
                ++s.maxFrac;
                if (c == '0') {
                    // maxFrac was just raised, so the two differ by exactly one only while each
                    // earlier fraction place was '0'.
                    if (s.minFrac != s.maxFrac - 1) return fail("'0' after '#' in the fraction");
                    ++s.minFrac;
                }
            } else {
                ++intPlaces;
                if (c == '0') ++s.minInt;
                else if (s.minInt > 0) return fail("'#' after '0' before the point");
                if (sinceComma >= 0) ++sinceComma;
            }
            continue;
        }
        if (where == Digits) where = Suffix;
        std::string& lit = where == Prefix ? s.prefix : s.suffix;
        if (c == '\'') {
            size_t j = i + 1;
            if (j < text.size() && text[j] == '\'') {
                lit.push_back('\'');
                i = j;
                continue;
            }
            // Quoted text up to the closing quote; '' inside it is a quote too.
            for (;;) {
                size_t end = text.find('\'', j);
                if (end == std::string_view::npos) return fail("an unterminated quote");
                lit.append(text.substr(j, end - j));
                if (end + 1 < text.size() && text[end + 1] == '\'') {
                    lit.push_back('\'');
                    j = end + 2;
                    continue;
                }
                i = end;
                break;
            }
            continue;
        }
        if (c == '-' || c == '+') {
            if (s.signPos >= 0) return fail("two signs");
            s.signPos = where == Prefix ? 0 : 1;
            // Remembers the offset within the literal, since the sign is inserted only when a
            // value is formatted.
            s.signAt = lit.size();
            s.plus = c == '+';
            continue;
        }
        lit.push_back(c);
    }
    if (intPlaces + s.maxFrac == 0) return fail("no digit placeholder ('0' or '#')");
    if (sinceComma == 0) return fail("a grouping comma must have digits after it");
    if (sinceComma > 0) s.group = sinceComma;
    return true;
}

bool NumberPicture::compile(std::string_view picture, NumberPicture& out, std::string* error) {
    // Split at a ';' outside quotes.
    bool quoted = false;
    size_t split = std::string_view::npos;
    for (size_t i = 0; i < picture.size(); ++i) {
        // A doubled quote flips the flag twice and leaves it as it was, in agreement with how
        // compileSection reads it.
        if (picture[i] == '\'') quoted = !quoted;
        else if (picture[i] == ';' && !quoted) {
            split = i;
            break;
        }
    }
    // Built in a local object, so out keeps its old content when either section is refused. A ';'
    // with nothing after it is refused too, as that section has no digits.
    NumberPicture p;
    if (!compileSection(picture.substr(0, split), p.positive_, error)) return false;
    if (split != std::string_view::npos && !compileSection(picture.substr(split + 1), p.negative_, error)) return false;
    out = std::move(p);
    return true;
}

NumberPicture NumberPicture::compileOrThrow(std::string_view picture) {
    NumberPicture p;
    std::string error;
    if (!compile(picture, p, &error)) throw ValueError(ValueErrc::BadArgument, error);
    return p;
}

void NumberPicture::formatSection(const Section& s, const Decimal& value, bool negative, bool writeSign,
                                  std::string& out) const {
    Decimal r = value.rescale(s.maxFrac, Rounding::HalfUp);
    UInt128 m = magnitude(r.coefficient());
    char buf[48];
    int len = 0;
    // Zero leaves len at 0; digitAt then supplies every '0' that is shown.
    while (m) {
        buf[len++] = char('0' + int(m % 10));
        m /= 10;
    }
    // buf holds the digits backwards; the first maxFrac are the fraction.
    auto digitAt = [&](int pos) { return pos < len ? buf[pos] : '0'; };  // pos 0: lowest
    // Optional places are dropped from the right while they hold zeros: 2.50 under "0.0#" has
    // maxFrac 2 and minFrac 1 and shows 2.5.
    int fracShown = s.maxFrac;
    while (fracShown > s.minFrac && digitAt(s.maxFrac - fracShown) == '0') --fracShown;
    int intLen = len > s.maxFrac ? len - s.maxFrac : 0;
    int intShown = intLen > s.minInt ? intLen : s.minInt;
    if (intShown == 0 && fracShown == 0) intShown = 1;  // never nothing: "0"
    std::string signText;
    if (writeSign) {
        if (negative) signText = "-";
        else if (s.plus) signText = "+";
    }
    std::string prefix = s.prefix, suffix = s.suffix;
    // Without a sign in the picture, the sign goes in front of the whole prefix.
    if (s.signPos == 0) prefix.insert(s.signAt, signText);
    else if (s.signPos == 1) suffix.insert(s.signAt, signText);
    else out += signText;
    out += prefix;
    for (int k = intShown - 1; k >= 0; --k) {
        out.push_back(digitAt(s.maxFrac + k));
        // k digits are still to come, so commas are counted from the point: 1234567 with groups of
        // three gets them at k = 6 and k = 3, giving 1,234,567.
        if (s.group > 0 && k > 0 && k % s.group == 0) out.push_back(',');
    }
    if (fracShown > 0) {
        out.push_back('.');
        for (int k = 0; k < fracShown; ++k) out.push_back(digitAt(s.maxFrac - 1 - k));
    }
    out += suffix;
}

void NumberPicture::formatTo(const Decimal& value, std::string& out) const {
    int scale = positive_.maxFrac;
    Decimal rounded = value.rescale(scale, Rounding::HalfUp);
    // The sign is taken after rounding, so -0.004 under "0.00" prints as 0.00 without a minus.
    bool negative = rounded.sign() < 0;
    if (negative && negative_.present) {
        const Section& s = negative_;
        // The negative section decides its own places.
        Decimal r = value.rescale(s.maxFrac, Rounding::HalfUp);
        if (r.sign() < 0) {
            // A negative section replaces the automatic minus: "0.00;(0.00)" shows -5 as (5.00),
            // and a sign appears only if the section contains one.
            formatSection(s, r.abs(), true, s.signPos >= 0, out);
            return;
        }
    }
    formatSection(positive_, rounded.abs(), negative, true, out);
}

std::string NumberPicture::format(const Decimal& value) const {
    std::string s;
    formatTo(value, s);
    return s;
}

}  // namespace zelengine
