// The frame's checks of every exported function of the map, adapter,
// stream and property families: a missing handle gives -19, a handle of
// another type -18, a missing out-pointer -8; each is the calling thread's
// last error under the function's own name, and nothing else happens.
#include "zel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/last_error.h"

namespace {

// Table-driven checks that a bad handle or a missing pointer is refused with the right status and
// recorded under the right name. A test builds rows that pair a function's name with a lambda
// fixing the arguments except the handle, and a helper runs the rows and compares both the
// returned status and what ZelRaisedBy gives for that code. The fixture supplies live objects of
// several kinds, so one family's good handle serves as another family's wrong one: the stream is
// wrong for the map, adapter and property tests, and the map is wrong for the stream test. The
// lambdas capture the test's locals by reference, which is sound because the helper finishes
// before those locals go away.
struct Check {
    // Used twice: as the name the last error must carry, and as the label printed when a status
    // does not match.
    const char* function;
    std::function<int(ZELOBJ*)> call;  // with the handle under test
};

// Calls every row with no handle and with `wrong`, a handle of another type.
void ExpectHandleChecks(const std::vector<Check>& rows, ZELOBJ* wrong) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports the
    // failing rows together.
    for (const Check& row : rows) {
        EXPECT_EQ(row.call(nullptr), ZEL_E_NULL_OBJECT) << row.function;
        // Read before the next call, because the following row step raises an error of its own and
        // would replace this one.
        EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_OBJECT), row.function);
        // `wrong` has to be a live object: the point is that its type is refused, not that the
        // pointer is bad.
        EXPECT_EQ(row.call(wrong), ZEL_E_INVALID_OBJECT) << row.function;
        EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_OBJECT), row.function);
    }
}

// Calls every row with a good handle and a missing out-pointer.
void ExpectArgumentChecks(const std::vector<Check>& rows, ZELOBJ* good) {
    // The handle must be of the type the rows expect, otherwise the type check would answer first
    // with ZEL_E_INVALID_OBJECT and the missing pointer would never be reached.
    for (const Check& row : rows) {
        EXPECT_EQ(row.call(good), ZEL_E_NULL_ARGUMENT) << row.function;
        EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), row.function);
    }
}

// Gives a test one live map, stream, card and adapter. The handles start null and are filled in
// SetUp.
class HandleChecks : public ::testing::Test {
protected:
    // The card is made before the adapter, which is created from it. A failed ASSERT leaves SetUp
    // at once; gtest then skips the test body but still runs TearDown, with the handles of the
    // later steps still null.
    void SetUp() override {
        ASSERT_EQ(zelMapCreateAllObjects(&map, "checks", &options, cards, 1, nullptr, nullptr), 0);
        ASSERT_EQ(zelStreamCreate(&stream, 0, nullptr, nullptr, 0), 0);
        ASSERT_EQ(zelCardCreate(&card), 0);
        // Value-initialised, so no callback is set. The adapter rows expect a refusal before a
        // callback could matter.
        ZEL_ADAPTER_VTABLE table{};
        ASSERT_EQ(zelAdapterCreate(&adapter, card, &table), 0);
    }
    // The adapter goes before the card it was created from. Streams and maps have release calls of
    // their own, while the card and adapter share zelObjectDestroy. With EXPECT, one failed
    // release does not keep the rest from being tried.
    void TearDown() override {
        EXPECT_EQ(zelObjectDestroy(adapter), 0);
        EXPECT_EQ(zelObjectDestroy(card), 0);
        EXPECT_EQ(zelStreamDestroy(stream), 0);
        EXPECT_EQ(zelMapUnload(map), 0);
    }
    // Members rather than locals of SetUp, so the storage passed to zelMapCreateAllObjects
    // outlives the map, which TearDown unloads before the fixture is destroyed.
    tagExecutionOptions options{};
    // One zeroed entry, matching the count of 1 passed when the map is created.
    tagCardInfo cards[1]{};
    ZELOBJ* map = nullptr;
    ZELOBJ* stream = nullptr;
    ZELOBJ* card = nullptr;
    ZELOBJ* adapter = nullptr;
};

