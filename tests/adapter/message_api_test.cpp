// Messages and message collections through the exported interface, above all
// who frees what: every free function must run exactly once, on every path.
#include "zel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/last_error.h"

namespace {

// The context of every tracked message is a counter; its free function
// counts the calls.
void CountFree(void* context) { ++*static_cast<int*>(context); }

// Reads a message's type and checks that the reported length matches the terminated text. The
// length starts at 99 so that a call which leaves it unset is noticed. The result is a copy and
// can be used after the message is gone.
std::string TypeOf(ZELOBJ* message) {
    const char* type = nullptr;
    unsigned length = 99;
    EXPECT_EQ(zelMsgGetData(message, nullptr, nullptr, &type, &length, nullptr, nullptr), ZEL_OK);
    EXPECT_EQ(std::strlen(type), length);
    return type;
}

// Helpers for messages whose free function counts its calls in an int the test owns. The fixture
// destroys nothing: each test destroys its own messages and collections, then looks at the
// counters. A counter of 0 means the context was never freed, and 2 would mean it was freed twice.
class Messages : public ::testing::Test {
protected:
    // A message of its own counter, carrying `text` as data and type.
    ZELOBJ* Make(int& counter, const char* text) {
        ZELOBJ* m = nullptr;
        EXPECT_EQ(zelMsgCreateEx(&m, text, static_cast<unsigned>(std::strlen(text)), text,
                                 static_cast<unsigned>(std::strlen(text)), &counter, CountFree),
                  ZEL_OK);
        return m;
    }
    ZELOBJ* NewColl() {
        ZELOBJ* c = nullptr;
        EXPECT_EQ(zelMsgCollCreate(&c), ZEL_OK);
        return c;
    }
    // A collection holding messages "m1", "m2", ... made in it, each with
    // its counter in `freed`.
    ZELOBJ* Filled(int count) {
        ZELOBJ* c = NewColl();
        for (int i = 0; i < count; ++i) {
            // This string ends with each round, so the later checks on "m1", "m2" and so on also
            // depend on the message keeping copies.
            std::string text = "m" + std::to_string(i + 1);
            // Message i uses counter i, so `count` must not exceed the eight elements of `freed`.
            EXPECT_EQ(zelMsgCollNewMsg(c, text.data(), static_cast<unsigned>(text.size()), text.c_str(),
                                       static_cast<unsigned>(text.size()), &freed[i], CountFree),
                      ZEL_OK);
        }
        return c;
    }
    int Count(ZELOBJ* c) {
        // Neither a count nor an index can be -1, so an output left unset shows up in the
        // comparison.
        int n = -1;
        EXPECT_EQ(zelMsgCollGetCount(c, &n), ZEL_OK);
        return n;
    }
    int Index(ZELOBJ* c) {
        int n = -1;
        EXPECT_EQ(zelMsgCollGetIndex(c, &n), ZEL_OK);
        return n;
    }
    int IsEnd(ZELOBJ* c) {
        int e = -1;
        EXPECT_EQ(zelMsgCollIsEnd(c, &e), ZEL_OK);
        return e;
    }
    // Lists the types from the first message to the last. This moves the collection's cursor and
    // leaves it at the end, so a test that goes on iterating must call GotoFirst again.
    std::vector<std::string> Remaining(ZELOBJ* c) {
        std::vector<std::string> types;
        EXPECT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
        while (!IsEnd(c)) {
            ZELOBJ* m = nullptr;
            EXPECT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);
            types.push_back(TypeOf(m));
        }
        return types;
    }

    // Zero at the start of every test, because the framework makes a new fixture object for each
    // one.
    int freed[8] = {};
};

