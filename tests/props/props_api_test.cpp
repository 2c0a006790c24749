// Properties through the exported interface, on connections (the one
// property-bearing object a host can make on its own) and on sets added with
// zelObjectNewPropColl.
#include "zel.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>

#include "support/last_error.h"

namespace {

// The stubs report success by returning 0. They stand in the table's second and third slots, and
// the first slot stays null, which zelConnectionCreate accepts in SetUp.
int DisconnectOk(ZELOBJ*) { return 0; }
int ConnectOk(ZELOBJ*, ZELOBJ*) { return 0; }
ZEL_CONNECTION_VTABLE g_table = {nullptr, ConnectOk, DisconnectOk};

// A fresh connection, with one set of every descriptor type at 1000:
// 1000 integer, 1001 text, 1002 binary, 1003 object, 1004 pointer, and the
// same five indexed at 1005 to 1009.
class Props : public ::testing::Test {
protected:
    // Runs before each test, so tests start from a new connection and cannot see each other's
    // values or entries. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(zelConnectionCreate(&obj, &g_table), ZEL_OK);
        // The position in the array gives the id, counted from the first id passed below: 0x8001
        // is at position 5, so it becomes 1000 + 5 = 1005. Inserting a descriptor in the middle
        // would shift the ids that the tests use.
        static const int kinds[] = {1, 2, 3, 4, 5, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005};
        ASSERT_EQ(zelObjectNewPropColl(obj, 1000, 10, kinds), ZEL_OK);
    }
    void TearDown() override { EXPECT_EQ(zelObjectDestroy(obj), ZEL_OK); }

    // Reads a text and checks the reported length against the terminator. The length starts at 99,
    // so a call that left it alone would fail the comparison for the texts used here. A pointer
    // still null after the call gives "(null)", because a std::string must not be built from a
    // null pointer.
    std::string Text(int id, int index = 0) {
        const char* t = nullptr;
        unsigned len = 99;
        EXPECT_EQ(zelPropertyGetText(obj, id, index, &t, &len), ZEL_OK);
        if (!t) return "(null)";
        EXPECT_EQ(len, std::strlen(t));
        return t;
    }
    // Starts from 99 so that an expected count of 0 has to be written by the call.
    unsigned Count(int id) {
        unsigned n = 99;
        EXPECT_EQ(zelPropertyGetCount(obj, id, &n), ZEL_OK);
        return n;
    }

    ZELOBJ* obj = nullptr;
};

TEST_F(Props, ObjectLevelPropertiesAndSetError) {
    // Both results start with values other than the expected defaults, so reading 0 and a null
    // parent proves that the calls wrote them.
    int code = 5;
    ZELOBJ* parent = obj;
    EXPECT_EQ(zelPropertyGetInteger(obj, 0, 0, &code), ZEL_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Text(1), "");
    EXPECT_EQ(zelPropertyGetObject(obj, 2, 0, &parent), ZEL_OK);
    EXPECT_EQ(parent, nullptr);

    EXPECT_EQ(zelObjectSetError(obj, -13, "lost the line"), ZEL_OK);
    EXPECT_EQ(zelPropertyGetInteger(obj, 0, 0, &code), ZEL_OK);
    EXPECT_EQ(code, -13);
    EXPECT_EQ(Text(1), "lost the line");

    // A null text stores the empty text.
    EXPECT_EQ(zelObjectSetError(obj, 7, nullptr), ZEL_OK);
    EXPECT_EQ(zelPropertyGetInteger(obj, 0, 0, &code), ZEL_OK);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(Text(1), "");

    // The failure of the inner call is what the caller gets.
    EXPECT_EQ(zelObjectSetError(nullptr, 1, "x"), ZEL_E_NULL_OBJECT);
    // The error carries the integer setter's name, which shows that zelObjectSetError goes through
    // that setter for the code and stops there when it fails.
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_OBJECT), "zelPropertySetInteger");
}

