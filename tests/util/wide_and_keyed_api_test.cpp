// The wide-string family with each kind of source (wide text, narrow text,
// wide and narrow handles, bounded or not), and text-keyed lists walked
// backwards, emptied and shared between threads under their own lock.
#include "zel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/last_error.h"

namespace {

// The null check keeps a missing text out of the std::wstring constructor, which must not be given
// a null pointer. A handle without text then shows up as "(null)" in a failed comparison instead
// of ending the test run.
std::wstring TextOf(ZELWSTR* w) { return zelWStrGetPtr(w) ? zelWStrGetPtr(w) : L"(null)"; }

// Every operation starts on L"abc"; W is L"XYZ", N is "xyz".
TEST(WideStrings, EveryKindOfSourceChangesTheString) {
    ZELWSTR* W = nullptr;
    ZELSTR* N = nullptr;
    ASSERT_EQ(zelWStrCreateCopy(&W, L"XYZ"), 0);
    ASSERT_EQ(zelStrCreateCopy(&N, "xyz"), 0);
    // An operation takes just the string under test. The lambdas that need a source handle capture
    // W or N by reference, so both must stay alive until the loop over the table has ended.
    const struct {
        const char* what;
        // std::function gives the lambdas with and without captures one common type, so they fit
        // in the same array.
        std::function<int(ZELWSTR*)> op;
        int status;
        // The whole text expected after the call. For the cases with an error status it is L"abc",
        // because a refused call must leave the string unchanged.
        const wchar_t* result;
    } cases[] = {
        {"Copy", [](ZELWSTR* s) { return zelWStrCopy(s, L"hello"); }, 0, L"hello"},
        {"CopyEx", [](ZELWSTR* s) { return zelWStrCopyEx(s, L"hello", 2); }, 0, L"he"},
        {"CopyExA", [](ZELWSTR* s) { return zelWStrCopyExA(s, "hello", 3); }, 0, L"hel"},
        {"CopyFromHandle", [&](ZELWSTR* s) { return zelWStrCopyFromHandle(s, W); }, 0, L"XYZ"},
        {"CopyFromHandle itself", [](ZELWSTR* s) { return zelWStrCopyFromHandle(s, s); }, 0, L"abc"},
        {"CopyFromHandleEx", [&](ZELWSTR* s) { return zelWStrCopyFromHandleEx(s, W, 1); }, 0, L"X"},
        {"CopyFromHandleA", [&](ZELWSTR* s) { return zelWStrCopyFromHandleA(s, N); }, 0, L"xyz"},
        {"CopyFromHandleExA", [&](ZELWSTR* s) { return zelWStrCopyFromHandleExA(s, N, 2); }, 0, L"xy"},
        {"AppendEx", [](ZELWSTR* s) { return zelWStrAppendEx(s, L"defg", 2); }, 0, L"abcde"},
        {"AppendA", [](ZELWSTR* s) { return zelWStrAppendA(s, "d"); }, 0, L"abcd"},
        {"AppendExA", [](ZELWSTR* s) { return zelWStrAppendExA(s, "defg", 1); }, 0, L"abcd"},
        {"AppendFromHandle", [&](ZELWSTR* s) { return zelWStrAppendFromHandle(s, W); }, 0, L"abcXYZ"},
        {"AppendFromHandleEx", [&](ZELWSTR* s) { return zelWStrAppendFromHandleEx(s, W, 2); }, 0, L"abcXY"},
        {"AppendFromHandleExA", [&](ZELWSTR* s) { return zelWStrAppendFromHandleExA(s, N, 1); }, 0, L"abcx"},
        {"Insert", [](ZELWSTR* s) { return zelWStrInsert(s, 1, L"--"); }, 0, L"a--bc"},
        {"InsertEx", [](ZELWSTR* s) { return zelWStrInsertEx(s, 0, L"123", 1); }, 0, L"1abc"},
        {"InsertFromHandle", [&](ZELWSTR* s) { return zelWStrInsertFromHandle(s, 3, W); }, 0, L"abcXYZ"},
        {"InsertFromHandleEx", [&](ZELWSTR* s) { return zelWStrInsertFromHandleEx(s, 1, W, 2); }, 0, L"aXYbc"},
        {"InsertFromHandleA", [&](ZELWSTR* s) { return zelWStrInsertFromHandleA(s, 0, N); }, 0, L"xyzabc"},
        {"InsertFromHandleExA", [&](ZELWSTR* s) { return zelWStrInsertFromHandleExA(s, 2, N, 1); }, 0, L"abxc"},
        {"Insert past the end", [](ZELWSTR* s) { return zelWStrInsert(s, 4, L"x"); }, ZEL_E_INVALID_INDEX, L"abc"},
        {"InsertEx past the end", [](ZELWSTR* s) { return zelWStrInsertEx(s, 9, L"x", 1); }, ZEL_E_INVALID_INDEX,
         L"abc"},
        {"AppendFromHandle of none", [](ZELWSTR* s) { return zelWStrAppendFromHandle(s, nullptr); },
         ZEL_E_NULL_OBJECT, L"abc"},
        {"InsertFromHandleA of none", [](ZELWSTR* s) { return zelWStrInsertFromHandleA(s, 0, nullptr); },
         ZEL_E_NULL_OBJECT, L"abc"},
    };
    // A fresh string per case keeps one operation from affecting the next. Example:
    // InsertFromHandleEx at index 1 with 2 characters of L"XYZ" gives a + XY + bc, so L"aXYbc".
    // Index 3 is the end of L"abc" and still valid, index 4 is refused.
    for (const auto& c : cases) {
        ZELWSTR* s = nullptr;
        ASSERT_EQ(zelWStrCreateCopy(&s, L"abc"), 0);
        EXPECT_EQ(c.op(s), c.status) << c.what;
        EXPECT_EQ(TextOf(s), c.result) << c.what;
        // The length is checked apart from the text, so a stored length that no longer matches is
        // noticed. L"abcXY" must give 5.
        EXPECT_EQ(zelWStrGetLen(s), std::wstring(c.result).size()) << c.what;
        zelWStrDestroy(s);
    }
    EXPECT_EQ(zelWStrCopy(nullptr, L"x"), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_OBJECT), "zelWStrCopy");
    zelStrDestroy(N);
    zelWStrDestroy(W);
}

