// User adapters made and driven through the exported interface: what the
// writer's functions receive, how their results come back, empty entries,
// the busy count, and adapter collections.
#include "zel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/last_error.h"

namespace {

// What the writer's functions saw, and what they answer.
struct Call {
    // Held as a std::string so that comparing it with a literal compares the text and not two
    // addresses.
    std::string entry;
    ZELOBJ* adapter = nullptr;
    // The second handle the entry was given: a connection, a container or another adapter. It is
    // null when the caller passed null, and for ValidateProperties, which takes no second handle.
    ZELOBJ* other = nullptr;
    // EndTransaction puts its one number in a and leaves b at 0. OnNotify fills both in the order
    // it got them, and the other entries leave both at 0.
    int a = 0, b = 0;
};
// The table's entries are lambdas without captures, so they cannot reach the fixture. They share
// this one global instead, and SetUp replaces it as a whole before each test.
struct Script {
    std::vector<Call> calls;
    int result = 0;       // returned by every entry
    int stored = 0;       // stored by the comparisons
    // When false, the comparisons leave *result alone, which shows what the exported function
    // answers without help from the entry.
    bool store = true;    // whether the comparisons store anything
    // Runs before Get is recorded, so entries called from inside it appear in calls ahead of the
    // Get itself. When empty it is skipped.
    std::function<void(ZELOBJ*)> during;  // runs inside Get
} g;

// The handles are stored as received, without being used, so an entry can be given an object of
// the wrong type or null and the test can still compare it.
int Record(const char* entry, ZELOBJ* adapter, ZELOBJ* other, int a = 0, int b = 0) {
    g.calls.push_back({entry, adapter, other, a, b});
    return g.result;
}
// Stores first and then returns g.result, whatever that is. An entry can therefore fail and still
// have stored a number, which the CompareConnection checks depend on.
int Compare(const char* entry, ZELOBJ* adapter, ZELOBJ* other, int* result) {
    if (g.store) *result = g.stored;
    return Record(entry, adapter, other);
}

// Fills every callable entry with a function that reports its own name. The table is returned by
// value, so a test that replaces an entry in its fixture's copy does not affect the next test.
ZEL_ADAPTER_VTABLE Full() {
    ZEL_ADAPTER_VTABLE t;
    t.reserved = nullptr;
    t.CompareWatches = [](ZELOBJ* a, ZELOBJ* o, int* r) { return Compare("CompareWatches", a, o, r); };
    t.CompareResources = [](ZELOBJ* a, ZELOBJ* o, int* r) { return Compare("CompareResources", a, o, r); };
    t.Get = [](ZELOBJ* a, ZELOBJ* c) {
        if (g.during) g.during(a);
        return Record("Get", a, c);
    };
    t.Put = [](ZELOBJ* a, ZELOBJ* c) { return Record("Put", a, c); };
    t.BeginTransaction = [](ZELOBJ* a, ZELOBJ* c) { return Record("BeginTransaction", a, c); };
    // The transaction argument v lands in Call::a.
    t.EndTransaction = [](ZELOBJ* a, ZELOBJ* c, int v) { return Record("EndTransaction", a, c, v); };
    t.Listen = [](ZELOBJ* a, ZELOBJ* c) { return Record("Listen", a, c); };
    t.ValidateProperties = [](ZELOBJ* a) { return Record("ValidateProperties", a, nullptr); };
    t.ValidateConnection = [](ZELOBJ* a, ZELOBJ* c) { return Record("ValidateConnection", a, c); };
    t.CompareConnection = [](ZELOBJ* a, ZELOBJ* c, int* r) { return Compare("CompareConnection", a, c, r); };
    // The object comes last in this signature but before the numbers in Record, so x becomes a, y
    // becomes b and o becomes other.
    t.OnNotify = [](ZELOBJ* a, int x, int y, ZELOBJ* o) { return Record("OnNotify", a, o, x, y); };
    return t;
}

int Busy(ZELOBJ* adapter) {
    int n = -1;
    EXPECT_EQ(zelAdaptGetBusyCount(adapter, &n), ZEL_OK);
    return n;
}

// Two adapters on one card share one table, so a test can tell state that belongs to a single
// adapter from state they have in common. The adapters call through the table's address, so it has
// to stay alive as long as they do; as a member it outlives TearDown, where they are destroyed.
class UserAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before anything else: the last test may have left a function in g.during that
        // refers to locals which no longer exist.
        g = Script();
        ASSERT_EQ(zelCardCreate(&card), ZEL_OK);
        ASSERT_EQ(zelAdapterCreate(&adapter, card, &table), ZEL_OK);
        ASSERT_EQ(zelAdapterCreate(&second, card, &table), ZEL_OK);
        ASSERT_EQ(zelConnectionCreate(&connection, &connectionTable), ZEL_OK);
    }
    void TearDown() override {
        // Handles go in the reverse order of their creation, so the card outlives the adapters
        // made on it. EXPECT instead of ASSERT lets the remaining ones be destroyed even if one
        // call fails.
        EXPECT_EQ(zelObjectDestroy(connection), ZEL_OK);
        EXPECT_EQ(zelObjectDestroy(second), ZEL_OK);
        EXPECT_EQ(zelObjectDestroy(adapter), ZEL_OK);
        EXPECT_EQ(zelObjectDestroy(card), ZEL_OK);
    }

    ZEL_ADAPTER_VTABLE table = Full();
    // The connection has no functions of its own. It serves as a valid handle of a type other than
    // adapter.
    ZEL_CONNECTION_VTABLE connectionTable = {nullptr, nullptr, nullptr};
    ZELOBJ* card = nullptr;
    ZELOBJ* adapter = nullptr;
    ZELOBJ* second = nullptr;
    ZELOBJ* connection = nullptr;
};