TEST_F(Props, HandleIdAndTypeFailuresNameTheRaisingFunction) {
    const char* text = "untouched";
    int value = 0;
    // Each call runs just before its last error is read.
    const struct {
        // The calls are held as functions because the array is built before the loop starts. Run
        // at that point, they would overwrite each other's last error before any of it was
        // checked.
        std::function<int()> call;
        int expected;
        const char* function;
    } cases[] = {
        {[&] { return zelPropertySetInteger(nullptr, 0, 0, 1); }, ZEL_E_NULL_OBJECT, "zelPropertySetInteger"},
        {[&] { return zelPropertyGetInteger(obj, 0, 0, nullptr); }, ZEL_E_NULL_ARGUMENT, "zelPropertyGetInteger"},
        {[&] { return zelPropertySetInteger(obj, 77, 0, 1); }, ZEL_E_INVALID_PROPERTY, "CZelObject::FindProperty"},
        {[&] { return zelPropertySetInteger(obj, 411, 0, 1); }, ZEL_E_INVALID_PROPERTY, "CZelObject::FindProperty"},
        {[&] { return zelPropertySetInteger(obj, 1, 0, 1); }, ZEL_E_TYPE_MISMATCH, "CZelVariant::Set"},
        {[&] { return zelPropertyGetText(obj, 0, 0, &text, nullptr); }, ZEL_E_TYPE_MISMATCH, "CZelVariant::Get"},
        {[&] { return zelPropertySetPtr(obj, 1003, 0, &value); }, ZEL_E_TYPE_MISMATCH, "CZelVariant::Set"},
        {[&] { return zelPropertySetObject(obj, 1004, 0, obj); }, ZEL_E_TYPE_MISMATCH, "CZelVariant::Set"},
        {[&] { return zelPropertyAttachExternalInteger(obj, 1005, &value); }, ZEL_E_TYPE_MISMATCH, "CZelProperty::Get"},
        {[&] { return zelPropertyGetCount(nullptr, 0, nullptr); }, ZEL_E_NULL_OBJECT, "zelPropertyGetCount"},
        {[&] { return zelObjectOnNotify(nullptr, 1, 2, nullptr); }, ZEL_E_NULL_OBJECT, "zelObjectOnNotify"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.function;
        // Must come directly after the call above: another failing call in between would replace
        // the recorded error.
        EXPECT_EQ(ZelRaisedBy(c.expected), c.function);
    }
    // One of the cases read the integer property 0 as a text with this pointer as its result. A
    // type mismatch must leave the caller's variable as it was.
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(zelObjectOnNotify(obj, 3, 4, obj), ZEL_OK);
}

TEST_F(Props, EveryPlainTypeRoundTrips) {
    int n = 0;
    // Written at index 9 and read back at index 3: both reach the single value of a plain
    // property.
    EXPECT_EQ(zelPropertySetInteger(obj, 1000, 9, -42), ZEL_OK);  // index ignored
    EXPECT_EQ(zelPropertyGetInteger(obj, 1000, 3, &n), ZEL_OK);
    EXPECT_EQ(n, -42);

    EXPECT_EQ(zelPropertySetText(obj, 1001, 0, "hello", 0), ZEL_OK);
    EXPECT_EQ(Text(1001), "hello");

    // The zero comes first on purpose. Code that treated the bytes as a terminated text would
    // store nothing, while the size read back must be 4.
    const unsigned char bytes[] = {0, 1, 2, 255};
    const unsigned char* data = nullptr;
    unsigned size = 0;
    EXPECT_EQ(zelPropertyGetBinary(obj, 1002, 0, &data, &size), ZEL_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(zelPropertySetBinary(obj, 1002, 0, bytes, sizeof bytes), ZEL_OK);
    EXPECT_EQ(zelPropertyGetBinary(obj, 1002, 0, &data, &size), ZEL_OK);
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(data, bytes, size), 0);
    EXPECT_EQ(zelPropertyGetBinary(obj, 1002, 0, &data, nullptr), ZEL_OK);
    // A null pointer is refused when the size promises bytes, but with size 0 it is the way to
    // empty the value. The four bytes stored above make the final size of 0 meaningful.
    EXPECT_EQ(zelPropertySetBinary(obj, 1002, 0, nullptr, 3), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelPropertySetBinary(obj, 1002, 0, nullptr, 0), ZEL_OK);
    EXPECT_EQ(zelPropertyGetBinary(obj, 1002, 0, &data, &size), ZEL_OK);
    EXPECT_EQ(size, 0u);

    ZELOBJ* other = nullptr;
    // The connection refers to itself here, and TearDown still expects zelObjectDestroy to succeed
    // with that reference in place.
    EXPECT_EQ(zelPropertySetObject(obj, 1003, 0, obj), ZEL_OK);
    EXPECT_EQ(zelPropertyGetObject(obj, 1003, 0, &other), ZEL_OK);
    EXPECT_EQ(other, obj);

    const void* p = nullptr;
    EXPECT_EQ(zelPropertySetPtr(obj, 1004, 0, bytes), ZEL_OK);
    EXPECT_EQ(zelPropertyGetPtr(obj, 1004, 0, &p), ZEL_OK);
    // The address itself comes back, not the address of a copy of the bytes.
    EXPECT_EQ(p, bytes);
    // The count covers indexed entries only, so a plain property reports 0 even though it holds a
    // value.
    EXPECT_EQ(Count(1004), 0u);
}

TEST_F(Props, TextLengthsAndNullText) {
    // Length 0 means up to the terminator, and a length past the terminator stops there: "abc"
    // with 100 stores three characters. A null text gives the empty text whatever the length.
    const struct {
        const char* text;
        int length;
        const char* stored;
    } cases[] = {
        {"abcdef", 3, "abc"}, {"abcdef", 0, "abcdef"}, {"abc", 100, "abc"}, {nullptr, 0, ""}, {nullptr, 5, ""},
    };
    for (const auto& c : cases) {
        // Stores something else first, so that an empty result has to come from the call under
        // test and not from the case before it.
        EXPECT_EQ(zelPropertySetText(obj, 1, 0, "old", 0), ZEL_OK);
        EXPECT_EQ(zelPropertySetText(obj, 1, 0, c.text, c.length), ZEL_OK);
        EXPECT_EQ(Text(1), c.stored) << (c.text ? c.text : "null") << " " << c.length;
    }
    EXPECT_EQ(zelPropertySetText(obj, 1, 0, "abc", -1), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_ARGUMENT), "zelPropertySetText");
    // Still the empty text left by the last case of the loop, so the refused call stored nothing.
    EXPECT_EQ(Text(1), "");

    // A text taken from the property itself.
    EXPECT_EQ(zelPropertySetText(obj, 1001, 0, "a longer text than before", 0), ZEL_OK);
    const char* own = nullptr;
    ASSERT_EQ(zelPropertyGetText(obj, 1001, 0, &own, nullptr), ZEL_OK);
    // The source lies inside the property's own text: skipping "a " and taking six characters
    // gives "longer". A setter that released or overwrote its storage before copying would lose
    // the source.
    EXPECT_EQ(zelPropertySetText(obj, 1001, 0, own + 2, 6), ZEL_OK);
    EXPECT_EQ(Text(1001), "longer");
}

