// The debugging members as a debugger sees them: through zel/zel_debug.h
// and the names libzel.so exports, on a map made through the interface.
#include "zel.h"
#include "zel/zel_debug.h"

#include <gtest/gtest.h>

#include <string>

#include "debug_records.h"
#include "support/last_error.h"

namespace {

// Creates a map through the C interface, turns its handle into a `CZelMap` pointer and uses the
// debugging members on it as an outside debugger would. The fixture unloads the map by its handle,
// so the pointer is only borrowed and ends with it. Callback results are read from the list behind
// `DebugCalls()`, which is shared by the whole program and therefore emptied before each test.
class DebuggerView : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the first card gets the input flag, which lets `zelMapGetInputCardObject` find
        // input 1 later.
        cards[0].flags = ZEL_CARD_FLAG_INPUT;
        ASSERT_EQ(zelMapCreateAllObjects(&handle, "debugged", &options, cards, 2, nullptr, nullptr), 0);
        map = CZelMap::FromHandle(handle);
        ASSERT_NE(map, nullptr);
        DebugCalls().clear();
    }
    void TearDown() override { EXPECT_EQ(zelMapUnload(handle), 0); }
    tagExecutionOptions options{};
    tagCardInfo cards[2]{};
    ZELOBJ* handle = nullptr;
    CZelMap* map = nullptr;
};

TEST_F(DebuggerView, OnlyMapHandlesGiveAMap) {
    ZELOBJ* card = nullptr;
    ASSERT_EQ(zelMapGetInputCardObject(handle, 1, &card), 0);
    // A handle of the wrong kind gives null and leaves an error behind instead of throwing, so
    // callers have to test the pointer.
    EXPECT_EQ(CZelMap::FromHandle(card), nullptr);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_OBJECT), "CZelMap::FromHandle");
    EXPECT_EQ(CZelMap::FromHandle(nullptr), nullptr);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_OBJECT), "CZelMap::FromHandle");
}