TEST_F(UserAdapters, CreationChecksInOrder) {
    int type = 0;
    EXPECT_EQ(zelObjectGetType(adapter, &type), ZEL_OK);
    EXPECT_EQ(type, ZEL_TYPE_ADAPTER);
    // Both arguments are wrong here, a null output and a connection in place of a card, so the
    // status shows which check runs first.
    EXPECT_EQ(zelAdapterCreate(nullptr, connection, &table), ZEL_E_NULL_ARGUMENT);  // before the card
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelAdapterCreate");
    ZELOBJ* a = nullptr;
    ZELOBJ* map = nullptr;
    // The map is a live object of the wrong type, which gives a different status from the null
    // card below.
    ASSERT_EQ(zelCardGetMapObject(card, &map), ZEL_OK);
    EXPECT_EQ(zelAdapterCreate(&a, map, &table), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelAdapterCreate(&a, nullptr, &table), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(a, nullptr);

    ZELOBJ* c = nullptr;
    ASSERT_EQ(zelAdaptGetCardObject(adapter, &c), ZEL_OK);
    EXPECT_EQ(c, card);
    EXPECT_EQ(zelAdaptGetCardObject(card, &c), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelAdaptGetCardObject(adapter, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_TRUE(g.calls.empty());  // the table is not examined
}

TEST_F(UserAdapters, StatusEntriesGetTheirHandlesAndArguments) {
    // The calls are wrapped in functions so that they run inside the loop, after the record has
    // been cleared, and not while this list is being built.
    const struct {
        const char* entry;
        std::function<int()> call;
        ZELOBJ* other;
    } ops[] = {
        {"Get", [&] { return zelAdaptGet(adapter, connection); }, connection},
        {"Put", [&] { return zelAdaptPut(adapter, nullptr); }, nullptr},
        {"BeginTransaction", [&] { return zelAdaptBeginTransaction(adapter, connection); }, connection},
        {"EndTransaction", [&] { return zelAdaptEndTransaction(adapter, connection, ZEL_TX_COMMIT); }, connection},
        {"Listen", [&] { return zelAdaptListen(adapter, card); }, card},  // passed on unchecked
        {"ValidateProperties", [&] { return zelAdaptValidateProperties(adapter); }, nullptr},
        {"ValidateConnection", [&] { return zelAdaptValidateConnection(adapter, connection); }, connection},
        {"OnNotify", [&] { return zelObjectOnNotify(adapter, 3, 4, second); }, second},
    };
    for (const auto& op : ops) {
        // Starting from an empty record makes the size check below mean exactly one forwarded call
        // per operation.
        g.calls.clear();
        EXPECT_EQ(op.call(), ZEL_OK) << op.entry;
        ASSERT_EQ(g.calls.size(), 1u) << op.entry;
        EXPECT_EQ(g.calls[0].entry, op.entry);
        EXPECT_EQ(g.calls[0].adapter, adapter) << op.entry;
        EXPECT_EQ(g.calls[0].other, op.other) << op.entry;
    }
    g.calls.clear();
    EXPECT_EQ(zelAdaptEndTransaction(adapter, connection, -77), ZEL_OK);
    EXPECT_EQ(g.calls.at(0).a, -77);  // passed on unchanged
    // The record is not cleared in between, so this call is entry 1, after the EndTransaction at
    // entry 0.
    EXPECT_EQ(zelObjectOnNotify(adapter, 3, 4, nullptr), ZEL_OK);
    EXPECT_EQ(g.calls.at(1).a, 3);
    EXPECT_EQ(g.calls.at(1).b, 4);
}

TEST_F(UserAdapters, ResultsComeBackAsEachOperationSays) {
    // Which results an exported function returns, and which raise.
    const struct {
        const char* name;
        std::function<int()> call;
        bool returnsResult;  // a non-negative result is returned, not 0
    } ops[] = {
        {"Get", [&] { return zelAdaptGet(adapter, connection); }, true},
        {"Put", [&] { return zelAdaptPut(adapter, connection); }, false},
        {"BeginTransaction", [&] { return zelAdaptBeginTransaction(adapter, connection); }, false},
        {"EndTransaction", [&] { return zelAdaptEndTransaction(adapter, connection, 0); }, false},
        {"Listen", [&] { return zelAdaptListen(adapter, connection); }, true},
        {"ValidateProperties", [&] { return zelAdaptValidateProperties(adapter); }, false},
        {"ValidateConnection", [&] { return zelAdaptValidateConnection(adapter, connection); }, true},
        {"OnNotify", [&] { return zelObjectOnNotify(adapter, 1, 2, nullptr); }, false},
    };
    for (const auto& op : ops) {
        // The bare 3 and -1000 stand beside the named codes to show that the sign of a result
        // decides how it is treated, not membership in a known list.
        for (int result : std::vector<int>{ZEL_OK, ZEL_NO_DATA, ZEL_ALL_DATA, 3, ZEL_E_FAILED, ZEL_E_CONNECTION, -1000}) {
            // Plants a recognisable last error. If the call raises its own, this one is replaced;
            // if not, it is still there to be found.
            zelSetLastError(ZEL_E_EOF, "before", nullptr, 0);
            g.result = result;
            // The one negative result that raises nothing: ValidateConnection returns
            // ZEL_E_CONNECTION to the caller but leaves the last error as it was.
            const bool plain = result == ZEL_E_CONNECTION && std::string(op.name) == "ValidateConnection";
            // The condition groups as (result < 0 || returnsResult). A 3 from Get comes back as 3,
            // while a 3 from Put becomes ZEL_OK; -1000 comes back as -1000 from both.
            int expected = result < 0 || op.returnsResult ? result : ZEL_OK;
            EXPECT_EQ(op.call(), expected) << op.name << " " << result;
            if (result < 0 && !plain) {
                EXPECT_EQ(ZelRaisedBy(result), std::string("CZelUserAdapter::") + op.name) << result;
            } else {
                // The planted error survives, so neither a non-negative result nor the plain case
                // touched the last error.
                EXPECT_EQ(ZelRaisedBy(ZEL_E_EOF), "before") << op.name << " " << result;
            }
        }
    }
}

TEST_F(UserAdapters, ComparisonsAnswerWhatTheEntryStored) {
    // 99 is never stored by the entry, so finding it later means the output was left alone.
    int r = 99;
    g.stored = 1;
    g.result = ZEL_E_TYPE_MISMATCH;  // ignored by the two adapter comparisons
    EXPECT_EQ(zelAdaptCompareWatches(adapter, second, &r), ZEL_OK);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g.calls.back().other, second);
    g.stored = -1;
    EXPECT_EQ(zelAdaptCompareResources(adapter, second, &r), ZEL_OK);
    EXPECT_EQ(r, -1);
    // r still holds -1 from the call before, so the 0 below was written by the exported function
    // and is not a leftover.
    g.store = false;  // an entry that stores nothing answers 0
    EXPECT_EQ(zelAdaptCompareWatches(adapter, second, &r), ZEL_OK);
    EXPECT_EQ(r, 0);

    // CompareConnection fails with a negative result and leaves *result.
    g.store = true;
    g.stored = 5;
    r = 99;
    // The entry stores 5 and then fails. r keeps its 99, so a number stored by a failing entry
    // does not reach the caller.
    g.result = ZEL_E_INVALID_INDEX;
    EXPECT_EQ(zelAdaptCompareConnection(adapter, connection, &r), ZEL_E_INVALID_INDEX);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_INDEX), "CZelUserAdapter::CompareConnection");
    EXPECT_EQ(r, 99);
    // A positive result counts as success but is not passed on: the call returns ZEL_OK, not 2,
    // and the stored 5 arrives in r.
    g.result = 2;
    EXPECT_EQ(zelAdaptCompareConnection(adapter, connection, &r), ZEL_OK);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(g.calls.back().other, connection);

    // The second handle is checked in each.
    g.calls.clear();
    // An adapter is refused where a connection is expected, and further down a connection is
    // refused where an adapter is expected.
    EXPECT_EQ(zelAdaptCompareConnection(adapter, second, &r), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelAdaptCompareConnection(adapter, nullptr, &r), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelAdaptCompareWatches(adapter, connection, &r), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelAdaptCompareResources(adapter, nullptr, &r), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelAdaptCompareWatches(adapter, second, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptCompareConnection(connection, connection, &r), ZEL_E_INVALID_OBJECT);
    // Each refusal above happened before the writer's function was reached.
    EXPECT_TRUE(g.calls.empty());
}

TEST_F(UserAdapters, EmptyEntriesGiveNotSupported) {
    // The braces set every entry to null. Together with an adapter given no table at all, this
    // covers both ways an operation can be absent.
    ZEL_ADAPTER_VTABLE empty = {};
    ZELOBJ* bare = nullptr;
    ASSERT_EQ(zelAdapterCreate(&bare, card, &empty), ZEL_OK);
    ZELOBJ* tableless = nullptr;
    ASSERT_EQ(zelAdapterCreate(&tableless, card, nullptr), ZEL_OK);
    int r = 0;
    for (ZELOBJ* a : {bare, tableless}) {
        // The calls run while this list is built, since only their statuses are needed. The
        // comparisons get valid second handles, so a refused handle cannot be mistaken for an
        // absent entry.
        const struct {
            const char* name;
            int status;
        } ops[] = {
            {"CompareWatches", zelAdaptCompareWatches(a, second, &r)},
            {"CompareResources", zelAdaptCompareResources(a, second, &r)},
            {"Get", zelAdaptGet(a, nullptr)},
            {"Put", zelAdaptPut(a, nullptr)},
            {"BeginTransaction", zelAdaptBeginTransaction(a, nullptr)},
            {"EndTransaction", zelAdaptEndTransaction(a, nullptr, 1)},
            {"Listen", zelAdaptListen(a, nullptr)},
            {"ValidateProperties", zelAdaptValidateProperties(a)},
            {"ValidateConnection", zelAdaptValidateConnection(a, nullptr)},
            {"CompareConnection", zelAdaptCompareConnection(a, connection, &r)},
            {"OnNotify", zelObjectOnNotify(a, 0, 0, nullptr)},
        };
        for (const auto& op : ops) EXPECT_EQ(op.status, ZEL_E_NOT_SUPPORTED) << op.name;
        // Called once more because the last call in the list was OnNotify, and the error examined
        // next has to be the one from Get.
        EXPECT_EQ(zelAdaptGet(a, nullptr), ZEL_E_NOT_SUPPORTED);
        EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_SUPPORTED), "CZelUserAdapter::Get");
        // A refused call leaves the count where it was.
        EXPECT_EQ(Busy(a), 0);
    }
    // One filled entry works while the others stay refused.
    empty.Put = table.Put;
    // The entry was filled in after the adapter was created and still takes effect, so the table
    // is read at the time of the call and not copied at creation.
    EXPECT_EQ(zelAdaptPut(bare, nullptr), ZEL_OK);
    EXPECT_EQ(zelAdaptGet(bare, nullptr), ZEL_E_NOT_SUPPORTED);
    EXPECT_EQ(zelObjectDestroy(bare), ZEL_OK);
    EXPECT_EQ(zelObjectDestroy(tableless), ZEL_OK);
}

