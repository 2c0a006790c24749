// The adapter object on a card record the test holds: its properties read
// and write the record itself, which only a class-level test can watch. The
// card is attached to a map made over records (the engine stays unloaded:
// the loader is marked loaded with no procedures at all).
#include "adapter/user_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "map/card.h"
#include "map/engine_loader.h"
#include "map/map.h"
#include "support/files.h"
#include "support/last_error.h"
#include "zel.h"

namespace {

// Checks that an adapter's properties act directly on the card record it was made for: a test sets
// a property and looks at the record, or changes the record and reads the property. The fixture
// zeroes a record, attaches it to a map and creates one adapter on the resulting card. Tests work
// through that adapter's handle, or create further adapters once they have changed the record. The
// callback table holds only functions that return 0, because the subject here is the properties
// and streams, not the callbacks.
int Ok(ZELOBJ*, ZELOBJ*) { return 0; }

class AdapterOnRecord : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The loader is shared by the whole process, so an earlier suite may already have marked
        // it loaded; only an unloaded one adopts its procedures.
        if (!g_pZelLoadLibraries->IsLoaded()) g_pZelLoadLibraries->AdoptAssignedProcedures();
    }

    void SetUp() override {
        // Tests rely on this zeroed start: the on-success field has to read 0 before anything sets
        // it, and the field after the command line is compared with 0.
        std::memset(&info, 0, sizeof info);
        info.flags = ZEL_CARD_FLAG_INPUT;
        // Pointing the record at itself gives a non-null address that a test can recognise when it
        // reads the adapter value back.
        info.adapterValue = &info;
        tagExecutionOptions options;
        std::memset(&options, 0, sizeof options);
        map = new CZelMap("adapter-test", &options, nullptr, 0, nullptr, nullptr);
        // The fixture keeps only a pointer to the card and never deletes it; TearDown deletes the
        // map alone.
        card = &map->AttachCard(&info);
        adapter = Create();
    }
    void TearDown() override {
        // The adapter goes first, because its parent property refers to a card attached to the
        // map.
        EXPECT_EQ(zelObjectDestroy(adapter), ZEL_OK);
        delete map;
    }

    // May be called again for an adapter made after the record was changed; the test must then
    // destroy that one itself. A failed creation is reported but does not stop the test, and gives
    // null.
    ZELOBJ* Create() {
        ZELOBJ* a = nullptr;
        EXPECT_EQ(zelAdapterCreate(&a, ZelToHandle(card), &table), ZEL_OK);
        return a;
    }
    int Int(int id) {
        // A value no test expects, so a getter that reports success without storing anything is
        // noticed.
        int v = -12345;
        EXPECT_EQ(zelPropertyGetInteger(adapter, id, 0, &v), ZEL_OK) << id;
        return v;
    }

    tagCardInfo info;
    CZelMap* map = nullptr;
    CZelCard* card = nullptr;
    ZEL_ADAPTER_VTABLE table = {nullptr, nullptr, nullptr, Ok, Ok, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr};
    ZELOBJ* adapter = nullptr;
};

// Each write is checked twice, in the record and through the getter. The type field shows the
// narrowing: 0x12345 is written and 0x2345 is kept, the low 16 bits.
TEST_F(AdapterOnRecord, IntegerPropertiesAreTheRecordsFields) {
    const struct {
        int id;
        int written;
        int stored;  // as the field's width keeps it
    } cases[] = {
        {ZEL_ADAPTER_PROP_TYPE, 7, 7},
        {ZEL_ADAPTER_PROP_TYPE, 0x12345, 0x2345},
        {ZEL_ADAPTER_PROP_RETRY, -3, -3},
        {ZEL_ADAPTER_PROP_RETRY_ATTEMPTS, 65535, 65535},
        {ZEL_ADAPTER_PROP_RETRY_INTERVAL, 250, 250},
        {ZEL_ADAPTER_PROP_SCOPE, 2, 2},
        {ZEL_ADAPTER_PROP_FETCH_UNIT, 1 << 20, 1 << 20},
    };
    // Widening to long long keeps each field's own sign, so 65535 stays 65535 and -3 stays -3. The
    // default case stands for the fetch unit, so a row with a new property needs a case of its
    // own.
    auto field = [this](int id) -> long long {
        switch (id) {
        case ZEL_ADAPTER_PROP_TYPE: return info.adapterType;
        case ZEL_ADAPTER_PROP_RETRY: return info.retry;
        case ZEL_ADAPTER_PROP_RETRY_ATTEMPTS: return info.retryAttempts;
        case ZEL_ADAPTER_PROP_RETRY_INTERVAL: return info.retryInterval;
        case ZEL_ADAPTER_PROP_SCOPE: return info.scope;
        default: return info.fetchUnit;
        }
    };
    for (const auto& c : cases) {
        ASSERT_EQ(zelPropertySetInteger(adapter, c.id, 0, c.written), ZEL_OK) << c.id;
        EXPECT_EQ(field(c.id), c.stored) << c.id;
        EXPECT_EQ(Int(c.id), c.stored) << c.id;
    }
    // And the other way round: the engine's changes are what the adapter reads.
    info.retryInterval = 9;
    info.fetchUnit = 77;
    // No setter ran in between; an adapter working on copies would still give 250 here and 1048576
    // for the fetch unit.
    EXPECT_EQ(Int(ZEL_ADAPTER_PROP_RETRY_INTERVAL), 9);
    EXPECT_EQ(Int(ZEL_ADAPTER_PROP_FETCH_UNIT), 77);
}

