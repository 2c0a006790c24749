// Class-level tests of the keyed list and its red-black core.

#include <gtest/gtest.h>

#include "support/last_error.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/zel_keylist.h"

namespace {

typedef CZelIntKeyList IntList;

// Checks the red-black rules and the links of the whole tree; returns the
// black height. Fails the test on the first broken rule.
int CheckSubtree(const CZelKeyListNodeBase* n, const CZelKeyListNodeBase* s, const CZelKeyListNodeBase* parent,
                 unsigned& count, bool& ok) {
    // The sentinel stands in for every missing child and ends the recursion. It counts as one
    // black level.
    if (n == s) return 1;
    ++count;
    if (n->m_pParent != parent || n->m_pSentinel != s) ok = false;
    // Children can be read without a null test, because a missing child is the sentinel, which is
    // black and so passes the rule.
    if (n->m_nColour == ZEL_KL_RED && (n->m_pLeft->m_nColour != ZEL_KL_BLACK || n->m_pRight->m_nColour != ZEL_KL_BLACK))
        ok = false;
    int left = CheckSubtree(n->m_pLeft, s, n, count, ok);
    int right = CheckSubtree(n->m_pRight, s, n, count, ok);
    // Both sides must have the same black height. A broken rule only clears ok and the walk goes
    // on, so the caller has to look at ok, not at the returned height.
    if (left != right) ok = false;
    return left + (n->m_nColour == ZEL_KL_BLACK ? 1 : 0);
}

template <class L>
::testing::AssertionResult RedBlack(const L& list) {
    const CZelKeyListNodeBase* s = list._GetSentinel();
    const CZelKeyListNodeBase* root = list._GetRoot();
    // The sentinel is checked before the walk because the walk relies on it to stop. It must be
    // black and link only to itself, even after deletions.
    if (s->m_nColour != ZEL_KL_BLACK || s->m_pLeft != s || s->m_pRight != s || s->m_pParent != s)
        return ::testing::AssertionFailure() << "sentinel changed";
    if (root->m_nColour != ZEL_KL_BLACK) return ::testing::AssertionFailure() << "red root";
    unsigned count = 0;
    bool ok = true;
    CheckSubtree(root, s, s, count, ok);
    if (!ok) return ::testing::AssertionFailure() << "red-black rule or link broken";
    // The number of nodes reached must match the list's own count, which catches entries that were
    // lost from the tree but are still counted.
    if (count != list.GetCount()) return ::testing::AssertionFailure() << "count " << list.GetCount() << " vs " << count;
    return ::testing::AssertionSuccess();
}

std::vector<int> Keys(const IntList& list) {
    std::vector<int> keys;
    // GetNext moves the position on and makes it null after the last entry, so the key is read
    // first.
    for (_ZELPOS* p = list.FirstPos(); p;) {
        keys.push_back(list.GetKeyAt(p));
        list.GetNext(p);
    }
    return keys;
}


}  // namespace

