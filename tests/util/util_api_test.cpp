// The toolbox container families through the exported interface.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zel.h"

namespace {

// The name may be null, and a std::string must not be built from a null pointer, so that case
// becomes empty text. Call this right after the failing call, before another error replaces the
// record.
std::string LastFunction() {
    const char* text = nullptr;
    const char* function = nullptr;
    zelGetLastError(&text, &function, nullptr);
    return function ? function : "";
}

// Uses the stored count rather than a terminator, so zero bytes inside the array are kept.
std::string Bytes(ZELMEM* m) { return std::string(reinterpret_cast<char*>(zelMemGetPtr(m)), zelMemGetUsed(m)); }

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// The lists store plain pointer values, so small integers can stand in for data. Nothing may
// dereference them.
void* V(intptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

// ---------------------------------------------------------------------------
// zelMem*
// ---------------------------------------------------------------------------

TEST(MemApi, CreateForms) {
    ZELMEM* m = nullptr;
    // Five bytes in steps of 4 allocate 8, while the used count stays at 5. The final 1 asks for
    // zero filling, which covers the spare bytes as well.
    ASSERT_EQ(zelMemCreateEx(&m, 5, 4, 1), 0);
    EXPECT_EQ(zelMemGetAllocated(m), 8u);
    EXPECT_EQ(zelMemGetUsed(m), 5u);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(zelMemGetPtr(m)[i], 0);
    zelMemDestroy(m);

    ASSERT_EQ(zelMemCreate(&m), 0);
    // A new array has no block at all until it is given a size.
    EXPECT_EQ(zelMemGetPtr(m), nullptr);
    // The sequence grows, shrinks and ends at zero. With steps of one element the block follows
    // the request exactly in both directions.
    for (unsigned n : {3u, 7u, 2u, 0u}) {  // grow-by 1: exact sizes
        ASSERT_EQ(zelMemSetSize(m, n, nullptr), 0);
        EXPECT_EQ(zelMemGetAllocated(m), n);
    }
    zelMemDestroy(m);

    ASSERT_EQ(zelMemCreateEx(&m, 3, 0, 0), 0);  // grow-by 0 behaves as 1
    ASSERT_EQ(zelMemSetSize(m, 9, nullptr), 0);
    EXPECT_EQ(zelMemGetAllocated(m), 9u);
    zelMemDestroy(m);

    ASSERT_EQ(zelMemCreateCopy(&m, U("hello"), 5, 1, 0), 0);
    ZELMEM* c = nullptr;
    // The clone is a separate object, so both handles are destroyed.
    ASSERT_EQ(zelMemCreateClone(&c, m), 0);
    EXPECT_EQ(Bytes(c), "hello");
    EXPECT_EQ(zelMemGetAt(c, 1), 'e');
    zelMemDestroy(c);
    zelMemDestroy(m);
    // Destroying a null handle is allowed and does nothing visible.
    zelMemDestroy(nullptr);

    // A null place for the new handle is a null argument. A null source handle, as in the clone
    // call below, is reported as a null object instead.
    EXPECT_EQ(zelMemCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMemCreateEx(nullptr, 1, 1, 0), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMemCreateClone(&c, nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelMemCreateCopy(&c, nullptr, 3, 1, 0), ZEL_E_NULL_ARGUMENT);
}

TEST(MemApi, EditingTable) {
    ZELMEM* src = nullptr;
    // One source array serves every row. The operations read from it and change just their first
    // handle.
    ASSERT_EQ(zelMemCreateCopy(&src, U("XYZ"), 3, 1, 0), 0);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the source array
        // comes in as the second parameter.
        int (*op)(ZELMEM*, ZELMEM*);
        int status;
        const char* expect;
    } cases[] = {
        {"copy", [](ZELMEM* h, ZELMEM*) { return zelMemCopy(h, U("pq"), 2); }, 0, "pq"},
        {"append", [](ZELMEM* h, ZELMEM*) { return zelMemAppend(h, U("pq"), 2); }, 0, "abcpq"},
        {"insert", [](ZELMEM* h, ZELMEM*) { return zelMemInsert(h, 1, U("pq"), 2); }, 0, "apqbc"},
        {"insert end", [](ZELMEM* h, ZELMEM*) { return zelMemInsert(h, 3, U("pq"), 2); }, 0, "abcpq"},
        {"copy handle", [](ZELMEM* h, ZELMEM* s) { return zelMemCopyFromHandle(h, s); }, 0, "XYZ"},
        {"copy handle ex", [](ZELMEM* h, ZELMEM* s) { return zelMemCopyFromHandleEx(h, s, 2); }, 0, "XY"},
        {"append handle", [](ZELMEM* h, ZELMEM* s) { return zelMemAppendFromHandle(h, s); }, 0, "abcXYZ"},
        {"append handle ex", [](ZELMEM* h, ZELMEM* s) { return zelMemAppendFromHandleEx(h, s, 1); }, 0, "abcX"},
        {"insert handle", [](ZELMEM* h, ZELMEM* s) { return zelMemInsertFromHandle(h, 0, s); }, 0, "XYZabc"},
        {"insert handle ex", [](ZELMEM* h, ZELMEM* s) { return zelMemInsertFromHandleEx(h, 2, s, 2); }, 0, "abXYc"},
        {"self append", [](ZELMEM* h, ZELMEM*) { return zelMemAppendFromHandle(h, h); }, 0, "abcabc"},
        {"delete", [](ZELMEM* h, ZELMEM*) { return zelMemDelete(h, 1, 2); }, 0, "a"},
        {"delete past end", [](ZELMEM* h, ZELMEM*) { return zelMemDelete(h, 2, 2); }, ZEL_E_INVALID_ARGUMENT, "abc"},
        {"delete bad pos", [](ZELMEM* h, ZELMEM*) { return zelMemDelete(h, 4, 0); }, ZEL_E_INVALID_INDEX, "abc"},
        {"insert bad pos", [](ZELMEM* h, ZELMEM*) { return zelMemInsert(h, 4, U("p"), 1); }, ZEL_E_INVALID_INDEX, "abc"},
        {"ex past source", [](ZELMEM* h, ZELMEM* s) { return zelMemCopyFromHandleEx(h, s, 4); }, ZEL_E_INVALID_ARGUMENT, "abc"},
        {"null source", [](ZELMEM* h, ZELMEM*) { return zelMemAppendFromHandle(h, nullptr); }, ZEL_E_NULL_OBJECT, "abc"},
        {"null data", [](ZELMEM* h, ZELMEM*) { return zelMemAppend(h, nullptr, 1); }, ZEL_E_NULL_ARGUMENT, "abc"},
    };
    // Each row starts from its own "abc". For the rows that expect an error, the content check
    // proves that the refused call left the array unchanged.
    for (const Case& c : cases) {
        ZELMEM* m = nullptr;
        ASSERT_EQ(zelMemCreateCopy(&m, U("abc"), 3, 1, 0), 0);
        EXPECT_EQ(c.op(m, src), c.status) << c.name;
        EXPECT_EQ(Bytes(m), c.expect) << c.name;
        zelMemDestroy(m);
    }
    zelMemDestroy(src);
}

TEST(MemApi, CompareAndNullHandles) {
    ZELMEM *a = nullptr, *b = nullptr;
    ASSERT_EQ(zelMemCreateCopy(&a, U("abc"), 3, 1, 0), 0);
    ASSERT_EQ(zelMemCreateCopy(&b, U("abcd"), 4, 1, 0), 0);
    // The first two bytes agree, so the lengths decide: 3 - 2 = 1.
    EXPECT_EQ(zelMemCompare(a, U("ab"), 2), 1);
    EXPECT_EQ(zelMemCompare(a, U("abd"), 3), -1);
    EXPECT_EQ(zelMemCompareFromHandle(a, b), -1);
    EXPECT_EQ(zelMemCompareFromHandleEx(a, b, 3), 0);
    // The count shortens the second array but not the first. With "a" in common the result is 4 -
    // 1 = 3, while the check above gives 3 - 3 = 0.
    EXPECT_EQ(zelMemCompareFromHandleEx(b, a, 1), 3);
    // A failed read returns -1 and records the error. The recorded name is that of the class
    // method, because the index is checked there and not in the exported function.
    EXPECT_EQ(zelMemGetAt(a, 3), -1);
    EXPECT_EQ(LastFunction(), "CZelArray<>::GetAt");  // the innermost raiser
    EXPECT_EQ(zelMemGetAt(a, -1), -1);

    // A null handle is caught in the exported function itself, before any method runs, so this
    // time its own name is recorded.
    EXPECT_EQ(zelMemCopy(nullptr, U("x"), 1), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(LastFunction(), "zelMemCopy");
    EXPECT_EQ(zelMemGetPtr(nullptr), nullptr);
    EXPECT_EQ(zelMemGetUsed(nullptr), 0u);
    // For a null handle the comparison returns -1, the same value as an ordinary "less" such as
    // "abc" against "abd" above.
    EXPECT_EQ(zelMemCompare(nullptr, U("x"), 1), -1);
    EXPECT_EQ(zelMemSetSize(nullptr, 1, nullptr), ZEL_E_NULL_OBJECT);
    zelMemDestroy(a);
    zelMemDestroy(b);
}

// ---------------------------------------------------------------------------
// zelStr* and zelWStr*
// ---------------------------------------------------------------------------

TEST(StrApi, CreateAndSize) {
    ZELSTR* s = nullptr;
    ASSERT_EQ(zelStrCreate(&s), 0);
    // The size is read before the pointer on purpose: asking for the pointer creates the
    // terminator and raises the size from 0 to 1.
    EXPECT_EQ(zelStrGetSize(s), 0u);
    EXPECT_STREQ(zelStrGetPtr(s), "");
    EXPECT_EQ(zelStrGetSize(s), 1u);
    zelStrDestroy(s);

    // Ten elements in steps of 8 give 16. The length is still 0, since no text has been stored.
    ASSERT_EQ(zelStrCreateEx(&s, 10, 8), 0);
    EXPECT_EQ(zelStrGetSize(s), 16u);
    EXPECT_EQ(zelStrGetLen(s), 0u);
    zelStrDestroy(s);

    ASSERT_EQ(zelStrCreateCopy(&s, "abc"), 0);
    ASSERT_EQ(zelStrSetSize(s, 20), 0);
    EXPECT_EQ(zelStrGetLen(s), 3u);
    // The size includes the terminator, so 2 keeps one character of "abc".
    ASSERT_EQ(zelStrSetSize(s, 2), 0);
    EXPECT_STREQ(zelStrGetPtr(s), "a");
    EXPECT_EQ(zelStrGetAt(s, 0), 'a');
    // An index out of range reads as 0, just as a terminator would. The recorded function name is
    // what shows that this read was refused.
    EXPECT_EQ(zelStrGetAt(s, 5), 0);
    EXPECT_EQ(LastFunction(), "CZelString<>::GetAt");
    ZELSTR* c = nullptr;
    ASSERT_EQ(zelStrCreateClone(&c, s), 0);
    EXPECT_STREQ(zelStrGetPtr(c), "a");
    zelStrDestroy(c);
    zelStrDestroy(s);

    // Three characters and the terminator make four elements, exactly one step of 4.
    ASSERT_EQ(zelStrCreateCopyEx(&s, "abcdef", 3, 4), 0);
    EXPECT_STREQ(zelStrGetPtr(s), "abc");
    EXPECT_EQ(zelStrGetSize(s), 4u);
    zelStrDestroy(s);
    // A null text is accepted and gives an empty string without a block, so its size is 0 and not
    // 1.
    ASSERT_EQ(zelStrCreateCopy(&s, nullptr), 0);
    EXPECT_EQ(zelStrGetSize(s), 0u);
    zelStrDestroy(s);
    ASSERT_EQ(zelStrCreateCopy(&s, "\xF0"), 0);
    // The byte 0xF0 is 240 as an unsigned value and 240 - 256 = -16 as a signed char. This
    // expectation holds where char is signed.
    EXPECT_EQ(zelStrGetAt(s, 0), -16);  // a signed char widened
    zelStrDestroy(s);

    // A missing place for the result is a null argument and a missing string is a null object. The
    // getters have no status to return and answer null or 0.
    EXPECT_EQ(zelStrCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStrCreateCopyEx(nullptr, "a", 1, 1), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStrGetPtr(nullptr), nullptr);
    EXPECT_EQ(zelStrGetLen(nullptr), 0u);
    EXPECT_EQ(zelStrSetSize(nullptr, 1), ZEL_E_NULL_OBJECT);
    zelStrDestroy(nullptr);
}

TEST(StrApi, EveryFormTable) {
    ZELSTR* other = nullptr;
    ZELWSTR* wide = nullptr;
    // The narrow and the wide source are shared by all rows, which only read them, and are
    // destroyed after the loop.
    ASSERT_EQ(zelStrCreateCopy(&other, "XYZ"), 0);
    ASSERT_EQ(zelWStrCreateCopy(&wide, L"uvw"), 0);
    struct Case {
        const char* name;
        // All rows share one signature: the target, a narrow source and a wide source. A row
        // ignores the handles it has no use for.
        int (*op)(ZELSTR*, ZELSTR*, ZELWSTR*);
        int status;
        // For a failing row this is the starting text, since a refused call must leave the target
        // as it was. The row with a null target does not touch the string at all.
        const char* expect;
    } cases[] = {
        {"Copy", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrCopy(h, "pq"); }, 0, "pq"},
        {"CopyEx", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrCopyEx(h, "pqr", 2); }, 0, "pq"},
        {"CopyW", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrCopyW(h, L"pq"); }, 0, "pq"},
        {"CopyExW", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrCopyExW(h, L"pqr", 1); }, 0, "p"},
        {"CopyFromHandle", [](ZELSTR* h, ZELSTR* o, ZELWSTR*) { return zelStrCopyFromHandle(h, o); }, 0, "XYZ"},
        {"CopyFromHandleEx", [](ZELSTR* h, ZELSTR* o, ZELWSTR*) { return zelStrCopyFromHandleEx(h, o, 2); }, 0, "XY"},
        {"CopyFromHandleW", [](ZELSTR* h, ZELSTR*, ZELWSTR* w) { return zelStrCopyFromHandleW(h, w); }, 0, "uvw"},
        {"CopyFromHandleExW", [](ZELSTR* h, ZELSTR*, ZELWSTR* w) { return zelStrCopyFromHandleExW(h, w, 2); }, 0, "uv"},
        {"Copy null", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrCopy(h, nullptr); }, 0, ""},
        {"Append", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrAppend(h, "pq"); }, 0, "abpq"},
        {"AppendEx", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrAppendEx(h, "pq", 1); }, 0, "abp"},
        {"AppendW", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrAppendW(h, L"pq"); }, 0, "abpq"},
        {"AppendExW", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrAppendExW(h, L"pq", 5); }, 0, "abpq"},
        {"AppendFromHandle", [](ZELSTR* h, ZELSTR* o, ZELWSTR*) { return zelStrAppendFromHandle(h, o); }, 0, "abXYZ"},
        {"AppendFromHandleEx", [](ZELSTR* h, ZELSTR* o, ZELWSTR*) { return zelStrAppendFromHandleEx(h, o, 1); }, 0, "abX"},
        {"AppendFromHandleW", [](ZELSTR* h, ZELSTR*, ZELWSTR* w) { return zelStrAppendFromHandleW(h, w); }, 0, "abuvw"},
        {"AppendFromHandleExW", [](ZELSTR* h, ZELSTR*, ZELWSTR* w) { return zelStrAppendFromHandleExW(h, w, 1); }, 0, "abu"},
        {"Append self", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrAppendFromHandle(h, h); }, 0, "abab"},
        {"Append null", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrAppend(h, nullptr); }, 0, "ab"},
        {"Insert", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrInsert(h, 0, "xy"); }, 0, "xyab"},
        {"Insert end", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrInsert(h, 2, "xy"); }, 0, "abxy"},
        {"InsertEx", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrInsertEx(h, 1, "xy", 5); }, 0, "axyb"},
        {"InsertW", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrInsertW(h, 1, L"xy"); }, 0, "axyb"},
        {"InsertExW", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrInsertExW(h, 1, L"xy", 1); }, 0, "axb"},
        {"InsertFromHandle", [](ZELSTR* h, ZELSTR* o, ZELWSTR*) { return zelStrInsertFromHandle(h, 1, o); }, 0, "aXYZb"},
        {"InsertFromHandleEx", [](ZELSTR* h, ZELSTR* o, ZELWSTR*) { return zelStrInsertFromHandleEx(h, 0, o, 2); }, 0, "XYab"},
        {"InsertFromHandleW", [](ZELSTR* h, ZELSTR*, ZELWSTR* w) { return zelStrInsertFromHandleW(h, 2, w); }, 0, "abuvw"},
        {"InsertFromHandleExW", [](ZELSTR* h, ZELSTR*, ZELWSTR* w) { return zelStrInsertFromHandleExW(h, 2, w, 9); }, 0, "abuvw"},
        {"Insert past end", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrInsert(h, 3, "x"); }, ZEL_E_INVALID_INDEX, "ab"},
        {"Delete", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrDelete(h, 0, 1); }, 0, "b"},
        {"Delete past end", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrDelete(h, 1, 2); }, ZEL_E_INVALID_ARGUMENT, "ab"},
        {"null source handle", [](ZELSTR* h, ZELSTR*, ZELWSTR*) { return zelStrCopyFromHandle(h, nullptr); }, ZEL_E_NULL_OBJECT, "ab"},
        {"null target", [](ZELSTR*, ZELSTR*, ZELWSTR*) { return zelStrCopy(nullptr, "x"); }, ZEL_E_NULL_OBJECT, "ab"},
    };
    // A new "ab" per row keeps the rows independent. The self-append row gets the same handle as
    // source and target, giving "abab".
    for (const Case& c : cases) {
        ZELSTR* s = nullptr;
        ASSERT_EQ(zelStrCreateCopy(&s, "ab"), 0);
        EXPECT_EQ(c.op(s, other, wide), c.status) << c.name;
        EXPECT_STREQ(zelStrGetPtr(s), c.expect) << c.name;
        // The length counts up to the first zero, not the room reserved. Inserting "xy" with count
        // 5 gives length 4. A count beyond the source is accepted for strings, whereas the byte
        // arrays refuse it.
        EXPECT_EQ(zelStrGetLen(s), std::strlen(c.expect)) << c.name;
        zelStrDestroy(s);
    }
    zelStrDestroy(other);
    zelWStrDestroy(wide);
}