TEST_F(UserAdapters, BusyCountCoversEveryForwardedCall) {
    EXPECT_EQ(Busy(adapter), 0);
    std::vector<int> seen;
    // Inside Get the adapter is busy, the other one is not.
    g.during = [&](ZELOBJ* a) {
        seen.push_back(Busy(a));
        seen.push_back(Busy(second));
    };
    EXPECT_EQ(zelAdaptGet(adapter, nullptr), ZEL_OK);
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
    EXPECT_EQ(Busy(adapter), 0);

    // A nested call into the same adapter counts again (Listen returns what
    // it read).
    table.Listen = [](ZELOBJ* self, ZELOBJ*) {
        int n = -1;
        zelAdaptGetBusyCount(self, &n);
        return n;
    };
    g.during = [&](ZELOBJ* a) { seen.push_back(zelAdaptListen(a, nullptr)); };
    seen.clear();
    EXPECT_EQ(zelAdaptGet(adapter, nullptr), ZEL_OK);
    EXPECT_EQ(seen, std::vector<int>{2});

    // A failing call lowers it again.
    g.during = nullptr;
    g.result = ZEL_E_FAILED;
    EXPECT_EQ(zelAdaptGet(adapter, nullptr), ZEL_E_FAILED);
    EXPECT_EQ(Busy(adapter), 0);
    EXPECT_EQ(zelAdaptGetBusyCount(adapter, nullptr), ZEL_E_NULL_ARGUMENT);
}

