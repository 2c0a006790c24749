// Running maps against the stand-in engine: the result, adapters, hooks,
// pause, continue and abort from other threads, events and reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "map/map_event.h"
#include "support/last_error.h"

namespace {

// The callbacks are plain functions with no context argument, so they record into globals, which
// SetUp clears for each test.
std::vector<int> g_hookCalls;
void Hook(CZelMap&, int phase) { g_hookCalls.push_back(phase); }

struct Event {
    int event, burst, value;
};
std::vector<Event> g_events;
void StatusMethod(ZELOBJ*, int event, int burst, int value) { g_events.push_back({event, burst, value}); }

class Running : public ::testing::Test {
protected:
    // The fake engine and the state control are in place before the map is made. The 18 is the
    // length of the image text, which describes one input and two outputs.
    void SetUp() override {
        FakeEngine::Install();
        ASSERT_TRUE(ZelStateControlCreate());
        map.reset(new CZelMap("run", nullptr, "inputs 1 outputs 2", 18));
        g_hookCalls.clear();
        g_events.clear();
    }
    // The map goes first, while the state control still exists. The hook is global and is taken
    // out so that it does not fire in the next test.
    void TearDown() override {
        map.reset();
        ZelSetMapEventJavaCallback(nullptr);
        ZelStateControlDestroy();
    }
    std::unique_ptr<CZelMap> map;
};

TEST_F(Running, TheEnginesResultLandsInTheErrorProperties) {
    FakeEngine::runResult = 5;
    FakeEngine::runMessage = "card 2: record 7: bad date";
    ZelSetMapEventJavaCallback(Hook);
    map->Run();
    EXPECT_EQ(map->Property(ZEL_PROP_ERROR_CODE).GetInt(), 5);
    EXPECT_STREQ(map->Property(ZEL_PROP_ERROR_MSG).GetText().GetPtr(), "card 2: record 7: bad date");
    // The hook runs twice per run, first with phase 1, then with phase 0.
    EXPECT_EQ(g_hookCalls, (std::vector<int>{1, 0}));
    EXPECT_EQ(FakeEngine::adaptersMade, 3);  // one per card, before the engine
    // The next run releases the echo data of the last one.
    FakeEngine::runResult = 0;
    map->Run();
    // Two runs but one release, because the first had no earlier echo data. The adapters are kept,
    // so their count stays at 3.
    EXPECT_EQ(FakeEngine::echoFrees, 1);
    EXPECT_EQ(FakeEngine::adaptersMade, 3);
    EXPECT_EQ(map->Property(ZEL_PROP_ERROR_CODE).GetInt(), 0);
}

TEST_F(Running, AnAdapterFailureEndsTheRunBeforeTheEngine) {
    FakeEngine::failAdapter = ZEL_E_FILE_OPEN;
    ZelSetMapEventJavaCallback(Hook);
    EXPECT_EQ(ZelStatusOf([&] { map->Run(); }), ZEL_E_FILE_OPEN);
    EXPECT_EQ(FakeEngine::runs, 0);
    // Adapters are made before the first hook call, so a failure there leaves the hook uncalled
    // too.
    EXPECT_TRUE(g_hookCalls.empty());
}

TEST_F(Running, AMapWithoutInstanceCannotRun) {
    tagExecutionOptions options{};
    CZelMap records("records", &options, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(ZelStatusOf([&] { records.Run(); }), ZEL_E_ILLEGAL_CALL);
}

TEST_F(Running, AbortBeforeTheRunHasNoLastingEffect) {
    // Static, so that a lambda without captures can reach it, and therefore reset by hand. -1
    // stands for no answer yet.
    static std::atomic<int> answer{-1};
    answer = -1;
    FakeEngine::duringRun = [](ZELOBJ* handle) { answer = static_cast<CZelMap*>(ZelObject(handle))->StatusProcedure(); };
    map->Abort();
    map->Run();
    EXPECT_EQ(answer.load(), 1);  // the run cleared the flag: go on
    EXPECT_EQ(map->IsAborted(), 0);
}

TEST_F(Running, PauseBeforeTheRunHoldsItUntilContinue) {
    static std::atomic<int> answer{-1};
    answer = -1;
    FakeEngine::duringRun = [](ZELOBJ* handle) { answer = static_cast<CZelMap*>(ZelObject(handle))->StatusProcedure(); };
    map->Pause();
    std::thread runner([&] { map->Run(); });
    // Gives the runner time to reach StatusProcedure and block there. A slow start cannot fail the
    // check below; only an answer given too early can.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answer.load(), -1);  // still waiting
    map->Continue();
    runner.join();
    EXPECT_EQ(answer.load(), 1);
}

TEST_F(Running, AbortWakesAPausedRunAndStopsIt) {
    static std::atomic<int> answer{-1};
    answer = -1;
    FakeEngine::duringRun = [](ZELOBJ* handle) { answer = static_cast<CZelMap*>(ZelObject(handle))->StatusProcedure(); };
    map->Pause();
    std::thread runner([&] { map->Run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Abort both sets the flag and releases the wait. The woken StatusProcedure then answers 0 for
    // stop, where Continue led to 1.
    map->Abort();
    runner.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(map->IsAborted(), 1);  // until the next run
}

TEST_F(Running, EventsReachTheStatusMethodThroughItsMask) {
    // A mask of 0 keeps events from the method, but ReportEvent still updates the burst number
    // property.
    map->RegisterStatusMethod(StatusMethod, 0);
    map->ReportEvent(ZEL_EVENT_BURST_START, 4, 1);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(map->Property(ZEL_MAP_PROP_BURST_NUMBER).GetInt(), 4);
    map->RegisterStatusMethod(StatusMethod, ZEL_EVENT_BURST_START | ZEL_EVENT_RUN_END);
    map->ReportEvent(ZEL_EVENT_BURST_START, 5, 1);
    // BURST_END is not in the mask, so the one recorded event is the start of burst 5.
    map->ReportEvent(ZEL_EVENT_BURST_END, 5, 1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].burst, 5);
    map->RegisterStatusMethod(nullptr, ZEL_EVENT_ALL);
    map->ReportEvent(ZEL_EVENT_RUN_END, 6, 0);
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_EQ(map->ReportStatus("hello"), 1);  // no report function
}

TEST_F(Running, MapsMadeOnOneThreadPauseTogether) {
    // Hands the first map's event to the state control, so the map made next on this thread shares
    // its handle.
    ZelStateControlSet(map->_GetEvent());
    CZelMap second("run", nullptr, "inputs 1 outputs 2", 18);
    EXPECT_EQ(second.GetEventHandle(), map->GetEventHandle());
    map->Pause();
    std::atomic<int> answer{-1};
    std::thread waiter([&] { answer = second.StatusProcedure(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answer.load(), -1);
    map->Abort();  // sets only this map's flag, but releases both
    waiter.join();
    // The shared event ended the wait, but the second map's own abort flag is not set, so it
    // answers 1 and goes on.
    EXPECT_EQ(answer.load(), 1);
}

}  // namespace
