// Debugging a map: the debug block and breakpoints, the callbacks as the
// engine calls them, and a whole debug run against a stand-in engine whose
// DebugMapInstance drives the callbacks.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "debug_records.h"
#include "fake_engine.h"
#include "map/map_event.h"
#include "support/last_error.h"

namespace {

using Calls = std::vector<DebugCall>;

class Debugging : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        ASSERT_TRUE(ZelStateControlCreate());
        map.reset(new CZelMap("debug", nullptr, "inputs 1 outputs 1", 18));
        handle = ZelToHandle(map.get());
        DebugCalls().clear();
        map->RegisterDebugMethod(RecordDebugCall);
        block = &map->_GetDebugBlock();
    }
    void TearDown() override {
        g_ZelEngine.DebugMapInstance = nullptr;
        map.reset();
        ZelSetMapEventJavaCallback(nullptr);
        ZelStateControlDestroy();
    }
    // The map as the engine gets it in the block.
    void* BlockMap() const { return block->map; }

    std::unique_ptr<CZelMap> map;
    ZELOBJ* handle = nullptr;
    tagDebugBlock* block = nullptr;
    EngineRecords records;
};

TEST_F(Debugging, TheBlockHoldsCallbacksModeBreakpointsAndTheMap) {
    // A member placed between the table and the map, or a changed table size, would break this at
    // compile time.
    static_assert(offsetof(tagDebugBlock, map) ==
                      offsetof(tagDebugBlock, breakPoints) + ZEL_DEBUG_MAX_BREAKPOINTS * sizeof(tagBreakPoint),
                  "the map follows the whole breakpoint table");
    EXPECT_EQ(block->startRule, nullptr);
    EXPECT_EQ(block->mode, ZEL_DEBUG_MODE_NONE);
    EXPECT_EQ(block->breakPointCount, 0);
    EXPECT_EQ(block->map, nullptr);

    map->InitDebugCallBacks();
    EXPECT_EQ(block->startRule, &StartDebugRule);
    EXPECT_EQ(block->stopRule, &StopDebugRule);
    EXPECT_EQ(block->startFunction, &StartDebugFunction);
    EXPECT_EQ(block->stopFunction, &StopDebugFunction);
    EXPECT_EQ(block->mode, ZEL_DEBUG_MODE_PREPARED);
    // The pointer goes through `CZelBase` before becoming `void*`. A `void*` must be cast back to
    // the very type it came from, so all code that fills or reads this member has to use the same
    // base.
    EXPECT_EQ(block->map, static_cast<void*>(static_cast<CZelBase*>(map.get())));

    // Some arguments are stored narrower than they are passed: 0x1FF keeps its low 8 bits as 0xFF
    // and 0x12345 its low 16 as 0x2345, while -3 keeps its sign.
    ASSERT_EQ(map->AddBreakPoint("orders.map:14", 99, -3, 4, 0x1FF, 6, 0x12345, 8, 9), 0);
    const tagBreakPoint& b = block->breakPoints[0];
    EXPECT_STREQ(b.name, "orders.map:14");
    EXPECT_EQ(b.arg3, -3);
    EXPECT_EQ(b.arg4, 4);
    EXPECT_EQ(b.arg5, 0xFF);
    EXPECT_EQ(b.arg6, 6);
    EXPECT_EQ(b.arg7, 0x2345);
    EXPECT_EQ(b.arg8, 8);
    EXPECT_EQ(b.arg9, 9);

    // This empties the breakpoint list as well, so breakpoints must be added again before another
    // session.
    map->DeleteDebugCallBacks();
    EXPECT_EQ(block->startRule, nullptr);
    EXPECT_EQ(block->stopFunction, nullptr);
    EXPECT_EQ(block->mode, ZEL_DEBUG_MODE_NONE);
    EXPECT_EQ(block->breakPointCount, 0);
    EXPECT_EQ(block->map, nullptr);
}