// Random steps are mirrored in a std::map, and the two must agree throughout. The fixed seed makes
// a failure repeat at the same step.
TEST(KeyList, RandomInsertDeleteKeepsRedBlackRules) {
    std::mt19937 rng(12345);
    // 20000 steps draw from only 4001 keys, so existing keys come up often, for inserts as well as
    // deletes.
    std::uniform_int_distribution<int> key(-2000, 2000);
    IntList list;
    std::map<int, void*> model;
    std::map<int, _ZELPOS*> positions;
    for (int step = 0; step < 20000; ++step) {
        int k = key(rng);
        // Two steps in three insert, so the list grows on the whole while deletes keep reshaping
        // it.
        if (rng() % 3 != 0) {
            int result;
            void* value = reinterpret_cast<void*>(static_cast<intptr_t>(step + 1));
            // NewEntry returns a reference to the value, so the assignment fills a new entry or
            // overwrites an existing one. A result of 0 means the key was already there.
            list.NewEntry(k, result) = value;
            EXPECT_EQ(result == 0, model.count(k) == 1);
            model[k] = value;
            _ZELPOS* pos;
            ASSERT_EQ(list.Lookup(k, pos), 0);
            // The position is noted only when the entry is new. Later inserts of the same key must
            // find it in the same place.
            if (result != 0) positions[k] = pos;
            EXPECT_EQ(positions[k], pos) << "an entry moved";
        } else {
            _ZELPOS* pos;
            int found = list.Lookup(k, pos);
            ASSERT_EQ(found == 0, model.count(k) == 1);
            if (found == 0) {
                list.DelAt(pos);
                EXPECT_EQ(pos, nullptr);
                model.erase(k);
                positions.erase(k);
            }
        }
        ASSERT_TRUE(RedBlack(list)) << "after step " << step;
    }
    // Every remaining position still designates its own entry.
    ASSERT_EQ(list.GetCount(), model.size());
    for (const auto& kv : positions) {
        EXPECT_EQ(list.GetKeyAt(kv.second), kv.first);
        EXPECT_EQ(list.GetAt(kv.second), model[kv.first]);
    }
    std::vector<int> expect;
    for (const auto& kv : model) expect.push_back(kv.first);
    EXPECT_EQ(Keys(list), expect);
    std::vector<int> back;
    // The walk from the last entry uses the links the other way, so it is reversed before
    // comparing.
    for (_ZELPOS* p = list.LastPos(); p; list.GetPrev(p)) back.push_back(list.GetKeyAt(p));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expect);
    list.Empty();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.FirstPos(), nullptr);
    EXPECT_TRUE(RedBlack(list));
}

// Ascending keys would turn a tree without rebalancing into a chain. Deleting the even keys then
// leaves 1, 3, 5 and so on, so the entry at index i has the key 2 * i + 1.
TEST(KeyList, AscendingInsertsThenEverySecondDeleted) {
    IntList list;
    std::vector<_ZELPOS*> pos(1000);
    int result;
    for (int k = 0; k < 1000; ++k) {
        list.NewEntry(k, result) = reinterpret_cast<void*>(static_cast<intptr_t>(k));
        list.Lookup(k, pos[k]);
    }
    ASSERT_TRUE(RedBlack(list));
    for (int k = 0; k < 1000; k += 2) {
        list.DelAt(pos[k]);
        ASSERT_TRUE(RedBlack(list));
    }
    EXPECT_EQ(list.GetCount(), 500u);
    // The positions saved before the deletions must still lead to their own keys, so a delete may
    // not move another entry's contents into a different node.
    for (int k = 1; k < 1000; k += 2) EXPECT_EQ(list.GetKeyAt(pos[k]), k);
    std::vector<int> keys = Keys(list);
    ASSERT_EQ(keys.size(), 500u);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], static_cast<int>(2 * i + 1));
}

