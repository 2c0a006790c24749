// The debug values: how the items the engine evaluates are shown, rule text
// from the window or fetched through GetData, breakable object kinds and
// stack positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "debug_records.h"
#include "fake_engine.h"

namespace {

// The braces zero the record first, so fields not set here stay 0 rather than holding stack
// contents.
tagDisplayDate Date(unsigned short year, unsigned short month, unsigned short day, unsigned short hour,
                    unsigned short minute) {
    tagDisplayDate d{};
    d.year = year;
    d.month = month;
    d.day = day;
    d.hour = hour;
    d.minute = minute;
    return d;
}

// The item keeps a pointer to the caller's date, not a copy, so the date must outlive the item.
// The non-const reference also keeps a temporary from being passed by mistake.
tagDisplayData DateItem(tagDisplayDate& date) {
    tagDisplayData item{};
    item.dateFlags = ZEL_DISPLAY_DATE_TIME;
    item.data = &date;
    return item;
}

// The bytes are not copied and must stay alive while the item is used. A null pointer is allowed:
// it makes a text without data, which the tests below use for fetched text and for text stored in
// place.
tagDisplayData TextItem(const void* bytes, unsigned length) {
    tagDisplayData item{};
    item.kind = ZEL_DISPLAY_TEXT;
    item.data = const_cast<void*>(bytes);
    item.length = length;
    return item;
}

// The number goes into the bytes of the data pointer itself instead of being pointed to. It is
// copied with its lowest byte first on a little-endian machine, so 0x1FF with length 1 is read as
// 0xFF, which is 255.
tagDisplayData BinaryItem(uint32_t number, unsigned length, unsigned char form = 0) {
    tagDisplayData item{};
    item.kind = ZEL_DISPLAY_BINARY;
    item.form = form;
    item.length = length;
    memcpy(&item.data, &number, sizeof number);
    return item;
}

// Copying into a string makes the comparisons look at characters rather than at addresses. The
// length is text too, which is why the tests compare it with strings such as "5" or "-1".
std::string Text(const tagDebugValue& v) { return v.text; }
std::string Length(const tagDebugValue& v) { return v.length; }

// Date and time are judged separately, and a part with a field out of range is left out alone.
// Month 13 drops the date but keeps 10:30, while day 0 together with minute 60 leaves nothing. The
// space belongs to the date, so hour 24 still gives "12/31/1999 " with a length of 11.
TEST(DebugValues, DatesShowMonthDayYearAndATimeOfDay) {
    struct Case {
        tagDisplayDate date;
        const char* text;
    } cases[] = {
        {Date(1999, 12, 31, 23, 59), "12/31/1999 23:59"},
        {Date(1999, 12, 31, 24, 0), "12/31/1999 "},  // hour 24: no time part
        {Date(2024, 2, 9, 7, 5), "2/9/2024 7:5"},
        {Date(2024, 13, 1, 10, 30), "10:30"},  // no such month: the time alone
        {Date(2024, 1, 0, 10, 60), ""},
    };
    for (Case& c : cases) {
        tagDisplayData item = DateItem(c.date);
        tagDebugValue v = Formatted(item);
        EXPECT_EQ(Text(v), c.text);
        EXPECT_EQ(Length(v), std::to_string(strlen(c.text)));
    }
}

// Digits are stored one to a byte as the values 0 to 9, not as characters. With five digits and
// two of them fraction, 5 - 2 = 3 come before the point, giving 123.45. No fraction means no
// point, and no integer digits means no leading zero.
TEST(DebugValues, DecimalsShowSignIntegerDigitsPointAndFraction) {
    const unsigned char digits[] = {1, 2, 3, 4, 5};
    struct Case {
        unsigned char sign, total, fraction;
        const char* text;
    } cases[] = {
        {ZEL_DISPLAY_NEGATIVE, 5, 2, "-123.45"},
        {0, 5, 0, "12345"},
        {0, 3, 3, ".123"},
        {0, 2, 9, ".12"},  // more fraction digits than digits: all are fraction
    };
    for (const Case& c : cases) {
        tagDisplayData item{};
        item.form = ZEL_DISPLAY_DECIMAL;
        item.data = const_cast<unsigned char*>(digits);
        item.sign = c.sign;
        item.digits = c.total;
        item.fraction = c.fraction;
        tagDebugValue v = Formatted(item);
        EXPECT_EQ(Text(v), c.text);
        EXPECT_EQ(Length(v), std::to_string(strlen(c.text)));
    }
    // The longest decimal fits its text.
    std::vector<unsigned char> nines(255, 9);
    // The digit count 255 is the largest a byte holds. With the sign and the point this makes 1 +
    // 155 + 1 + 100 = 257 characters, the size the text must have room for.
    tagDisplayData item{};
    item.form = ZEL_DISPLAY_DECIMAL;
    item.sign = ZEL_DISPLAY_NEGATIVE;
    item.data = nines.data();
    item.digits = 255;
    item.fraction = 100;
    tagDebugValue v = Formatted(item);
    EXPECT_EQ(Text(v), "-" + std::string(155, '9') + "." + std::string(100, '9'));
    EXPECT_EQ(Length(v), "257");
}

// A text may contain NUL bytes, so its end comes from the item's length. Showing NULs as spaces
// keeps the part after them, here "cd", visible in a C string.
TEST(DebugValues, TextShowsNulsAsSpacesAndIsBounded) {
    const char bytes[] = {'a', 'b', '\0', 'c', 'd'};
    tagDisplayData item = TextItem(bytes, sizeof bytes);
    tagDebugValue v = Formatted(item);
    EXPECT_EQ(Text(v), "ab cd");
    EXPECT_EQ(Length(v), "5");

    // At most 1024 bytes are shown; the length tells the whole.
    std::string big(3000, 'x');
    item = TextItem(big.data(), static_cast<unsigned>(big.size()));
    v = Formatted(item);
    EXPECT_EQ(Text(v), std::string(1024, 'x'));
    EXPECT_EQ(Length(v), "3000");

    // Stored in place: never more than the item holds.
    item = TextItem(nullptr, 200);
    // In place means that the bytes lie in the data field, which has room for sizeof(void*) of
    // them. The claimed 200 must not lead to a read past that field, yet the length still reports
    // 200.
    item.form = ZEL_DISPLAY_IN_PLACE;
    memcpy(&item.data, "xyz", 3);
    v = Formatted(item);
    // Three bytes were written, so the content check stops there. The size check covers the rest
    // of the field.
    EXPECT_EQ(Text(v).substr(0, 3), "xyz");
    EXPECT_EQ(Text(v).size(), sizeof(void*));
    EXPECT_EQ(Length(v), "200");
}

// The length decides how many bytes are read, and the number is taken as unsigned: four bytes of
// ones show 4294967295, not -1. A minus comes from the form, so 7 with ZEL_DISPLAY_MINUS shows -7.
TEST(DebugValues, BinariesShowTheirNumberInFull) {
    struct Case {
        tagDisplayData item;
        const char *text, *length;
    } cases[] = {
        {BinaryItem(255, 1), "255", "1"},
        {BinaryItem(0x1FF, 1), "255", "1"},  // one byte is read
        {BinaryItem(65535, 2), "65535", "2"},
        {BinaryItem(4294967295u, 4), "4294967295", "4"},
        {BinaryItem(7, 4, ZEL_DISPLAY_MINUS), "-7", "4"},
    };
    for (Case& c : cases) {
        tagDebugValue v = Formatted(c.item);
        EXPECT_EQ(Text(v), c.text);
        EXPECT_EQ(Length(v), c.length);
    }
}

// The presets are the text "=NONE" and the length "-1". Either the kind or the form can say that
// there is no value, and the form wins even over a text with usable bytes.
TEST(DebugValues, ItemsWithoutValueKeepThePresets) {
    tagDisplayData none{};
    none.kind = ZEL_DISPLAY_NONE;
    tagDisplayData noValue{};
    noValue.form = ZEL_DISPLAY_NO_VALUE;
    tagDisplayData valuelessText = TextItem("12", 2);  // text marked as without a value
    valuelessText.form = ZEL_DISPLAY_NO_VALUE;
    for (tagDisplayData* item : {&none, &noValue, &valuelessText}) {
        tagDebugValue v = Formatted(*item);
        EXPECT_EQ(Text(v), "=NONE");
        EXPECT_EQ(Length(v), "-1");
    }
    // Neither kind nor form is set here. Unlike the items above, the text comes out empty, while
    // the length keeps its preset.
    tagDisplayData unknown{};
    tagDebugValue v = Formatted(unknown);
    EXPECT_EQ(Text(v), "");
    EXPECT_EQ(Length(v), "-1");
}

class Fetching : public ::testing::Test {
protected:
    static inline std::vector<tagDisplayData> s_asked;
    static inline std::string s_source;
    static inline unsigned s_limit;
    // Serves the rule text (the context's own record) or an item's value.
    static int GetData(void* context, tagDisplayData* item) {
        s_asked.push_back(*item);
        auto* c = static_cast<tagDebugContext*>(context);
        if (item == &c->display) {
            if (item->offset > s_source.size()) return ZEL_E_INVALID_ARGUMENT;
            item->data = const_cast<char*>(s_source.data()) + item->offset;
            item->length = std::min<unsigned>({item->length, static_cast<unsigned>(s_source.size()) - item->offset,
                                               s_limit});
            return 0;
        }
        item->data = const_cast<char*>("fetched");
        item->length = 7;
        return 0;
    }
    void SetUp() override {
        FakeEngine::Install();
        g_ZelEngine.GetData = GetData;
        s_asked.clear();
        s_limit = ~0u;
        map.reset(new CZelMap(static_cast<const char*>(nullptr)));
    }
    void TearDown() override { g_ZelEngine.GetData = nullptr; }
    std::string Rule(unsigned offset) {
        map->SetDebugOffSet(static_cast<int>(offset));
        tagDebugValue v{};
        CZelMap::GetRuleData(map.get(), &records.context, nullptr, &v);
        ruleLength = v.length;
        return v.text;
    }
    EngineRecords records;
    std::unique_ptr<CZelMap> map;
    std::string ruleLength;
};

TEST_F(Fetching, ATextWithoutDataIsFetched) {
    tagDisplayData item = TextItem(nullptr, 3);
    tagDebugValue v = Formatted(item, &records.context);
    EXPECT_EQ(Text(v), "fetched");
    EXPECT_EQ(Length(v), "7");
    ASSERT_EQ(s_asked.size(), 1u);
    g_ZelEngine.GetData = nullptr;  // no engine to ask: nothing shown
    item = TextItem(nullptr, 3);
    EXPECT_EQ(Text(Formatted(item, &records.context)), "");
}

// The length counts what remains from the offset, so offset 8 gives the size less 8. Past the end
// it is 0 instead of a negative or wrapped number, and no request is made.
TEST_F(Fetching, RuleTextInsideTheWindowComesFromMemory) {
    const std::string& text = records.ruleText;
    EXPECT_EQ(Rule(0), text);
    EXPECT_EQ(ruleLength, std::to_string(text.size()));
    EXPECT_EQ(Rule(8), text.substr(8));
    EXPECT_EQ(ruleLength, std::to_string(text.size() - 8));
    EXPECT_TRUE(s_asked.empty());
    // Past the rule's end there is nothing to show.
    EXPECT_EQ(Rule(static_cast<unsigned>(text.size()) + 5), "");
    EXPECT_EQ(ruleLength, "0");
    EXPECT_TRUE(s_asked.empty());
}

TEST_F(Fetching, RuleTextOutsideTheWindowIsFetchedAndNeverReadPastWhatCame) {
    s_source = std::string(5000, 'r');
    s_source.replace(3000, 3, "abc");
    // Only the first 16 bytes are in memory.
    records.SetRuleText(s_source, 0, 16);
    std::string shown = Rule(3000);
    EXPECT_EQ(shown, s_source.substr(3000));
    EXPECT_EQ(ruleLength, "2000");
    ASSERT_EQ(s_asked.size(), 1u);
    EXPECT_EQ(s_asked[0].offset, 3000u);
    EXPECT_EQ(s_asked[0].length, 2000u);
    EXPECT_EQ(s_asked[0].engineValue, 0xC0DEu);
    EXPECT_EQ(s_asked[0].form, 0);

    // At most 2048 bytes are asked for; the engine may give fewer.
    s_asked.clear();
    s_limit = 10;
    EXPECT_EQ(Rule(0), s_source.substr(0, 10));
    EXPECT_EQ(ruleLength, "5000");
    ASSERT_EQ(s_asked.size(), 1u);
    EXPECT_EQ(s_asked[0].length, 2048u);

    // A window that reaches past its part: inside is served from memory.
    records.SetRuleText(s_source, 2990, 5000);
    s_asked.clear();
    EXPECT_EQ(Rule(3000), s_source.substr(3000));
    EXPECT_TRUE(s_asked.empty());

    // A failing or missing GetData shows nothing.
    records.SetRuleText(s_source, 0, 16);
    g_ZelEngine.GetData = [](void*, tagDisplayData*) { return static_cast<int>(ZEL_E_NOT_SUPPORTED); };
    EXPECT_EQ(Rule(100), "");
    EXPECT_EQ(ruleLength, "4900");
    g_ZelEngine.GetData = nullptr;
    EXPECT_EQ(Rule(100), "");
}

// A breakable kind is returned as itself and another as -1. Many cases sit on both sides of a
// boundary, such as 259 and 260 or 432 and 433, so a range shifted by one is noticed.
TEST(DebugObjects, BreakableKindsAndStackPositions) {
    struct Case {
        unsigned short kind;
        short expected;
    } cases[] = {{259, -1}, {260, 260}, {261, 261}, {262, -1}, {264, 264}, {288, 288}, {297, -1}, {385, -1},
                 {386, 386}, {432, 432}, {433, -1}, {436, 436}, {453, 453}, {454, -1}, {0, -1}, {0xFFFF, -1}};
    for (const Case& c : cases) {
        unsigned char record[4] = {};
        memcpy(record, &c.kind, sizeof c.kind);
        EXPECT_EQ(CZelMap::ObjectIsBreakable(record), c.expected) << c.kind;
        // The overload that takes the address as a number must agree with the one that takes a
        // pointer.
        EXPECT_EQ(CZelMap::ObjectIsBreakable(reinterpret_cast<long>(record)), static_cast<int>(c.expected));
    }

    // Records: kind, size, then size bytes. Breakable: 260 and 300.
    std::vector<unsigned char> stack;
    // The filler 0xEE makes a walk that lands inside a record's data read kind 0xEEEE, which none
    // of these records has.
    auto add = [&](unsigned short kind, unsigned short size) {
        unsigned char header[4];
        memcpy(header, &kind, 2);
        memcpy(header + 2, &size, 2);
        stack.insert(stack.end(), header, header + 4);
        stack.insert(stack.end(), size, 0xEE);
    };
    add(260, 2);
    add(1, 0);
    add(300, 5);
    size_t whole = stack.size();
    add(305, 1);
    // Taken after the last add, because growing the vector can move its bytes.
    long start = reinterpret_cast<long>(stack.data());
    // The position is one more than the breakable records before the address. The records start at
    // 0, 6, 10 and 19: before 19 lie 260 and 300, giving 3; before 6 lies 260, giving 2; at the
    // start it is 1.
    EXPECT_EQ(CZelMap::GetStackPos(start + static_cast<long>(whole), start), 3);
    EXPECT_EQ(CZelMap::GetStackPos(start + 6, start), 2);
    EXPECT_EQ(CZelMap::GetStackPos(start, start), 1);
    // Three bytes are no record: the walk stops before them.
    EXPECT_EQ(CZelMap::GetStackPos(start + static_cast<long>(whole) + 3, start), 3);
}

}  // namespace