TEST_F(Messages, KeepCopiesAndFreeTheContextOnce) {
    // The zero in the middle shows that data is kept by its size and not as a terminated text.
    unsigned char bytes[5] = {1, 2, 0, 4, 5};
    char type[] = "xyz";
    int counter = 0;
    ZELOBJ* m = nullptr;
    ASSERT_EQ(zelMsgCreateEx(&m, bytes, 5, type, 3, &counter, CountFree), ZEL_OK);
    int kind = 0;
    EXPECT_EQ(zelObjectGetType(m, &kind), ZEL_OK);
    EXPECT_EQ(kind, ZEL_TYPE_MESSAGE);
    // The caller's buffers change after creation; the message must still give the old bytes and
    // "xyz".
    bytes[0] = 9;
    type[0] = 'q';

    const void* data = nullptr;
    unsigned size = 0, typeLength = 0;
    const char* text = nullptr;
    const void* context = nullptr;
    ZEL_MSG_FREE_FUNCTION fn = nullptr;
    ASSERT_EQ(zelMsgGetData(m, &data, &size, &text, &typeLength, &context, &fn), ZEL_OK);
    ASSERT_EQ(size, 5u);
    const unsigned char expected[5] = {1, 2, 0, 4, 5};
    EXPECT_EQ(std::memcmp(data, expected, 5), 0);
    EXPECT_NE(data, static_cast<const void*>(bytes));
    EXPECT_STREQ(text, "xyz");
    EXPECT_EQ(typeLength, 3u);
    EXPECT_EQ(context, &counter);
    EXPECT_EQ(fn, &CountFree);
    // Handing out the context and the free function does not run it; only the destruction below
    // does.
    EXPECT_EQ(counter, 0);

    EXPECT_EQ(zelMsgDestroy(m), ZEL_OK);
    EXPECT_EQ(counter, 1);
}

TEST_F(Messages, TypeTextIsCutToItsLength) {
    const struct {
        const char* type;
        unsigned length;
        // The stored type ends at the given length or at the terminating zero, whichever comes
        // first: "abc" with 2 gives "ab", with 6 it stays "abc". A null type gives an empty text
        // even with length 4.
        const char* stored;
    } cases[] = {{"abc", 2, "ab"}, {"abc", 3, "abc"}, {"abc", 6, "abc"}, {"abc", 0, ""}, {nullptr, 4, ""}};
    for (const auto& c : cases) {
        ZELOBJ* m = nullptr;
        ASSERT_EQ(zelMsgCreateEx(&m, nullptr, 0, c.type, c.length, nullptr, nullptr), ZEL_OK);
        EXPECT_EQ(TypeOf(m), c.stored) << c.length;
        // The outputs start as a non-null pointer and 7, so the null and 0 expected below must
        // have been written by the call.
        const void* data = &c;
        unsigned size = 7;
        EXPECT_EQ(zelMsgGetData(m, &data, &size, nullptr, nullptr, nullptr, nullptr), ZEL_OK);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(zelMsgDestroy(m), ZEL_OK);
    }
}

