// Class-level tests of the element buffers, strings and byte arrays.

#include <gtest/gtest.h>

#include "support/last_error.h"

#include <clocale>
#include <cstring>
#include <functional>
#include <string>

#include "util/zel_string.h"

namespace {

typedef CZelString<char> Str;
typedef CZelString<wchar_t> WStr;
typedef CZelArray<unsigned char> Bytes;


// Switches to a locale for one test and back to C afterwards.
class LocaleScope {
public:
    // setlocale returns null and leaves the current locale alone when the name is not installed,
    // so a test has to ask ok() before it relies on the locale.
    explicit LocaleScope(const char* name) { ok_ = std::setlocale(LC_ALL, name) != nullptr; }
    // The locale is shared by the whole process. Resetting it in the destructor also covers a test
    // that leaves early on a failed ASSERT or a skip.
    ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace

// The expected counts follow 32-bit unsigned arithmetic: request minus allocated, rounded up to
// whole steps, added back to allocated. For 150, step 100, request 10, the difference wraps to
// 4294967156, rounds up to 4294967200, and adding 150 wraps to 54.
TEST(Allocator, StepArithmeticTable) {
    struct Case {
        unsigned allocated, step, request, expect;
    } cases[] = {
        {150, 100, 10, 54},  // shrinking wraps and lands a whole number of steps from the old count
        {16, 16, 0, 0},      // a whole number of steps down frees the block
        {10, 16, 0, 10},     // less than a step down keeps it
        {10, 8, 10, 10},     // the same count keeps the block
        {0, 8, 10, 16},
        {5, 0, 7, 7},        // step 0 works as step 1
        {8, 4, 9, 12},
        {1, 1024, 1025, 1025},
        {1025, 1024, 1026, 2049},
    };
    for (const Case& c : cases) {
        // Built with step 1 so that the block starts at exactly the listed count; a larger step
        // here would round the start up. The step under test is set afterwards.
        CZelAllocator<char> a(c.allocated, 1, 0);
        a.SetGrowBy(c.step);
        a.SetSize(c.request, nullptr);
        EXPECT_EQ(a.GetSizeAllocated(), c.expect) << c.allocated << " " << c.step << " " << c.request;
        // The used count follows the request even where the block stays larger, as with 10
        // allocated, step 16 and request 0.
        EXPECT_EQ(a.GetSizeUsed(), c.request);
        EXPECT_EQ(a.GetData() == nullptr, c.expect == 0);
    }
}

TEST(Allocator, ZeroFillAndInsidePointer) {
    // Five elements in steps of 4 give a block of 8. The last argument asks for zero filling,
    // which reaches the three spare bytes too.
    CZelAllocator<unsigned char> a(5, 4, 1);
    ASSERT_EQ(a.GetSizeAllocated(), 8u);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(a.GetData()[i], 0);
    std::memset(a.GetData(), 0xAB, 8);
    unsigned char* inside = a.GetData() + 3;
    // Growing may move the block, so SetSize takes a pointer into it and returns the same offset
    // in the new one. The old value of inside must not be used after this call.
    unsigned char* moved = a.SetSize(100, inside);
    EXPECT_EQ(moved, a.GetData() + 3);
    EXPECT_EQ(a.GetData()[3], 0xAB);
    // Only the added part is zeroed: 8 plus 23 steps of 4 is 100, and the old 0xAB bytes stay in
    // front.
    for (unsigned i = 8; i < 100; ++i) ASSERT_EQ(a.GetData()[i], 0) << i;
}

TEST(Allocator, CountsThatWouldWrapAreRefused) {
    CZelAllocator<char> a(0, 2, 0);
    // With step 2 the request rounds up to 2 to the power 32, which would wrap to a count of 0.
    // The refusal leaves both counts as they were.
    EXPECT_EQ(ZelStatusOf([&] { a.SetSize(0xFFFFFFFFu, nullptr); }), ZEL_E_NO_MEMORY);
    EXPECT_EQ(a.GetSizeAllocated(), 0u);
    EXPECT_EQ(a.GetSizeUsed(), 0u);
}

TEST(Allocator, AttachedBufferNeverGrows) {
    char buffer[8] = "abcdefg";
    Str s;
    s.AttachBuffer(buffer, 8);
    EXPECT_EQ(s.GetLen(), 7u);
    // Eight elements are exactly what the attached buffer holds, seven characters and the
    // terminator; the ninth is refused without touching the sizes or the text.
    s.SetSize(8);
    EXPECT_EQ(ZelStatusOf([&] { s.SetSize(9); }), ZEL_E_NOT_RESIZABLE);
    EXPECT_EQ(s.GetSizeUsed(), 8u);
    EXPECT_EQ(s.GetSize(), 8u);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(ZelStatusOf([&] { Append(s, "x"); }), ZEL_E_NOT_RESIZABLE);
    EXPECT_STREQ(buffer, "abcdefg");
    // The caller rewrites its buffer behind the string's back.
    std::strcpy(buffer, "ab");
    // The length is measured in the buffer again, so the next append starts at 2 and "abcd" with
    // its terminator takes five of the eight elements.
    EXPECT_EQ(s.GetLen(), 2u);
    Append(s, "cd");
    EXPECT_STREQ(buffer, "abcd");
    s.DetachBuffer();
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_STREQ(buffer, "abcd");
}

TEST(Allocator, AssignmentKeepsOwnStepAndAttachment) {
    char buffer[4] = "";
    Str target;
    target.AttachBuffer(buffer, 4);
    Str big("too long");
    // "too long" needs nine elements with its terminator and the buffer has four, so the
    // assignment fails instead of swapping in a block of its own. "abc" fits exactly and lands in
    // the caller's buffer.
    EXPECT_EQ(ZelStatusOf([&] { target = big; }), ZEL_E_NOT_RESIZABLE);
    Str small("abc");
    target = small;
    EXPECT_STREQ(buffer, "abc");
    Str copy(big);
    EXPECT_FALSE(copy.IsAttached());
    EXPECT_STREQ(copy.GetPtr(), "too long");
}

TEST(String, SizeRules) {
    Str s;
    EXPECT_EQ(s.GetSize(), 0u);
    // Asking for the pointer is what creates the terminator: the size is 0 before this call and 1
    // after it, so the order of these checks matters.
    EXPECT_STREQ(s.GetPtr(), "");
    EXPECT_EQ(s.GetSize(), 1u);

    Str r(10, 8);
    EXPECT_EQ(r.GetSize(), 16u);
    EXPECT_EQ(r.GetLen(), 0u);

    Str t("abc");
    t.SetSize(20);
    EXPECT_EQ(t.GetLen(), 3u);
    // A size counts the terminator, so size 2 leaves room for one character.
    t.SetSize(2);
    EXPECT_STREQ(t.GetPtr(), "a");

    const Str c;  // the const accessors size it too
    EXPECT_EQ(c.GetLen(), 0u);
    EXPECT_EQ(c.GetSize(), 1u);
}

TEST(String, BoundedConstructorPads) {
    // A count of 5 gives six used elements, the terminator included, and the positions the source
    // does not fill are zeros.
    Str s("ab", 5, 1);
    EXPECT_EQ(s.GetSizeUsed(), 6u);
    EXPECT_STREQ(s.GetPtr(), "ab");
    for (unsigned i = 2; i <= 5; ++i) EXPECT_EQ(s.GetPtr()[i], '\0');
    Str t("abcdef", 3, 1);
    EXPECT_STREQ(t.GetPtr(), "abc");
}

// The used count includes the whole requested count plus the terminator, while the length stops at
// the first zero. Inserting "xy" with count 5 into "ab" uses 2 + 5 + 1 = 8 elements but has length
// 4.
TEST(String, NarrowOperationsTable) {
    struct Case {
        const char* start;
        std::function<void(Str&)> op;
        const char* expect;
        unsigned used;  // 0: not checked
    } cases[] = {
        {"ab", [](Str& s) { Insert(s, 0, "xy"); }, "xyab", 5},
        {"ab", [](Str& s) { Insert(s, 2, "xy"); }, "abxy", 5},
        {"ab", [](Str& s) { Insert(s, 1, "xy", 5); }, "axyb", 8},
        {"abcd", [](Str& s) { Delete(s, 1, 2); }, "ad", 3},
        {"ab", [](Str& s) { Copy(s, static_cast<const char*>(nullptr)); }, "", 1},
        {"ab", [](Str& s) { Append(s, static_cast<const char*>(nullptr)); }, "ab", 0},
        {"ab", [](Str& s) { Insert(s, 0, static_cast<const char*>(nullptr)); }, "ab", 0},
        {"ab", [](Str& s) { Append(s, "cdef", 2); }, "abcd", 5},
        {"ab", [](Str& s) { Append(s, "c", 4); }, "abc", 7},  // room reserved for the whole count
        {"ab", [](Str& s) { Copy(s, "wxyz", 2); }, "wx", 3},
        {"ab", [](Str& s) { Copy(s, "w", 3); }, "w", 4},
        {"ab", [](Str& s) { Append(s, L"cd"); }, "abcd", 5},
        {"ab", [](Str& s) { Insert(s, 1, L"xy"); }, "axyb", 5},
        {"ab", [](Str& s) { Insert(s, 1, L"xy", 4); }, "axyb", 7},
        {"ab", [](Str& s) { Copy(s, L"xyz"); }, "xyz", 4},
        {"ab", [](Str& s) { Copy(s, WStr(L"xyz"), 2); }, "xy", 3},
        {"ab", [](Str& s) { s += "cd"; s += Str("e"); }, "abcde", 6},
    };
    for (const Case& c : cases) {
        // A fresh string for every row, because the operations change it in place.
        Str s(c.start);
        c.op(s);
        EXPECT_STREQ(s.GetPtr(), c.expect) << c.start << " -> " << c.expect;
        EXPECT_EQ(s.GetLen(), std::strlen(c.expect));
        if (c.used) {
            EXPECT_EQ(s.GetSizeUsed(), c.used) << c.expect;
        }
    }
}

TEST(String, WideOperationsTable) {
    WStr w(L"ab");
    Append(w, "cd");
    EXPECT_EQ(std::wstring(w.GetPtr()), L"abcd");
    Insert(w, 0, Str("xy"));
    EXPECT_EQ(std::wstring(w.GetPtr()), L"xyabcd");
    Delete(w, 0, 2);
    // The count may exceed the source: "q" with count 3 uses four elements, the terminator
    // included, and still has length 1. The insert at 1 below is therefore an append.
    Copy(w, "q", 3);
    EXPECT_EQ(std::wstring(w.GetPtr()), L"q");
    EXPECT_EQ(w.GetSizeUsed(), 4u);
    Insert(w, 1, L"rs");
    EXPECT_EQ(std::wstring(w.GetPtr()), L"qrs");
    EXPECT_EQ(w.GetLen(), 3u);
}

TEST(String, Comparisons) {
    Str abc("abc");
    // Comparing narrow with wide text yields -1, 0 or 1 here. For two narrow strings just the sign
    // is checked below.
    EXPECT_EQ(Compare(abc, L"abd"), -1);
    EXPECT_EQ(Compare(abc, L"abd", 2), 0);
    EXPECT_EQ(Compare(abc, L"ab"), 1);
    EXPECT_EQ(Compare(WStr(L"ab"), "abc"), -1);
    // A null text sorts before "abc".
    EXPECT_EQ(Compare(abc, static_cast<const char*>(nullptr)), 1);
    EXPECT_LT(Compare(abc, "abd"), 0);
    EXPECT_EQ(Compare(abc, "abx", 2), 0);
    // A narrow byte above 127 is negative, below the wide character of its code.
    Str high("\xE9");
    EXPECT_EQ(Compare(high, L"\u00E9"), -1);
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc != "abd");
    EXPECT_TRUE(Str("b") > "a");
    EXPECT_FALSE(Str("a") > Str("a"));
}

TEST(String, OutOfRangeIsRefused) {
    Str s("abc");
    EXPECT_EQ(ZelStatusOf([&] { Insert(s, 4, "x"); }), ZEL_E_INVALID_INDEX);
    EXPECT_EQ(ZelStatusOf([&] { Insert(s, 4, L"x", 1); }), ZEL_E_INVALID_INDEX);
    // The position is checked even when nothing is to be deleted. Position 3, the length, is still
    // valid, as the last delete of this test shows.
    EXPECT_EQ(ZelStatusOf([&] { Delete(s, 4, 0); }), ZEL_E_INVALID_INDEX);
    EXPECT_EQ(ZelStatusOf([&] { Delete(s, 2, 2); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { Delete(s, 0, 0xFFFFFFFFu); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { s.GetAt(4); }), ZEL_E_INVALID_INDEX);
    // One more element for the terminator would wrap this count to 0, so it is refused before the
    // string changes.
    EXPECT_EQ(ZelStatusOf([&] { Copy(s, "x", 0xFFFFFFFFu); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_STREQ(s.GetPtr(), "abc");
    EXPECT_EQ(s.GetAt(3), '\0');
    Delete(s, 3, 0);
    EXPECT_STREQ(s.GetPtr(), "abc");
}

TEST(String, SourceInsideTheTarget) {
    Str s("abcdef");
    // Source and target share a block that has to grow, so the source must be found again after a
    // move.
    Append(s, s);
    EXPECT_STREQ(s.GetPtr(), "abcdefabcdef");
    Append(s, s.GetPtr() + 10);
    EXPECT_STREQ(s.GetPtr(), "abcdefabcdefef");
    // The source "ef" starts at 12, and making room at the front shifts it to 14. The insert has
    // to follow that shift to copy the right characters.
    Insert(s, 0, s.GetPtr() + 12, 2);
    EXPECT_STREQ(s.GetPtr(), "efabcdefabcdefef");
    Copy(s, s.GetPtr() + 14);
    EXPECT_STREQ(s.GetPtr(), "ef");
    Copy(s, s);
    EXPECT_STREQ(s.GetPtr(), "ef");
}

TEST(String, LengthFollowsWritesThroughThePointer) {
    Str s("abcdef");
    // Appending first gives the string a chance to remember a length of 7. The next append must
    // still start at 2, where the zero was written by hand.
    Append(s, "g");
    s.GetPtr()[2] = '\0';  // shortened by hand
    Append(s, "x");
    EXPECT_STREQ(s.GetPtr(), "abx");
    s[1] = '\0';
    EXPECT_EQ(s.GetLen(), 1u);
    Append(s, "y");
    EXPECT_STREQ(s.GetPtr(), "ay");
}

TEST(Conversion, CLocaleStopsAtUnrepresentable) {
    // Conversion between wide and narrow text depends on the current C locale, so it is fixed
    // before any text is converted.
    LocaleScope c("C");
    Str s;
    Copy(s, L"abc");
    EXPECT_STREQ(s.GetPtr(), "abc");
    EXPECT_EQ(s.GetSizeUsed(), 4u);
    Copy(s, L"ab\u4E2Dcd");
    EXPECT_STREQ(s.GetPtr(), "ab");  // stops at the character, terminated inside the block
    EXPECT_LE(s.GetLen() + 1, s.GetSize());
    Copy(s, L"x\u4E2D", 4);
    EXPECT_STREQ(s.GetPtr(), "x");
    Str t("12");
    // The first inserted character cannot be converted, so nothing goes in and no gap or stray
    // terminator may split "12".
    Insert(t, 1, L"\u4E2Dz");
    EXPECT_STREQ(t.GetPtr(), "12");
    WStr w;
    // The literal is split because the hex escape would otherwise take the b as another digit.
    Copy(w, "a\xFF" "b");  // a byte the C locale takes as one character or refuses
    EXPECT_GE(w.GetLen(), 1u);
    EXPECT_EQ(w.GetPtr()[0], L'a');
}

TEST(Conversion, Utf8KeepsEveryCharacter) {
    LocaleScope u("C.UTF-8");
    if (!u.ok()) GTEST_SKIP() << "no UTF-8 locale";
    Str s;
    // Three wide characters become five bytes, so the narrow size cannot be taken from the wide
    // length.
    Copy(s, L"\u00E9t\u00E9");
    EXPECT_STREQ(s.GetPtr(), "\xC3\xA9t\xC3\xA9");
    Append(s, L"\u4E2D");
    EXPECT_STREQ(s.GetPtr(), "\xC3\xA9t\xC3\xA9\xE4\xB8\xAD");
    // A bounded form writes whole characters only.
    Copy(s, L"a\u00E9", 2);
    // The count also limits the bytes written: after "a" one byte is left, and the second
    // character needs two.
    EXPECT_STREQ(s.GetPtr(), "a");
    WStr w;
    Copy(w, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(std::wstring(w.GetPtr()), L"\u00E9t\u00E9");
    // The bounded narrow source is read no further than its count.
    char unterminated[3] = {'a', '\xC3', '\xA9'};
    // Two bytes end in the middle of a character. Reading the third would complete it and show up
    // in the result, and the array has no terminator to stop at.
    Copy(w, unterminated, 2);
    EXPECT_EQ(std::wstring(w.GetPtr()), L"a");
    Copy(w, "\xC3(bad");
    EXPECT_EQ(w.GetLen(), 0u);
}

TEST(ByteArray, OperationsAndComparison) {
    const unsigned char abcd[] = {'a', 'b', 'c', 'd'};
    Bytes a(abcd, 2, 1, 0);
    Insert(a, 1, abcd + 2, 2);
    // Byte arrays carry no terminator, so the text is built from the pointer and the used count.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetPtr()), a.GetUsed()), "acdb");
    Delete(a, 0, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetPtr()), a.GetUsed()), "db");
    Append(a, a);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetPtr()), a.GetUsed()), "dbdb");
    Insert(a, 4, a.GetPtr(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.GetPtr()), a.GetUsed()), "dbdbdb");

    const unsigned char ab[] = {'a', 'b'}, abc[] = {'a', 'b', 'c'}, abd[] = {'a', 'b', 'd'};
    EXPECT_EQ(_zelbcmp(abc, 3, ab, 2), 1);
    // When the shorter array is a prefix of the longer, the result is the difference of the
    // lengths, here 2 - 4 = -2. Otherwise the first differing byte decides.
    EXPECT_EQ(_zelbcmp(ab, 2, abcd, 4), -2);
    EXPECT_EQ(_zelbcmp(abd, 3, abc, 3), 1);
    Bytes x(abc, 3, 1, 0), y(abcd, 4, 1, 0);
    EXPECT_EQ(Compare(x, y), -1);
    EXPECT_EQ(Compare(x, y, 3), 0);
    EXPECT_EQ(Compare(x, y, 99), -1);  // cut to the other's used bytes

    EXPECT_EQ(ZelStatusOf([&] { Insert(x, 4, abc, 1); }), ZEL_E_INVALID_INDEX);
    EXPECT_EQ(ZelStatusOf([&] { Delete(x, 1, 3); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { Copy(x, y, 5); }), ZEL_E_INVALID_ARGUMENT);
    // Index 3 equals the used count and is refused. A string of length 3 allows it, since its
    // terminator sits there.
    EXPECT_EQ(ZelStatusOf([&] { x.GetAt(3); }), ZEL_E_INVALID_INDEX);
    EXPECT_EQ(ZelStatusOf([&] { Append(x, static_cast<const unsigned char*>(nullptr), 2); }), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(x.GetUsed(), 3u);
}
