// The property-bearing object at class level: mapped values served by a
// subclass, attachments of every width read and written through the exported
// interface, names and notifications.
#include "props/object.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/last_error.h"
#include "zel.h"

namespace {

// An object whose mapped properties live in plain fields standing in for an
// engine record: 500 mapped integer, 501 mapped text, 502 plain integer,
// 503 mapped integer that the subclass does not serve, 504 indexed mapped
// integer.
class CTestObject : public CZelObject {
public:
    CTestObject() : CZelObject(0x1005) {
        static const int descriptors[] = {0x4001, 0x4002, 0x0001, 0x4001, 0xC001};
        static const ZEL_PROPNAME_ENTRY names[] = {{500, "Field"}, {501, "Label"}, {0, "Shadowed"}, {503, nullptr}};
        NewPropertySet(500, 5, descriptors);
        NewPropertyNameLookup(names, 4);
    }

    int IntegerMapper(int id, int set, int value) override {
        calls.push_back({id, set, value});
        if (id != 500 && id != 504) return CZelObject::IntegerMapper(id, set, value);
        if (set) {
            if (value < 0) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CTestObject::IntegerMapper");
            field = value;
        }
        return field;
    }
    void TextMapper(int id, int set, CZelString<char>& text, const char* value) override {
        if (id != 501) return CZelObject::TextMapper(id, set, text, value);
        if (set)
            label = value;
        else
            Copy(text, label.c_str());
    }
    int OnNotify(int a, int b, CZelBase* related) override {
        notified = {a, b};
        notifiedBy = related;
        return -3;  // whatever it returns, the exported call succeeds
    }

    struct Call {
        int id, set, value;
    };
    int field = 0;
    std::string label = "engine";
    std::vector<Call> calls;
    std::vector<int> notified;
    CZelBase* notifiedBy = nullptr;
};

class Objects : public ::testing::Test {
protected:
    ZELOBJ* Handle() { return ZelToHandle(&obj); }
    // Held by pointer: the fixture's destructor must not be able to throw.
    std::unique_ptr<CTestObject> holder{new CTestObject};
    CTestObject& obj = *holder;
};

TEST_F(Objects, MappedIntegerIsNeverStored) {
    int v = -1;
    EXPECT_EQ(zelPropertySetInteger(Handle(), 500, 0, 5), ZEL_OK);
    EXPECT_EQ(obj.field, 5);
    obj.field = 77;  // the engine changes its record
    EXPECT_EQ(zelPropertyGetInteger(Handle(), 500, 0, &v), ZEL_OK);
    EXPECT_EQ(v, 77);
    ASSERT_EQ(obj.calls.size(), 2u);
    EXPECT_EQ(obj.calls[0].set, 1);
    EXPECT_EQ(obj.calls[1].set, 0);

    // The mapper's own failure reaches the caller unchanged.
    EXPECT_EQ(zelPropertySetInteger(Handle(), 500, 0, -1), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_ARGUMENT), "CTestObject::IntegerMapper");
    // An id the subclass does not serve ends in the base mapper.
    EXPECT_EQ(zelPropertyGetInteger(Handle(), 503, 0, &v), ZEL_E_INVALID_PROPERTY);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_PROPERTY), "CZelObject::IntegerMapper");
    // The attachment of a mapped value is recorded but the mapper wins.
    int attached = 123;
    EXPECT_EQ(zelPropertyAttachExternalInteger(Handle(), 500, &attached), ZEL_OK);
    EXPECT_EQ(zelPropertyGetInteger(Handle(), 500, 0, &v), ZEL_OK);
    EXPECT_EQ(v, 77);

    // Indexed mapped entries reach the mapper with the property's id.
    obj.calls.clear();
    EXPECT_EQ(zelPropertySetInteger(Handle(), 504, 9, 6), ZEL_OK);
    ASSERT_EQ(obj.calls.size(), 1u);
    EXPECT_EQ(obj.calls[0].id, 504);
    unsigned n = 0;
    EXPECT_EQ(zelPropertyGetCount(Handle(), 504, &n), ZEL_OK);
    EXPECT_EQ(n, 1u);
}

TEST_F(Objects, MappedTextIsFilledOnEveryRead) {
    const char* text = nullptr;
    unsigned len = 0;
    EXPECT_EQ(zelPropertyGetText(Handle(), 501, 0, &text, &len), ZEL_OK);
    EXPECT_STREQ(text, "engine");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(zelPropertySetText(Handle(), 501, 0, "abcdef", 4), ZEL_OK);
    EXPECT_EQ(obj.label, "abcd");
    EXPECT_EQ(zelPropertySetText(Handle(), 501, 0, nullptr, 0), ZEL_OK);
    EXPECT_EQ(obj.label, "");
    obj.label = "changed by the engine";
    EXPECT_EQ(zelPropertyGetText(Handle(), 501, 0, &text, nullptr), ZEL_OK);
    EXPECT_STREQ(text, "changed by the engine");

    // A mapped text attached to a buffer is filled into it.
    char buffer[8];
    EXPECT_EQ(zelPropertyAttachExternalText(Handle(), 501, buffer, sizeof buffer), ZEL_OK);
    obj.label = "short";
    EXPECT_EQ(zelPropertyGetText(Handle(), 501, 0, &text, nullptr), ZEL_OK);
    EXPECT_EQ(text, buffer);
    EXPECT_STREQ(buffer, "short");
    obj.label = "far too long";
    EXPECT_EQ(zelPropertyGetText(Handle(), 501, 0, &text, nullptr), ZEL_E_NOT_RESIZABLE);
}

