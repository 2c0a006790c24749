// A map while it runs, seen from other threads: a second run, a debug run,
// an unload and every call that would change the map or its cards are
// refused with -20, and the run in progress finishes as if nothing had been
// asked. Real threads; CI runs these under ThreadSanitizer and
// AddressSanitizer too.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "run_test_support.h"
#include "support/last_error.h"
#include "zel/zel_debug.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);



// Set by the status method when the run has started (the run then waits at
// its first status call while the map is paused).
std::atomic<bool> g_started{false};
void NoteStart(ZELOBJ*, int event, int, int) {
    if (event == ZEL_EVENT_RUN_START) g_started = true;
}

// A run of `m` held paused on a thread of its own until Release().
class PausedRun {
public:
    explicit PausedRun(MapFixture& m) : m_(m) {
        g_started = false;
        EXPECT_EQ(0, zelMapRegisterStatusMethod(m.map(), NoteStart, ZEL_EVENT_RUN_START));
        EXPECT_EQ(0, zelMapPause(m.map()));
        thread_ = std::thread([this] { status_ = zelMapRun(m_.map()); });
        while (!g_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PausedRun() {
        if (thread_.joinable()) Release(false);
    }
    // Lets the run go on (or aborts it) and waits for zelMapRun to return.
    int Release(bool abort) {
        EXPECT_EQ(0, abort ? zelMapAbort(m_.map()) : zelMapContinue(m_.map()));
        thread_.join();
        zelMapContinue(m_.map());
        return status_;
    }

private:
    MapFixture& m_;
    std::thread thread_;
    std::atomic<int> status_{-1};
};

TEST(RunExclusive, CallsThatWouldOverlapARunAreRefusedAndTheRunFinishes) {
    MapFixture m(kCopyMap);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", Rows(50));
    ZELOBJ* map = m.map();
    ZELOBJ* in = m.Input(1);
    ZELOBJ* out = m.Output(1);
    tagExecutionOptions options;
    ASSERT_EQ(0, zelMapGetMapOptions(map, &options));
    std::vector<tagCardInfo> infos(2);
    ASSERT_EQ(0, zelCardGetCardInfo(in, &infos[0]));
    ASSERT_EQ(0, zelCardGetCardInfo(out, &infos[1]));
    tagCardInfo extra = infos[1];
    unsigned length = 0;

    PausedRun run(m);
    struct Case {
        const char* call;
        std::function<int()> make;
    } cases[] = {
        {"zelMapRun", [&] { return zelMapRun(map); }},
        {"CZelMap::Debug", [&] { return CZelMap::FromHandle(map)->Debug(); }},
        {"zelMapUnload", [&] { return zelMapUnload(map); }},
        {"zelObjectDestroy", [&] { return zelObjectDestroy(map); }},
        {"zelMapRefresh", [&] { return zelMapRefresh(map); }},
        {"zelUpdateMapOptions", [&] { return zelUpdateMapOptions(map, &options); }},
        {"zelMapUpdateCardInfos", [&] { return zelMapUpdateCardInfos(map, infos.data()); }},
        {"zelMapAttachCard", [&] { return zelMapAttachCard(map, nullptr, &extra); }},
        {"zelMapDetachAllCards", [&] { return zelMapDetachAllCards(map); }},
        {"zelMapSetCardCharset", [&] { return zelMapSetCardCharset(map, 1, 1); }},
        {"zelMapGetAuditDataLen", [&] { return zelMapGetAuditDataLen(map, &length); }},
        {"zelPropertySetInteger map", [&] { return zelPropertySetInteger(map, ZEL_MAP_PROP_AUDIT_SWITCH, 0, 1); }},
        {"zelPropertySetText card", [&] { return zelPropertySetText(out, 200, 0, "Other", 0); }},
        {"zelPropertySetInteger card", [&] { return zelPropertySetInteger(in, 204, 0, 1); }},
        {"zelObjectSetError map", [&] { return zelObjectSetError(map, 7, "x"); }},
        {"zelPropertySetPropertiesXML card",
         [&] { return zelPropertySetPropertiesXML(out, "<Card><Backup>1</Backup></Card>"); }},
        {"zelCardOverrideAdapter", [&] { return zelCardOverrideAdapter(out, nullptr, 5); }},
        {"zelObjectDestroy card", [&] { return zelObjectDestroy(in); }},
    };
    for (const Case& c : cases) EXPECT_EQ(ZEL_E_ILLEGAL_CALL, c.make()) << c.call;
    // Reading goes on as before, and so does a reload: the run keeps the map
    // set it runs.
    int value = -1;
    EXPECT_EQ(0, zelPropertyGetInteger(map, ZEL_MAP_PROP_AUDIT_SWITCH, 0, &value));
    EXPECT_EQ(0, zelMapReloadFile(m.Path("t.map").c_str()));

    EXPECT_EQ(0, run.Release(false));
    EXPECT_EQ(kOk, IntegerProperty(map, ZEL_PROP_ERROR_CODE)) << TextProperty(map, ZEL_PROP_ERROR_MSG);
    std::string expected = Rows(50, "ROW");
    EXPECT_EQ(expected, m.Read("out.csv"));
    // Once the run is over, the map changes and runs again.
    EXPECT_EQ(0, zelPropertySetText(out, 200, 0, "Out", 0));
    EXPECT_EQ(0, zelMapGetAuditDataLen(map, &length));
    EXPECT_EQ(0, zelMapRefresh(map));
    EXPECT_EQ(kOk, m.Run().code);
    EXPECT_EQ(expected, m.Read("out.csv"));
    // A map's own card is never destroyed by handle, nor an attached one,
    // which goes by detaching.
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, zelObjectDestroy(in));
    ZELOBJ* attached = nullptr;
    ASSERT_EQ(0, zelMapAttachCard(map, &attached, &extra));
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, zelObjectDestroy(attached));
    EXPECT_EQ(0, zelMapDetachCard(map, attached));
}