TEST_F(DebuggerView, SettingsAndBreakpoints) {
    map->SetDebugOffSet(12);
    EXPECT_EQ(map->GetDebugOffSet(), 12);
    unsigned char stack[8] = {};
    map->SetStackInfo(8, stack);
    EXPECT_EQ(map->GetStack(), stack);
    EXPECT_EQ(map->GetStackLen(), 8);
    // Handing over a stack does not mark it as initialized; that is a separate flag with its own
    // setter.
    EXPECT_EQ(map->IsStackInitialized(), 0);
    map->SetInitializeStack(1);
    EXPECT_EQ(map->IsStackInitialized(), 1);

    for (int i = 0; i < ZEL_DEBUG_MAX_BREAKPOINTS; ++i)
        ASSERT_EQ(map->AddBreakPoint("r", 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(map->AddBreakPoint("r", 0, 0, 0, 0, 0, 0, 0, 0), ZEL_E_INVALID_ARGUMENT);
    // The table is full at this point. Without emptying it, the long name below would be refused
    // for lack of room and its length would never be tested.
    map->RemoveAllBreakPoints();
    EXPECT_EQ(map->AddBreakPoint(std::string(264, 'n').c_str(), 0, 0, 0, 0, 0, 0, 0, 0), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(map->AddBreakPoint(std::string(263, 'n').c_str(), 0, 0, 0, 0, 0, 0, 0, 0), 0);

    // The kind is read low byte first: 0x04 + 0x01 * 256 = 260.
    unsigned char record[4] = {0x04, 0x01};  // kind 260
    EXPECT_EQ(CZelMap::ObjectIsBreakable(record), 260);
    EXPECT_EQ(CZelMap::ObjectIsBreakable(reinterpret_cast<long>(record)), 260);
    // Positions count in units of two bytes, so a distance of 4 bytes is position 2.
    EXPECT_EQ(CZelMap::GetStackPos(reinterpret_cast<long>(record) + 4, reinterpret_cast<long>(record)), 2);

    // A map made from records has no engine instance to debug.
    EXPECT_EQ(map->Debug(), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "CZelMap::Debug");
}

TEST_F(DebuggerView, TheCallbacksCallTheDebugMethodWithTheMapsHandle) {
    // The debug method is a plain function pointer, so the lambda cannot capture and needs a
    // static to report through.
    static ZELOBJ* s_seen;
    s_seen = nullptr;
    map->RegisterDebugMethod([](ZELOBJ* m, int kind, int i1, int i2, int i3, int i4, int i5, int i6,
                                const char* location, const char* text) {
        s_seen = m;
        RecordDebugCall(m, kind, i1, i2, i3, i4, i5, i6, location, text);
    });
    map->InitDebugCallBacks();
    EngineRecords records;
    tagDisplayDate date{};
    date.year = 1999;
    date.month = 12;
    date.day = 31;
    date.hour = 23;
    date.minute = 59;
    records.items[0].dateFlags = ZEL_DISPLAY_DATE_TIME;
    records.items[0].data = &date;
    EXPECT_EQ(StartDebugRule(map, 5, 0, &records.context), 1);
    EXPECT_EQ(StopDebugFunction(map, 2, &records.context), 1);
    EXPECT_EQ(s_seen, handle);
    ASSERT_EQ(DebugCalls().size(), 2u);
    // Rule 1 leads to location record 2, which names the second text, "orders.map:14:3". The 16 is
    // the length of the formatted date: ten characters, a space and five for the time.
    EXPECT_EQ(DebugCalls()[0], (DebugCall{ZEL_DEBUG_RULE_START, 5, 1, 0, 0, 16, 0, "orders.map:14:3", "12/31/1999 23:59"}));
    EXPECT_EQ(DebugCalls()[1].kind, ZEL_DEBUG_FUNCTION_STOP);

    map->setDebugMode(ZEL_DEBUG_MODE_STOP);
    // In stop mode the callbacks answer 0 and leave the debug method uncalled, so the list stays
    // at two entries.
    EXPECT_EQ(StopDebugRule(map, 5, &records.context, 0), 0);
    EXPECT_EQ(StartDebugFunction(map, 5, 0, &records.context), 0);
    EXPECT_EQ(DebugCalls().size(), 2u);
    map->DeleteDebugCallBacks();

    // The formatting members on their own.
    tagDisplayData binary{};
    binary.kind = ZEL_DISPLAY_BINARY;
    binary.length = 1;
    // The byte goes into the `data` member itself, not into memory it points to: binary values are
    // held in place and read as unsigned, so 0xFF gives 255.
    memset(&binary.data, 0xFF, 1);
    tagDebugValue value{};
    CZelMap::GetBinaryData(map, nullptr, &binary, &value);
    EXPECT_STREQ(value.text, "255");
    value = Formatted(binary);  // through GetDebugData
    EXPECT_STREQ(value.text, "255");
    // One digit per byte; with a fraction of 1 the point goes before the last digit, giving 4.2.
    const unsigned char digits[] = {4, 2};
    tagDisplayData decimal{};
    decimal.form = ZEL_DISPLAY_DECIMAL;
    decimal.data = const_cast<unsigned char*>(digits);
    decimal.digits = 2;
    decimal.fraction = 1;
    CZelMap::GetMPData(map, nullptr, &decimal, &value);
    EXPECT_STREQ(value.text, "4.2");
    tagDisplayData text{};
    text.kind = ZEL_DISPLAY_TEXT;
    text.data = const_cast<char*>("hi");
    text.length = 2;
    CZelMap::GetTextData(map, nullptr, &text, &value);
    EXPECT_STREQ(value.text, "hi");
    // Offset 6 skips "total ", so the text shown starts at the equals sign.
    map->SetDebugOffSet(6);
    CZelMap::GetRuleData(map, &records.context, nullptr, &value);
    EXPECT_EQ(std::string(value.text), records.ruleText.substr(6));
}

}  // namespace
