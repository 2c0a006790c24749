// Random expressions of the map language over the fields of
// expr_reference.h, and records to run them on. Every choice comes from a
// Chooser: the bytes of a fuzz input, or a seeded generator in the tests.
// An input that runs out chooses 0 everywhere, which always picks a leaf,
// so that every input gives a finite expression.
#ifndef ZEL_FUZZ_EXPR_GENERATOR_H
#define ZEL_FUZZ_EXPR_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "expr_reference.h"

namespace exprref {

// Turns a stream of bytes into a typed expression tree, records of field values, and the text of a
// map that computes the expression. Generator draws its decisions from a Chooser it holds by
// reference, so the order of draws is part of the result: moving or adding one changes what a
// given input or seed produces. Gen goes down by wanted type with a shrinking depth and ends in
// leaves. Render then walks the finished tree without drawing anything, compares binding levels to
// place parentheses, and reads spelling choices stored in the nodes. MapText puts the rendered
// text into a small map with one input and one output.
class Chooser {
public:
    virtual ~Chooser() = default;
    virtual uint8_t Byte() = 0;

    // A number below n (0 when n <= 1), from as few bytes as the range needs.
    uint64_t Below(uint64_t n) {
        // No byte is consumed here, so a list with one item costs nothing from the input.
        if (n <= 1) return 0;
        uint64_t v = 0;
        // The loop runs once per byte of n - 1: n = 100 gives range 99 and takes one byte, n = 257
        // gives range 256 and takes two.
        for (uint64_t range = n - 1; range; range >>= 8) v = (v << 8) | Byte();
        // The remainder favours small results slightly: for n = 100 a byte of 0 to 255 hits 0 to
        // 55 three times but 56 to 99 only twice.
        return v % n;
    }
    // A zero byte makes this true for any percent above 0, which is how an exhausted input ends up
    // at leaves. A percent of 0 is never true but still consumes a byte, so callers test
    // illPercent_ first.
    bool Chance(unsigned percent) { return Below(100) < percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        // The list must not be empty: Below(0) returns 0 and would index past the end. The result
        // is a reference into the list, not a copy.
        return items[size_t(Below(items.size()))];
    }
};

// Choices from the bytes of a fuzz input; zeros when they run out.
class BytesChooser : public Chooser {
public:
    BytesChooser(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() override { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    // Borrowed, not copied: the input buffer must outlive the chooser.
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Choices from a seeded generator (splitmix64).
class SeededChooser : public Chooser {
public:
    explicit SeededChooser(uint64_t seed) : state_(seed) {}
    // One 64-bit output is served as eight bytes, so the mixing step runs on the first call and on
    // every eighth call after it.
    uint8_t Byte() override {
        if (left_ == 0) {
            // The state itself only steps by a constant, with unsigned wraparound; the mixing
            // below works on a copy and never feeds back into state_.
            uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            bits_ = z ^ (z >> 31);
            left_ = 8;
        }
        --left_;
        // The lowest byte goes out first, whatever the byte order of the machine, so a seed gives
        // the same sequence everywhere.
        uint8_t b = uint8_t(bits_);
        bits_ >>= 8;
        return b;
    }

private:
    uint64_t state_;
    uint64_t bits_ = 0;
    int left_ = 0;
};

// The characters texts are made of: ASCII, letters with case in several
// scripts, characters without case, and bytes that are no UTF-8.
inline const std::vector<std::string>& Alphabet() {
    // The space is listed twice to double its odds. Neighbouring picks can join: the lone byte C3
    // followed by the lone byte 80 becomes one valid two-byte character, so a text has to be split
    // again after it is put together.
    static const std::vector<std::string> a = {
        "a", "b", "z", "A", "Q", "Z", "0", "5", "9", " ", " ", "\t", "\n", "-", ".", "+", "_", "'", "\"", "\\", "#",
        "\xC3\xA9", "\xC3\x89", "\xC3\xA4", "\xC3\x84", "\xC3\xB8", "\xC3\x98", "\xC3\x83", "\xC3\xBF", "\xC3\x9F",
        "\xE1\xBA\x9E", "\xC4\x81", "\xCE\xB1", "\xCF\x83", "\xCE\xA3", "\xCF\x82", "\xD0\xB6", "\xD0\x96",
        "\xE6\x97\xA5", "\xE2\x82\xAC", "\xC2\xBD", "\xF0\x9F\x98\x80",
        "\xFF", "\xC3", "\x80", "\xE2\x82",  // no UTF-8: one character a byte
    };
    return a;
}

// Texts that mean something to conversions and functions.
inline const std::vector<std::string>& SpecialTexts() {
    // Many entries sit on both sides of a limit: 9223372036854775807 is the largest 64-bit integer
    // and the next entry is one past it; 2024-02-29 exists and 2023-02-29 does not.
    static const std::vector<std::string> t = {
        "42", " -7 ", "+5", "-0", "007", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "1.5", "1.50", ".5", "5.", "-0.001", "12a", "0x10", "1,5", "", " ", "\t3\t", "1e3",
        "99999999999999999999999999999999999999", "123456789012345678901234567890123456789", "0.000000000000000000000000000000000000001",
        "2024-02-29", "2023-02-29", "0001-01-01", "9999-12-31", "0000-01-01", "2024-2-9", "2024-13-01", "2024-04-31",
        " 2024-01-01", "half-up", "half-even", "down", "up", "floor", "ceiling", "HALF-UP", "true", "yes", "abc",
        "ABC", "a\xC3\xA9z", "\xC3\x83\xC3", "  x  ", "aaa", "ab", "\xCF\x83\xCF\x82"};
    return t;
}

// Spelled as the map language takes them; the misspelt ones for ill-typed cases are in
// Generator::Rounding.
inline const std::vector<const char*>& Roundings() {
    static const std::vector<const char*> r = {"half-up", "half-even", "down", "up", "floor", "ceiling"};
    return r;
}

// Values where 64-bit arithmetic starts to overflow. 3037000499 squared still fits and 3037000500
// squared does not; 4611686018427387904 doubled is one past the maximum, while its negative
// doubled is exactly INT64_MIN.
inline const std::vector<int64_t>& EdgeIntegers() {
    static const std::vector<int64_t> v = {0, 1, -1, 2, 7, -7, 10, 100, -100, 1000, 65536, 2147483647, -2147483648LL,
                                           4294967296LL, 1000000000000000000LL, 4611686018427387904LL,
                                           -4611686018427387904LL, 3037000499LL, 3037000500LL, INT64_MAX, INT64_MAX - 1,
                                           INT64_MIN, INT64_MIN + 1, 999999999999999999LL};
    return v;
}

// Arguments built in the order written: the elements of a braced list are
// evaluated from left to right, unlike the arguments of a call, so that one
// seed gives one expression with every compiler.
struct Kids {
    // Bin and CallOf move this vector out, so a Kids serves for one node.
    std::vector<NodePtr> v;
    template <typename... T>
    Kids(T&&... xs) {  // NOLINT: implicit on purpose
        (v.push_back(std::forward<T>(xs)), ...);
    }
};

// Builds trees by recursive descent on the type wanted. The chooser is kept by reference and must
// outlive the generator. Expression and Record share its stream, so calling them in another order
// gives another case from the same bytes.
class Generator {
public:
    // `illTyped`: whether nodes may take a type other than the one asked for.
    Generator(Chooser& c, bool illTyped) : c_(c), illPercent_(illTyped ? 12 : 0) {}

    NodePtr Expression() {
        // Integer and decimal are listed twice, so numbers come up about twice as often as each
        // other type.
        static const std::vector<Ty> tops = {Ty::Int, Ty::Dec, Ty::Text, Ty::Bool, Ty::Date, Ty::Dec, Ty::Int};
        // A wanted Null gives the null literal alone, unless an ill-typed run swaps in another
        // type.
        Ty want = c_.Chance(2) ? Ty::Null : c_.Pick(tops);
        // A depth budget of 2 to 6 levels; each operator spends one.
        return Gen(want, 2 + int(c_.Below(5)));
    }

    // One value per entry of Fields(), in that order, because field nodes and the map's
    // declarations use the same index.
    std::vector<RV> Record() {
        std::vector<RV> r;
        for (const FieldSpec& f : Fields()) {
            // Text fields are never null here, they can only be empty. The type is tested first,
            // so a text field spends no byte on the null draw.
            if (f.type != Ty::Text && c_.Chance(10)) {
                r.push_back(RV());
                continue;
            }
            switch (f.type) {
                case Ty::Int: r.push_back(RV::Int(BigOf(AnInteger()))); break;
                // The coefficient takes the field's own scale: 1234 at scale 2 is 12.34.
                case Ty::Dec: r.push_back(RV::Dec(Coefficient(38), f.scale)); break;
                case Ty::Text: r.push_back(RV::Text(AText())); break;
                case Ty::Date: r.push_back(RV::DateOf(ADay())); break;
                default: r.push_back(RV()); break;
            }
        }
        return r;
    }

private:
    int64_t AnInteger() {
        switch (c_.Below(4)) {
            // Small values, -50 to 49.
            case 0: return int64_t(c_.Below(100)) - 50;
            case 1: {
                uint64_t v = 0;
                for (int k = 0; k < 8; ++k) v = (v << 8) | c_.Byte();
                // An unsigned shift by 0 to 63 spreads the values over all magnitudes: a shift of
                // 56 leaves 0 to 255. Only a shift of 0 can leave the top bit set and so give a
                // negative number.
                return int64_t(v >> c_.Below(64));
            }
            // Two of the four cases land here, so half of the integers are edge values.
            default: return c_.Pick(EdgeIntegers());
        }
    }

    // A signed coefficient of 1 to `maxDigits` digits: random digits, all
    // nines, a one and zeros, trailing zeros, or a last 5 (ties of rounding).
    Big Coefficient(int maxDigits) {
        // Half of the draws stay within six digits, where rounding and comparison are busiest; the
        // others may use the caller's whole range.
        int n = 1 + int(c_.Below(c_.Chance(50) ? 6 : uint64_t(maxDigits)));
        std::string digits;
        // Shapes 0 and 4 leave the digits random, and 5 and 6 both end in 5, which makes ties more
        // frequent than the other special shapes.
        unsigned shape = unsigned(c_.Below(7));
        for (int k = 0; k < n; ++k) {
            // The digit is drawn even when a shape overwrites it, so the number of bytes used
            // depends on n and not on the shape.
            char d = char('0' + c_.Below(10));
            if (shape == 1) d = '9';
            if (shape == 2) d = k == 0 ? '1' : '0';
            // With n = 5, n / 2 is 2: the first two digits stay random and the last three become
            // zeros.
            if (shape == 3 && k >= n / 2) d = '0';
            if (shape >= 5 && k == n - 1) d = '5';
            digits.push_back(d);
        }
        Big c = BigOfDigits(digits);
        return c_.Chance(40) ? Neg(c) : c;
    }

    int64_t ADay() {
        // Days are counted from 0 for 0001-01-01. In year 1, which is no leap year, 58 is February
        // 28 and 59 is March 1; the other edges are month ends, leap days and the last day of the
        // range.
        static const std::vector<int64_t> edges = {0, 1, 58, 59, kLastDay, kLastDay - 1, DayOf(2024, 2, 29),
                                                   DayOf(2023, 2, 28), DayOf(2024, 1, 31), DayOf(1970, 1, 1),
                                                   DayOf(2000, 2, 29), DayOf(1900, 3, 1), DayOf(9999, 11, 30)};
        if (c_.Chance(40)) return c_.Pick(edges);
        // The + 1 makes kLastDay itself reachable, since Below excludes its bound.
        return int64_t(c_.Below(uint64_t(kLastDay) + 1));
    }

    std::string AText() {
        if (c_.Chance(35)) return c_.Pick(SpecialTexts());
        std::string s;
        // The length, 0 to 8 entries, is drawn once before the loop; 0 gives the empty text.
        for (uint64_t k = c_.Below(9); k > 0; --k) s += c_.Pick(Alphabet());
        return s;
    }

    static NodePtr Make(NK k) {
        NodePtr n(new Node);
        n->k = k;
        return n;
    }

    // Holds the spelling and not a value: numbers stay digit strings, so literals too large for
    // any engine type can be written. The sixteen form bits steer Quote for texts and are drawn
    // for other literals too, where rendering does not read them.
    NodePtr Lit(Ty t, const std::string& text) {
        NodePtr n = Make(NK::Lit);
        n->lit = t;
        n->text = text;
        n->form = unsigned(c_.Below(1u << 16));
        return n;
    }

    NodePtr Null() { return Lit(Ty::Null, "null"); }

    NodePtr Field(Ty t) {
        // Indexes into Fields(). At least one field of type t must exist, or Pick gets an empty
        // list; this is why Leaf gives booleans as literals and never asks for a boolean field.
        std::vector<int> which;
        for (size_t k = 0; k < Fields().size(); ++k)
            if (Fields()[k].type == t) which.push_back(int(k));
        NodePtr n = Make(NK::Field);
        n->field = c_.Pick(which);
        // Values 1 to 4 select a special spelling in RenderBare; the other four give the plain
        // name.
        n->form = unsigned(c_.Below(8));
        return n;
    }

    NodePtr Unary(NK k, NodePtr a) {
        NodePtr n = Make(k);
        n->kids.push_back(std::move(a));
        return n;
    }

    NodePtr Bin(BinOp op, Kids ab) {
        NodePtr n = Make(NK::Bin);
        n->op = op;
        // Only = and != have a second spelling, chosen by the lowest bit; the draw is made for
        // every operator all the same.
        n->form = unsigned(c_.Below(4));
        n->kids = std::move(ab.v);
        return n;
    }

    NodePtr Call(const std::string& fn, std::vector<NodePtr> args) {
        NodePtr n = Make(NK::Call);
        n->fn = fn;
        n->kids = std::move(args);
        // With illPercent_ at 12 this is a 3 percent chance. In a well-typed run the zero stops
        // the test before a byte is drawn.
        if (illPercent_ && c_.Chance(illPercent_ / 4)) {
            // A call the documentation refuses: a misspelt name, or one
            // argument too many or too few.
            const FnSig* sig = FindSig(fn);
            switch (c_.Below(3)) {
                case 0: n->fn = fn + "x"; break;
                // A function that takes at most 2 arguments ends with 3. A negative max is left
                // alone, as is a name FindSig does not find. Depth 0 keeps the added arguments to
                // leaves.
                case 1:
                    if (sig && sig->max >= 0)
                        while (int(n->kids.size()) <= sig->max) n->kids.push_back(Gen(Ty::Int, 0));
                    break;
                // A function that needs at least 2 arguments keeps 1, even if it was given 3. One
                // that needs none is left unchanged.
                default:
                    if (sig && sig->min > 0) n->kids.resize(size_t(sig->min - 1));
                    break;
            }
        }
        return n;
    }

    NodePtr CallOf(const std::string& fn, Kids args) { return Call(fn, std::move(args.v)); }

    NodePtr IntLiteral() {
        // The first entry is the largest 64-bit integer; the others are beyond that range.
        static const std::vector<std::string> big = {
            "9223372036854775807", "9223372036854775808", "18446744073709551616",
            "99999999999999999999999999999999999999", "100000000000000000000000000000000000000"};
        if (c_.Chance(10)) return Lit(Ty::Int, c_.Pick(big));
        int64_t v = AnInteger();
        if (v < 0) {
            // No signs in numbers: a negative number is a negation.
            if (v == INT64_MIN) return Bin(BinOp::Sub, Kids{Unary(NK::Neg, Lit(Ty::Int, "9223372036854775807")), Lit(Ty::Int, "1")});
            // Negating v cannot overflow here: INT64_MIN, whose negation has no 64-bit value, has
            // already left as -9223372036854775807 - 1.
            return Unary(NK::Neg, Lit(Ty::Int, std::to_string(-v)));
        }
        return Lit(Ty::Int, std::to_string(v));
    }

    NodePtr DecLiteral() {
        // Mostly values that end in 5, where the rounding modes part ways, and a few with trailing
        // zeros.
        static const std::vector<std::string> ties = {"0.5", "1.5", "2.5", "3.5", "0.25", "0.15", "0.125", "2.45",
                                                      "99.95", "0.05", "0.35", "1.0", "12.50", "0.0"};
        if (c_.Chance(20)) {
            NodePtr lit = Lit(Ty::Dec, c_.Pick(ties));
            return c_.Chance(40) ? Unary(NK::Neg, std::move(lit)) : std::move(lit);
        }
        // Whole digits (none: "0"), then 1 to 38 after the point; now and
        // then more than fit.
        int total = 1 + int(c_.Below(c_.Chance(70) ? 8 : 40));
        int scale = 1 + int(c_.Below(uint64_t(std::min(total, 39))));
        Big c = Coefficient(total);
        // The sign is dropped here and comes back as a negation node at the end, since a literal
        // carries no sign.
        std::string digits = DigitsOf(Big{false, c.d});
        // Pads so that one digit stays before the point. Digits "5" at scale 3 get three zeros and
        // become "0005"; the point then goes in at index 1 and gives "0.005".
        if (digits.size() <= size_t(scale)) digits.insert(0, size_t(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - size_t(scale), ".");
        NodePtr lit = Lit(Ty::Dec, digits);
        return c.neg ? Unary(NK::Neg, std::move(lit)) : std::move(lit);
    }

    NodePtr TextLiteral() { return Lit(Ty::Text, AText()); }

    NodePtr DateLiteral() {
        // One time in five the text is a special one, often no date at all, so that date() also
        // meets input it must refuse.
        std::string s = c_.Chance(80) ? DateText(ADay()) : c_.Pick(SpecialTexts());
        return CallOf("date", Kids{Lit(Ty::Text, s)});
    }

    NodePtr Leaf(Ty want) {
        // Now and then null stands in for a typed leaf, so that operators and functions of each
        // type meet null operands.
        if (want == Ty::Null || c_.Chance(3)) return Null();
        // Drawn before the switch, so a boolean leaf spends this byte too although it has no use
        // for it.
        bool field = c_.Chance(45);
        switch (want) {
            case Ty::Bool: return Lit(Ty::Bool, c_.Chance(50) ? "true" : "false");
            case Ty::Int: return field ? Field(Ty::Int) : IntLiteral();
            case Ty::Dec: return field ? Field(Ty::Dec) : DecLiteral();
            case Ty::Text: return field ? Field(Ty::Text) : TextLiteral();
            case Ty::Date: return field ? Field(Ty::Date) : DateLiteral();
            default: return Null();
        }
    }

    Ty AnyType() {
        static const std::vector<Ty> all = {Ty::Int, Ty::Dec, Ty::Text, Ty::Bool, Ty::Date};
        return c_.Pick(all);
    }
    Ty Number() { return c_.Chance(50) ? Ty::Int : Ty::Dec; }

    // A count or position: mostly small, now and then negative, huge or computed.
    NodePtr Count(int depth) {
        // Five of the eight cases fall to the default, 0 to 11. The rest give a computed value, -1
        // to -3, and 100 or the largest 64-bit integer.
        switch (c_.Below(8)) {
            case 0: return Gen(Ty::Int, depth);
            case 1: return Unary(NK::Neg, Lit(Ty::Int, std::to_string(1 + c_.Below(3))));
            case 2: return Lit(Ty::Int, c_.Chance(50) ? "9223372036854775807" : "100");
            default: return Lit(Ty::Int, std::to_string(c_.Below(12)));
        }
    }

    NodePtr Digits() {
        if (c_.Chance(5)) return Field(Ty::Int);
        // About half are 0 to 2; nearly all of the rest are -4 to 9, and a few reach from -45 to
        // 44.
        int64_t d = c_.Chance(50) ? int64_t(c_.Below(3)) : c_.Chance(97) ? int64_t(c_.Below(14)) - 4 : int64_t(c_.Below(90)) - 45;
        return d < 0 ? Unary(NK::Neg, Lit(Ty::Int, std::to_string(-d))) : Lit(Ty::Int, std::to_string(d));
    }

    NodePtr Rounding() {
        // A text field makes the mode known only at run time, and its value is seldom a valid
        // mode.
        if (c_.Chance(4)) return Field(Ty::Text);
        // Neither name is in Roundings(); a well-typed run never gets here and draws no byte for
        // it.
        if (illPercent_ && c_.Chance(5)) return Lit(Ty::Text, c_.Chance(50) ? "half_up" : "nearest");
        return Lit(Ty::Text, c_.Pick(Roundings()));
    }

    // A text for a conversion: mostly one that means something.
    NodePtr ConvertibleText(int depth) {
        if (c_.Chance(60)) return Lit(Ty::Text, c_.Pick(SpecialTexts()));
        return Gen(Ty::Text, depth);
    }

    // Choices that give any type: if, ??, coalesce().
    NodePtr Either(Ty want, int d) {
        switch (c_.Below(3)) {
            case 0: {
                NodePtr n = Make(NK::If);
                n->kids.push_back(Gen(Ty::Bool, d));
                // For a decimal, this branch may be an integer while the other is still asked for
                // as decimal, so the common type of the two has to be worked out.
                n->kids.push_back(Gen(want == Ty::Dec && c_.Chance(40) ? Ty::Int : want, d));
                n->kids.push_back(Gen(want, d));
                return n;
            }
            case 1: return Bin(BinOp::Coalesce, Kids{Gen(want, d), Gen(want == Ty::Dec && c_.Chance(30) ? Ty::Int : want, d)});
            default: {
                std::vector<NodePtr> args;
                // Unlike the branches above, one type holds for all arguments, so a coalesce of
                // integers alone can stand where a decimal was asked for.
                Ty each = want == Ty::Dec && c_.Chance(10) ? Ty::Int : want;
                for (uint64_t k = 1 + c_.Below(3); k > 0; --k) args.push_back(Gen(each, d));
                return Call("coalesce", std::move(args));
            }
        }
    }

    // The entry for nested expressions. The redundant parentheses are drawn after the node is
    // built; leaves taken straight from Leaf skip this draw.
    NodePtr Gen(Ty want, int depth) {
        NodePtr n = GenNode(want, depth);
        n->paren = c_.Chance(4);
        return n;
    }

    NodePtr GenNode(Ty want, int depth) {
        // Applied at each node and not just at the top, so a type error can sit deep inside a tree
        // that is otherwise well-typed.
        if (illPercent_ && c_.Chance(illPercent_)) want = AnyType();
        // Ends the recursion: at depth 0 a leaf is certain and no byte is drawn for the choice.
        // Above that the early leaf keeps trees from filling their whole depth.
        if (depth <= 0 || c_.Chance(25)) return Leaf(want);
        int d = depth - 1;
        if (want != Ty::Null && c_.Chance(12)) return Either(want, d);
        switch (want) {
            case Ty::Int: return GenInt(d);
            case Ty::Dec: return GenDec(d);
            case Ty::Text: return GenText(d);
            case Ty::Bool: return GenBool(d);
            case Ty::Date: return GenDate(d);
            default: return Null();
        }
    }

    NodePtr GenInt(int d) {
        // Division is not among these: quotients come from GenDec, even when both operands are
        // integers.
        static const std::vector<BinOp> ops = {BinOp::Add, BinOp::Sub, BinOp::Mul, BinOp::Mod};
        static const std::vector<const char*> parts = {"year", "month", "day", "weekday"};
        static const std::vector<const char*> rounds = {"floor", "ceiling", "truncate", "abs"};
        switch (c_.Below(12)) {
            case 0: return Unary(NK::Neg, Gen(Ty::Int, d));
            case 1:
            case 2: {
                // Drawn in its own statement: as an argument of Bin it could be drawn before or
                // after the operands, as the compiler likes, and one seed would give different
                // trees.
                BinOp op = c_.Pick(ops);
                return Bin(op, Kids{Gen(Ty::Int, d), Gen(Ty::Int, d)});
            }
            case 3: return CallOf("length", Kids{Gen(Ty::Text, d)});
            case 4:
                if (c_.Chance(50)) return CallOf("find", Kids{Gen(Ty::Text, d), Gen(Ty::Text, d)});
                return CallOf("find", Kids{Gen(Ty::Text, d), Gen(Ty::Text, d), Count(d)});
            case 5: {
                const char* fn = c_.Pick(parts);
                return CallOf(fn, Kids{Gen(Ty::Date, d)});
            }
            case 6:
                if (c_.Chance(50)) return CallOf("days_between", Kids{Gen(Ty::Date, d), Gen(Ty::Date, d)});
                // The same day difference as days_between, written as an operator on two dates.
                return Bin(BinOp::Sub, Kids{Gen(Ty::Date, d), Gen(Ty::Date, d)});
            case 7: {
                static const std::vector<Ty> from = {Ty::Text, Ty::Text, Ty::Dec, Ty::Int, Ty::Bool};
                // Text is listed twice because parsing has the most ways to fail.
                Ty t = c_.Pick(from);
                return CallOf("integer", Kids{t == Ty::Text ? ConvertibleText(d) : Gen(t, d)});
            }
            case 8: {
                const char* fn = c_.Pick(rounds);
                return CallOf(fn, Kids{Gen(Ty::Int, d)});
            }
            case 9:
                switch (c_.Below(3)) {
                    case 0: return CallOf("round", Kids{Gen(Ty::Int, d)});
                    case 1: return CallOf("round", Kids{Gen(Ty::Int, d), Digits()});
                    default: return CallOf("round", Kids{Gen(Ty::Int, d), Digits(), Rounding()});
                }
            case 10: return CallOf("truncate", Kids{Gen(Ty::Int, d), Digits()});
            default: {
                BinOp op = c_.Pick(ops);
                // A plain leaf on the right keeps these trees narrow, and literals next to an
                // operator frequent.
                return Bin(op, Kids{Gen(Ty::Int, d), Leaf(Ty::Int)});
            }
        }
    }

    NodePtr GenDec(int d) {
        static const std::vector<BinOp> ops = {BinOp::Add, BinOp::Sub, BinOp::Mul, BinOp::Mod, BinOp::Div};
        switch (c_.Below(11)) {
            case 0: return Unary(NK::Neg, Gen(Ty::Dec, d));
            case 1:
            case 2: {
                bool left = c_.Chance(50);
                BinOp op = c_.Pick(ops);
                // One side is always asked for as decimal and the other may be an integer, so both
                // mixed orders occur.
                return Bin(op, Kids{Gen(left ? Ty::Dec : Number(), d), Gen(left ? Number() : Ty::Dec, d)});
            }
            // The one operator here that may get two integers.
            case 3: return Bin(BinOp::Div, Kids{Gen(Number(), d), Gen(Number(), d)});
            case 4: {
                const char* fn = c_.Chance(50) ? "abs" : c_.Chance(50) ? "floor" : "ceiling";
                return CallOf(fn, Kids{Gen(Ty::Dec, d)});
            }
            case 5:
                switch (c_.Below(3)) {
                    case 0: return CallOf("round", Kids{Gen(Ty::Dec, d)});
                    case 1: return CallOf("round", Kids{Gen(Ty::Dec, d), Digits()});
                    default: return CallOf("round", Kids{Gen(Ty::Dec, d), Digits(), Rounding()});
                }
            case 6: return CallOf("truncate", Kids{Gen(Ty::Dec, d), Digits()});
            case 10: {
                // Ties: a literal such as 2.5 rounded at its last digit, by each rounding.
                const char* fn = c_.Chance(80) ? "round" : "decimal";
                // For example 2.5 at 0 digits is 3 by half-up and 2 by half-even. The operand is a
                // bare leaf, so its last digit is not blurred by other arithmetic.
                return CallOf(fn, Kids{Leaf(Ty::Dec), Lit(Ty::Int, std::to_string(c_.Below(3))), Rounding()});
            }
            case 7: {
                // Built before the form is chosen, so its draws come first in each form; just one
                // of the branches below moves it away.
                NodePtr x = c_.Chance(50) ? ConvertibleText(d) : Gen(Number(), d);
                switch (c_.Below(3)) {
                    case 0: return CallOf("decimal", Kids{std::move(x)});
                    case 1:
                        // The scale is mostly 0 to 9; about one time in ten it may go up to 40.
                        return CallOf("decimal", Kids{std::move(x), Lit(Ty::Int, std::to_string(c_.Below(c_.Chance(90) ? 10 : 41)))});
                    default:
                        return CallOf("decimal", Kids{std::move(x), Lit(Ty::Int, std::to_string(c_.Below(12))), Rounding()});
                }
            }
            default: {
                BinOp op = c_.Pick(ops);
                return Bin(op, Kids{Gen(Ty::Dec, d), Leaf(Number())});
            }
        }
    }

    // Four of the thirteen cases fall to the default, so concatenation is the most frequent text
    // operator.
    NodePtr GenText(int d) {
        static const std::vector<const char*> trims = {"trim", "ltrim", "rtrim"};
        switch (c_.Below(13)) {
            case 0: {
                const char* fn = c_.Chance(50) ? "upper" : "lower";
                return CallOf(fn, Kids{Gen(Ty::Text, d)});
            }
            case 1: {
                const char* fn = c_.Pick(trims);
                if (c_.Chance(60)) return CallOf(fn, Kids{Gen(Ty::Text, d)});
                return CallOf(fn, Kids{Gen(Ty::Text, d), Leaf(Ty::Text)});
            }
            case 2: {
                const char* fn = c_.Chance(50) ? "left" : "right";
                return CallOf(fn, Kids{Gen(Ty::Text, d), Count(d)});
            }
            case 3:
                if (c_.Chance(40)) return CallOf("substring", Kids{Gen(Ty::Text, d), Count(d)});
                return CallOf("substring", Kids{Gen(Ty::Text, d), Count(d), Count(d)});
            case 4: return CallOf("replace", Kids{Gen(Ty::Text, d), Leaf(Ty::Text), Leaf(Ty::Text)});
            case 5: {
                // Widths stay small: the result is built whole.
                NodePtr width = Lit(Ty::Int, std::to_string(c_.Below(30)));
                const char* fn = c_.Chance(50) ? "pad_left" : "pad_right";
                if (c_.Chance(50)) return CallOf(fn, Kids{Gen(Ty::Text, d), std::move(width)});
                // The fill is mostly one entry of the alphabet, otherwise a whole text that may be
                // empty or several characters long.
                return CallOf(fn, Kids{Gen(Ty::Text, d), std::move(width),
                                       Lit(Ty::Text, c_.Chance(85) ? c_.Pick(Alphabet()) : AText())});
            }
            case 6: return CallOf("text", Kids{Gen(AnyType(), d)});
            case 8: {
                // A number picture or a date pattern.
                const char* fn = c_.Chance(50) ? "text" : "format";
                bool number = c_.Chance(70);
                NodePtr x = Gen(number ? Number() : Ty::Date, d);
                // The same flag picked the operand, so a number meets a number picture and a date
                // meets a date pattern.
                return CallOf(fn, Kids{std::move(x), Lit(Ty::Text, c_.Pick(number ? NumberPictures() : DatePatterns()))});
            }
            case 7: {
                std::vector<NodePtr> args;
                for (uint64_t k = 1 + c_.Below(3); k > 0; --k) args.push_back(Gen(AnyType(), d));
                return Call("concat", std::move(args));
            }
            default:
                // Operands of any type are allowed, which brings in the conversion of non-texts to
                // text.
                return Bin(BinOp::Cat, Kids{Gen(c_.Chance(60) ? Ty::Text : AnyType(), d),
                                            Gen(c_.Chance(60) ? Ty::Text : AnyType(), d)});
        }
    }

    NodePtr GenBool(int d) {
        static const std::vector<BinOp> cmps = {BinOp::Eq, BinOp::Ne, BinOp::Lt, BinOp::Le, BinOp::Gt, BinOp::Ge};
        static const std::vector<const char*> tests = {"contains", "starts_with", "ends_with"};
        static const std::vector<Ty> comparable = {Ty::Int, Ty::Dec, Ty::Text, Ty::Date, Ty::Bool, Ty::Int, Ty::Dec};
        switch (c_.Below(10)) {
            case 0:
            case 1: {
                Ty t = c_.Pick(comparable);
                // Integer and decimal may be compared with each other; any other type is paired
                // with itself.
                Ty u = IsNum(t) ? Number() : t;
                BinOp op = c_.Pick(cmps);
                return Bin(op, Kids{Gen(t, d), Gen(u, d)});
            }
            case 2: {
                NodePtr n = Make(NK::IsNull);
                n->negated = c_.Chance(50);
                n->kids.push_back(Gen(AnyType(), d));
                return n;
            }
            case 3: {
                NodePtr n = Make(NK::In);
                n->negated = c_.Chance(30);
                Ty t = c_.Pick(comparable);
                n->kids.push_back(Gen(t, d));
                // The first kid is the value looked for and the rest are the list, which has 1 to
                // 4 elements and is never empty.
                for (uint64_t k = 1 + c_.Below(4); k > 0; --k) n->kids.push_back(Gen(IsNum(t) ? Number() : t, d));
                return n;
            }
            case 4:
            case 5: {
                BinOp op = c_.Chance(50) ? BinOp::And : BinOp::Or;
                return Bin(op, Kids{Gen(Ty::Bool, d), Gen(Ty::Bool, d)});
            }
            case 6: return Unary(NK::Not, Gen(Ty::Bool, d));
            case 7: {
                const char* fn = c_.Pick(tests);
                return CallOf(fn, Kids{Gen(Ty::Text, d), Gen(Ty::Text, d)});
            }
            case 8: return CallOf("is_null", Kids{Gen(AnyType(), d)});
            default: {
                BinOp op = c_.Pick(cmps);
                return Bin(op, Kids{Gen(Number(), d), Gen(Number(), d)});
            }
        }
    }

    NodePtr GenDate(int d) {
        switch (c_.Below(5)) {
            // The day count is an integer of any size, so the sum can leave the range of dates at
            // either end.
            case 0: return Bin(BinOp::Add, Kids{Gen(Ty::Date, d), c_.Chance(50) ? Leaf(Ty::Int) : Gen(Ty::Int, d)});
            case 1: return Bin(BinOp::Sub, Kids{Gen(Ty::Date, d), c_.Chance(50) ? Leaf(Ty::Int) : Gen(Ty::Int, d)});
            case 2: return CallOf("add_days", Kids{Gen(Ty::Date, d), Gen(Ty::Int, d)});
            case 3: return CallOf("add_months", Kids{Gen(Ty::Date, d), c_.Chance(60) ? Count(d) : Gen(Ty::Int, d)});
            default: return CallOf("date", Kids{ConvertibleText(d)});
        }
    }

    Chooser& c_;
    // A percentage: 12 or 0. The zero is tested before drawing, so well-typed runs spend no bytes
    // on these choices.
    unsigned illPercent_;
};

// ------------------------------------------------------------- rendering

// Binding strength, loosest first, as the map language documents it.
enum Level { kTop = 0, kCoalesce, kOr, kAnd, kNot, kCompare, kConcat, kAdd, kMul, kUnary, kPrimary };

// The level at which a node may stand without parentheses. It must agree with the Level order,
// since Render compares these numbers directly.
inline int LevelOf(const Node& n) {
    switch (n.k) {
        case NK::Lit:
        case NK::Field:
        case NK::Call: return kPrimary;
        case NK::Neg: return kUnary;
        case NK::Not: return kNot;
        case NK::IsNull:
        case NK::In: return kCompare;
        // The loosest level, because its else part runs on as far as the text allows.
        case NK::If: return kTop;
        case NK::Bin:
            switch (n.op) {
                case BinOp::Add:
                case BinOp::Sub: return kAdd;
                case BinOp::Mul:
                case BinOp::Div:
                case BinOp::Mod: return kMul;
                case BinOp::Cat: return kConcat;
                case BinOp::And: return kAnd;
                case BinOp::Or: return kOr;
                case BinOp::Coalesce: return kCoalesce;
                // The six comparisons share one level.
                default: return kCompare;
            }
    }
    return kPrimary;
}

inline std::string Hex2(unsigned char c, bool lower) {
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    // The braces build a string of two characters; with parentheses the first would be taken as a
    // repeat count.
    return std::string{digits[c >> 4], digits[c & 15]};
}

// A text in double quotes, each character written raw or as an escape as
// `form` chooses.
inline std::string Quote(const std::string& text, unsigned form) {
    std::string out = "\"";
    unsigned k = 0;
    for (const std::string& ch : Chars(text)) {
        // One bit per character, used again after sixteen. Bits 3, 5 and 7 also set the style for
        // the whole text, so the choices are not independent.
        unsigned pick = (form >> (k++ % 16)) & 1;
        unsigned char c = static_cast<unsigned char>(ch[0]);
        bool lower = (form >> 3) & 1;
        if (ch.size() == 1 && c < 0x80) {
            // Quotes, backslashes and line ends are escaped whatever the form says: raw, they
            // would end the text, start an escape or break the line of the map.
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += pick ? "\\t" : "\t"; break;
                case '\0': out += "\\0"; break;
                default:
                    // Control characters are always escaped; printable ones only when both their
                    // own bit and bit 5 are set.
                    if (c < 0x20 || (pick && ((form >> 5) & 1))) out += "\\x" + Hex2(c, lower);
                    else out.push_back(char(c));
            }
            continue;
        }
        if (ch.size() == 1) {  // a byte that is no UTF-8
            // Never written raw, so the stray byte appears in the map as plain ASCII.
            out += "\\x" + Hex2(c, lower);
            continue;
        }
        if (!pick) {
            out += ch;
            continue;
        }
        if ((form >> 7) & 1) {  // its bytes one by one
            for (char b : ch) out += "\\x" + Hex2(static_cast<unsigned char>(b), lower);
            continue;
        }
        // \u{...} with its code point
        uint32_t cp = c & (ch.size() == 2 ? 0x1F : ch.size() == 3 ? 0x0F : 0x07);
        for (size_t i = 1; i < ch.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
        // Room for the longest case: three characters, eight hex digits, the closing brace and the
        // final zero make 13.
        char buf[16];
        std::snprintf(buf, sizeof buf, lower ? "\\u{%x}" : "\\u{%X}", cp);
        out += buf;
    }
    return out + "\"";
}

// Declared early because RenderBare and Render call each other.
inline std::string Render(const Node& n, int context);

// Gives the node without parentheses of its own. For each child it passes the loosest level that
// may stand bare in that place, and Render decides from that.
inline std::string RenderBare(const Node& n) {
    switch (n.k) {
        case NK::Lit: return n.lit == Ty::Text ? Quote(n.text, n.form) : n.lit == Ty::Null ? "null" : n.text;
        case NK::Field: {
            std::string name = Fields()[size_t(n.field)].name;
            // Positions count from 1, so field 0 is $1.
            std::string pos = "$" + std::to_string(n.field + 1);
            switch (n.form) {
                case 1: return "I." + name;
                case 2: return pos;
                case 3: return "`" + name + "`";
                case 4: return "I." + pos;
                default: return name;
            }
        }
        case NK::Neg: {
            std::string a = Render(*n.kids[0], kUnary);
            // The space keeps two minus signs apart: the negation of -5 is written "- -5".
            return (a[0] == '-' ? "- " : "-") + a;
        }
        case NK::Not: return "not " + Render(*n.kids[0], kNot);
        // The operand must bind tighter than a comparison, so a comparison tested for null comes
        // out as (a = b) is null.
        case NK::IsNull: return Render(*n.kids[0], kConcat) + (n.negated ? " is not null" : " is null");
        case NK::In: {
            std::string s = Render(*n.kids[0], kConcat) + (n.negated ? " not in (" : " in (");
            // Commas and the closing parenthesis set the elements apart, so each may be any
            // expression, even a bare if.
            for (size_t k = 1; k < n.kids.size(); ++k) s += (k > 1 ? ", " : "") + Render(*n.kids[k], kTop);
            return s + ")";
        }
        case NK::If:
            return "if " + Render(*n.kids[0], kTop) + " then " + Render(*n.kids[1], kTop) + " else " +
                   Render(*n.kids[2], kTop);
        case NK::Call: {
            std::string s = n.fn + "(";
            for (size_t k = 0; k < n.kids.size(); ++k) s += (k ? ", " : "") + Render(*n.kids[k], kTop);
            return s + ")";
        }
        case NK::Bin: {
            int level = LevelOf(n);
            const char* op = "?";
            switch (n.op) {
                case BinOp::Add: op = "+"; break;
                case BinOp::Sub: op = "-"; break;
                case BinOp::Mul: op = "*"; break;
                case BinOp::Div: op = "/"; break;
                case BinOp::Mod: op = "%"; break;
                case BinOp::Cat: op = "&"; break;
                case BinOp::Eq: op = n.form & 1 ? "==" : "="; break;
                case BinOp::Ne: op = n.form & 1 ? "<>" : "!="; break;
                case BinOp::Lt: op = "<"; break;
                case BinOp::Le: op = "<="; break;
                case BinOp::Gt: op = ">"; break;
                case BinOp::Ge: op = ">="; break;
                case BinOp::And: op = "and"; break;
                case BinOp::Or: op = "or"; break;
                case BinOp::Coalesce: op = "??"; break;
            }
            // Comparisons do not chain: both sides must bind tighter, so a comparison inside
            // another gets parentheses on either side.
            if (level == kCompare)
                return Render(*n.kids[0], kConcat) + " " + op + " " + Render(*n.kids[1], kConcat);
            if (n.op == BinOp::Coalesce)  // right-associative
                return Render(*n.kids[0], kOr) + " ?? " + Render(*n.kids[1], kTop);
            // The other operators group to the left, so the right side needs one level more: (a -
            // b) - c is written a - b - c, while a - (b - c) keeps its parentheses.
            return Render(*n.kids[0], level) + " " + op + " " + Render(*n.kids[1], level + 1);
        }
    }
    return "?";
}

// The node where the context allows expressions binding at least as tightly
// as `context`; `if` stands bare only where a whole expression may.
inline std::string Render(const Node& n, int context) {
    int level = LevelOf(n);
    // The sum in (a + b) * c has level kAdd, below the kMul its place asks for, so it is wrapped.
    // The node's own flag adds parentheses the grammar does not need and leaves the meaning as it
    // is.
    bool paren = n.paren || level < context || (n.k == NK::If && context > kTop);
    std::string s = RenderBare(n);
    return paren ? "(" + s + ")" : s;
}

// The map that computes an expression as the output field x.
inline std::string MapText(const std::string& expr) {
    std::string m = "map expr\ninput I\n  adapter FILE \"path=in.csv\"\n  format csv\n";
    // Declared in the order of Fields(), so that $n, the index in a field node and the index in a
    // record mean the same field.
    for (const FieldSpec& f : Fields()) m += std::string("  field ") + f.name + " " + f.decl + "\n";
    // The expression has to stay on this one line; Quote escapes the line ends inside texts. x is
    // the only output field, which the checker reads as outputs[0].
    m += "output O\n  adapter FILE \"path=out.csv\"\n  format csv\n  from I\n  field x = " + expr + "\n";
    return m;
}
inline std::string MapText(const Node& expr) { return MapText(Render(expr, kTop)); }

}  // namespace exprref

#endif