TEST_F(Props, IndexedEntriesAreMadeOnlyByTheWritableAccess) {
    // A missing pointer entry is an error and creates nothing.
    const void* p = &p;
    EXPECT_EQ(zelPropertyGetPtr(obj, 1009, 7, &p), ZEL_E_INVALID_INDEX);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_INDEX), "CZelProperty::operator[]");
    EXPECT_EQ(p, &p);
    EXPECT_EQ(Count(1009), 0u);

    // The other readers create the entry with the empty value.
    ZELOBJ* o = obj;
    int n = 5;
    const unsigned char* data = nullptr;
    unsigned size = 9;
    EXPECT_EQ(zelPropertyGetObject(obj, 1008, 4, &o), ZEL_OK);
    EXPECT_EQ(o, nullptr);
    // Index 4 on an empty property makes one entry, not five: the count is of entries made, not of
    // the highest index. Negative indexes work too, as -2 does below.
    EXPECT_EQ(Count(1008), 1u);
    EXPECT_EQ(zelPropertyGetInteger(obj, 1005, 3, &n), ZEL_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Text(1006, -2), "");
    EXPECT_EQ(zelPropertyGetBinary(obj, 1007, 1, &data, &size), ZEL_OK);
    EXPECT_EQ(size, 0u);
    for (int id : {1005, 1006, 1007}) EXPECT_EQ(Count(id), 1u) << id;

    // Entries keep their own values; the same index is one entry.
    for (int i : {5, -1, 3, 100000}) EXPECT_EQ(zelPropertySetInteger(obj, 1005, i, i * 10), ZEL_OK);
    for (int i : {5, -1, 3, 100000}) {
        EXPECT_EQ(zelPropertyGetInteger(obj, 1005, i, &n), ZEL_OK);
        EXPECT_EQ(n, i * 10);
    }
    EXPECT_EQ(Count(1005), 4u);
    EXPECT_EQ(zelPropertySetText(obj, 1006, 8, "eight", 0), ZEL_OK);
    EXPECT_EQ(zelPropertySetText(obj, 1006, 9, "nine", 0), ZEL_OK);
    EXPECT_EQ(Text(1006, 8), "eight");
    EXPECT_EQ(Text(1006, 9), "nine");
    EXPECT_EQ(zelPropertySetPtr(obj, 1009, 7, &n), ZEL_OK);
    EXPECT_EQ(zelPropertyGetPtr(obj, 1009, 7, &p), ZEL_OK);
    EXPECT_EQ(p, &n);

    // The writable access makes the entry before the value's type is seen.
    EXPECT_EQ(zelPropertySetText(obj, 1005, 42, "x", 0), ZEL_E_TYPE_MISMATCH);
    // The four entries from before plus the one for 42, which stays although the write failed. It
    // holds the integer default 0.
    EXPECT_EQ(Count(1005), 5u);
    EXPECT_EQ(zelPropertyGetInteger(obj, 1005, 42, &n), ZEL_OK);
    EXPECT_EQ(n, 0);
}

