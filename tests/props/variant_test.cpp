// Variants, properties and property sets at class level.
#include "props/property_set.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "props/object.h"

namespace {

// Runs `f` and returns the status and raising function of what it raised.
struct Raised {
    // Stays 0 when nothing was raised, so a status of 0 in a failed expectation means the call
    // went through.
    int status;
    std::string function;
};
// Only CZelException is turned into a result. An exception of another type passes through, and
// gtest reports it as a failure of the running test.
Raised Catch(const std::function<void()>& f) {
    try {
        f();
    } catch (const CZelException& e) {
        return {e.GetRC(), e.GetFunc()};
    }
    return {0, ""};
}
// The do/while makes one statement of it, so it can be the body of an unbraced for. The expression
// is evaluated once, inside a lambda that captures by reference, so its side effects on the test's
// variables stay.
#define EXPECT_RAISES(expr, rc, fn)                \
    do {                                           \
        Raised r_ = Catch([&] { (void)(expr); });  \
        EXPECT_EQ(r_.status, rc) << #expr;         \
        EXPECT_EQ(r_.function, fn) << #expr;       \
    } while (0)

TEST(Variant, InitMakesTheEmptyValueOfEachType) {
    CZelVariant v[5];
    // Types 1 to 5 are integer, text, bytes, object and pointer, as the getters below show. The
    // IDs 11 to 15 differ from the types, so mixing up the two arguments would be noticed.
    for (int t = 1; t <= 5; ++t) {
        EXPECT_EQ(v[t - 1].GetType(), 0);
        v[t - 1].Init(nullptr, t, 10 + t);
        EXPECT_EQ(v[t - 1].GetType(), t);
        EXPECT_EQ(v[t - 1].GetID(), 10 + t);
    }
    EXPECT_EQ(v[0].GetInt(), 0);
    EXPECT_STREQ(v[1].GetText().GetPtr(), "");
    EXPECT_EQ(v[2].GetBin().GetUsed(), 0u);
    EXPECT_EQ(v[3].GetObject(), nullptr);
    EXPECT_EQ(v[4].GetPtr(), nullptr);

    // A second Init is refused and must not turn the integer into a text.
    EXPECT_RAISES(v[0].Init(nullptr, 2, 1), ZEL_E_ILLEGAL_CALL, "CZelVariant::Init");
    CZelVariant bad;
    // 0 and 6 lie just outside the valid range 1 to 5. The same variant is used each time: had a
    // failed Init left a type behind, the next round would raise ZEL_E_ILLEGAL_CALL instead.
    for (int t : {0, 6, 0xFF}) EXPECT_RAISES(bad.Init(nullptr, t, 1), ZEL_E_INVALID_TYPE, "CZelVariant::Init");
    bad.Init(nullptr, 0x8001, 1);  // the failures left it as it was; the indexed bit is dropped
    EXPECT_EQ(bad.GetDescriptor(), 1);
}

TEST(Variant, EveryAccessOfTheWrongTypeIsAMismatch) {
    CZelVariant v[5];
    for (int t = 1; t <= 5; ++t) v[t - 1].Init(nullptr, t, 0);
    CZelVariant none;
    int x = 0;
    char buffer[4];
    const CZelString<char> text("t");
    const CZelArray<unsigned char> data(2, 1, 1);
    // Round 0 uses the variant that was never initialised; it has to refuse each accessor with the
    // same mismatch, not with a status of its own.
    for (int t = 0; t <= 5; ++t) {
        CZelVariant& a = t ? v[t - 1] : none;
        if (t != 1) {
            EXPECT_RAISES(a.Set(1), ZEL_E_TYPE_MISMATCH, "CZelVariant::Set");
            // The getters report the common name CZelVariant::Get, not the name of the one that
            // was called.
            EXPECT_RAISES(a.GetInt(), ZEL_E_TYPE_MISMATCH, "CZelVariant::Get");
            EXPECT_RAISES(a.AttachExternalInteger(&x, ZEL_ATTACH_INT), ZEL_E_TYPE_MISMATCH,
                          "CZelVariant::AttachExternalInteger");
        }
        if (t != 2) {
            EXPECT_RAISES(a.Set("t"), ZEL_E_TYPE_MISMATCH, "CZelVariant::Set");
            EXPECT_RAISES(a.Set(text), ZEL_E_TYPE_MISMATCH, "CZelVariant::Set");
            EXPECT_RAISES(a.GetText(), ZEL_E_TYPE_MISMATCH, "CZelVariant::Get");
            EXPECT_RAISES(a.AttachExternalText(buffer, 4), ZEL_E_TYPE_MISMATCH, "CZelVariant::AttachExternalText");
        }
        if (t != 3) {
            EXPECT_RAISES(a.Set(data), ZEL_E_TYPE_MISMATCH, "CZelVariant::Set");
            EXPECT_RAISES(a.GetBin(), ZEL_E_TYPE_MISMATCH, "CZelVariant::Get");
        }
        if (t != 4) {
            // The cast picks the overload. A bare nullptr would fit the text, object and pointer
            // versions alike.
            EXPECT_RAISES(a.Set(static_cast<const CZelBase*>(nullptr)), ZEL_E_TYPE_MISMATCH, "CZelVariant::Set");
            EXPECT_RAISES(a.GetObject(), ZEL_E_TYPE_MISMATCH, "CZelVariant::Get");
        }
        if (t != 5) {
            EXPECT_RAISES(a.Set(static_cast<const void*>(&x)), ZEL_E_TYPE_MISMATCH, "CZelVariant::Set");
            EXPECT_RAISES(a.GetPtr(), ZEL_E_TYPE_MISMATCH, "CZelVariant::Get");
        }
    }
}

TEST(Variant, OperatorsAndConversions) {
    CZelVariant i, t, b;
    i.Init(nullptr, 1, 0);
    t.Init(nullptr, 2, 0);
    b.Init(nullptr, 3, 0);
    i = 12;
    t = "text";
    const unsigned char bytes[] = {9, 8, 7};
    // The temporary array is gone after this statement, so the count read below must come from
    // what the variant itself keeps.
    b = CZelArray<unsigned char>(bytes, 3, 1, 0);
    EXPECT_EQ(static_cast<int>(i), 12);
    EXPECT_STREQ(static_cast<const CZelString<char>&>(t).GetPtr(), "text");
    EXPECT_EQ(static_cast<const CZelArray<unsigned char>&>(b).GetUsed(), 3u);
    // Setting a text from the variant's own storage.
    t = t.GetText();
    // The source lies one byte inside the text being replaced. If Set gave up or overwrote its
    // storage before taking the new value, "ext" would be lost.
    t.Set(t.GetText().GetPtr() + 1);
    EXPECT_STREQ(t.GetText().GetPtr(), "ext");
    // A null text is taken as the empty one and raises nothing.
    t.Set(static_cast<const char*>(nullptr));
    EXPECT_STREQ(t.GetText().GetPtr(), "");
}

TEST(Variant, TextAttachedToABuffer) {
    CZelVariant t;
    t.Init(nullptr, 2, 0);
    // The guard follows the buffer directly, since char arrays need no padding, so a write past
    // the eighth byte would change it.
    struct {
        char buffer[8];
        char guard[4];
    } mem;
    std::memset(&mem, '#', sizeof mem);  // not terminated inside the buffer
    t.AttachExternalText(mem.buffer, sizeof mem.buffer);
    // Attaching has to end the text within the buffer: of eight '#' the last gives way to the
    // terminator and seven remain.
    EXPECT_STREQ(t.GetText().GetPtr(), "#######");
    t.Set("1234567");
    EXPECT_STREQ(mem.buffer, "1234567");
    // Seven characters and the terminator fill the eight bytes exactly; eight characters would
    // need nine. The allocator raises, and the old text must survive the failed attempt.
    EXPECT_RAISES(t.Set("12345678"), ZEL_E_NOT_RESIZABLE, "CZelAllocator<>::Alloc");
    EXPECT_STREQ(t.GetText().GetPtr(), "1234567");
    EXPECT_EQ(std::string(mem.guard, 4), "####");
    EXPECT_RAISES(t.AttachExternalText(nullptr, 8), ZEL_E_NULL_ARGUMENT, "CZelVariant::AttachExternalText");
    EXPECT_RAISES(t.AttachExternalText(mem.buffer, 0), ZEL_E_INVALID_ARGUMENT, "CZelVariant::AttachExternalText");
}

TEST(Variant, CopyTakesTheValueNotTheAttachment) {
    CZelVariant none;
    EXPECT_RAISES(CZelVariant{none}, ZEL_E_INVALID_TYPE, "CZelVariant::CZelVariant");

    CZelVariant i;
    i.Init(nullptr, 1, 4);
    // A negative short shows that the sign is kept on widening: the result is -3, not 65533.
    short attached = -3;
    i.AttachExternalInteger(&attached, ZEL_ATTACH_SHORT);
    CZelVariant copy(i);
    EXPECT_EQ(copy.GetID(), 4);
    EXPECT_EQ(copy.GetInt(), -3);
    copy.Set(8);
    EXPECT_EQ(attached, -3);
    EXPECT_EQ(i.GetInt(), -3);

    char buffer[8] = "abc";
    CZelVariant t;
    t.Init(nullptr, 2, 0);
    t.AttachExternalText(buffer, sizeof buffer);
    CZelVariant tcopy(t);
    // These 29 characters cannot fit in eight bytes, so a copy still tied to the buffer would
    // raise ZEL_E_NOT_RESIZABLE here.
    tcopy.Set("a text longer than the buffer");  // the copy owns its storage
    EXPECT_STREQ(buffer, "abc");
    EXPECT_STREQ(tcopy.GetText().GetPtr(), "a text longer than the buffer");

    int target = 0;
    CZelVariant p;
    p.Init(nullptr, 5, 0);
    p.Set(static_cast<const void*>(&target));
    EXPECT_EQ(CZelVariant(p).GetPtr(), &target);

    // Bytes are copied, zero bytes included; an object is referred to.
    const unsigned char bytes[] = {1, 0, 2};
    CZelVariant b;
    b.Init(nullptr, 3, 6);
    b.Set(CZelArray<unsigned char>(bytes, 3, 0, 0));
    CZelVariant bcopy(b);
    // Cutting the source to one byte after the copy was made shows that the two share no bytes:
    // the copy still has three.
    b.Set(CZelArray<unsigned char>(bytes, 1, 0, 0));
    ASSERT_EQ(bcopy.GetBin().GetUsed(), 3u);
    EXPECT_EQ(std::memcmp(bcopy.GetBin().GetPtr(), bytes, 3), 0);
    EXPECT_EQ(b.GetBin().GetUsed(), 1u);
    CZelVariant o;
    o.Init(nullptr, 4, 0);
    o.Set(static_cast<const CZelBase*>(nullptr));
    EXPECT_EQ(CZelVariant(o).GetObject(), nullptr);
}

TEST(Property, PlainAndIndexedAccess) {
    CZelProperty plain, indexed, fresh;
    plain.Init(nullptr, 0x0001, 7);
    // Bit 0x8000 marks the property as indexed; the low bits give the type of its entries, here
    // integer.
    indexed.Init(nullptr, 0x8001, 8);
    EXPECT_EQ(plain.GetType(), 1);
    EXPECT_EQ(indexed.GetType(), 0x8001);
    EXPECT_EQ(fresh.GetType(), 0);
    EXPECT_EQ(plain.IsIndexed(), 0);
    EXPECT_EQ(indexed.IsIndexed(), 1);
    EXPECT_RAISES(plain.Init(nullptr, 1, 7), ZEL_E_ILLEGAL_CALL, "CZelProperty::Init");
    EXPECT_RAISES(indexed.Init(nullptr, 1, 7), ZEL_E_ILLEGAL_CALL, "CZelProperty::Init");

    EXPECT_RAISES(plain[0], ZEL_E_TYPE_MISMATCH, "CZelProperty::operator[]");
    EXPECT_RAISES(plain.GetIndex(0), ZEL_E_TYPE_MISMATCH, "CZelProperty::GetIndex");
    EXPECT_RAISES(indexed.Get(), ZEL_E_TYPE_MISMATCH, "CZelProperty::Get");
    // Set and the attach call below are refused under the name CZelProperty::Get, the plain access
    // that an indexed property does not allow.
    EXPECT_RAISES(indexed.Set(1), ZEL_E_TYPE_MISMATCH, "CZelProperty::Get");
    int x = 0;
    EXPECT_RAISES(indexed.AttachExternalInteger(x), ZEL_E_TYPE_MISMATCH, "CZelProperty::Get");
    // The count is of indexed entries, so a plain property reports 0 although it holds a value.
    EXPECT_EQ(plain.GetCount(), 0u);

    // The const reference selects the read-only overloads. They raise for a missing index instead
    // of making the entry, so the count is still 0 afterwards.
    const CZelProperty& ro = indexed;
    EXPECT_RAISES(ro[3], ZEL_E_INVALID_INDEX, "CZelProperty::operator[]");
    EXPECT_RAISES(ro.GetIndex(3), ZEL_E_INVALID_INDEX, "CZelProperty::GetIndex");
    EXPECT_EQ(indexed.GetCount(), 0u);
    EXPECT_EQ(indexed[3].GetInt(), 0);  // the writable access makes the entry
    EXPECT_EQ(indexed.GetCount(), 1u);
    // An entry carries the ID of its property, 8, not its index 3.
    EXPECT_EQ(indexed[3].GetID(), 8);
    // Indexes are keys, not positions: a negative one is valid, and -4 and 3 make two entries.
    indexed.GetIndex(-4) = 40;
    EXPECT_EQ(ro[-4].GetInt(), 40);
    EXPECT_EQ(ro.GetIndex(3).GetInt(), 0);
    EXPECT_EQ(indexed.GetCount(), 2u);

    plain = 5;
    EXPECT_EQ(static_cast<int>(plain), 5);
    static_assert(!std::is_copy_assignable<CZelProperty>::value, "a property is not replaced as a whole");
    static_assert(!std::is_assignable<CZelProperty&, const CZelVariant&>::value, "nor by a variant");
}

TEST(Property, IndexedEntryOfAnUnknownTypeIsNotLeftBehind) {
    CZelProperty p;
    p.Init(nullptr, 0x8009, 1);  // the type is seen only when an entry is made
    EXPECT_EQ(p.GetType(), 0x8009);
    EXPECT_RAISES(p[1], ZEL_E_INVALID_TYPE, "CZelVariant::Init");
    // The entry must be taken out again when its Init raises, or the count would be 1.
    EXPECT_EQ(p.GetCount(), 0u);
    CZelProperty plain;
    EXPECT_RAISES(plain.Init(nullptr, 9, 1), ZEL_E_INVALID_TYPE, "CZelVariant::Init");
    EXPECT_EQ(plain.GetType(), 0);
    // After the failed Init the property counts as never set, hence this status and not a type
    // mismatch.
    EXPECT_RAISES(plain.Get(), ZEL_E_PROPERTY_NOT_SET, "CZelProperty::Get");
}

TEST(Property, CopiesAreDeep) {
    CZelProperty indexed;
    indexed.Init(nullptr, 0x8002, 3);
    indexed[1] = "one";
    indexed[2] = "two";
    CZelProperty copy(indexed);
    // One entry is changed and one added in the copy alone: it ends with three entries, the source
    // with its two old texts.
    copy[1] = "uno";
    copy[5] = "five";
    EXPECT_STREQ(indexed[1].GetText().GetPtr(), "one");
    EXPECT_EQ(indexed.GetCount(), 2u);
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_STREQ(copy[2].GetText().GetPtr(), "two");
    EXPECT_EQ(copy.GetType(), 0x8002);

    CZelVariant v;
    v.Init(nullptr, 1, 9);
    v = 11;
    CZelProperty fromVariant(v);
    fromVariant = 12;
    EXPECT_EQ(v.GetInt(), 11);
    EXPECT_EQ(fromVariant.GetInt(), 12);
    // A property made from a variant takes over its ID as well as its type and value.
    EXPECT_EQ(fromVariant.Get().GetID(), 9);
    CZelProperty plainCopy(fromVariant);
    EXPECT_EQ(plainCopy.GetInt(), 12);
}

TEST(PropertySet, RangeAndInit) {
    int descriptors[21];
    for (int& d : descriptors) d = 1;
    // The last of the 21 descriptors is indexed, so ID 320 shows that descriptors are matched to
    // IDs by position: 300 + 20.
    descriptors[20] = 0x8005;
    CZelPropertySet set;
    // Before Init the set has no range, and asking it is answered with 0 rather than raised.
    EXPECT_EQ(set.HasProperty(0), 0);
    set.Init(nullptr, 300, 21, descriptors);
    EXPECT_EQ(set.HasProperty(300), 1);
    EXPECT_EQ(set.HasProperty(320), 1);
    EXPECT_EQ(set.HasProperty(321), 0);
    EXPECT_EQ(set.HasProperty(299), 0);
    EXPECT_EQ(set.Get(320).GetType(), 0x8005);
    EXPECT_EQ(set[305].Get().GetID(), 305);
    EXPECT_RAISES(set.Get(321), ZEL_E_INVALID_INDEX, "CZelPropertySet::Get");
    EXPECT_RAISES(set[299], ZEL_E_INVALID_INDEX, "CZelPropertySet::operator[]");
    EXPECT_RAISES(set.Init(nullptr, 300, 21, descriptors), ZEL_E_ILLEGAL_CALL, "CZelPropertySet::Init");

    CZelPropertySet top;
    top.Init(nullptr, INT_MAX - 1, 2, descriptors);  // the range ends exactly at INT_MAX
    EXPECT_EQ(top.HasProperty(INT_MAX), 1);
    // INT_MIN minus the first ID does not fit in an int, so a range check by plain subtraction
    // would overflow here.
    EXPECT_EQ(top.HasProperty(INT_MIN), 0);
    CZelPropertySet past;
    // Two IDs from INT_MAX on would need INT_MAX + 1. The refusal leaves the set uninitialised,
    // which the next Init on it relies on to get as far as the descriptors.
    EXPECT_RAISES(past.Init(nullptr, INT_MAX, 2, descriptors), ZEL_E_INVALID_ARGUMENT, "CZelPropertySet::Init");
    // The first two descriptors are valid, so the failure comes at the third, and the status is
    // the one raised by the variant's own Init.
    const int broken[] = {1, 2, 0};
    EXPECT_RAISES(past.Init(nullptr, 1, 3, broken), ZEL_E_INVALID_TYPE, "CZelVariant::Init");
}

}  // namespace