// Every integer of the adapter's own (the list's OWN integer rows, 329
// among them) keeps what the caller sets, apart from the busy count: the
// library writes none of them during a call.
TEST_F(UserAdapters, OwnIntegersKeepWhatTheCallerSets) {
    std::vector<int> own;
#define OWN_INTEGER_OWN(constant, descriptor) \
    if ((descriptor) == ZEL_PROP_INTEGER && (constant) != ZEL_ADAPTER_PROP_CONTEXT) own.push_back(constant);
#define OWN_INTEGER_FIELD(constant, descriptor)
#define OWN_INTEGER_MAPPER(constant, descriptor)
#define OWN_INTEGER_ROW(constant, number, name, descriptor, served, field) OWN_INTEGER_##served(constant, descriptor)
    ZEL_ADAPTER_PROP_LIST(OWN_INTEGER_ROW)
#undef OWN_INTEGER_ROW
#undef OWN_INTEGER_OWN
#undef OWN_INTEGER_FIELD
#undef OWN_INTEGER_MAPPER
    ASSERT_NE(std::find(own.begin(), own.end(), ZEL_ADAPTER_PROP_OWN_329), own.end());
    for (int id : own) {
        int value = 0;
        EXPECT_EQ(zelPropertyGetInteger(adapter, id, 0, &value), ZEL_OK) << id;
        EXPECT_EQ(value, 0) << id;
        EXPECT_EQ(zelPropertySetInteger(adapter, id, 0, 1000 + id), ZEL_OK) << id;
    }
    std::vector<int> during;
    g.during = [&](ZELOBJ* a) {
        for (int id : own) {
            int value = 0;
            zelPropertyGetInteger(a, id, 0, &value);
            during.push_back(value - 1000 - id);
        }
        during.push_back(Busy(a));
    };
    EXPECT_EQ(zelAdaptGet(adapter, nullptr), ZEL_OK);
    std::vector<int> expected(own.size(), 0);
    expected.push_back(1);  // the busy count, apart from the properties
    EXPECT_EQ(during, expected);
    for (int id : own) {
        int value = 0;
        EXPECT_EQ(zelPropertyGetInteger(adapter, id, 0, &value), ZEL_OK) << id;
        EXPECT_EQ(value, 1000 + id) << id;
        EXPECT_EQ(zelPropertyGetInteger(second, id, 0, &value), ZEL_OK) << id;
        EXPECT_EQ(value, 0) << id;  // each adapter has its own
    }
}