TEST_F(HandleChecks, MapFunctions) {
    // Real destinations for the results, so that in the handle rows the handle is the fault being
    // reported and not a missing pointer.
    tagExecutionOptions o{};
    ZELOBJ* out = nullptr;
    int n = 0;
    unsigned u = 0;
    unsigned char* buffer = nullptr;
    ExpectHandleChecks(
        {
            {"zelMapRefresh", [&](ZELOBJ* h) { return zelMapRefresh(h); }},
            {"zelMapGetMapOptions", [&](ZELOBJ* h) { return zelMapGetMapOptions(h, &o); }},
            {"zelMapGetInputCardObject", [&](ZELOBJ* h) { return zelMapGetInputCardObject(h, 1, &out); }},
            {"zelMapGetOutputCardObject", [&](ZELOBJ* h) { return zelMapGetOutputCardObject(h, 1, &out); }},
            {"zelMapGetInputCardCount", [&](ZELOBJ* h) { return zelMapGetInputCardCount(h, &n); }},
            {"zelMapGetOutputCardCount", [&](ZELOBJ* h) { return zelMapGetOutputCardCount(h, &n); }},
            {"zelMapDetachCard", [&](ZELOBJ* h) { return zelMapDetachCard(h, card); }},
            {"zelMapGetAuditDataLen", [&](ZELOBJ* h) { return zelMapGetAuditDataLen(h, &u); }},
            {"zelMapGetAuditData", [&](ZELOBJ* h) { return zelMapGetAuditData(h, &buffer); }},
        },
        stream);
    // Same shape with the map as a good handle and null where the result would go.
    ExpectArgumentChecks(
        {
            {"zelMapGetInputCardObject", [&](ZELOBJ* h) { return zelMapGetInputCardObject(h, 1, nullptr); }},
            {"zelMapGetOutputCardObject", [&](ZELOBJ* h) { return zelMapGetOutputCardObject(h, 1, nullptr); }},
            {"zelMapGetInputCardCount", [&](ZELOBJ* h) { return zelMapGetInputCardCount(h, nullptr); }},
            {"zelMapGetOutputCardCount", [&](ZELOBJ* h) { return zelMapGetOutputCardCount(h, nullptr); }},
            {"zelMapGetInputCardNumber", [&](ZELOBJ* h) { return zelMapGetInputCardNumber(h, nullptr); }},
            {"zelMapGetAuditDataLen", [&](ZELOBJ* h) { return zelMapGetAuditDataLen(h, nullptr); }},
        },
        map);
    // Does not fit the rows, which vary an object handle. Null goes in the first and third places,
    // and the expected code is the argument one, not ZEL_E_NULL_OBJECT.
    EXPECT_EQ(zelMapLoadMemory(nullptr, "name", nullptr, "x", 1), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelMapLoadMemory");
}

TEST_F(HandleChecks, AdapterFunctions) {
    int i = 0;
    void* p = nullptr;
    ZELOBJ* out = nullptr;
    // Several rows also pass null for the other arguments, yet the handle's code is expected, so
    // the handle must be tested before them. The two compare rows pass the real adapter second,
    // leaving the first handle as the bad one.
    ExpectHandleChecks(
        {
            {"zelAdaptCompareWatches", [&](ZELOBJ* h) { return zelAdaptCompareWatches(h, adapter, &i); }},
            {"zelAdaptCompareResources", [&](ZELOBJ* h) { return zelAdaptCompareResources(h, adapter, &i); }},
            {"zelAdaptGet", [&](ZELOBJ* h) { return zelAdaptGet(h, nullptr); }},
            {"zelAdaptPut", [&](ZELOBJ* h) { return zelAdaptPut(h, nullptr); }},
            {"zelAdaptBeginTransaction", [&](ZELOBJ* h) { return zelAdaptBeginTransaction(h, nullptr); }},
            {"zelAdaptEndTransaction", [&](ZELOBJ* h) { return zelAdaptEndTransaction(h, nullptr, 0); }},
            {"zelAdaptListen", [&](ZELOBJ* h) { return zelAdaptListen(h, nullptr); }},
            {"zelAdaptValidateProperties", [&](ZELOBJ* h) { return zelAdaptValidateProperties(h); }},
            {"zelAdaptValidateConnection", [&](ZELOBJ* h) { return zelAdaptValidateConnection(h, nullptr); }},
            {"zelAdaptGetBusyCount", [&](ZELOBJ* h) { return zelAdaptGetBusyCount(h, &i); }},
            {"zelAdaptGetInputStreamObject", [&](ZELOBJ* h) { return zelAdaptGetInputStreamObject(h, &out); }},
            {"zelAdaptSetExternalDataHandler", [&](ZELOBJ* h) { return zelAdaptSetExternalDataHandler(h, p); }},
            {"zelAdaptGetExternalDataHandler", [&](ZELOBJ* h) { return zelAdaptGetExternalDataHandler(h, &p); }},
            {"zelAdaptCanSetInputDataObject", [&](ZELOBJ* h) { return zelAdaptCanSetInputDataObject(h, &i); }},
            {"zelAdaptGetInputDataObject", [&](ZELOBJ* h) { return zelAdaptGetInputDataObject(h, &p); }},
            {"zelAdaptSetInputDataObject", [&](ZELOBJ* h) { return zelAdaptSetInputDataObject(h, p); }},
            {"zelAdaptCanGetOutputDataObject", [&](ZELOBJ* h) { return zelAdaptCanGetOutputDataObject(h, &i); }},
            {"zelAdaptGetOutputDataObject", [&](ZELOBJ* h) { return zelAdaptGetOutputDataObject(h, &p); }},
            {"zelAdaptSetOutputDataObject", [&](ZELOBJ* h) { return zelAdaptSetOutputDataObject(h, p); }},
        },
        stream);
    // In the compare row the adapter is compared with itself: both operands are good and the
    // missing result pointer is what remains to refuse.
    ExpectArgumentChecks(
        {
            {"zelAdaptCompareResources", [&](ZELOBJ* h) { return zelAdaptCompareResources(h, adapter, nullptr); }},
            {"zelAdaptGetBusyCount", [&](ZELOBJ* h) { return zelAdaptGetBusyCount(h, nullptr); }},
            {"zelAdaptGetOutputStreamObject", [&](ZELOBJ* h) { return zelAdaptGetOutputStreamObject(h, nullptr); }},
            {"zelAdaptCanSetInputDataObject", [&](ZELOBJ* h) { return zelAdaptCanSetInputDataObject(h, nullptr); }},
            {"zelAdaptGetInputDataObject", [&](ZELOBJ* h) { return zelAdaptGetInputDataObject(h, nullptr); }},
            {"zelAdaptCanGetOutputDataObject", [&](ZELOBJ* h) { return zelAdaptCanGetOutputDataObject(h, nullptr); }},
            {"zelAdaptGetOutputDataObject", [&](ZELOBJ* h) { return zelAdaptGetOutputDataObject(h, nullptr); }},
        },
        adapter);
    // Comparing connections needs a connection as the second handle, which the fixture does not
    // make, so this check stands outside the rows with an object of its own.
    ZELOBJ* connection = nullptr;
    ZEL_CONNECTION_VTABLE table{};
    // ASSERT, because the lines below need the connection; if creation fails, the test ends here.
    ASSERT_EQ(zelConnectionCreate(&connection, &table), 0);
    EXPECT_EQ(zelAdaptCompareConnection(adapter, connection, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelAdaptCompareConnection");
    EXPECT_EQ(zelObjectDestroy(connection), 0);
}

TEST_F(HandleChecks, StreamFunctions) {
    ZELOBJ* page = nullptr;
    unsigned u = 0;
    int i = 0;
    char byte = 0;
    // The list ends with a null that has no partner in `lengths`, whose single entry, 1, is the
    // length of ",".
    const char* delimiters[] = {",", nullptr};
    const int lengths[] = {1};
    // The map is the wrong handle here, since a stream is now the right kind. The file row names a
    // path in a directory not expected to exist, so even a call that got past the check should
    // leave no file behind.
    ExpectHandleChecks(
        {
            {"zelStreamModify", [&](ZELOBJ* h) { return zelStreamModify(h, 0, nullptr, nullptr, 0); }},
            {"zelStreamNewPageCopy", [&](ZELOBJ* h) { return zelStreamNewPageCopy(h, &page, "x", 1); }},
            {"zelStreamNewPageRef", [&](ZELOBJ* h) { return zelStreamNewPageRef(h, &page, "x", 1); }},
            {"zelStreamDeletePage", [&](ZELOBJ* h) { return zelStreamDeletePage(h, nullptr); }},
            {"zelStreamWritePage", [&](ZELOBJ* h) { return zelStreamWritePage(h, nullptr); }},
            {"zelStreamWritePageEx", [&](ZELOBJ* h) { return zelStreamWritePageEx(h, nullptr, 0); }},
            {"zelStreamSeek", [&](ZELOBJ* h) { return zelStreamSeek(h, 0, 0); }},
            {"zelStreamRead", [&](ZELOBJ* h) { return zelStreamRead(h, &byte, 1, &u); }},
            {"zelStreamReadPage", [&](ZELOBJ* h) { return zelStreamReadPage(h, &page); }},
            {"zelStreamFlush", [&](ZELOBJ* h) { return zelStreamFlush(h); }},
            {"zelStreamSetSize", [&](ZELOBJ* h) { return zelStreamSetSize(h, 0); }},
            {"zelStreamIsEnd", [&](ZELOBJ* h) { return zelStreamIsEnd(h, &i); }},
            {"zelStreamTell", [&](ZELOBJ* h) { return zelStreamTell(h, &u); }},
            {"zelStreamToFile", [&](ZELOBJ* h) { return zelStreamToFile(h, "/nonexistent/x", 0); }},
            {"zelStreamGetDelimitedLength",
             [&](ZELOBJ* h) { return zelStreamGetDelimitedLength(h, delimiters, lengths, &i, &u); }},
        },
        map);
    // zelStreamNewPageRef has two rows: one lacks the place for the new page, the other lacks the
    // data although a length of 1 is given. Both must give the same code.
    ExpectArgumentChecks(
        {
            {"zelStreamNewPageCopy", [&](ZELOBJ* h) { return zelStreamNewPageCopy(h, nullptr, "x", 1); }},
            {"zelStreamNewPageRef", [&](ZELOBJ* h) { return zelStreamNewPageRef(h, nullptr, "x", 1); }},
            {"zelStreamNewPageRef", [&](ZELOBJ* h) { return zelStreamNewPageRef(h, &page, nullptr, 1); }},
            {"zelStreamRead", [&](ZELOBJ* h) { return zelStreamRead(h, nullptr, 1, &u); }},
            {"zelStreamGetDelimitedLength",
             [&](ZELOBJ* h) { return zelStreamGetDelimitedLength(h, delimiters, lengths, &i, nullptr); }},
        },
        stream);
    // A page of the stream's kind is asked for where a page goes.
    EXPECT_EQ(zelStreamWritePageEx(stream, stream, 0), ZEL_E_INVALID_OBJECT);
    // The first handle was good, so the refusal concerns the second one and is still recorded
    // under the called function's name.
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_OBJECT), "zelStreamWritePageEx");
    // Starts at 99 so that the 0 expected below has to come from zelStreamGetSize and not from the
    // initial value.
    unsigned size = 99;
    EXPECT_EQ(zelStreamGetSize(stream, &size), 0);
    EXPECT_EQ(size, 0u);  // nothing was written by the refused calls
}

TEST_F(HandleChecks, PropertyFunctions) {
    int variable = 0;
    // Left uninitialised, since the attach row passes just its address and size and is expected to
    // be refused.
    char text[8];
    const void* cp = nullptr;
    const char* t = nullptr;
    const unsigned char* b = nullptr;
    ZELOBJ* o = nullptr;
    unsigned u = 0;
    ZEL_PROPNAME_ENTRY names[] = {{100, "MapName"}};
    // The property calls take more than one kind of object, but a stream is not among them, so it
    // serves as the wrong handle; the map is the good one below.
    ExpectHandleChecks(
        {
            {"zelPropertySetBinary", [&](ZELOBJ* h) { return zelPropertySetBinary(h, 0, 0, nullptr, 0); }},
            {"zelPropertySetObject", [&](ZELOBJ* h) { return zelPropertySetObject(h, 2, 0, nullptr); }},
            {"zelPropertySetPtr", [&](ZELOBJ* h) { return zelPropertySetPtr(h, 0, 0, nullptr); }},
            {"zelPropertyGetText", [&](ZELOBJ* h) { return zelPropertyGetText(h, 1, 0, &t, nullptr); }},
            {"zelPropertyGetBinary", [&](ZELOBJ* h) { return zelPropertyGetBinary(h, 1, 0, &b, &u); }},
            {"zelPropertyGetObject", [&](ZELOBJ* h) { return zelPropertyGetObject(h, 2, 0, &o); }},
            {"zelPropertyGetPtr", [&](ZELOBJ* h) { return zelPropertyGetPtr(h, 0, 0, &cp); }},
            {"zelPropertyAttachExternalInteger",
             [&](ZELOBJ* h) { return zelPropertyAttachExternalInteger(h, 0, &variable); }},
            {"zelPropertyAttachExternalText",
             [&](ZELOBJ* h) { return zelPropertyAttachExternalText(h, 1, text, sizeof text); }},
            {"zelObjectNewPropNameLookup", [&](ZELOBJ* h) { return zelObjectNewPropNameLookup(h, names, 1); }},
        },
        stream);
    // The text and binary getters both ask for property 1, and both must report the missing result
    // pointer. The length pointer is supplied, so it cannot be the cause.
    ExpectArgumentChecks(
        {
            {"zelPropertyGetText", [&](ZELOBJ* h) { return zelPropertyGetText(h, 1, 0, nullptr, &u); }},
            {"zelPropertyGetBinary", [&](ZELOBJ* h) { return zelPropertyGetBinary(h, 1, 0, nullptr, &u); }},
            {"zelPropertyGetObject", [&](ZELOBJ* h) { return zelPropertyGetObject(h, 2, 0, nullptr); }},
            {"zelPropertyGetPtr", [&](ZELOBJ* h) { return zelPropertyGetPtr(h, 0, 0, nullptr); }},
            {"zelPropertyGetCount", [&](ZELOBJ* h) { return zelPropertyGetCount(h, 0, nullptr); }},
        },
        map);
}

}  // namespace
