// Class-level tests of the linked list.

#include <gtest/gtest.h>

#include "support/last_error.h"

#include <string>
#include <vector>

#include "util/zel_list.h"
#include "util/zel_string.h"

namespace {


template <class L> std::vector<std::string> Walk(L& list) {
    std::vector<std::string> out;
    for (_ZELPOS* p = list.HeadPos(); p;) out.push_back(list.GetNext(p).GetPtr());
    return out;
}

template <class L> ::testing::AssertionResult Linked(const L& list) {
    unsigned n = 0;
    const typename L::Node* prev = nullptr;
    for (_ZELPOS* p = list.HeadPos(); p; list.MoveNext(p)) {
        const typename L::Node* node = L::Node::FromPos(p);
        if (node->Prev() != prev || !node->InList(&list)) return ::testing::AssertionFailure() << "bad link at " << n;
        prev = node;
        ++n;
    }
    if (reinterpret_cast<_ZELPOS*>(const_cast<typename L::Node*>(prev)) != list.TailPos())
        return ::testing::AssertionFailure() << "tail";
    if (n != list.GetCount()) return ::testing::AssertionFailure() << "count";
    if ((list.HeadPos() == nullptr) != (n == 0)) return ::testing::AssertionFailure() << "head";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(List, ElementsByValueInOrder) {
    CZelList<CZelString<char>> list;
    list.NewTail("b");
    list.NewHead("a");
    Copy(list.NewTail(), "d");
    _ZELPOS* d = list.TailPos();
    list.NewBefore(d, "c");
    list.NewAfter(d, "e");
    list.NewBefore(list.HeadPos(), "0");
    EXPECT_EQ(Walk(list), (std::vector<std::string>{"0", "a", "b", "c", "d", "e"}));
    EXPECT_TRUE(Linked(list));
    EXPECT_STREQ(list.GetAtPos(list.TailPos()).GetPtr(), "e");

    _ZELPOS* p = list.HeadPos();
    list.DelNode(p, 0);  // the head; p moves to the new head
    EXPECT_EQ(p, list.HeadPos());
    p = list.TailPos();
    list.DelNode(p, 1);  // the tail; p moves to the new tail
    EXPECT_EQ(p, list.TailPos());
    list.DelNode(d, 0);
    EXPECT_EQ(Walk(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(Linked(list));

    std::vector<std::string> back;
    for (_ZELPOS* q = list.TailPos(); q;) back.push_back(list.GetPrev(q).GetPtr());
    EXPECT_EQ(back, (std::vector<std::string>{"c", "b", "a"}));
    list.Empty();
    EXPECT_TRUE(Linked(list));
}

TEST(List, OnlyElementAndForeignPositions) {
    CZelList<void*> a(1), b;
    a.NewHead(nullptr);
    EXPECT_EQ(a.HeadPos(), a.TailPos());
    _ZELPOS* p = a.HeadPos();
    EXPECT_EQ(b._CheckValidPos(p), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { b.GetNext(p); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { b.NewAfter(p); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelStatusOf([&] { b.DelNode(p); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(p, a.HeadPos());
    _ZELPOS* none = nullptr;
    EXPECT_EQ(ZelStatusOf([&] { a.MovePrev(none); }), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(b.GetCount(), 0u);
    a.Lock();
    a.Unlock();
    b.Lock();  // no lock: nothing happens
    b.Unlock();
    a.DelNode(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(Linked(a));
}