TEST_F(UserAdapters, BusyCountIsReadableFromAnotherThread) {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false;
    // Runs on the worker thread and holds it inside Get. Waiting gives up the lock, which lets the
    // main thread see inside and later set release.
    g.during = [&](ZELOBJ*) {
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
    };
    // Started only after g.during is set, because the worker reads g without a lock. The main
    // thread in turn leaves g alone until the join.
    std::thread worker([&] { EXPECT_EQ(zelAdaptGet(adapter, connection), ZEL_OK); });
    {
        std::unique_lock<std::mutex> hold(lock);
        // The flag is tested before waiting, so nothing is lost if the worker gets there and
        // notifies first.
        changed.wait(hold, [&] { return inside; });
    }
    EXPECT_EQ(Busy(adapter), 1);  // while the worker is inside Get
    EXPECT_EQ(Busy(second), 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        // Changed under the lock, so the worker cannot test the flag, miss the change and then
        // sleep through the notification.
        release = true;
    }
    changed.notify_all();
    // Needed before the final count, which drops only when Get has returned, and before the lock
    // and flags that the worker uses go out of scope.
    worker.join();
    EXPECT_EQ(Busy(adapter), 0);
}

TEST_F(UserAdapters, PropertyDocumentAppliesBack) {
    // A fresh card's record: OnSuccess reads 0, the busy count is written
    // back as read; neither stops the document.
    ASSERT_EQ(zelPropertySetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, "path=a&b.csv", 0), ZEL_OK);
    char xml[16384];
    unsigned size = sizeof xml;
    ASSERT_EQ(zelPropertyGetAllPropertiesXML(adapter, xml, &size, 0), ZEL_OK);
    ASSERT_EQ(zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_OWN_329, 0, 7), ZEL_OK);
    ASSERT_EQ(zelPropertyGetAllPropertiesXML(adapter, xml, &size, 0), ZEL_OK);
    EXPECT_NE(std::string(xml).find("id=\"" + std::to_string(ZEL_ADAPTER_PROP_OWN_329) + "\""), std::string::npos);
    ASSERT_EQ(zelPropertySetPropertiesXML(second, xml), ZEL_OK);
    const char* text = nullptr;
    ASSERT_EQ(zelPropertyGetText(second, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, &text, nullptr), ZEL_OK);
    EXPECT_STREQ(text, "path=a&b.csv");  // both adapters serve the same card
    int own = 0;
    ASSERT_EQ(zelPropertyGetInteger(second, ZEL_ADAPTER_PROP_OWN_329, 0, &own), ZEL_OK);
    EXPECT_EQ(own, 7);  // the document carries the adapter's own values
    EXPECT_EQ(zelPropertySetPropertiesXML(adapter, xml), ZEL_OK);
    EXPECT_EQ(Busy(adapter), 0);
}