TEST(StrApi, CompareForms) {
    ZELSTR *s = nullptr, *o = nullptr;
    ZELWSTR* w = nullptr;
    ASSERT_EQ(zelStrCreateCopy(&s, "abc"), 0);
    ASSERT_EQ(zelStrCreateCopy(&o, "abd"), 0);
    ASSERT_EQ(zelWStrCreateCopy(&w, L"abd"), 0);
    EXPECT_EQ(zelStrCompare(s, "abc"), 0);
    // For two narrow texts only the sign is checked. The comparisons between narrow and wide text
    // are held to exactly -1, 0 or 1.
    EXPECT_LT(zelStrCompare(s, "abd"), 0);
    // A null text sorts before "abc" and is not an error in the comparison, unlike the null handle
    // further down, which yields -1.
    EXPECT_EQ(zelStrCompare(s, nullptr), 1);
    EXPECT_EQ(zelStrCompareEx(s, "abx", 2), 0);
    EXPECT_EQ(zelStrCompareW(s, L"abd"), -1);
    EXPECT_EQ(zelStrCompareExW(s, L"abd", 2), 0);
    EXPECT_EQ(zelStrCompareW(s, nullptr), 1);
    EXPECT_LT(zelStrCompareFromHandle(s, o), 0);
    // The strings differ in their third character, so a limit of 2 makes them equal.
    EXPECT_EQ(zelStrCompareFromHandleEx(s, o, 2), 0);
    EXPECT_EQ(zelStrCompareFromHandleW(s, w), -1);
    EXPECT_EQ(zelStrCompareFromHandleExW(s, w, 2), 0);
    EXPECT_EQ(zelStrCompare(nullptr, "a"), -1);
    EXPECT_EQ(zelWStrCompareA(w, "abc"), 1);
    EXPECT_EQ(zelWStrCompareFromHandleExA(w, s, 2), 0);
    // Comparing a string with itself gives 0; adding 1 lets the check pass for results from zero
    // upward.
    EXPECT_GT(zelWStrCompareFromHandle(w, w) + 1, 0);
    zelStrDestroy(s);
    zelStrDestroy(o);
    zelWStrDestroy(w);
}