// A paused run and an unload from another thread: the unload is refused and
// the run can still be aborted; then the map unloads.
TEST(RunExclusive, AnUnloadOfARunningMapIsRefusedUntilTheRunReturns) {
    MapFixture m(kCopyMap);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", Rows(10));
    m.Write("out.csv", "before\n");
    ZELOBJ* map = m.map();
    {
        PausedRun run(m);
        int status = 0;
        ZelLastError error;
        std::thread unloader([&] {
            status = zelMapUnload(map);
            error = ZelReadLastError(status);
        });
        unloader.join();
        EXPECT_EQ(ZEL_E_ILLEGAL_CALL, status);
        EXPECT_EQ("Illegal function call", error.text);
        EXPECT_EQ("zelMapUnload", error.function);
        EXPECT_EQ(0, run.Release(true));
    }
    EXPECT_EQ(kAborted, IntegerProperty(map, ZEL_PROP_ERROR_CODE));
    EXPECT_EQ("before\n", m.Read("out.csv"));
    EXPECT_EQ(0, zelMapUnload(m.Release()));
}

// Two threads start one map at once, again and again: one run wins, the
// other is refused or comes after it; every run that ran wrote the whole
// output.
TEST(RunExclusive, TwoThreadsRunningOneMapNeverShareARun) {
    MapFixture m(kCopyMap);
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.csv", Rows(300));
    const std::string expected = Rows(300, "ROW");
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ready{0};
        int status[2] = {-1, -1};
        auto start = [&](int i) {
            ++ready;
            while (ready < 2) {
            }
            status[i] = zelMapRun(m.map());
        };
        std::thread a(start, 0), b(start, 1);
        a.join();
        b.join();
        int ran = 0;
        for (int s : status) {
            EXPECT_TRUE(s == 0 || s == ZEL_E_ILLEGAL_CALL) << s;
            ran += s == 0;
        }
        ASSERT_GE(ran, 1);
        ASSERT_EQ(kOk, IntegerProperty(m.map(), ZEL_PROP_ERROR_CODE)) << TextProperty(m.map(), ZEL_PROP_ERROR_MSG);
        ASSERT_EQ(expected, m.Read("out.csv")) << "round " << round;
    }
}

}  // namespace
}  // namespace runtest