TEST_F(UserAdapters, StreamsAndDataObjects) {
    ZELOBJ* in = nullptr;
    ZELOBJ* out = nullptr;
    ASSERT_EQ(zelAdaptGetInputStreamObject(adapter, &in), ZEL_OK);
    ASSERT_EQ(zelAdaptGetOutputStreamObject(adapter, &out), ZEL_OK);
    int type = 0;
    EXPECT_EQ(zelObjectGetType(in, &type), ZEL_OK);
    EXPECT_EQ(type, ZEL_TYPE_STREAM);
    EXPECT_EQ(zelStreamWrite(in, "abc", 3), ZEL_OK);
    ZELOBJ* prop = nullptr;
    // The property and the dedicated function lead to the same stream object, not to two copies.
    ASSERT_EQ(zelPropertyGetObject(adapter, ZEL_ADAPTER_PROP_INPUT_STREAM, 0, &prop), ZEL_OK);
    EXPECT_EQ(prop, in);
    ASSERT_EQ(zelPropertyGetObject(adapter, ZEL_ADAPTER_PROP_OUTPUT_STREAM, 0, &prop), ZEL_OK);
    EXPECT_EQ(prop, out);
    EXPECT_NE(in, out);
    EXPECT_EQ(zelAdaptGetInputStreamObject(adapter, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptGetOutputStreamObject(connection, &out), ZEL_E_INVALID_OBJECT);

    int can = -1;
    // Starts as a non-null address, so the null read below shows that the call wrote its output.
    void* object = &can;
    EXPECT_EQ(zelAdaptCanSetInputDataObject(adapter, &can), ZEL_OK);
    EXPECT_EQ(can, 0);
    can = -1;
    EXPECT_EQ(zelAdaptCanGetOutputDataObject(adapter, &can), ZEL_OK);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(zelAdaptGetInputDataObject(adapter, &object), ZEL_OK);
    EXPECT_EQ(object, nullptr);
    // These serve as three distinct addresses. Their values play no part; the adapter is expected
    // to give back the same pointers.
    int in1 = 0, out1 = 0, handler = 0;
    EXPECT_EQ(zelAdaptSetInputDataObject(adapter, &in1), ZEL_OK);
    EXPECT_EQ(zelAdaptSetOutputDataObject(adapter, &out1), ZEL_OK);
    EXPECT_EQ(zelAdaptGetInputDataObject(adapter, &object), ZEL_OK);
    EXPECT_EQ(object, &in1);
    EXPECT_EQ(zelAdaptGetOutputDataObject(adapter, &object), ZEL_OK);
    EXPECT_EQ(object, &out1);
    // A refused null also leaves the earlier pointer in place, as the read of &in1 below confirms.
    // Null therefore cannot be used to clear it.
    EXPECT_EQ(zelAdaptSetInputDataObject(adapter, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelAdaptSetInputDataObject");
    EXPECT_EQ(zelAdaptSetOutputDataObject(adapter, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptGetInputDataObject(adapter, &object), ZEL_OK);
    EXPECT_EQ(object, &in1);
    EXPECT_EQ(zelAdaptGetInputDataObject(second, &object), ZEL_OK);
    EXPECT_EQ(object, nullptr);  // each adapter has its own

    EXPECT_EQ(zelAdaptSetExternalDataHandler(adapter, &handler), ZEL_OK);
    EXPECT_EQ(zelAdaptGetExternalDataHandler(adapter, &object), ZEL_OK);
    EXPECT_EQ(object, &handler);
    const void* p = nullptr;
    EXPECT_EQ(zelPropertyGetPtr(adapter, ZEL_ADAPTER_PROP_EXT_DATA_HANDLER, 0, &p), ZEL_OK);
    EXPECT_EQ(p, &handler);
    EXPECT_EQ(zelAdaptSetExternalDataHandler(adapter, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptGetExternalDataHandler(adapter, nullptr), ZEL_E_NULL_ARGUMENT);
}

TEST_F(UserAdapters, AdapterCollectionsLendWithoutOwning) {
    ZELOBJ* coll = nullptr;
    ASSERT_EQ(zelAdaptCollCreate(&coll), ZEL_OK);
    // The counters start at -1, a value that neither a count nor an end flag gives here.
    int type = 0, n = -1, end = -1;
    EXPECT_EQ(zelObjectGetType(coll, &type), ZEL_OK);
    EXPECT_EQ(type, ZEL_TYPE_ADAPTCOLL);
    ZELOBJ* in = nullptr;
    ASSERT_EQ(zelAdaptGetInputStreamObject(adapter, &in), ZEL_OK);
    // A stream is a valid object but not an adapter, so the type is checked and not just the
    // handle.
    EXPECT_EQ(zelAdaptCollAddAdapt(coll, in), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_OBJECT), "zelAdaptCollAddAdapt");
    EXPECT_EQ(zelAdaptCollAddAdapt(coll, nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelAdaptCollAddAdapt(adapter, adapter), ZEL_E_INVALID_OBJECT);

    ASSERT_EQ(zelAdaptCollAddAdapt(coll, adapter), ZEL_OK);
    ASSERT_EQ(zelAdaptCollAddAdapt(coll, second), ZEL_OK);
    ASSERT_EQ(zelAdaptCollAddAdapt(coll, adapter), ZEL_OK);  // the same adapter twice is allowed
    EXPECT_EQ(zelAdaptCollGetCount(coll, &n), ZEL_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(zelAdaptCollIsEnd(coll, &end), ZEL_OK);
    EXPECT_EQ(end, 1);  // the cursor waits for GotoFirst

    std::vector<ZELOBJ*> seen;
    ASSERT_EQ(zelAdaptCollGotoFirst(coll), ZEL_OK);
    for (;;) {
        // The end is tested before each read because GetNext past the last element is an error, as
        // shown after the loop.
        ASSERT_EQ(zelAdaptCollIsEnd(coll, &end), ZEL_OK);
        if (end) break;
        ZELOBJ* a = nullptr;
        ASSERT_EQ(zelAdaptCollGetNext(coll, &a), ZEL_OK);
        seen.push_back(a);
    }
    // Elements come back in the order they were added, with the repeated adapter appearing twice.
    EXPECT_EQ(seen, (std::vector<ZELOBJ*>{adapter, second, adapter}));
    ZELOBJ* a = nullptr;
    // The output pointer is valid here; the failure comes from reading past the end. The status is
    // the same as for a null output, so callers have to ask IsEnd to tell them apart.
    EXPECT_EQ(zelAdaptCollGetNext(coll, &a), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptCollGetNext(coll, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptCollGetCount(coll, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptCollIsEnd(coll, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelAdaptCollCreate(nullptr), ZEL_E_NULL_ARGUMENT);

    ASSERT_EQ(zelAdaptCollEmpty(coll), ZEL_OK);
    EXPECT_EQ(zelAdaptCollGetCount(coll, &n), ZEL_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(zelAdaptCollIsEnd(coll, &end), ZEL_OK);
    EXPECT_EQ(end, 1);
    // Gives the collection something to hold when it is destroyed, so the checks at the end can
    // show that the adapter inside it was not destroyed too.
    ASSERT_EQ(zelAdaptCollAddAdapt(coll, second), ZEL_OK);
    EXPECT_EQ(zelAdaptCollDestroy(adapter), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelAdaptCollDestroy(coll), ZEL_OK);
    // The adapters are untouched.
    EXPECT_EQ(zelAdaptValidateProperties(second), ZEL_OK);
    // This adapter left through Empty, while the second was still inside at Destroy. Both still
    // forward calls.
    EXPECT_EQ(zelAdaptValidateProperties(adapter), ZEL_OK);
}

}  // namespace

// Although this stands outside the unnamed namespace, the fixture's name is still visible from
// here in the same source file.
TEST_F(UserAdapters, TheAdaptersStreamsAreNotDestroyedByHandle) {
    // The streams are part of the adapter: destroying one by handle is
    // refused and leaves it working.
    ZELOBJ* in = nullptr;
    ZELOBJ* out = nullptr;
    ASSERT_EQ(zelAdaptGetInputStreamObject(adapter, &in), ZEL_OK);
    ASSERT_EQ(zelAdaptGetOutputStreamObject(adapter, &out), ZEL_OK);
    // Both ways of destroying a stream are tried, the general one on the input and the stream's
    // own on the output, and both refuse.
    EXPECT_EQ(zelObjectDestroy(in), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelStreamDestroy(out), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "zelStreamDestroy");
    EXPECT_EQ(zelStreamWrite(in, "abc", 3), ZEL_OK);
    // A size of exactly 3 after one write of 3 bytes shows that the stream was empty before it and
    // still stores data after the refused destroy.
    unsigned size = 0;
    EXPECT_EQ(zelStreamGetSize(in, &size), ZEL_OK);
    EXPECT_EQ(size, 3u);

    // A stream of its own is destroyed as before.
    ZELOBJ* own = nullptr;
    // The refusal depends on the adapter owning the stream, not on the type: one created by the
    // caller is the caller's to destroy.
    ASSERT_EQ(zelStreamCreate(&own, 1000, nullptr, nullptr, 0), ZEL_OK);
    EXPECT_EQ(zelObjectDestroy(own), ZEL_OK);
}