TEST(WStrApi, FamilyWorksOnWideElements) {
    ZELWSTR* w = nullptr;
    ZELSTR* n = nullptr;
    ASSERT_EQ(zelWStrCreateEx(&w, 10, 8), 0);
    EXPECT_EQ(zelWStrGetSize(w), 16u);
    // The text grows step by step: "abc", "abcde", "<abcde", "<abcde>", and then two characters of
    // "xyz" at index 1 give "<xyabcde>". The narrow sources are converted on the way in.
    ASSERT_EQ(zelWStrCopyA(w, "abc"), 0);
    ASSERT_EQ(zelWStrAppend(w, L"de"), 0);
    ASSERT_EQ(zelWStrInsertA(w, 0, "<"), 0);
    ASSERT_EQ(zelStrCreateCopy(&n, ">"), 0);
    ASSERT_EQ(zelWStrAppendFromHandleA(w, n), 0);
    ASSERT_EQ(zelWStrInsertExA(w, 1, "xyz", 2), 0);
    EXPECT_EQ(std::wstring(zelWStrGetPtr(w)), L"<xyabcde>");
    EXPECT_EQ(zelWStrGetLen(w), 9u);
    EXPECT_EQ(zelWStrGetAt(w, 1), L'x');
    // Takes out the "xy" again and leaves "<abcde>", the starting point for the size checks.
    ASSERT_EQ(zelWStrDelete(w, 1, 2), 0);
    int ignored = 0;
    // The wide form has an extra leading pointer. It may also be null, as the later call shows,
    // and what happens to the integer is not checked.
    ASSERT_EQ(zelWStrSetSize(&ignored, w, 4), 0);
    // Four elements hold three characters and the terminator, so "<abcde>" is cut to "<ab".
    EXPECT_EQ(std::wstring(zelWStrGetPtr(w)), L"<ab");
    // Enlarging the block to 40 elements adds room but no text, so the length stays 3.
    ASSERT_EQ(zelWStrSetSize(nullptr, w, 40), 0);
    EXPECT_EQ(zelWStrGetLen(w), 3u);
    ASSERT_EQ(zelStrCopyFromHandleW(n, w), 0);
    EXPECT_STREQ(zelStrGetPtr(n), "<ab");
    ZELWSTR* c = nullptr;
    ASSERT_EQ(zelWStrCreateCopyEx(&c, L"abcdef", 2, 1), 0);
    EXPECT_EQ(zelWStrCompare(c, L"ab"), 0);
    EXPECT_EQ(zelWStrSetSize(nullptr, nullptr, 1), ZEL_E_NULL_OBJECT);
    // There is no status to return here, so a null handle reads as 0.
    EXPECT_EQ(zelWStrGetAt(nullptr, 0), 0);
    zelWStrDestroy(c);
    zelWStrDestroy(w);
    zelStrDestroy(n);
}