// Where a pair differs, it is compared twice: with a bound that stops before the first difference,
// which gives 0, and with one that reaches it, which gives the sign. L"abc" and L"abd" are equal
// for 2 characters and differ at the third.
TEST(WideStrings, BoundedComparisonsWithEveryKindOfSource) {
    ZELWSTR* s = nullptr;
    ZELWSTR* other = nullptr;
    ZELSTR* narrow = nullptr;
    ASSERT_EQ(zelWStrCreateCopy(&s, L"abc"), 0);
    ASSERT_EQ(zelWStrCreateCopy(&other, L"abx"), 0);
    ASSERT_EQ(zelStrCreateCopy(&narrow, "abc"), 0);
    EXPECT_EQ(zelWStrCompareEx(s, L"abd", 2), 0);
    EXPECT_LT(zelWStrCompareEx(s, L"abd", 3), 0);
    EXPECT_EQ(zelWStrCompareExA(s, "abz", 2), 0);
    EXPECT_GT(zelWStrCompareExA(s, "aaa", 3), 0);
    EXPECT_EQ(zelWStrCompareFromHandleEx(s, other, 2), 0);
    EXPECT_LT(zelWStrCompareFromHandleEx(s, other, 3), 0);
    EXPECT_EQ(zelWStrCompareFromHandleA(s, narrow), 0);
    EXPECT_EQ(zelWStrCompareEx(s, nullptr, 2), 1);  // a null text compares as smaller
    // A missing handle gives -1, the opposite sign of a null text. A negative result can also mean
    // "smaller", so the value alone does not tell an error from a comparison; the last error does.
    EXPECT_EQ(zelWStrCompareFromHandleEx(s, nullptr, 2), -1);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_OBJECT), "zelWStrCompareFromHandleEx");
    EXPECT_EQ(zelWStrCompareExA(nullptr, "abc", 2), -1);
    zelStrDestroy(narrow);
    zelWStrDestroy(other);
    zelWStrDestroy(s);
}