TEST_F(AdapterOnRecord, CommandLineIsTheRecordsBuffer) {
    ASSERT_EQ(zelPropertySetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, "path=orders.csv", 0), ZEL_OK);
    EXPECT_STREQ(info.commandLine, "path=orders.csv");
    // Written straight into the record, so the text read next can only come from this buffer.
    std::strcpy(info.commandLine, "path=other.csv");
    const char* text = nullptr;
    ASSERT_EQ(zelPropertyGetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, &text, nullptr), ZEL_OK);
    EXPECT_STREQ(text, "path=other.csv");

    // The buffer is never overrun: the longest text fits, one more is refused.
    std::string longest(sizeof info.commandLine - 1, 'x');
    // One character less than the buffer size, which leaves the last byte for the terminating
    // zero.
    EXPECT_EQ(zelPropertySetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, longest.c_str(), 0), ZEL_OK);
    EXPECT_EQ(std::strlen(info.commandLine), longest.size());
    std::string tooLong = longest + "y";
    // This text has as many characters as the buffer has bytes, so the terminating zero no longer
    // fits and the whole call is refused.
    EXPECT_EQ(zelPropertySetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, tooLong.c_str(), 0), ZEL_E_NOT_RESIZABLE);
    // Still the zero from SetUp: neither the longest text nor the refused one reached this field.
    EXPECT_EQ(info.reserved2089[0], 0);
}

TEST_F(AdapterOnRecord, ContextFollowsDirectionAndFlag) {
    const struct {
        unsigned char flags;
        int contextFlag;
        // Without the input flag the context is 16 whatever the context flag holds. With it, a
        // zero context flag gives 14 and the non-zero 5 gives 15.
        int context;
    } cases[] = {{0, 0, 16}, {0, 1, 16}, {ZEL_CARD_FLAG_INPUT, 0, 14}, {ZEL_CARD_FLAG_INPUT, 5, 15}};
    for (const auto& c : cases) {
        info.flags = c.flags;
        info.contextFlag = c.contextFlag;
        // A new adapter for each row, since the fixture's adapter was created while the record
        // still said input with a zero context flag.
        ZELOBJ* a = Create();
        int v = 0;
        EXPECT_EQ(zelPropertyGetInteger(a, ZEL_ADAPTER_PROP_CONTEXT, 0, &v), ZEL_OK);
        EXPECT_EQ(v, c.context) << int(c.flags) << " " << c.contextFlag;
        EXPECT_EQ(zelObjectDestroy(a), ZEL_OK);
    }
}

TEST_F(AdapterOnRecord, OnSuccessSetsTheFlagBitForEight) {
    // The second bit has nothing to do with on-success; it is there to show that setting and
    // clearing the on-success bit leaves its neighbours alone.
    info.flags = ZEL_CARD_FLAG_INPUT | ZEL_CARD_FLAG_REUSE_WORK;
    // A record nobody set reads 0, and takes 0 back without a change.
    EXPECT_EQ(Int(ZEL_ADAPTER_PROP_ON_SUCCESS), 0);
    EXPECT_EQ(zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_ON_SUCCESS, 0, 0), ZEL_OK);
    EXPECT_EQ(info.flags, ZEL_CARD_FLAG_INPUT | ZEL_CARD_FLAG_REUSE_WORK);
    // 8 is stored in the field and also raises the on-success bit; the values 1, 2 and 4 further
    // down clear that bit.
    ASSERT_EQ(zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_ON_SUCCESS, 0, 8), ZEL_OK);
    EXPECT_EQ(info.onSuccess, 8);
    EXPECT_EQ(info.flags, ZEL_CARD_FLAG_INPUT | ZEL_CARD_FLAG_REUSE_WORK | ZEL_CARD_FLAG_ON_SUCCESS);
    EXPECT_EQ(Int(ZEL_ADAPTER_PROP_ON_SUCCESS), 8);

    // 3 is refused, and so is 0, although 0 was accepted above while the record itself still held
    // 0. Now it holds 8.
    for (int bad : {3, 0}) {
        EXPECT_EQ(zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_ON_SUCCESS, 0, bad), ZEL_E_INVALID_PROPERTY);
        EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_PROPERTY), "CZelAdapter::IntegerMapper");
    }
    // A refused value must leave the field and its flag bit as they were, so that the two still
    // agree.
    EXPECT_EQ(info.onSuccess, 8);
    EXPECT_TRUE(info.flags & ZEL_CARD_FLAG_ON_SUCCESS);

    for (int value : {1, 2, 4}) {
        // Set by hand in each round: the write of 1 clears the bit, so without this the rounds for
        // 2 and 4 would have nothing to clear.
        info.flags |= ZEL_CARD_FLAG_ON_SUCCESS;
        ASSERT_EQ(zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_ON_SUCCESS, 0, value), ZEL_OK);
        EXPECT_EQ(Int(ZEL_ADAPTER_PROP_ON_SUCCESS), value);
        EXPECT_EQ(info.flags, ZEL_CARD_FLAG_INPUT | ZEL_CARD_FLAG_REUSE_WORK) << value;
    }
}