// ---------------------------------------------------------------------------
// zelList*
// ---------------------------------------------------------------------------

namespace {
// Walks from the head and collects the stored values as integers. GetNext hands out the value at
// the position and then moves the position on; it becomes null after the last node, which ends the
// loop.
std::vector<intptr_t> Forward(ZELLIST* l) {
    std::vector<intptr_t> out;
    void* v;
    for (_ZELPOS* p = zelListHeadPos(l); p;) {
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a vector.
        EXPECT_EQ(zelListGetNext(l, &p, &v), 0);
        out.push_back(reinterpret_cast<intptr_t>(v));
    }
    return out;
}
}  // namespace

TEST(ListApi, WalksAndEdits) {
    ZELLIST* l = nullptr;
    ASSERT_EQ(zelListCreate(&l), 0);
    EXPECT_EQ(zelListHeadPos(l), nullptr);
    EXPECT_EQ(zelListTailPos(l), nullptr);
    _ZELPOS* none = nullptr;
    void* v;
    // The position variable exists but holds null, as it would at the end of a walk. Stepping on
    // from there is an error, so a loop has to test the position first.
    EXPECT_EQ(zelListGetNext(l, &none, &v), ZEL_E_NULL_ARGUMENT);

    ASSERT_EQ(zelListAddHead(l, V(2)), 0);
    // A single node is both head and tail.
    EXPECT_EQ(zelListHeadPos(l), zelListTailPos(l));
    ASSERT_EQ(zelListAddTail(l, V(4)), 0);
    ASSERT_EQ(zelListAddHead(l, V(1)), 0);
    ASSERT_EQ(zelListAddAfter(l, zelListHeadPos(l), V(15)), 0);
    // The position stays valid while neighbours are added on both sides. After the second
    // insertion it still names the node holding 4, which is then no longer the last.
    _ZELPOS* tail = zelListTailPos(l);
    ASSERT_EQ(zelListAddBefore(l, tail, V(3)), 0);
    ASSERT_EQ(zelListAddAfter(l, tail, V(5)), 0);
    // The order builds up as 2; 2 4; 1 2 4; 1 15 2 4; 1 15 2 3 4; 1 15 2 3 4 5.
    EXPECT_EQ(Forward(l), (std::vector<intptr_t>{1, 15, 2, 3, 4, 5}));

    std::vector<intptr_t> back;
    // Walking back checks the links in the other direction, which the forward walk would not
    // notice if an insertion had set them wrongly.
    for (_ZELPOS* p = zelListTailPos(l); p;) {
        ASSERT_EQ(zelListGetPrev(l, &p, &v), 0);
        back.push_back(reinterpret_cast<intptr_t>(v));
    }
    EXPECT_EQ(back, (std::vector<intptr_t>{5, 4, 3, 2, 15, 1}));

    _ZELPOS* p = zelListHeadPos(l);
    // The position is passed by address because its node disappears. With 0 it moves to the
    // following node, so a forward walk can delete and carry on.
    ASSERT_EQ(zelListDelNode(l, &p, 0), 0);  // the head, moving forward
    EXPECT_EQ(p, zelListHeadPos(l));
    ASSERT_EQ(zelListGetAtPos(l, p, &v), 0);
    EXPECT_EQ(v, V(15));
    p = zelListTailPos(l);
    // With 1 the position moves to the preceding node instead. Passing 0 at the tail would leave
    // no node to move to.
    ASSERT_EQ(zelListDelNode(l, &p, 1), 0);  // the tail, moving back
    EXPECT_EQ(p, zelListTailPos(l));
    EXPECT_EQ(Forward(l), (std::vector<intptr_t>{15, 2, 3, 4}));

    // A null position, a null place for the value and a null pointer to the position are all
    // refused as null arguments.
    EXPECT_EQ(zelListGetAtPos(l, nullptr, &v), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelListGetAtPos(l, p, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelListDelNode(l, nullptr, 0), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelListAddBefore(l, nullptr, V(0)), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(LastFunction(), "zelListAddBefore");

    zelListEmpty(l);
    EXPECT_EQ(zelListHeadPos(l), nullptr);
    EXPECT_EQ(zelListTailPos(l), nullptr);
    // Adding to the list after it was emptied shows that it remains usable and that head and tail
    // were both reset.
    ASSERT_EQ(zelListAddTail(l, V(9)), 0);
    p = zelListHeadPos(l);
    ASSERT_EQ(zelListDelNode(l, &p, 0), 0);  // the only element
    // No neighbour is left in either direction, so the position becomes null.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(zelListHeadPos(l), nullptr);
    zelListDestroy(l);
}

TEST(ListApi, ForeignPositionsAndNullHandles) {
    ZELLIST *a = nullptr, *b = nullptr;
    ASSERT_EQ(zelListCreate(&a), 0);
    // The second argument asks for a lock of the list's own. The first list is created without
    // one.
    ASSERT_EQ(zelListCreateEx(&b, 1), 0);
    ASSERT_EQ(zelListAddTail(a, V(1)), 0);
    // This position belongs to a, and every call on b below must refuse it as an invalid argument.
    _ZELPOS* p = zelListHeadPos(a);
    void* v = nullptr;
    EXPECT_EQ(zelListGetAtPos(b, p, &v), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelListGetNext(b, &p, &v), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelListAddAfter(b, p, V(2)), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelListDelNode(b, &p, 0), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(LastFunction(), "zelListDelNode");
    // The refused calls took the position by address but did not move it, and neither list
    // changed.
    EXPECT_EQ(p, zelListHeadPos(a));
    EXPECT_EQ(zelListHeadPos(b), nullptr);
    EXPECT_EQ(Forward(a), (std::vector<intptr_t>{1}));

    zelListLock(a);  // no lock: returns at once
    zelListUnlock(a);
    EXPECT_EQ(zelListCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelListAddTail(nullptr, V(1)), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelListHeadPos(nullptr), nullptr);
    // These functions return nothing, so a null handle can only be ignored. Returning from them is
    // the check.
    zelListEmpty(nullptr);
    zelListLock(nullptr);
    zelListDestroy(nullptr);
    zelListDestroy(a);
    zelListDestroy(b);
}

TEST(ListApi, LockBracketsSeriesAcrossThreads) {
    ZELLIST* l = nullptr;
    ASSERT_EQ(zelListCreateEx(&l, 1), 0);
    // Each thread adds 2000 nodes and deletes one in every second round, leaving 1000. Four
    // threads leave 4000, which is threads * rounds / 2.
    const int threads = 4, rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop variable changes and ends while
        // the threads run. The constant number of rounds needs no capture.
        workers.emplace_back([l, t] {
            for (int i = 0; i < rounds; ++i) {
                // The lock must span the whole series. Without it another thread could add a node
                // between the append and the tail lookup, and this thread would then read or
                // delete a node that is not its own.
                zelListLock(l);
                zelListAddTail(l, V(t));
                _ZELPOS* p = zelListTailPos(l);
                void* v;
                zelListGetAtPos(l, p, &v);
                if (i % 2) zelListDelNode(l, &p, 0);
                zelListUnlock(l);
            }
        });
    }
    // The walk below takes no lock, and the list is destroyed after it, so all threads must have
    // finished first.
    for (auto& w : workers) w.join();
    EXPECT_EQ(Forward(l).size(), static_cast<size_t>(threads * rounds / 2));
    zelListDestroy(l);
}

// ---------------------------------------------------------------------------
// zelIntKeyList* and zelStrKeyList*
// ---------------------------------------------------------------------------

TEST(IntKeyListApi, LookupAddWalkDelete) {
    ZELINTKEYLIST* l = nullptr;
    ASSERT_EQ(zelIntKeyListCreate(&l), 0);
    _ZELPOS* pos = nullptr;
    // Starts at a value the lookup does not return, so the check for -2 proves that the result was
    // written.
    int result = 99;
    ASSERT_EQ(zelIntKeyListLookup(l, 1, &pos, &result), 0);
    // The result -2 means that the list is empty. The position is null then, which is why reading
    // through it is refused as a null argument.
    EXPECT_EQ(result, -2);
    void* v;
    EXPECT_EQ(zelIntKeyListGetAt(l, pos, &v), ZEL_E_NULL_ARGUMENT);

    ASSERT_EQ(zelIntKeyListAddEntry(l, 5, V(50), &result), 0);
    // Nonzero means that the key was new. Adding an existing key gives 0, as shown with key 8
    // below.
    EXPECT_NE(result, 0);
    struct {
        int key, result;
    } lookups[] = {{3, -1}, {9, 1}, {5, 0}};
    // With key 5 alone in the list, a lookup of 3 gives -1 for a smaller key, 9 gives 1 for a
    // larger one and 5 gives 0. The position names the node compared with even when the key is
    // missing, so a caller must check the result before using the value.
    for (auto c : lookups) {
        ASSERT_EQ(zelIntKeyListLookup(l, c.key, &pos, &result), 0);
        EXPECT_EQ(result, c.result) << c.key;
        ASSERT_EQ(zelIntKeyListGetAt(l, pos, &v), 0);
        EXPECT_EQ(v, V(50));
    }
    for (int k : {3, 8, 1, -4}) ASSERT_EQ(zelIntKeyListAddEntry(l, k, V(k * 10), &result), 0);
    // Key 8 is already there, so its value 80 is replaced by 88 and the count stays at five keys.
    ASSERT_EQ(zelIntKeyListAddEntry(l, 8, V(88), &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(zelIntKeyListGetCount(l), 5u);

    std::vector<void*> forward, back;
    for (_ZELPOS* p = zelIntKeyListFirstPos(l); p;) {
        ASSERT_EQ(zelIntKeyListGetNext(l, &p, &v), 0);
        forward.push_back(v);
    }
    // The walk follows ascending keys, not the order of adding: -4, 1, 3, 5, 8. Negative keys sort
    // below zero, so keys are compared as signed numbers.
    EXPECT_EQ(forward, (std::vector<void*>{V(-40), V(10), V(30), V(50), V(88)}));
    for (_ZELPOS* p = zelIntKeyListLastPos(l); p;) {
        ASSERT_EQ(zelIntKeyListGetPrev(l, &p, &v), 0);
        back.push_back(v);
    }
    EXPECT_EQ(back, (std::vector<void*>{V(88), V(50), V(30), V(10), V(-40)}));

    ASSERT_EQ(zelIntKeyListLookup(l, 5, &pos, &result), 0);
    // Deleting sets the caller's position to null instead of moving it on, unlike zelListDelNode.
    // A second delete through the same variable is then harmless.
    ASSERT_EQ(zelIntKeyListDelAt(l, &pos), 0);
    EXPECT_EQ(pos, nullptr);
    ASSERT_EQ(zelIntKeyListDelAt(l, &pos), 0);  // a null position: nothing happens
    EXPECT_EQ(zelIntKeyListGetCount(l), 4u);

    EXPECT_EQ(zelIntKeyListLookup(l, 1, nullptr, &result), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelIntKeyListLookup(l, 1, &pos, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelIntKeyListAddEntry(l, 1, V(0), nullptr), ZEL_E_NULL_ARGUMENT);
    // A null pointer to the position is an error, whereas a valid pointer to a null position is
    // accepted just above.
    EXPECT_EQ(zelIntKeyListDelAt(l, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(LastFunction(), "zelIntKeyListDelAt");

    ZELINTKEYLIST* other = nullptr;
    ASSERT_EQ(zelIntKeyListCreateEx(&other, 1), 0);
    // This node belongs to l, so the other list must refuse to read or delete it, and l keeps its
    // four entries.
    _ZELPOS* first = zelIntKeyListFirstPos(l);
    EXPECT_EQ(zelIntKeyListGetAt(other, first, &v), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelIntKeyListDelAt(other, &first), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelIntKeyListGetCount(l), 4u);
    // This list was created with a lock, so each lock call is paired with an unlock before the
    // list is destroyed.
    zelIntKeyListLock(other);
    zelIntKeyListUnlock(other);

    zelIntKeyListEmpty(l);
    EXPECT_EQ(zelIntKeyListGetCount(l), 0u);
    EXPECT_EQ(zelIntKeyListFirstPos(l), nullptr);
    EXPECT_EQ(zelIntKeyListLastPos(l), nullptr);
    EXPECT_EQ(zelIntKeyListGetCount(nullptr), 0u);
    EXPECT_EQ(zelIntKeyListAddEntry(nullptr, 1, V(0), &result), ZEL_E_NULL_OBJECT);
    zelIntKeyListDestroy(other);
    zelIntKeyListDestroy(l);
    zelIntKeyListDestroy(nullptr);
}

TEST(StrKeyListApi, ByteOrderAndOwnNames) {
    ZELSTRKEYLIST* l = nullptr;
    ASSERT_EQ(zelStrKeyListCreateEx(&l, 1), 0);
    int result;
    // Key and value are the same literal, which makes the order readable from the stored values.
    // The cast only satisfies the parameter type; nothing may write through that pointer.
    for (const char* k : {"a", "B", "b", "ab"}) ASSERT_EQ(zelStrKeyListAddEntry(l, k, const_cast<char*>(k), &result), 0);
    std::vector<std::string> order;
    void* v;
    for (_ZELPOS* p = zelStrKeyListFirstPos(l); p;) {
        ASSERT_EQ(zelStrKeyListGetNext(l, &p, &v), 0);
        order.push_back(static_cast<const char*>(v));
    }
    // Keys sort by their bytes without regard to language: "B" is 0x42 and comes before "a" at
    // 0x61, and "a" comes before the longer "ab".
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "ab", "b"}));
    _ZELPOS* pos;
    ASSERT_EQ(zelStrKeyListLookup(l, "ab", &pos, &result), 0);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(zelStrKeyListDelAt(l, &pos), 0);
    ASSERT_EQ(zelStrKeyListLookup(l, "ab", &pos, &result), 0);
    // After the delete the list is not empty, so the lookup itself succeeds, and a nonzero result
    // reports that "ab" is gone.
    EXPECT_NE(result, 0);
    EXPECT_EQ(zelStrKeyListLookup(l, nullptr, &pos, &result), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(LastFunction(), "zelStrKeyListLookup");
    EXPECT_EQ(zelStrKeyListAddEntry(l, nullptr, nullptr, &result), ZEL_E_NULL_ARGUMENT);
    // Four keys were added and one deleted. The refused call with a null key added nothing.
    EXPECT_EQ(zelStrKeyListGetCount(l), 3u);
    zelStrKeyListDestroy(l);
}

// ---------------------------------------------------------------------------
// Byte-span, wildcard and C-string helpers
// ---------------------------------------------------------------------------

// Positions of the three container families share one C type: a position
// of another family is refused with -9, reading nothing outside its node
// (under the address sanitizer a read past a node fails the test).
TEST(Positions, OtherFamiliesArePositionsOfNoList) {
    ZELLIST* list = nullptr;
    ZELINTKEYLIST* ints = nullptr;
    ZELSTRKEYLIST* texts = nullptr;
    ASSERT_EQ(zelListCreate(&list), 0);
    ASSERT_EQ(zelIntKeyListCreate(&ints), 0);
    ASSERT_EQ(zelStrKeyListCreate(&texts), 0);
    int result = 0;
    // One entry per list is enough, because each list's single node then serves as a foreign
    // position for the other two.
    ASSERT_EQ(zelListAddTail(list, V(1)), 0);
    ASSERT_EQ(zelIntKeyListAddEntry(ints, 7, V(2), &result), 0);
    ASSERT_EQ(zelStrKeyListAddEntry(texts, "seven", V(3), &result), 0);
    _ZELPOS* inList = zelListHeadPos(list);
    _ZELPOS* inInts = zelIntKeyListFirstPos(ints);
    _ZELPOS* inTexts = zelStrKeyListFirstPos(texts);
    void* v = nullptr;
    for (_ZELPOS* foreign : {inList, inTexts}) {
        // A working copy, because the stepping and deleting calls take the position by address.
        // Comparing it with the original afterwards proves that a refused call did not move it.
        _ZELPOS* p = foreign;
        EXPECT_EQ(zelIntKeyListGetAt(ints, p, &v), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelIntKeyListGetNext(ints, &p, &v), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelIntKeyListGetPrev(ints, &p, &v), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelIntKeyListDelAt(ints, &p), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(p, foreign);
    }
    for (_ZELPOS* foreign : {inList, inInts}) {
        _ZELPOS* p = foreign;
        EXPECT_EQ(zelStrKeyListGetAt(texts, p, &v), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelStrKeyListGetNext(texts, &p, &v), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelStrKeyListGetPrev(texts, &p, &v), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelStrKeyListDelAt(texts, &p), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(p, foreign);
    }
    for (_ZELPOS* foreign : {inInts, inTexts}) {
        _ZELPOS* p = foreign;
        EXPECT_EQ(zelListGetAtPos(list, p, &v), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelListGetNext(list, &p, &v), ZEL_E_INVALID_ARGUMENT);
        // Inserting next to a foreign node must fail before any link is changed, or the two lists
        // would become joined.
        EXPECT_EQ(zelListAddBefore(list, p, V(9)), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(zelListDelNode(list, &p, 0), ZEL_E_INVALID_ARGUMENT);
        EXPECT_EQ(p, foreign);
    }
    // Each list still holds its own entry, reachable by its own position.
    EXPECT_EQ(zelListGetAtPos(list, inList, &v), 0);
    EXPECT_EQ(v, V(1));
    EXPECT_EQ(zelIntKeyListGetAt(ints, inInts, &v), 0);
    EXPECT_EQ(v, V(2));
    EXPECT_EQ(zelStrKeyListGetAt(texts, inTexts, &v), 0);
    EXPECT_EQ(v, V(3));
    // The refused deletes removed nothing; a count of 1 confirms it along with the values read
    // above.
    EXPECT_EQ(zelIntKeyListGetCount(ints), 1u);
    EXPECT_EQ(zelStrKeyListGetCount(texts), 1u);
    zelListDestroy(list);
    zelIntKeyListDestroy(ints);
    zelStrKeyListDestroy(texts);
}

TEST(ByteSpan, SpansAndSearch) {
    const unsigned char ab0c[] = {'a', 'b', 0, 'c'};
    // The plain forms count the set's terminator as a member. Here 'a', 'b' and the zero byte all
    // belong to the set, giving 3, while the x form leaves zero out and stops after 2.
    EXPECT_EQ(zel_memspn(ab0c, 4, "ab"), 3u);
    EXPECT_EQ(zel_memspnx(ab0c, 4, "ab"), 2u);
    // The same rule turned round: the plain form stops at the zero byte at index 2, and the x form
    // passes it and stops at 'c' at index 3.
    EXPECT_EQ(zel_memcspn(ab0c, 4, "c"), 2u);
    EXPECT_EQ(zel_memcspnx(ab0c, 4, "c"), 3u);
    // The forms with a leading underscore take the length of the set. With length 1 just 'a'
    // counts, so the span ends after one byte.
    EXPECT_EQ(_zel_memspn(ab0c, 4, "abc", 1), 1u);
    EXPECT_EQ(_zel_memcspn(ab0c, 4, "xc", 2), 3u);

    const unsigned char* text = U("hello world");
    // The first number is the length of the data and the second that of the pattern. The result
    // points into the data, here 6 bytes in.
    EXPECT_EQ(zel_memnstr(text, "world", 11, 5), text + 6);
    EXPECT_EQ(zel_memnstr(text, "d", 11, 1), text + 10);
    EXPECT_EQ(zel_memnstr(text, "worlds", 11, 6), nullptr);
    EXPECT_EQ(zel_memnstr(text, "hello world!", 11, 12), nullptr);
    // An empty pattern finds nothing, unlike strstr, which would return the start of the text.
    // Null pointers and empty data give null as well.
    EXPECT_EQ(zel_memnstr(text, "", 11, 0), nullptr);
    EXPECT_EQ(zel_memnstr(text, nullptr, 11, 3), nullptr);
    EXPECT_EQ(zel_memnstr(nullptr, "a", 11, 1), nullptr);
    EXPECT_EQ(zel_memnstr(text, "h", 0, 1), nullptr);
    EXPECT_EQ(zel_memnstr(text, "lo w", 11, 4), text + 3);
    // This form takes the pattern's length from its terminator, while the data still has an
    // explicit length.
    EXPECT_EQ(zel_memstr(text, "o w", 11), text + 4);
    EXPECT_EQ(zel_memstr(text, "world", 10), nullptr);  // cut off by the length

    // Matches do not overlap: "aaaa" holds "aa" twice, at 0 and 2, and not three times.
    EXPECT_EQ(zel_memcount(U("aaaa"), "aa", 4, 2), 2u);
    EXPECT_EQ(zel_memcount(U("abcabcab"), "abc", 8, 3), 2u);
    EXPECT_EQ(zel_memcount(U("abc"), "", 3, 0), 0u);

    void* dup = zel_memdup("x\0y", 3);
    ASSERT_NE(dup, nullptr);
    // Comparing all three bytes shows that the copy goes by length and does not stop at the zero
    // in the middle. The caller owns the block and releases it with free.
    EXPECT_EQ(std::memcmp(dup, "x\0y", 3), 0);
    std::free(dup);
}

// The search looks at many positions at once and tries the last ones one by
// one: every placement of the pattern, near misses that share its first and
// last bytes, and buffers allocated to their exact length (so that a read
// past the end shows under the address sanitizer) agree with a plain scan.
TEST(ByteSpan, SearchAgreesWithAPlainScanAtEveryPlacement) {
    auto plainFind = [](const std::vector<unsigned char>& buf, const std::string& pat) -> long {
        for (size_t i = 0; i + pat.size() <= buf.size(); ++i)
            if (std::memcmp(buf.data() + i, pat.data(), pat.size()) == 0) return static_cast<long>(i);
        return -1;
    };
    auto plainCount = [](const std::vector<unsigned char>& buf, const std::string& pat) {
        unsigned n = 0;
        for (size_t i = 0; i + pat.size() <= buf.size();) {
            if (std::memcmp(buf.data() + i, pat.data(), pat.size()) == 0) {
                ++n;
                i += pat.size();
            } else {
                ++i;
            }
        }
        return n;
    };
    const std::string patterns[] = {"ab", "aXb", "needle", "aaa", "abcdefghijklmnopq", std::string("a\0b", 3)};
    for (const std::string& pat : patterns) {
        std::string miss = pat;
        if (miss.size() > 2) miss[miss.size() / 2] = '#';  // first and last bytes agree, the middle not
        for (size_t len = 1; len <= 70; ++len) {
            for (size_t at = 0; at <= len; ++at) {
                std::vector<unsigned char> buf(len);
                for (size_t i = 0; i < len; ++i) buf[i] = static_cast<unsigned char>(i % 3 ? 'a' : 'b');
                if (miss != pat && at / 2 + miss.size() <= len) std::memcpy(buf.data() + at / 2, miss.data(), miss.size());
                if (at + pat.size() <= len) std::memcpy(buf.data() + at, pat.data(), pat.size());
                const unsigned char* hit =
                    zel_memnstr(buf.data(), pat.data(), static_cast<int>(len), static_cast<int>(pat.size()));
                long want = plainFind(buf, pat);
                ASSERT_EQ(hit ? hit - buf.data() : -1, want) << pat << " len " << len << " at " << at;
                ASSERT_EQ(zel_memcount(buf.data(), pat.data(), static_cast<unsigned>(len), static_cast<int>(pat.size())),
                          plainCount(buf, pat))
                    << pat << " len " << len << " at " << at;
            }
        }
    }
}

TEST(ByteSpan, SubstitutionTable) {
    struct Case {
        const char* data;
        // The limit for the length after replacing. "ab-ab" with "xyz" for "ab" grows by one byte
        // per match, so capacity 5 allows none, 6 allows one and 7 allows both.
        unsigned capacity;
        const char* pattern;
        const char* repl;
        unsigned count;
        const char* expect;
    } cases[] = {
        {"ab-ab", 6, "ab", "xyz", 1, "xyz-ab"},
        {"ab-ab", 7, "ab", "xyz", 2, "xyz-xyz"},
        {"ab-ab", 5, "ab", "xyz", 0, "ab-ab"},
        {"aaaa", 4, "aa", "b", 2, "bb"},
        {"abab", 4, "ab", "", 2, ""},
        {"aaa", 10, "a", "aa", 3, "aaaaaa"},  // resumes after the replacement
        {"none", 9, "x", "y", 0, "none"},
    };
    for (const Case& c : cases) {
        unsigned char buf[16];
        // The filler makes any write outside the data visible afterwards.
        std::memset(buf, '#', sizeof buf);
        unsigned len = static_cast<unsigned>(std::strlen(c.data));
        // No terminator is copied, because the substitution works by lengths alone.
        std::memcpy(buf, c.data, len);
        int plen = static_cast<int>(std::strlen(c.pattern));
        unsigned rlen = static_cast<unsigned>(std::strlen(c.repl));
        unsigned n = zel_memsubst(buf, len, c.capacity, c.pattern, plen, c.repl, rlen);
        EXPECT_EQ(n, c.count) << c.data << " cap " << c.capacity;
        // The new length is not returned and is worked out from the number of replacements: 5 + 1
        // * 3 - 1 * 2 = 6 for the first row. Adding before subtracting keeps the unsigned value
        // from passing below zero.
        unsigned newLen = len + n * rlen - n * static_cast<unsigned>(plen);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), newLen), c.expect);
        // Bytes from the capacity onwards must still hold the filler, even though the array itself
        // is larger.
        for (unsigned i = c.capacity; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << "wrote past the capacity";
    }
}

TEST(Wildcard, MatchAndExtractTable) {
    struct Case {
        const char* pattern;
        const char* text;
        // 0 means a match and -1 none. A star ends at the first place where the text after it
        // fits: in "a.txt.txt" it takes "a", and the second ".txt" is left over, so the match
        // fails.
        int match;
        // What the wildcards stood for, joined without a separator: "a*b*c" on "aXbYc" gives "XY".
        // An empty pattern matches any text here and yields it whole. Null marks rows without a
        // match, where the output is not checked.
        const char* extract;
    } cases[] = {
        {"*.txt", "report.txt", 0, "report"},
        {"*.txt", "report.txt.bak", -1, nullptr},
        {"*.txt", "a.txt.txt", -1, nullptr},
        {"file?.dat", "file1.dat", 0, "1"},
        {"file?.dat", "file12.dat", -1, nullptr},
        {"abc*", "abc", 0, ""},
        {"abc*", "abcdef", 0, "def"},
        {"*", "", 0, ""},
        {"*", "anything", 0, "anything"},
        {"", "text", 0, "text"},
        {"?", "", -1, nullptr},
        {"?", "x", 0, "x"},
        {"a*b*c", "aXbYc", 0, "XY"},
        {"a*?", "a", -1, nullptr},
        {"a*?", "abc", 0, "bc"},
        {"abc", "abd", -1, nullptr},
        {"abc", "abc", 0, ""},
        {"ab", "abc", -1, nullptr},
    };
    for (const Case& c : cases) {
        unsigned plen = static_cast<unsigned>(std::strlen(c.pattern));
        unsigned tlen = static_cast<unsigned>(std::strlen(c.text));
        EXPECT_EQ(zelCompareWildcard(c.pattern, plen, c.text, tlen), c.match) << c.pattern << " / " << c.text;
        char out[32];
        // Room on the way in, number of characters written on the way out, so it must be set again
        // before each call.
        unsigned size = sizeof out;
        EXPECT_EQ(zelExtractWildcard(c.pattern, plen, c.text, tlen, out, &size), c.match);
        if (c.extract) {
            EXPECT_EQ(std::string(out, size), c.extract) << c.pattern << " / " << c.text;
            // With room to spare a terminator follows the text, and the returned size does not
            // count it.
            EXPECT_EQ(out[size], '\0');
        }
    }
    EXPECT_EQ(zel_iswildcard('*'), 1);
    EXPECT_EQ(zel_iswildcard('?'), 1);
    // The zero character is not a wildcard. A search with strchr in a string of wildcards would
    // find its terminator and say otherwise.
    EXPECT_EQ(zel_iswildcard('\0'), 0);
    EXPECT_EQ(zel_iswildcard('a'), 0);
}

TEST(Wildcard, ExtractionNeverPassesTheRoom) {
    char out[8];
    std::memset(out, '#', sizeof out);
    unsigned size = 2;
    // The wildcard covers "report" but there is room for two characters. The result is cut to "re"
    // and still counts as a match, and no terminator is written because it would fall outside the
    // room.
    ASSERT_EQ(zelExtractWildcard("*.txt", 5, "report.txt", 10, out, &size), 0);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::string(out, 2), "re");
    EXPECT_EQ(out[2], '#');
    size = 3;
    std::memset(out, '#', sizeof out);
    // The room is shared by both stars: "XX" takes two of the three places and "YY" gets the last
    // one, giving "XXY".
    ASSERT_EQ(zelExtractWildcard("a*b*c", 5, "aXXbYYc", 7, out, &size), 0);
    EXPECT_EQ(std::string(out, size), "XXY");
    EXPECT_EQ(out[3], '#');
    size = 0;
    EXPECT_EQ(zelExtractWildcard("*", 1, "abc", 3, out, &size), 0);
    EXPECT_EQ(size, 0u);
    // Without an output buffer and size the call just reports whether the pattern matches.
    EXPECT_EQ(zelExtractWildcard("*x", 2, "abx", 3, nullptr, nullptr), 0);
}

TEST(CString, ReverseLowerTrim) {
    char empty[] = "";
    // The function works in place and returns the pointer it was given, for empty text too.
    EXPECT_EQ(zel_strrev(empty), empty);
    EXPECT_STREQ(empty, "");
    char abc[] = "abc";
    EXPECT_EQ(zel_strrev(abc), abc);
    EXPECT_STREQ(abc, "cba");
    char mixed[] = "AbC1-Z";
    // Digits and punctuation pass through unchanged.
    EXPECT_STREQ(zel_strlwr(mixed), "abc1-z");

    // Mode 0 trims both ends, a negative mode the start and 1 the end. The larger positive modes
    // in the table, 2 and 7, trim nothing.
    struct Case {
        int mode;
        const char* expect;
    } cases[] = {{0, "ab"}, {-1, "ab\t"}, {-5, "ab\t"}, {1, "  ab"}, {2, "  ab\t"}, {7, "  ab\t"}};
    for (const Case& c : cases) {
        // A fresh array for each mode, because trimming changes the text in place.
        char s[] = "  ab\t";
        // The returned pointer is the start of the array even when leading blanks were removed, so
        // the remaining text has been moved to the front.
        EXPECT_EQ(zel_strtrim(s, nullptr, c.mode), s);
        EXPECT_STREQ(s, c.expect) << c.mode;
    }
    char custom[] = "xxabxyx";
    // The second argument is a set of characters, not a prefix: "xx" goes from the start and "xyx"
    // from the end. With null, blanks and tabs are trimmed as above.
    EXPECT_STREQ(zel_strtrim(custom, "xy", 0), "ab");
    char all[] = " \t ";
    // When everything is trimmed, the scans from both ends have nothing to stop at but the text
    // itself, and the result is an empty string.
    EXPECT_STREQ(zel_strtrim(all, nullptr, 0), "");
}
