#ifndef ZEL_TESTS_MAP_DEBUG_RECORDS_H
#define ZEL_TESTS_MAP_DEBUG_RECORDS_H

// Engine records for driving the debug callbacks as the engine would: a
// context with its map header, object, rule and location tables, location
// texts, display items and a rule text window; and a debug method that
// records its calls.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef ZEL_BUILDING_LIBRARY
#include "map/map.h"
#else
#include "zel/zel_debug.h"
#endif

struct DebugCall {
    int kind, i1, i2, i3, i4, i5, i6;
    std::string location, text;  // "(null)" for a null pointer
    bool operator==(const DebugCall& o) const {
        return kind == o.kind && i1 == o.i1 && i2 == o.i2 && i3 == o.i3 && i4 == o.i4 && i5 == o.i5 && i6 == o.i6 &&
               location == o.location && text == o.text;
    }
};

inline std::vector<DebugCall>& DebugCalls() {
    static std::vector<DebugCall> calls;
    return calls;
}

inline void RecordDebugCall(ZELOBJ*, int kind, int i1, int i2, int i3, int i4, int i5, int i6, const char* location,
                            const char* text) {
    DebugCalls().push_back({kind, i1, i2, i3, i4, i5, i6, location ? location : "(null)", text ? text : "(null)"});
}

struct EngineRecords {
    // Location texts in slots of 64 bytes (a shift of 6; 38 AND 31 is 6).
    enum { kSlot = 64, kRules = 3, kItems = 4 };
    char texts[3][kSlot] = {};
    tagDebugMapHeader header{};
    tagDebugObjectRecord objects[2]{};
    tagDebugRuleRecord rules[kRules]{};
    tagDebugLocationRecord locations[3]{};
    tagDisplayData items[kItems]{};
    tagDebugContext context{};
    std::string ruleText;

    EngineRecords() {
        snprintf(texts[0] + 6, kSlot - 6, "orders.map:12:5");
        snprintf(texts[1] + 6, kSlot - 6, "orders.map:14:3");
        header.locationTexts = texts[0];
        header.locationShift = 38;
        header.objects = objects;
        objects[1].stopValue = 42;
        // Rule 1 stands at location record 2, which names text 2; rule 0 has
        // no location.
        rules[1].location = 2;
        locations[2].number = 2;
        context.header = &header;
        context.locations = locations;
        context.rules = rules;
        context.items = items;
        context.objectIndex = 1;
        context.ruleIndex = 1;
        context.ruleFlag = 7;
        context.stopText = "stopped here";
        context.dataValue = 0xC0DE;
        SetRuleText("total = price * quantity + shipping;", 0, 36);
    }

    // The current rule's text, of which [start, end) is in the window.
    void SetRuleText(const std::string& text, unsigned start, unsigned end) {
        ruleText = text;
        context.ruleTextLength = static_cast<unsigned>(ruleText.size());
        context.window = ruleText.data() + start;
        context.windowStart = start;
        context.windowEnd = end;
    }
};

// Formats `item` with GetDebugData as the start callbacks do.
inline tagDebugValue Formatted(tagDisplayData& item, void* context = nullptr) {
    tagDebugValue value{};
    snprintf(value.text, sizeof value.text, "=NONE");
    snprintf(value.length, sizeof value.length, "-1");
    CZelMap::GetDebugData(nullptr, context, &item, &value);
    return value;
}

#endif