// The property values are codes for a plain flag. On-failure 2 is stored as 0 and 1 as 1; warnings
// 0 is stored as 1 and 32 as 0. The order of the rows matters, because a refused row expects the
// value left by the row before it.
TEST_F(AdapterOnRecord, OnFailureAndWarningsAreCodedFlags) {
    const struct {
        int id;
        int written;
        int status;
        int field;  // -1: unchanged
        int read;
    } cases[] = {
        {ZEL_ADAPTER_PROP_ON_FAILURE, 2, ZEL_OK, 0, 2},
        {ZEL_ADAPTER_PROP_ON_FAILURE, 1, ZEL_OK, 1, 1},
        {ZEL_ADAPTER_PROP_ON_FAILURE, 0, ZEL_E_INVALID_PROPERTY, -1, 1},
        {ZEL_ADAPTER_PROP_WARNINGS, 0, ZEL_OK, 1, 0},
        {ZEL_ADAPTER_PROP_WARNINGS, 32, ZEL_OK, 0, 32},
        {ZEL_ADAPTER_PROP_WARNINGS, 1, ZEL_E_INVALID_PROPERTY, -1, 32},
    };
    for (const auto& c : cases) {
        // A reference, so the same name shows the field before the call, copied into `before`, and
        // after it.
        int& field = c.id == ZEL_ADAPTER_PROP_ON_FAILURE ? info.onFailure : info.warnings;
        int before = field;
        EXPECT_EQ(zelPropertySetInteger(adapter, c.id, 0, c.written), c.status) << c.id << "=" << c.written;
        EXPECT_EQ(field, c.field < 0 ? before : c.field) << c.id << "=" << c.written;
        EXPECT_EQ(Int(c.id), c.read) << c.id << "=" << c.written;
    }
    info.onFailure = 7;  // any non-zero flag reads as 1
    EXPECT_EQ(Int(ZEL_ADAPTER_PROP_ON_FAILURE), 1);
}

TEST_F(AdapterOnRecord, PropertySetNamesAndFixedValues) {
    CZelAdapter& a = static_cast<CZelAdapter&>(*ZelObject(adapter));
    EXPECT_STREQ(a.LookupPropertyName(ZEL_ADAPTER_PROP_TYPE), "Type");
    EXPECT_STREQ(a.LookupPropertyName(ZEL_ADAPTER_PROP_GLOBAL_TX), "GlobalTx");
    EXPECT_STREQ(a.LookupPropertyName(ZEL_ADAPTER_PROP_LISTEN_USE_SAME_CONN), "ListenUseSameConn");
    int named = 0;
    for (int id = ZEL_ADAPTER_FIRST_PROP; id < ZEL_ADAPTER_FIRST_PROP + ZEL_ADAPTER_PROP_COUNT; ++id)
        if (std::strcmp(a.LookupPropertyName(id), "Property") != 0) ++named;
    EXPECT_EQ(named, 21);
    EXPECT_EQ(a.FindProperty(ZEL_ADAPTER_PROP_OWN_317).GetType(), ZEL_PROP_INDEXED | ZEL_PROP_POINTER);
    EXPECT_EQ(zelPropertySetText(adapter, ZEL_ADAPTER_PROP_FIELDS, 0, "own", 0), ZEL_OK);
    int v = 0;
    EXPECT_EQ(zelPropertyGetInteger(adapter, ZEL_ADAPTER_FIRST_PROP + ZEL_ADAPTER_PROP_COUNT, 0, &v),
              ZEL_E_INVALID_PROPERTY);

    // Set at construction: the record's adapter value, the streams, the card.
    const void* value = nullptr;
    ASSERT_EQ(zelPropertyGetPtr(adapter, ZEL_ADAPTER_PROP_ADAPTER_VALUE, 0, &value), ZEL_OK);
    EXPECT_EQ(value, &info);
    ZELOBJ* object = nullptr;
    ASSERT_EQ(zelPropertyGetObject(adapter, ZEL_PROP_PARENT, 0, &object), ZEL_OK);
    EXPECT_EQ(object, ZelToHandle(card));
    EXPECT_EQ(a.GetCard(), card);
    EXPECT_EQ(&a.GetCardInfo(), &info);
}