TEST(KeyList, LookupSidesAndPositionChecks) {
    IntList list, other;
    // The position starts as something other than null, so finding null afterwards proves that
    // Lookup set it.
    _ZELPOS* pos = reinterpret_cast<_ZELPOS*>(&list);
    // -2 stands for an empty list. Otherwise the sign tells on which side of the entry at pos the
    // key belongs: with only 5 in the list, 3 gives -1 and 9 gives 1, and 0 is a match.
    EXPECT_EQ(list.Lookup(7, pos), -2);
    EXPECT_EQ(pos, nullptr);
    int result;
    list.NewEntry(5, result);
    EXPECT_NE(result, 0);
    EXPECT_EQ(list.Lookup(3, pos), -1);
    EXPECT_EQ(list.GetKeyAt(pos), 5);
    EXPECT_EQ(list.Lookup(9, pos), 1);
    EXPECT_EQ(list.Lookup(5, pos), 0);
    // A position is valid only in the list it came from; another list must refuse it and not touch
    // the entry.
    EXPECT_EQ(ZelStatusOf([&] { other.GetAt(pos); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { other.DelAt(pos); }), ZEL_E_INVALID_ARGUMENT);
    _ZELPOS* none = nullptr;
    EXPECT_EQ(ZelStatusOf([&] { list.GetNext(none); }), ZEL_E_NULL_ARGUMENT);
    list.DelAt(none);  // a null position is left alone
    EXPECT_EQ(list.GetCount(), 1u);
    // The sentinel is a node but not an entry, so its address must not pass as a position.
    _ZELPOS* sentinel = reinterpret_cast<_ZELPOS*>(const_cast<CZelKeyListNodeBase*>(list._GetSentinel()));
    EXPECT_EQ(list._CheckValidPos(sentinel), ZEL_E_INVALID_ARGUMENT);
}

TEST(KeyList, TextKeysInByteOrder) {
    CZelStrKeyList list(1);
    int result;
    const char* keys[] = {"b", "a", "B", "ab", "", "a"};
    for (const char* k : keys) list.NewEntry(k, result) = const_cast<char*>(k);
    EXPECT_EQ(result, 0);  // the second "a"
    EXPECT_EQ(list.GetCount(), 5u);
    std::vector<std::string> walk;
    for (_ZELPOS* p = list.FirstPos(); p; list.GetNext(p)) walk.push_back(list.GetKeyAt(p).GetPtr());
    // Bytes are compared, so the capital B sorts before the small letters, and a text sorts before
    // any longer one that begins with it.
    EXPECT_EQ(walk, (std::vector<std::string>{"", "B", "a", "ab", "b"}));
    _ZELPOS* pos;
    EXPECT_EQ(ZelStatusOf([&] { list.Lookup(nullptr, pos); }), ZEL_E_NULL_ARGUMENT);
    list.Lock();
    list.Unlock();
    EXPECT_TRUE(RedBlack(list));
}

namespace {
// A value with copy semantics that counts its live copies.
struct Counted {
    // Constructors add one, the destructor takes one away and assignment changes nothing, so this
    // is the number of objects in existence, temporaries included.
    static int live;
    int v;
    Counted() : v(0) { ++live; }
    Counted(int x) : v(x) { ++live; }
    Counted(const Counted& o) : v(o.v) { ++live; }
    Counted& operator=(const Counted& o) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;
}  // namespace

TEST(KeyList, ValueObjectsAreCopiedInAndDestroyed) {
    typedef CZelKeyList<int, int, Counted, const Counted&> VList;
    {
        VList a;
        int result;
        a.NewEntry(2, Counted(20), result);
        a.NewEntry(1, Counted(10), result);
        EXPECT_EQ(a.NewEntry(2, Counted(99), result).v, 20);  // an existing entry keeps its value
        EXPECT_EQ(result, 0);
        VList b;
        b.NewEntry(1, Counted(7), result);
        b.NewEntry(3, Counted(30), result);
        // Key 1 keeps b's own 7 instead of taking a's 10, key 2 arrives with 20, and key 3 stays
        // although a lacks it.
        b = a;  // adds what is missing, removes nothing
        std::vector<int> values;
        // GetNext returns the value at the position it was given and then moves on.
        for (_ZELPOS* p = b.FirstPos(); p;) values.push_back(b.GetNext(p).v);
        EXPECT_EQ(values, (std::vector<int>{7, 20, 30}));
        VList c(a);
        EXPECT_EQ(c.GetCount(), 2u);
        // Two values in a, three in b and two in c; the temporaries passed to NewEntry are already
        // gone.
        EXPECT_EQ(Counted::live, 7);
        _ZELPOS* pos;
        c.Lookup(1, pos);
        c.DelAt(pos);
        EXPECT_EQ(Counted::live, 6);
    }
    // Leaving the block destroys the three lists, which must destroy the values they still hold.
    EXPECT_EQ(Counted::live, 0);
}