TEST_F(Props, ConnectionPropertySet) {
    unsigned n = 99;
    int v = 1;
    const void* p = nullptr;
    EXPECT_EQ(zelPropertyGetCount(obj, ZEL_CONNECTION_PROP_POINTERS, &n), ZEL_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(zelPropertySetPtr(obj, ZEL_CONNECTION_PROP_POINTERS, 2, &v), ZEL_OK);
    EXPECT_EQ(zelPropertyGetPtr(obj, ZEL_CONNECTION_PROP_POINTERS, 2, &p), ZEL_OK);
    EXPECT_EQ(p, &v);
    EXPECT_EQ(zelPropertySetInteger(obj, ZEL_CONNECTION_PROP_POINTERS, 2, 1), ZEL_E_TYPE_MISMATCH);
    for (int id = ZEL_CONNECTION_PROP_OWN_401; id <= ZEL_CONNECTION_PROP_OWN_410; ++id) {
        // The ids are expected to be consecutive. Earlier ones already hold their own id as value,
        // so reading 0 here also shows that this id does not share their storage.
        EXPECT_EQ(zelPropertyGetInteger(obj, id, 0, &v), ZEL_OK);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(zelPropertySetInteger(obj, id, 0, id), ZEL_OK);
        EXPECT_EQ(zelPropertyGetCount(obj, id, &n), ZEL_OK);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_EQ(zelPropertyGetInteger(obj, ZEL_CONNECTION_PROP_OWN_410, 0, &v), ZEL_OK);
    EXPECT_EQ(v, ZEL_CONNECTION_PROP_OWN_410);
}

TEST_F(Props, SetsAndNameTables) {
    // The first set holding an id wins.
    static const int binary[] = {3};
    // The set is accepted although SetUp already placed a text at 1001. If the newer set were
    // found first, the text write below would be a type mismatch.
    EXPECT_EQ(zelObjectNewPropColl(obj, 1001, 1, binary), ZEL_OK);
    EXPECT_EQ(zelPropertySetText(obj, 1001, 0, "still text", 0), ZEL_OK);
    EXPECT_EQ(Text(1001), "still text");

    // A set that fails leaves none of its ids behind.
    static const int broken[] = {1, 2, 0x77};
    EXPECT_EQ(zelObjectNewPropColl(obj, 2000, 3, broken), ZEL_E_INVALID_TYPE);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_TYPE), "CZelVariant::Init");
    int v = 0;
    EXPECT_EQ(zelPropertySetInteger(obj, 2000, 0, 1), ZEL_E_INVALID_PROPERTY);
    EXPECT_EQ(zelObjectNewPropColl(obj, 2000, 1, broken), ZEL_OK);
    EXPECT_EQ(zelPropertySetInteger(obj, 2000, 0, 8), ZEL_OK);
    EXPECT_EQ(zelPropertyGetInteger(obj, 2000, 0, &v), ZEL_OK);
    EXPECT_EQ(v, 8);

    EXPECT_EQ(zelObjectNewPropColl(obj, 3000, 2, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelObjectNewPropColl(obj, 3000, -1, broken), ZEL_E_INVALID_ARGUMENT);
    // The second id would be 0x80000000, which does not fit an int. Both descriptors in range are
    // valid, so the id range alone causes the refusal.
    EXPECT_EQ(zelObjectNewPropColl(obj, 0x7FFFFFFF, 2, broken), ZEL_E_INVALID_ARGUMENT);

    static const ZEL_PROPNAME_ENTRY names[] = {{1000, "Count"}, {1001, "Label"}};
    EXPECT_EQ(zelObjectNewPropNameLookup(obj, names, 2), ZEL_OK);
    EXPECT_EQ(zelObjectNewPropNameLookup(obj, nullptr, 2), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "CZelObject::NewPropertyNameLookup");
}

TEST_F(Props, AttachedIntegerAndText) {
    int variable = 17;
    int v = 0;
    ASSERT_EQ(zelPropertyAttachExternalInteger(obj, 1000, &variable), ZEL_OK);
    EXPECT_EQ(zelPropertyGetInteger(obj, 1000, 0, &v), ZEL_OK);
    EXPECT_EQ(v, 17);
    EXPECT_EQ(zelPropertySetInteger(obj, 1000, 0, -5), ZEL_OK);
    EXPECT_EQ(variable, -5);
    // Changed behind the property's back: the next read must return 99, since the variable is the
    // storage and no separate value is kept.
    variable = 99;
    EXPECT_EQ(zelPropertyGetInteger(obj, 1000, 0, &v), ZEL_OK);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(zelPropertyAttachExternalInteger(obj, 1000, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelPropertyAttachExternalInteger(obj, 1001, &variable), ZEL_E_TYPE_MISMATCH);

    // The guard directly follows the buffer, so a write past the eighth byte would change its '#'
    // characters.
    struct {
        char buffer[8];
        char guard[8];
    } mem;
    std::memcpy(mem.buffer, "seed", 5);
    std::memset(mem.guard, '#', sizeof mem.guard);
    ASSERT_EQ(zelPropertyAttachExternalText(obj, 1001, mem.buffer, sizeof mem.buffer), ZEL_OK);
    // Attaching takes over the text already in the buffer and does not clear it.
    EXPECT_EQ(Text(1001), "seed");
    EXPECT_EQ(zelPropertySetText(obj, 1001, 0, "1234567", 0), ZEL_OK);
    EXPECT_STREQ(mem.buffer, "1234567");
    // Seven characters and the terminator fill the 8 bytes exactly, while eight characters need 9.
    // The refusal has to come before any byte is copied, as the old text is expected to be intact.
    EXPECT_EQ(zelPropertySetText(obj, 1001, 0, "12345678", 0), ZEL_E_NOT_RESIZABLE);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_RESIZABLE), "CZelAllocator<>::Alloc");
    EXPECT_STREQ(mem.buffer, "1234567");
    EXPECT_EQ(std::string(mem.guard, sizeof mem.guard), "########");
    EXPECT_EQ(zelPropertySetText(obj, 1001, 0, "ab", 0), ZEL_OK);
    EXPECT_EQ(Text(1001), "ab");

    char small[4];
    EXPECT_EQ(zelPropertyAttachExternalText(obj, 1, nullptr, 4), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelPropertyAttachExternalText(obj, 1, small, 0), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelPropertyAttachExternalText(obj, 1000, small, 4), ZEL_E_TYPE_MISMATCH);
    // The value type is right here, but 1006 is indexed, and a buffer can be attached only to a
    // plain text.
    EXPECT_EQ(zelPropertyAttachExternalText(obj, 1006, small, 4), ZEL_E_TYPE_MISMATCH);
}

}  // namespace