TEST_F(Objects, CopyOfAMappedIntegerGoesThroughTheMapper) {
    obj.field = 31;
    obj.calls.clear();
    CZelVariant copy(obj.FindProperty(500).Get());
    ASSERT_EQ(obj.calls.size(), 2u);
    EXPECT_EQ(obj.calls[0].set, 0);
    EXPECT_EQ(obj.calls[1].set, 1);
    EXPECT_EQ(obj.calls[1].value, 31);
    EXPECT_EQ(copy.IsMapped(), 1);
}

// Every attachment kind, read and written through the exported interface.
template <class T>
struct Kind {
    T variable;
    T initial;
    int read;
    int written;
    T stored;
};

template <class T>
void CheckKind(CZelObject& o, int id, Kind<T> k) {
    SCOPED_TRACE(id);
    ZELOBJ* h = ZelToHandle(&o);
    k.variable = k.initial;
    o.FindProperty(id).AttachExternalInteger(k.variable);
    int v = 0;
    EXPECT_EQ(zelPropertyGetInteger(h, id, 0, &v), ZEL_OK);
    EXPECT_EQ(v, k.read);
    EXPECT_EQ(zelPropertySetInteger(h, id, 0, k.written), ZEL_OK);
    EXPECT_EQ(k.variable, k.stored);
}

TEST_F(Objects, EveryAttachmentKind) {
    static const int ints[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    CZelObject& o = obj;
    ASSERT_EQ(zelObjectNewPropColl(Handle(), 600, 8, ints), ZEL_OK);
    CheckKind<char>(o, 600, {0, static_cast<char>(200), -56, 300, static_cast<char>(44)});
    CheckKind<short>(o, 601, {0, -2, -2, 0x12345, 0x2345});
    CheckKind<int>(o, 602, {0, INT_MIN, INT_MIN, -7, -7});
    CheckKind<unsigned char>(o, 604, {0, 200, 200, 300, 44});
    CheckKind<unsigned short>(o, 605, {0, 0xFFFE, 0xFFFE, -1, 0xFFFF});
    CheckKind<unsigned>(o, 606, {0, 0xFFFFFFFFu, -1, -2, 0xFFFFFFFEu});
    // long and unsigned long: the low 32 bits are read; a write is widened
    // as the kind's signedness says.
#if LONG_MAX > INT_MAX
    CheckKind<long>(o, 603, {0, 0x100000005L, 5, -1, -1L});
    CheckKind<unsigned long>(o, 607, {0, 0x1FFFFFFFFul, -1, -1, 0xFFFFFFFFul});
#else
    CheckKind<long>(o, 603, {0, -9L, -9, -1, -1L});
    CheckKind<unsigned long>(o, 607, {0, 0xFFFFFFFFul, -1, -1, 0xFFFFFFFFul});
#endif

    CZelVariant& v = o.FindProperty(600).Get();
    int x = 0;
    EXPECT_THROW(v.AttachExternalInteger(&x, 9), CZelException);
    EXPECT_THROW(v.AttachExternalInteger(&x, 0), CZelException);
    EXPECT_THROW(v.AttachExternalInteger(nullptr, 3), CZelException);
}

TEST_F(Objects, NamesAndObjectLevelProperties) {
    EXPECT_STREQ(obj.LookupPropertyName(0), "ErrorCode");
    EXPECT_STREQ(obj.LookupPropertyName(1), "ErrorMsg");
    EXPECT_STREQ(obj.LookupPropertyName(2), "Property");
    EXPECT_STREQ(obj.LookupPropertyName(500), "Field");
    EXPECT_STREQ(obj.LookupPropertyName(503), "Property");  // an entry without a name
    EXPECT_STREQ(obj.LookupPropertyName(99999), "Property");
    EXPECT_EQ(obj[0].GetType(), 1);
    EXPECT_EQ(obj.Property(1).GetType(), 2);
    EXPECT_EQ(static_cast<const CZelObject&>(obj)[2].GetType(), 4);
    EXPECT_THROW(obj.NewPropertyNameLookup(nullptr, 1), CZelException);
    EXPECT_THROW(obj.NewPropertyNameLookup(gObjectPropNames.data(), -1), CZelException);
}

TEST_F(Objects, NotifyForwardsItsArguments) {
    CZelObject other(0x1001);
    EXPECT_EQ(zelObjectOnNotify(Handle(), 3, 4, ZelToHandle(&other)), ZEL_OK);
    EXPECT_EQ(obj.notified, (std::vector<int>{3, 4}));
    EXPECT_EQ(obj.notifiedBy, &other);
    EXPECT_EQ(other.OnNotify(1, 2, nullptr), 0);
}

TEST(ObjectHandles, OnlyPropertyBearingObjectsPass) {
    struct CStreamLike : CZelBase {
        CStreamLike() : CZelBase(ZEL_TYPE_STREAM) {}
    } stream;
    int v = 0;
    EXPECT_EQ(zelPropertySetInteger(ZelToHandle(&stream), 0, 0, 1), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_OBJECT), "zelPropertySetInteger");
    EXPECT_EQ(zelPropertyGetInteger(ZelToHandle(&stream), 0, 0, &v), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelObjectSetError(ZelToHandle(&stream), 1, "x"), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelObjectNewPropColl(ZelToHandle(&stream), 1, 1, &v), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelObjectOnNotify(ZelToHandle(&stream), 1, 1, nullptr), ZEL_E_INVALID_OBJECT);
}

}  // namespace