TEST_F(Messages, SetDataReplacesWithoutFreeingTheOldContext) {
    int first = 0, second = 0;
    ZELOBJ* m = Make(first, "old data");
    // The new data is the message's own: it is copied before anything goes.
    const void* own = nullptr;
    ASSERT_EQ(zelMsgGetData(m, &own, nullptr, nullptr, nullptr, nullptr, nullptr), ZEL_OK);
    // Source and target overlap here: the first 3 bytes of the message's own "old data" become its
    // new data, "old".
    ASSERT_EQ(zelMsgSetData(m, own, 3, "new", 3, &second, CountFree), ZEL_OK);
    // Replacing the data drops the old context without freeing it, so whoever supplied it remains
    // responsible for it.
    EXPECT_EQ(first, 0);

    const void* data = nullptr;
    unsigned size = 0;
    const void* context = nullptr;
    ASSERT_EQ(zelMsgGetData(m, &data, &size, nullptr, nullptr, &context, nullptr), ZEL_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "old");
    EXPECT_EQ(TypeOf(m), "new");
    EXPECT_EQ(context, &second);

    // A failing replacement changes nothing.
    EXPECT_EQ(zelMsgSetData(m, nullptr, 4, "bad", 3, &first, CountFree), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(TypeOf(m), "new");
    ASSERT_EQ(zelMsgGetData(m, nullptr, nullptr, nullptr, nullptr, &context, nullptr), ZEL_OK);
    EXPECT_EQ(context, &second);

    EXPECT_EQ(zelObjectDestroy(m), ZEL_OK);  // the generic destroy frees as well
    // Still 0 after the destruction: neither the replaced context nor the one offered in the
    // failed call was ever taken for freeing.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(Messages, DefaultMessageAndFailedCreation) {
    ZELOBJ* m = nullptr;
    ASSERT_EQ(zelMsgCreate(&m), ZEL_OK);
    // Both outputs start as something other than null, so the checks prove that null was stored.
    const void* context = &m;
    ZEL_MSG_FREE_FUNCTION fn = CountFree;
    EXPECT_EQ(zelMsgGetData(m, nullptr, nullptr, nullptr, nullptr, &context, &fn), ZEL_OK);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(TypeOf(m), "");
    EXPECT_EQ(zelMsgDestroy(m), ZEL_OK);

    // Null data with a size: no message, and the context stays the caller's.
    int counter = 0;
    ZELOBJ* none = nullptr;
    EXPECT_EQ(zelMsgCreateEx(&none, nullptr, 5, "t", 1, &counter, CountFree), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    // On failure the free function does not run, so a caller can free the context itself without
    // freeing it twice.
    EXPECT_EQ(counter, 0);
}

TEST_F(Messages, ArgumentAndHandleChecks) {
    ZELOBJ* c = NewColl();
    ZELOBJ* m = nullptr;
    ASSERT_EQ(zelMsgCreate(&m), ZEL_OK);
    int out = 0;
    // The calls run while this table is being filled, in the order of its rows, and the loop below
    // only compares their results. `c` and `m` therefore have to survive every refused call,
    // including the destroy calls made on the wrong kind of object.
    const struct {
        int status;
        int expected;
        const char* function;
    } cases[] = {
        {zelMsgCreate(nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCreate"},
        {zelMsgCreateEx(nullptr, "a", 1, "t", 1, nullptr, nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCreateEx"},
        {zelMsgCollCreate(nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCollCreate"},
        {zelMsgCollGetNextHandle(c, nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCollGetNextHandle"},
        {zelMsgCollDelete(c, 0, nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCollDelete"},
        {zelMsgCollIsEnd(c, nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCollIsEnd"},
        {zelMsgCollGetIndex(c, nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCollGetIndex"},
        {zelMsgCollGetCount(c, nullptr), ZEL_E_NULL_ARGUMENT, "zelMsgCollGetCount"},
        {zelMsgDestroy(nullptr), ZEL_E_NULL_OBJECT, "zelMsgDestroy"},
        {zelMsgDestroy(c), ZEL_E_INVALID_OBJECT, "zelMsgDestroy"},
        {zelMsgGetData(c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ZEL_E_INVALID_OBJECT,
         "zelMsgGetData"},
        {zelMsgSetData(c, nullptr, 0, nullptr, 0, nullptr, nullptr), ZEL_E_INVALID_OBJECT, "zelMsgSetData"},
        {zelMsgCollDestroy(m), ZEL_E_INVALID_OBJECT, "zelMsgCollDestroy"},
        {zelMsgCollNewMsgFromHandle(c, c), ZEL_E_INVALID_OBJECT, "zelMsgCollNewMsgFromHandle"},
        {zelMsgCollNewMsgFromHandle(c, nullptr), ZEL_E_NULL_OBJECT, "zelMsgCollNewMsgFromHandle"},
        {zelMsgCollNewMsgFromHandle(m, m), ZEL_E_INVALID_OBJECT, "zelMsgCollNewMsgFromHandle"},
        {zelMsgCollGetCount(m, &out), ZEL_E_INVALID_OBJECT, "zelMsgCollGetCount"},
        {zelMsgCollEmpty(nullptr), ZEL_E_NULL_OBJECT, "zelMsgCollEmpty"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.status, k.expected) << k.function;
    }
    // The last error is per call: check the names on fresh calls.
    EXPECT_EQ(zelMsgCollNewMsgFromHandle(c, c), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_OBJECT), "zelMsgCollNewMsgFromHandle");
    EXPECT_EQ(zelMsgCollDelete(c, 0, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelMsgCollDelete");
    // None of the refused additions left a message behind.
    EXPECT_EQ(Count(c), 0);
    EXPECT_EQ(zelMsgDestroy(m), ZEL_OK);
    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
}

TEST_F(Messages, CollectionIteratesInInsertionOrder) {
    ZELOBJ* c = Filled(3);
    EXPECT_EQ(Count(c), 3);
    // A new collection's cursor is at the end until GotoFirst.
    EXPECT_EQ(IsEnd(c), 1);
    ZELOBJ* m = nullptr;
    // At the end there is no message to give, and the step is refused with the same code as a null
    // argument.
    EXPECT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    EXPECT_EQ(Index(c), 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(IsEnd(c), 0);
        ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);
        EXPECT_EQ(TypeOf(m), "m" + std::to_string(i));
        // The index goes up by one with each step, so after message i it is i.
        EXPECT_EQ(Index(c), i);
    }
    EXPECT_EQ(IsEnd(c), 1);
    EXPECT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "CZelList<>::GetNext");
    EXPECT_EQ(Index(c), 4);  // raised before the list refused

    // Adding at the end leaves the cursor there.
    ASSERT_EQ(zelMsgCollNewMsg(c, "d", 1, "m4", 2, &freed[3], CountFree), ZEL_OK);
    EXPECT_EQ(IsEnd(c), 1);

    // The data reader: the same step with the message's data.
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    const void* data = nullptr;
    unsigned size = 0;
    const char* type = nullptr;
    const void* context = nullptr;
    ASSERT_EQ(zelMsgCollGetNext(c, &data, &size, &type, nullptr, &context, nullptr), ZEL_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "m1");
    EXPECT_STREQ(type, "m1");
    EXPECT_EQ(context, &freed[0]);
    // Every output may be null; the call then only moves the cursor, and the index goes from 1 to
    // 2.
    EXPECT_EQ(zelMsgCollGetNext(c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ZEL_OK);
    EXPECT_EQ(Index(c), 2);

    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(freed[i], 1) << i;
}

TEST_F(Messages, DeletedMessageBelongsToTheCaller) {
    ZELOBJ* c = Filled(3);
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    ZELOBJ* m = nullptr;
    // One step gives m1 and leaves the cursor on m2, the message the deletion will take.
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);
    ZELOBJ* taken = nullptr;
    // With 0 the cursor moves on to the message after the deleted one. The deletion hands the
    // message over without destroying it.
    ASSERT_EQ(zelMsgCollDelete(c, 0, &taken), ZEL_OK);
    EXPECT_EQ(TypeOf(taken), "m2");
    // The step made it 1 and the deletion towards the next message raised it to 2.
    EXPECT_EQ(Index(c), 2);
    EXPECT_EQ(Count(c), 2);
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);  // the cursor stood on the third
    EXPECT_EQ(TypeOf(m), "m3");

    EXPECT_EQ(zelMsgDestroy(taken), ZEL_OK);
    EXPECT_EQ(freed[1], 1);
    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    EXPECT_EQ(freed[0], 1);
    // Still 1 after the collection is gone: it no longer held the message the caller had
    // destroyed.
    EXPECT_EQ(freed[1], 1);
    EXPECT_EQ(freed[2], 1);
}

TEST_F(Messages, DeleteTowardsThePreviousAndAtTheEnd) {
    ZELOBJ* c = Filled(3);
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    ZELOBJ* m = nullptr;
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);  // cursor on m3, index 2
    ZELOBJ* taken = nullptr;
    // With 1 the cursor moves back to the message before the deleted one, here from m3 to m2.
    ASSERT_EQ(zelMsgCollDelete(c, 1, &taken), ZEL_OK);
    EXPECT_EQ(TypeOf(taken), "m3");
    // Two steps made it 2 and this deletion leaves it there, unlike one towards the next message,
    // which raises it.
    EXPECT_EQ(Index(c), 2);
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);  // the cursor went back to m2
    EXPECT_EQ(TypeOf(m), "m2");
    EXPECT_EQ(zelObjectDestroy(taken), ZEL_OK);

    // At the end nothing changes.
    EXPECT_EQ(IsEnd(c), 1);
    // A recognisable value that the refused deletion must leave in place.
    taken = c;
    EXPECT_EQ(zelMsgCollDelete(c, 0, &taken), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(taken, c);
    EXPECT_EQ(Count(c), 2);
    // The step that returned m2 raised it from 2 to 3. The refused deletion adds nothing, whereas
    // a refused GetNext does count.
    EXPECT_EQ(Index(c), 3);

    // Deleting the first towards the previous leaves the cursor at the end.
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    ASSERT_EQ(zelMsgCollDelete(c, 1, &taken), ZEL_OK);
    // There is no message before m1 for the cursor to go back to, although m2 is still in the
    // collection.
    EXPECT_EQ(IsEnd(c), 1);
    EXPECT_EQ(zelMsgDestroy(taken), ZEL_OK);
    EXPECT_EQ(Remaining(c), std::vector<std::string>{"m2"});

    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    // m3 and m1 were destroyed by the caller and m2 by the collection, each of them once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(freed[i], 1) << i;
}

TEST_F(Messages, EmptyDestroysEveryMessageOnce) {
    ZELOBJ* c = Filled(3);
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    ZELOBJ* m = nullptr;
    // The cursor stands on m2 and the index is 1, so emptying has a position to reset as well as
    // messages to destroy.
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);
    ASSERT_EQ(zelMsgCollEmpty(c), ZEL_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(freed[i], 1) << i;
    EXPECT_EQ(IsEnd(c), 1);
    EXPECT_EQ(Count(c), 0);
    EXPECT_EQ(Index(c), 0);

    // The collection is usable again, and destroying it frees only what it
    // holds now.
    ASSERT_EQ(zelMsgCollNewMsg(c, "x", 1, "m4", 2, &freed[3], CountFree), ZEL_OK);
    EXPECT_EQ(Remaining(c), std::vector<std::string>{"m4"});
    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    // The first three counters were already 1 after the emptying; a collection that still knew the
    // old messages would raise them to 2.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(freed[i], 1) << i;
}

TEST_F(Messages, HandedOverMessagesAreOwnedByTheCollection) {
    ZELOBJ* c = NewColl();
    ZELOBJ* other = NewColl();
    ZELOBJ* a = Make(freed[0], "a");
    ZELOBJ* b = Make(freed[1], "b");
    ASSERT_EQ(zelMsgCollNewMsgFromHandle(c, a), ZEL_OK);
    ASSERT_EQ(zelMsgCollNewMsgFromHandle(c, b), ZEL_OK);
    // A message is in one collection at most: a second hand-over would free
    // it twice.
    EXPECT_EQ(zelMsgCollNewMsgFromHandle(c, a), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "CZelMessageColl::NewMsg");
    // The refusal does not depend on which collection is asked: `b` belongs to `c`, so `other`
    // cannot take it either.
    EXPECT_EQ(zelMsgCollNewMsgFromHandle(other, b), ZEL_E_ILLEGAL_CALL);
    // The refused hand-overs added no entry to either collection.
    EXPECT_EQ(Count(c), 2);
    EXPECT_EQ(Count(other), 0);
    EXPECT_EQ(Remaining(c), (std::vector<std::string>{"a", "b"}));

    // A deleted message can be handed to another collection.
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    ZELOBJ* taken = nullptr;
    ASSERT_EQ(zelMsgCollDelete(c, 0, &taken), ZEL_OK);
    // The very handle that was handed over comes back, not a copy.
    EXPECT_EQ(taken, a);
    // Allowed now because the deletion ended its membership in `c`.
    ASSERT_EQ(zelMsgCollNewMsgFromHandle(other, a), ZEL_OK);

    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    // `a` has moved, so destroying its former collection must not free it; it is freed with
    // `other` below.
    EXPECT_EQ(freed[0], 0);
    EXPECT_EQ(freed[1], 1);
    EXPECT_EQ(zelMsgCollDestroy(other), ZEL_OK);
    EXPECT_EQ(freed[0], 1);
    EXPECT_EQ(freed[1], 1);
}

TEST_F(Messages, MessageDestroyedInsideItsCollectionLeavesIt) {
    ZELOBJ* c = Filled(3);
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    ZELOBJ* first = nullptr;
    ZELOBJ* second = nullptr;
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &first), ZEL_OK);
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &second), ZEL_OK);
    // The two steps above were needed only to learn the handle of m2. Going back and stepping once
    // puts the cursor on that message.
    ASSERT_EQ(zelMsgCollGotoFirst(c), ZEL_OK);
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &first), ZEL_OK);  // the cursor stands on m2

    // A lent message destroyed by mistake: the collection lets go of it, and
    // the cursor moves on to m3.
    EXPECT_EQ(zelMsgDestroy(second), ZEL_OK);
    EXPECT_EQ(freed[1], 1);
    // The count follows at once, without any call on the collection itself.
    EXPECT_EQ(Count(c), 2);
    ZELOBJ* m = nullptr;
    ASSERT_EQ(zelMsgCollGetNextHandle(c, &m), ZEL_OK);
    EXPECT_EQ(TypeOf(m), "m3");
    // This one lies behind the cursor and goes through the generic destroy, which must take it out
    // of the collection as well.
    EXPECT_EQ(zelObjectDestroy(first), ZEL_OK);
    EXPECT_EQ(Remaining(c), std::vector<std::string>{"m3"});

    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    // m1 and m2 were destroyed by hand, so the collection had only m3 left to free.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(freed[i], 1) << i;
}

TEST_F(Messages, FailedAdditionMakesNothingAndFreesNothing) {
    ZELOBJ* c = Filled(1);
    int counter = 0;
    // Null data with a size of 3 is refused before the collection takes over the context.
    EXPECT_EQ(zelMsgCollNewMsg(c, nullptr, 3, "t", 1, &counter, CountFree), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(Count(c), 1);
    EXPECT_EQ(Remaining(c), std::vector<std::string>{"m1"});
    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    // Checked again after the destruction, because a context kept by mistake would be freed only
    // at this point.
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(freed[0], 1);
}

// A free function may look at the collection being emptied: it sees the
// messages not yet destroyed.
struct Watch {
    // The test passes a null context with its messages, so the free function finds the collection
    // here instead.
    ZELOBJ* collection;
    std::vector<int> counts;
};
Watch g_watch;
// Runs in the middle of the emptying and calls back into the same collection. A refused call would
// leave -1 in the list and fail the comparison.
void RecordCount(void*) {
    int n = -1;
    zelMsgCollGetCount(g_watch.collection, &n);
    g_watch.counts.push_back(n);
}

TEST_F(Messages, FreeFunctionsSeeAConsistentCollection) {
    ZELOBJ* c = NewColl();
    // Set before the first message is added, so that each free call finds the handle, and with no
    // counts left from earlier.
    g_watch = {c, {}};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(zelMsgCollNewMsg(c, "x", 1, "t", 1, nullptr, RecordCount), ZEL_OK);
    ASSERT_EQ(zelMsgCollEmpty(c), ZEL_OK);
    // A message leaves the collection before its free function runs: with three messages the first
    // call sees 2, the next 1 and the last 0.
    EXPECT_EQ(g_watch.counts, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(zelMsgCollDestroy(c), ZEL_OK);
    // Destroying the emptied collection runs no further free function, so the list keeps its three
    // entries.
    EXPECT_EQ(g_watch.counts.size(), 3u);
}

}  // namespace