TEST_F(Debugging, BreakpointsStopAt256AndNamesAt263Characters) {
    for (int i = 0; i < ZEL_DEBUG_MAX_BREAKPOINTS; ++i)
        ASSERT_EQ(map->AddBreakPoint(("rule" + std::to_string(i)).c_str(), 0, i, 0, 0, 0, 0, 0, 0), 0);
    // The last entry is copied so that a refused 257th breakpoint can be shown to have left its
    // bytes alone.
    tagBreakPoint last = block->breakPoints[ZEL_DEBUG_MAX_BREAKPOINTS - 1];
    EXPECT_EQ(map->AddBreakPoint("one too many", 0, 1, 2, 3, 4, 5, 6, 7), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_ARGUMENT), "CZelMap::AddBreakPoint");
    EXPECT_EQ(block->breakPointCount, ZEL_DEBUG_MAX_BREAKPOINTS);
    EXPECT_EQ(memcmp(&last, &block->breakPoints[ZEL_DEBUG_MAX_BREAKPOINTS - 1], sizeof last), 0);

    map->RemoveAllBreakPoints();
    EXPECT_EQ(block->breakPointCount, 0);
    std::string longest(263, 'n');
    ASSERT_EQ(map->AddBreakPoint(longest.c_str(), 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(block->breakPoints[0].name, longest);
    std::string tooLong(264, 'n');
    EXPECT_EQ(map->AddBreakPoint(tooLong.c_str(), 0, 0, 0, 0, 0, 0, 0, 0), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(map->AddBreakPoint(nullptr, 0, 0, 0, 0, 0, 0, 0, 0), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(block->breakPointCount, 1);
    // `RemoveAllBreakPoints` resets only the count and leaves old entries in the table. Entry 1
    // therefore still holds the text from the first loop, and a refused name that was copied
    // before its check would have overwritten it.
    EXPECT_STREQ(block->breakPoints[1].name, "rule1");  // the refused names wrote nothing
}

TEST_F(Debugging, StartCallbacksShowTheValueOrElseTheRuleText) {
    map->InitDebugCallBacks();
    map->SetDebugOffSet(8);
    // The length, not the first zero byte, ends the text: all five bytes are shown, with the
    // embedded zero turned into a space.
    const char bytes[] = "ab\0cd";
    tagDisplayData& text = records.items[1];
    text.kind = ZEL_DISPLAY_TEXT;
    text.data = const_cast<char*>(bytes);
    text.length = 5;
    records.items[2].kind = ZEL_DISPLAY_NONE;

    EXPECT_EQ(block->startRule(BlockMap(), 17, 1, &records.context), 1);
    // Item 2 has no value to show, so the rule text from the debug offset is sent instead: 36
    // characters less the 8 of "total = " leave 28.
    EXPECT_EQ(block->startRule(BlockMap(), 18, 2, &records.context), 1);
    records.context.ruleIndex = 0;  // a rule without a location: the engine's flag
    // Without a location a function start reports 0 as its second number, while the rule start
    // below reports the context's 7.
    EXPECT_EQ(block->startFunction(BlockMap(), 4, 1, &records.context), 1);
    EXPECT_EQ(block->startRule(BlockMap(), 19, 1, &records.context), 1);

    std::string rest = records.ruleText.substr(8);
    int restLength = static_cast<int>(rest.size());
    EXPECT_EQ(DebugCalls(), (Calls{
                                {ZEL_DEBUG_RULE_START, 17, 1, 0, 8, 5, 0, "orders.map:14:3", "ab cd"},
                                {ZEL_DEBUG_RULE_START, 18, 1, 0, 8, restLength, 0, "orders.map:14:3", rest},
                                {ZEL_DEBUG_FUNCTION_START, 4, 0, 0, 8, 5, 0, "(null)", "ab cd"},
                                {ZEL_DEBUG_RULE_START, 19, 7, 0, 8, 5, 0, "(null)", "ab cd"},
                            }));
}

TEST_F(Debugging, TheFirstRuleStopReportsTheStackFirst) {
    map->InitDebugCallBacks();
    // The unsigned 0xFFFFFFFF reaches the debug method as -1. This first stop causes two reports,
    // the stack notice and then the stop itself; later ones cause one each. Rule stops also carry
    // 42, the stop value of object 1, where function stops carry 0.
    EXPECT_EQ(block->stopRule(BlockMap(), 17, &records.context, 0xFFFFFFFFu), 1);
    EXPECT_EQ(map->IsStackInitialized(), 1);
    EXPECT_EQ(block->stopRule(BlockMap(), 18, &records.context, 3), 1);
    EXPECT_EQ(block->stopFunction(BlockMap(), 4, &records.context), 1);
    EXPECT_EQ(DebugCalls(), (Calls{
                                {ZEL_DEBUG_STACK_READY, 0, 0, 0, 0, 0, 0, "(null)", "stopped here"},
                                {ZEL_DEBUG_RULE_STOP, 17, 1, -1, 0, 0, 42, "orders.map:14:3", "stopped here"},
                                {ZEL_DEBUG_RULE_STOP, 18, 1, 3, 0, 0, 42, "orders.map:14:3", "stopped here"},
                                {ZEL_DEBUG_FUNCTION_STOP, 4, 0, 0, 0, 0, 0, "orders.map:14:3", "stopped here"},
                            }));
}

TEST_F(Debugging, ModeSixStopsEveryCallbackAndAbortsTheMap) {
    map->InitDebugCallBacks();
    // Setting this mode also marks the map as aborted. The callbacks then answer 0 before anything
    // is reported, so the stack notice is not used up either.
    map->setDebugMode(ZEL_DEBUG_MODE_STOP);
    EXPECT_EQ(map->IsAborted(), 1);
    EXPECT_EQ(StartDebugRule(BlockMap(), 1, 0, &records.context), 0);
    EXPECT_EQ(StopDebugRule(BlockMap(), 1, &records.context, 0), 0);
    EXPECT_EQ(StartDebugFunction(BlockMap(), 1, 0, &records.context), 0);
    EXPECT_EQ(StopDebugFunction(BlockMap(), 1, &records.context), 0);
    EXPECT_TRUE(DebugCalls().empty());
    EXPECT_EQ(map->IsStackInitialized(), 0);
    // Other modes are the engine's: the calls go on.
    map->setDebugMode(2);
    EXPECT_EQ(StopDebugFunction(BlockMap(), 1, &records.context), 1);
    EXPECT_EQ(DebugCalls().size(), 1u);
}

TEST_F(Debugging, CallbacksWithoutMethodOrMapOrWithAThrowingMethod) {
    map->InitDebugCallBacks();
    map->RegisterDebugMethod(nullptr);
    // Having no debug method is no reason to stop: the callbacks answer 1 and the run goes on
    // unobserved.
    EXPECT_EQ(StartDebugRule(BlockMap(), 1, 0, &records.context), 1);
    EXPECT_EQ(StopDebugRule(BlockMap(), 1, &records.context, 0), 1);
    EXPECT_EQ(map->IsStackInitialized(), 0);  // nobody was told
    // Something that is no map answers stop.
    CZelObject card(ZEL_TYPE_CARD);
    EXPECT_EQ(StartDebugRule(static_cast<CZelBase*>(&card), 1, 0, &records.context), 0);
    EXPECT_EQ(StopDebugFunction(nullptr, 1, &records.context), 0);
    // An exception out of the debug method never reaches the engine.
    map->RegisterDebugMethod([](ZELOBJ*, int, int, int, int, int, int, int, const char*, const char*) {
        throw std::runtime_error("debugger fault");
    });
    EXPECT_EQ(StartDebugRule(BlockMap(), 1, 0, &records.context), 0);
    // The exception is turned into the answer 0, which ends the run.
    EXPECT_EQ(StopDebugFunction(BlockMap(), 1, &records.context), 0);
}

// The stand-in engine's debug run: what it saw of the block, then rule and
// function calls until a callback answers stop.
struct DebugRun {
    // The engine entry is a plain function pointer with no room for test data, so the run reports
    // through statics. `records` must be set before `Debug` is called, as the loop dereferences
    // it.
    static inline int mode = 0, breakPoints = 0, calls = 0;
    static inline void* blockMap = nullptr;
    static inline ZELOBJ* handle = nullptr;
    static inline EngineRecords* records = nullptr;
    static unsigned short Engine(void*, ZELOBJ* map, tagExecutionOptions*, tagCardInfo*, unsigned short, int,
                                 tagEmdRecord*, char* message, int size, tagDebugBlock* block) {
        mode = block->mode;
        breakPoints = block->breakPointCount;
        blockMap = block->map;
        handle = map;
        calls = 0;
        // The limit of 100 ends the run even if no callback ever answers stop. Each call is
        // counted before it is made, so the refused one is included.
        for (short rule = 1; rule <= 100; ++rule) {
            ++calls;
            if (!block->startRule(block->map, rule, 0, &records->context)) break;
            ++calls;
            if (!block->stopRule(block->map, rule, &records->context, 0)) break;
        }
        snprintf(message, static_cast<size_t>(size), "stopped after %d calls", calls);
        // This result shows up in the map's error code property, not as the return value of
        // `Debug`.
        return 4;
    }
};

TEST_F(Debugging, ADebugRunHandsTheBlockToTheEngineAndClearsItAfter) {
    static std::vector<int> hook;
    hook.clear();
    ZelSetMapEventJavaCallback([](CZelMap&, int phase) { hook.push_back(phase); });
    g_ZelEngine.DebugMapInstance = DebugRun::Engine;
    DebugRun::records = &records;
    map->AddBreakPoint("orders.map:14", 0, 0, 0, 0, 0, 0, 0, 0);
    // The debugger quits at the third rule start.
    map->RegisterDebugMethod([](ZELOBJ* m, int kind, int i1, int, int, int, int, int, const char*, const char*) {
        if (kind == ZEL_DEBUG_RULE_START && i1 == 3) static_cast<CZelMap*>(ZelObject(m))->setDebugMode(6);
    });
    ASSERT_EQ(map->Debug(), 0);
    EXPECT_EQ(DebugRun::mode, ZEL_DEBUG_MODE_PREPARED);
    EXPECT_EQ(DebugRun::breakPoints, 1);
    EXPECT_EQ(DebugRun::blockMap, static_cast<void*>(static_cast<CZelBase*>(map.get())));
    EXPECT_EQ(DebugRun::handle, handle);
    EXPECT_EQ(DebugRun::calls, 6);  // start and stop of rules 1 and 2, start of 3, then stop refused
    EXPECT_EQ(map->Property(ZEL_PROP_ERROR_CODE).GetInt(), 4);
    EXPECT_STREQ(map->Property(ZEL_PROP_ERROR_MSG).GetText().GetPtr(), "stopped after 6 calls");
    EXPECT_EQ(hook, (std::vector<int>{1, 0}));
    EXPECT_EQ(FakeEngine::adaptersMade, 2);
    // Afterwards: no callbacks, mode 0, no breakpoints; the abort stays.
    EXPECT_EQ(block->startRule, nullptr);
    EXPECT_EQ(block->mode, ZEL_DEBUG_MODE_NONE);
    EXPECT_EQ(block->breakPointCount, 0);
    EXPECT_EQ(block->map, nullptr);
    EXPECT_EQ(map->IsAborted(), 1);
}

TEST_F(Debugging, ModeSixFromAnotherThreadStopsTheRun) {
    g_ZelEngine.DebugMapInstance = DebugRun::Engine;
    DebugRun::records = &records;
    static CZelMap* s_map;
    s_map = map.get();
    // The debugger's prompt runs on another thread; the run waits for it.
    map->RegisterDebugMethod([](ZELOBJ*, int kind, int, int, int, int, int, int, const char*, const char*) {
        if (kind == ZEL_DEBUG_RULE_STOP) std::thread([] { s_map->setDebugMode(ZEL_DEBUG_MODE_STOP); }).join();
    });
    ASSERT_EQ(map->Debug(), 0);
    EXPECT_EQ(DebugRun::calls, 3);  // the first rule's start and stop, then the second start is refused
    EXPECT_EQ(map->IsAborted(), 1);
    // A later run starts afresh.
    map->Run();
    EXPECT_EQ(map->IsAborted(), 0);
}

TEST_F(Debugging, ADebugRunThatCannotStartSaysWhy) {
    tagExecutionOptions options{};
    CZelMap bare("records", &options, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(bare.Debug(), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "CZelMap::Debug");
    EXPECT_EQ(map->Debug(), ZEL_E_LOAD_LIBRARY);  // the engine has no debug run

    g_ZelEngine.DebugMapInstance = DebugRun::Engine;
    map->AddBreakPoint("x", 0, 0, 0, 0, 0, 0, 0, 0);
    FakeEngine::failAdapter = ZEL_E_FILE_OPEN;
    EXPECT_EQ(map->Debug(), ZEL_E_FILE_OPEN);
    EXPECT_EQ(block->mode, ZEL_DEBUG_MODE_NONE);
    EXPECT_EQ(block->breakPointCount, 0);
    EXPECT_EQ(block->map, nullptr);
}

}  // namespace