TEST_F(AdapterOnRecord, AdapterWithoutItsCard) {
    // A card that was never bound to a record cannot have an adapter.
    CZelCard unbound(0);
    // The constructor throws, so it runs inside a lambda whose exception is turned into a status
    // to compare.
    EXPECT_EQ(ZelStatusOf([&] { CZelUserAdapter a(unbound, &table); }), ZEL_E_ILLEGAL_CALL);

    // With the parent property emptied, the card and the mapped rules are gone.
    ASSERT_EQ(zelPropertySetObject(adapter, ZEL_PROP_PARENT, 0, nullptr), ZEL_OK);
    ZELOBJ* c = nullptr;
    EXPECT_EQ(zelAdaptGetCardObject(adapter, &c), ZEL_E_NO_PARENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NO_PARENT), "CZelAdapter::GetCard");
    int v = 0;
    // On-success needs the card for its mapping and fails without a parent, while the type is
    // bound to the record and can still be read.
    EXPECT_EQ(zelPropertyGetInteger(adapter, ZEL_ADAPTER_PROP_ON_SUCCESS, 0, &v), ZEL_E_NO_PARENT);
    EXPECT_EQ(zelPropertyGetInteger(adapter, ZEL_ADAPTER_PROP_TYPE, 0, &v), ZEL_OK);  // bound fields stay

    // Another kind of object in its place is not taken for a card.
    ASSERT_EQ(zelPropertySetObject(adapter, ZEL_PROP_PARENT, 0, ZelToHandle(map)), ZEL_OK);
    // The map is a valid object of the wrong kind, so the error differs from the one for an empty
    // parent.
    EXPECT_EQ(zelAdaptGetCardObject(adapter, &c), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_WARNINGS, 0, 0), ZEL_E_INVALID_OBJECT);
}

TEST_F(AdapterOnRecord, ExternalDataHandlerAndItsInstance) {
    CZelAdapter& a = static_cast<CZelAdapter&>(*ZelObject(adapter));
    int handler = 0, instance = 0;
    // The instance comes first and the handler second. Two local addresses are enough, since the
    // test only compares them.
    a.SetExtDataHandlerInstance(&instance, &handler);
    EXPECT_EQ(a.GetExtDataHandler(), &handler);
    EXPECT_EQ(a.GetExtDataHandlerInstance(), &instance);
    const void* p = nullptr;
    ASSERT_EQ(zelPropertyGetPtr(adapter, ZEL_ADAPTER_PROP_EXT_DATA_HANDLER_INSTANCE, 0, &p), ZEL_OK);
    EXPECT_EQ(p, &instance);
    void* got = nullptr;
    ASSERT_EQ(zelAdaptGetExternalDataHandler(adapter, &got), ZEL_OK);
    EXPECT_EQ(got, &handler);
}

TEST_F(AdapterOnRecord, StreamsTakeTheSettingsOfTheirCreation) {
    ZelScratchDir dir;
    ASSERT_EQ(zelSetGlobalStreamSettings(1000, dir.path().c_str()), ZEL_OK);
    ZELOBJ* a = Create();
    // Changed after `a` was created: its streams must keep the limit of 1000 bytes and the scratch
    // directory, or the second write below would not spill.
    ASSERT_EQ(zelSetGlobalStreamSettings(500u * 1024u * 1024u, ""), ZEL_OK);

    ZELOBJ* in = nullptr;
    ZELOBJ* out = nullptr;
    ASSERT_EQ(zelAdaptGetInputStreamObject(a, &in), ZEL_OK);
    ASSERT_EQ(zelAdaptGetOutputStreamObject(a, &out), ZEL_OK);
    EXPECT_NE(in, out);
    std::string data(600, 'd');
    ASSERT_EQ(zelStreamWrite(in, data.data(), 600), ZEL_OK);
    // 600 bytes are below the limit, so nothing has been written to disk yet.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    ASSERT_EQ(zelStreamWrite(in, data.data(), 600), ZEL_OK);  // past 1000 bytes: spilled
    EXPECT_FALSE(std::filesystem::is_empty(dir.path()));
    unsigned size = 0;
    ASSERT_EQ(zelStreamGetSize(in, &size), ZEL_OK);
    // The size counts both writes, 600 + 600, wherever the data is kept.
    EXPECT_EQ(size, 1200u);
    EXPECT_EQ(zelObjectDestroy(a), ZEL_OK);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the spill file goes with the stream
}

}  // namespace