TEST(WideStrings, EmptyAndClonedStringsAreTheirOwn) {
    ZELWSTR* empty = nullptr;
    ASSERT_EQ(zelWStrCreate(&empty), 0);
    // A new string must already have a text pointer: with a null one TextOf would give "(null)"
    // and this would fail.
    EXPECT_EQ(TextOf(empty), L"");
    EXPECT_EQ(zelWStrGetLen(empty), 0u);
    ASSERT_EQ(zelWStrAppend(empty, L"grown"), 0);
    ZELWSTR* clone = nullptr;
    // The clone is taken between two appends to its source. It must keep L"grown" while the source
    // goes on to L"grown more", which shows that the two share no text.
    ASSERT_EQ(zelWStrCreateClone(&clone, empty), 0);
    ASSERT_EQ(zelWStrAppend(empty, L" more"), 0);
    EXPECT_EQ(TextOf(clone), L"grown");
    EXPECT_EQ(TextOf(empty), L"grown more");
    EXPECT_EQ(zelWStrCreateClone(&clone, nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelWStrCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelWStrCreate");
    zelWStrDestroy(clone);
    zelWStrDestroy(empty);
}

// Text keys in byte order, walked from the last to the first.
TEST(TextKeyedLists, WalkBackwardsDeleteAndEmpty) {
    ZELSTRKEYLIST* list = nullptr;
    ASSERT_EQ(zelStrKeyListCreate(&list), 0);
    // The number tells which key an entry was added with: 1 pear, 2 apple, 3 fig, 4 Zest. The walk
    // below can therefore check the order through the values.
    int values[] = {1, 2, 3, 4};
    const char* keys[] = {"pear", "apple", "fig", "Zest"};
    int result = 0;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(zelStrKeyListAddEntry(list, keys[i], &values[i], &result), 0);
    std::vector<int> backwards;
    // zelStrKeyListGetPrev gives the value at pos and then moves pos to the entry before it. After
    // the first entry pos becomes null, which ends the loop.
    _ZELPOS* pos = zelStrKeyListLastPos(list);
    while (pos) {
        void* value = nullptr;
        ASSERT_EQ(zelStrKeyListGetPrev(list, &pos, &value), 0);
        backwards.push_back(*static_cast<int*>(value));
    }
    // Byte order puts capitals before small letters, so the list is sorted as Zest, apple, fig,
    // pear and the walk meets Zest last.
    EXPECT_EQ(backwards, (std::vector<int>{1, 3, 2, 4}));  // pear, fig, apple, Zest
    _ZELPOS* none = nullptr;
    // A position that is null means "no entry" and is accepted. A missing pointer to the position,
    // as in the GetPrev call below, is an argument error.
    EXPECT_EQ(zelStrKeyListDelAt(list, &none), 0);  // no entry: nothing deleted
    EXPECT_EQ(zelStrKeyListGetCount(list), 4u);
    void* value = nullptr;
    EXPECT_EQ(zelStrKeyListGetPrev(list, nullptr, &value), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelStrKeyListGetPrev");
    // Emptying removes the entries but not the list: it still answers calls afterwards and still
    // has to be destroyed.
    zelStrKeyListEmpty(list);
    EXPECT_EQ(zelStrKeyListGetCount(list), 0u);
    EXPECT_EQ(zelStrKeyListLastPos(list), nullptr);
    pos = nullptr;
    // A key that is not found is no failure of the call. The status stays 0 and the miss is
    // reported through result as -2, so a caller has to look at both.
    EXPECT_EQ(zelStrKeyListLookup(list, "pear", &pos, &result), 0);
    EXPECT_EQ(result, -2);
    zelStrKeyListDestroy(list);
    // The void functions ignore a missing list.
    zelStrKeyListEmpty(nullptr);
    // These calls return nothing that could be checked; the test passes if they come back. Lists
    // with integer keys follow the same rule.
    zelStrKeyListLock(nullptr);
    zelStrKeyListUnlock(nullptr);
    zelIntKeyListEmpty(nullptr);
    zelIntKeyListLock(nullptr);
    zelIntKeyListUnlock(nullptr);
}

// Threads that take the list's own lock around their additions lose none.
TEST(TextKeyedLists, TheListsLockSerialisesItsUsers) {
    ZELSTRKEYLIST* list = nullptr;
    ASSERT_EQ(zelStrKeyListCreateEx(&list, 1), 0);
    // The lambda below uses kKeys without capturing it, which C++ allows because it is a constant
    // integer with a constant initialiser.
    const int kThreads = 4, kKeys = 300;
    std::vector<std::thread> threads;
    // The thread gets its own copy of t. A reference would read the loop variable while this loop
    // is still changing it.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([list, t] {
            for (int i = 0; i < kKeys; ++i) {
                // The thread number in the key, as in "2:17", makes the keys of different threads
                // distinct, so the expected count does not depend on how a repeated key is
                // treated.
                std::string key = std::to_string(t) + ":" + std::to_string(i);
                int result = 0;
                zelStrKeyListLock(list);
                zelStrKeyListAddEntry(list, key.c_str(), nullptr, &result);
                zelStrKeyListUnlock(list);
            }
        });
    // The count below is read without the lock, which is sound because every thread has ended by
    // then. It must be 4 * 300 = 1200.
    for (auto& th : threads) th.join();
    EXPECT_EQ(zelStrKeyListGetCount(list), static_cast<unsigned>(kThreads * kKeys));
    zelStrKeyListDestroy(list);
}

}  // namespace
