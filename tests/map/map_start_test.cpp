// Starting the interface against the stand-in engine, the engine loader
// when the engine libraries are missing or incomplete, and map files whose
// names cannot be resolved because a file call fails.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "frame/simple_trace.h"
#include "map/load_diagnostic.h"
#include "map/map_event.h"
#include "map/map_set_cache.h"
#include "support/file_faults.h"
#include "support/files.h"
#include "support/last_error.h"
#include "zel.h"

namespace {

std::string Diagnostic() {
    char buffer[4096];
    unsigned length = sizeof buffer;
    ZelCopyLoadDiagnostic(buffer, &length);
    return buffer;
}

// The engine's start and stop entry points for one test, put back after.
class EngineStart : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        savedInit = g_ZelEngine.InitPAPI;
        savedExit = g_ZelEngine.ExitPAPI;
    }
    void TearDown() override {
        g_ZelEngine.InitPAPI = savedInit;
        g_ZelEngine.ExitPAPI = savedExit;
    }
    ZEL_PFN_InitPAPI savedInit = nullptr;
    ZEL_PFN_ExitPAPI savedExit = nullptr;
};

int InitRefusingSeven(int argument) { return argument == 7 ? 1 : 0; }

// An engine that refuses to start gives -3, returned as it is: the calling
// thread's last error is not touched.
TEST_F(EngineStart, AnEngineThatRefusesToStartGivesFunctionFailed) {
    g_ZelEngine.InitPAPI = InitRefusingSeven;
    g_ZelEngine.ExitPAPI = nullptr;  // an engine without a stop entry point
    zelSetLastError(ZEL_E_NOT_FOUND, "before", nullptr, 0);
    EXPECT_EQ(zelInitAPI(7), ZEL_E_FAILED);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_FOUND), "before");
    EXPECT_EQ(zelTermAPI(), 0);
    EXPECT_EQ(zelInitAPI(0), 0);
    EXPECT_EQ(zelTermAPI(), 0);
}

// Runs this test program again with `env` added, only the test `filter`;
// its exit status.
int RunChild(const std::string& env, const std::string& filter) {
    std::string cmd = "env " + env + " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" + filter +
                      " >/dev/null 2>&1";
    int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A trace of the simple kind in a scratch file for one test.
class TraceCapture {
public:
    TraceCapture() : _saved(vrsg_pTrace), _trace(new CZelSimpleTrace((_dir / "trace.log").c_str())) {
        vrsg_pTrace = _trace;
    }
    ~TraceCapture() { Close(); }
    std::string Close() {
        if (_trace) {
            vrsg_pTrace = _saved;
            delete _trace;
            _trace = nullptr;
        }
        return ZelReadFile(_dir / "trace.log");
    }

private:
    ZelScratchDir _dir;
    CZelSimpleTrace* _saved;
    CZelSimpleTrace* _trace;
};

// This program has no engine libraries beside it nor on its library path:
// the loader says which one it missed, and tries afresh the next time.
TEST(EngineLoader, AMissingEngineLibraryIsNamedAndRetried) {
    if (getenv("LD_LIBRARY_PATH")) GTEST_SKIP() << "a library path may hold the engine";
    CZelLoadLibraries loader;
    TraceCapture trace;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ZelStatusOf([&] { loader.EnsureLoaded(); }), ZEL_E_LOAD_LIBRARY);
        EXPECT_FALSE(loader.IsLoaded());
    }
    std::string text = trace.Close();
    size_t first = text.find("*ERR: engine library 'platapi' not found");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("*ERR: engine library 'platapi' not found", first + 1), std::string::npos) << text;
}

// The child of the next test: the engine library found on the library path
// lacks the entry points.
TEST(EngineLoaderChild, ALibraryWithoutTheEntryPointsIsRefused) {
    const char* log = getenv("ZEL_TEST_LOADER_LOG");
    if (!log) GTEST_SKIP() << "runs only as the child process of EngineLoader.AnEngineLibraryWithoutItsEntryPointsIsRefused";
    CZelSimpleTrace* saved = vrsg_pTrace;
    vrsg_pTrace = new CZelSimpleTrace(log);
    CZelLoadLibraries loader;
    int first = ZelStatusOf([&] { loader.EnsureLoaded(); });
    int second = ZelStatusOf([&] { loader.EnsureLoaded(); });
    delete vrsg_pTrace;
    vrsg_pTrace = saved;
    EXPECT_EQ(first, ZEL_E_LOAD_LIBRARY);
    EXPECT_EQ(second, ZEL_E_LOAD_LIBRARY);
    EXPECT_FALSE(loader.IsLoaded());
}

TEST(EngineLoader, AnEngineLibraryWithoutItsEntryPointsIsRefused) {
    // Any shared library that is no engine: the C library's maths.
    const char* candidates[] = {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                                "/lib64/libm.so.6", "/usr/lib/libm.so.6"};
    std::string libm;
    for (const char* c : candidates)
        if (ZelFileExists(c)) {
            libm = c;
            break;
        }
    if (libm.empty()) GTEST_SKIP() << "no libm.so.6 found";
    ZelScratchDir dir;
    ASSERT_EQ(symlink(libm.c_str(), (dir / "libplatapi.so").c_str()), 0);
    std::string log = dir / "trace.log";
    EXPECT_EQ(RunChild("LD_LIBRARY_PATH=" + dir.path() + " ZEL_TEST_LOADER_LOG=" + log,
                       "EngineLoaderChild.ALibraryWithoutTheEntryPointsIsRefused"),
              0);
    std::string text = ZelReadFile(log);
    const std::string line = "*ERR: engine entry point 'LoadMapSet' not found";
    size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(line, first + 1), std::string::npos) << text;
}

class MapFileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Install();
        ZelWriteFile(dir / "m.map", "inputs 1 outputs 1");
    }
    ZelScratchDir dir;
};

// Each file call of resolving a map's name failing in turn: the load and
// the reload give -27 with the call's reason as the diagnostic, and leave
// nothing in the cache; once no call fails, both work.
TEST_F(MapFileFaults, AMapNameThatCannotBeResolvedGivesLoadMapWithTheReason) {
    const std::string file = dir / "m.map";
    std::set<std::string> met;
    {
        ZelFileFaults faults;
        ZelEachFileFault(faults, ZelFault::kError, [&](long n) {
            int load = ZelStatusOf([&] { delete new CZelMap(file.c_str()); });
            faults.Disarm();
            if (!faults.Failed()) {
                EXPECT_EQ(load, 0) << n;
                return;
            }
            met.insert(faults.FailedCall());
            EXPECT_EQ(load, ZEL_E_LOAD_MAP) << faults.FailedCall();
            std::string text = Diagnostic();
            EXPECT_NE(text.find("m.map: cannot open the map file: Input/output error"), std::string::npos) << text;
            EXPECT_EQ(g_pMapSetCache->CurrentCount(), 0u);
        });
        faults.FailNth(1, ZelFault::kError);
        EXPECT_EQ(ZelStatusOf([&] { CZelMap::Reload(file.c_str()); }), ZEL_E_LOAD_MAP);
        faults.Disarm();
        EXPECT_EQ(faults.FailedCall(), "realpath");
        EXPECT_NE(Diagnostic().find(file + ": cannot open the map file: Input/output error"), std::string::npos) << Diagnostic();
    }
    EXPECT_EQ(met, (std::set<std::string>{"realpath", "stat"}));
    EXPECT_EQ(FakeEngine::loads, 1);
    CZelMap map(file.c_str());
    EXPECT_EQ(map.GetCardCount(), 2);
}

// Without the engine a map of the caller's records is still made (the
// engine itself makes such maps while it loads one); what needs the engine
// says so.
TEST(MapsWithoutEngine, RecordsMakeAMapFilesAndAdaptersNeedTheEngine) {
    FakeEngine::Install();
    CZelLoadLibraries* loader = g_pZelLoadLibraries;
    ZEL_PFN_RMCreateAdapterObject create = g_ZelEngine.RMCreateAdapterObject;
    g_pZelLoadLibraries = nullptr;
    g_ZelEngine.RMCreateAdapterObject = nullptr;
    ZelScratchDir dir;
    ZelWriteFile(dir / "m.map", "inputs 1 outputs 1");
    tagExecutionOptions options{};
    tagCardInfo cards[2]{};
    cards[0].flags = ZEL_CARD_FLAG_INPUT;
    int fromFile = ZelStatusOf([&] { delete new CZelMap((dir / "m.map").c_str()); });
    std::string raisedBy = "(none)";
    int adapter = 0;
    int made = ZelStatusOf([&] {
        CZelMap map("records", &options, cards, 2, nullptr, nullptr);
        EXPECT_EQ(map.GetInputCardCount(), 1);
        try {
            map.GetOutputCardObject(1).GetAdapter();
        } catch (const CZelException& e) {
            adapter = e.GetRC();
            raisedBy = e.GetFunc();
        }
    });
    g_pZelLoadLibraries = loader;
    g_ZelEngine.RMCreateAdapterObject = create;
    EXPECT_EQ(fromFile, ZEL_E_LOAD_LIBRARY);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(adapter, ZEL_E_LOAD_LIBRARY);
    EXPECT_EQ(raisedBy, "CZelCard::_EnsureAdapterLoaded");
    EXPECT_EQ(ZelStatusOf([&] { delete new CZelMap("memory", nullptr, nullptr, 0); }), ZEL_E_NULL_ARGUMENT);
}

// A resource manager that answers without an adapter, or with an object
// that is no property-bearing one, is not trusted: the card reports it and
// keeps no adapter.
int MakesNothing(ZELOBJ*, unsigned short, ZELOBJ** adapter) {
    *adapter = nullptr;
    return 0;
}
int MakesAStream(ZELOBJ*, unsigned short, ZELOBJ** adapter) {
    static CZelBase notAnAdapter(ZEL_TYPE_STREAM);
    *adapter = ZelToHandle(&notAnAdapter);
    return 0;
}

TEST(MapsWithoutEngine, AMisbehavingResourceManagerIsReported) {
    FakeEngine::Install();
    ZEL_PFN_RMCreateAdapterObject create = g_ZelEngine.RMCreateAdapterObject;
    tagExecutionOptions options{};
    tagCardInfo cards[1]{};
    CZelMap map("records", &options, cards, 1, nullptr, nullptr);
    CZelCard& card = map.GetOutputCardObject(1);
    g_ZelEngine.RMCreateAdapterObject = MakesNothing;
    int nothing = ZelStatusOf([&] { card.GetAdapter(); });
    g_ZelEngine.RMCreateAdapterObject = MakesAStream;
    int stream = ZelStatusOf([&] { card.GetAdapter(); });
    g_ZelEngine.RMCreateAdapterObject = create;
    EXPECT_EQ(nothing, ZEL_E_THIRD_PARTY);
    EXPECT_EQ(stream, ZEL_E_INVALID_OBJECT);
    EXPECT_NE(card.GetAdapter(), nullptr);  // a sound one is had afterwards
    EXPECT_EQ(FakeEngine::adaptersMade, 1);
}

// The engine's diagnostic of a failed load, however long and however many
// lines: whole for the host, one trace line per line; without one the
// library's own reason stands in.
TEST(LoadDiagnostics, TheEnginesTextIsTakenWholeAndTracedLineByLine) {
    FakeEngine::Install();
    std::string long1 = "big.map:1:1: " + std::string(700, 'x');
    {
        std::lock_guard<std::mutex> hold(FakeEngine::lock);
        FakeEngine::diagnostic = long1 + "\n\nbig.map:2:5: second\n";
    }
    TraceCapture trace;
    EXPECT_TRUE(ZelTakeEngineLoadDiagnostic("fallback"));
    EXPECT_EQ(Diagnostic().substr(0, 20), long1.substr(0, 20));
    std::vector<char> whole(2048);
    unsigned length = static_cast<unsigned>(whole.size());
    EXPECT_EQ(ZelCopyLoadDiagnostic(whole.data(), &length), 0);
    EXPECT_EQ(std::string(whole.data()), long1 + "\n\nbig.map:2:5: second\n");
    {
        std::lock_guard<std::mutex> hold(FakeEngine::lock);
        FakeEngine::diagnostic = "";
    }
    EXPECT_FALSE(ZelTakeEngineLoadDiagnostic("the engine said nothing"));
    EXPECT_EQ(Diagnostic(), "the engine said nothing");
    ZEL_PFN_GetLoadDiagnostic saved = g_ZelEngine.GetLoadDiagnostic;
    g_ZelEngine.GetLoadDiagnostic = nullptr;  // an engine without diagnostics
    EXPECT_FALSE(ZelTakeEngineLoadDiagnostic("no diagnostics here"));
    g_ZelEngine.GetLoadDiagnostic = saved;
    EXPECT_EQ(Diagnostic(), "no diagnostics here");
    ZelClearLoadDiagnostic();
    EXPECT_EQ(Diagnostic(), "");
    std::string text = trace.Close();
    EXPECT_NE(text.find(":\t*ERR: map load: " + long1 + "\n"), std::string::npos);
    EXPECT_NE(text.find(":\t*ERR: map load: big.map:2:5: second\n"), std::string::npos);
    EXPECT_NE(text.find(":\t*ERR: map load: no diagnostics here\n"), std::string::npos);
    EXPECT_EQ(text.find("map load: \n"), std::string::npos);  // no empty lines
}

// Threads that start the interface at once share one state-control slot.
TEST(StateControl, ThreadsStartingAtOnceShareOneSlot) {
    FakeEngine::Install();
    const int kThreads = 8;
    std::atomic<int> ready{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            if (!ZelStateControlCreate()) ++failures;
            // Each thread's maps get an event; nothing is borrowed across threads.
            tagExecutionOptions options{};
            CZelMap map("records", &options, nullptr, 0, nullptr, nullptr);
            if (!map._GetEvent() || ZelStateControlTake()) ++failures;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(ZelStateControlExists());
    ZelStateControlDestroy();
    EXPECT_FALSE(ZelStateControlExists());
    EXPECT_EQ(ZelStateControlTake(), nullptr);
}

// A language binding is told before a map that carries its peer goes.
CZelObject* g_prepared = nullptr;
void Prepare(CZelObject& object) { g_prepared = &object; }

TEST(BindingHooks, AMapWithAPeerIsAnnouncedBeforeItGoes) {
    FakeEngine::Install();
    ZelSetJavaObjectPrepareDestroy(Prepare);
    tagExecutionOptions options{};
    auto* plain = new CZelMap("plain", &options, nullptr, 0, nullptr, nullptr);
    delete plain;
    EXPECT_EQ(g_prepared, nullptr);
    auto* peered = new CZelMap("peered", &options, nullptr, 0, nullptr, nullptr);
    int peer = 0;
    peered->m_pBinding = &peer;
    CZelObject* expected = peered;
    delete peered;
    ZelSetJavaObjectPrepareDestroy(nullptr);
    EXPECT_EQ(g_prepared, expected);
}

// An engine that reports an error, or leaves out the options or the cards,
// while it hands out a map set: the load fails with the library's reason
// (the engine gave none) and the map set goes back to the engine.
int g_loadFault = 0;
void* FaultyLoadMapSet(const char* source, tagExecutionOptions** options, tagCardInfo** cards, unsigned short* count,
                       unsigned short* error, const char* image, unsigned int size) {
    void* set = FakeEngine::LoadMapSet(source, options, cards, count, error, image, size);
    if (g_loadFault == 1) *error = 5;
    if (g_loadFault == 2) *options = nullptr;
    if (g_loadFault == 3) *cards = nullptr;
    return set;
}

TEST(MapSetLoad, WhatAFailingEngineHandedOutGoesBack) {
    FakeEngine::Install();
    ZEL_PFN_LoadMapSet saved = g_ZelEngine.LoadMapSet;
    g_ZelEngine.LoadMapSet = FaultyLoadMapSet;
    const char image[] = "inputs 1 outputs 2";
    const struct {
        int fault;
        const char* reason;
    } cases[] = {
        {1, "faulty: the engine could not load the map (error 5)"},
        {2, "faulty: the engine could not load the map (error 0)"},
        {3, "faulty: the engine could not load the map (error 0)"},
    };
    int freed = 0;
    for (const auto& c : cases) {
        g_loadFault = c.fault;
        EXPECT_EQ(ZelStatusOf([&] { delete new CZelMap("faulty", nullptr, image, sizeof image - 1); }),
                  ZEL_E_LOAD_MAP)
            << c.fault;
        EXPECT_EQ(Diagnostic(), c.reason);
        EXPECT_EQ(FakeEngine::frees, ++freed) << c.fault;
        EXPECT_EQ(g_pMapSetCache->CurrentCount(), 0u);
    }
    g_loadFault = 0;
    g_ZelEngine.LoadMapSet = saved;
    EXPECT_EQ(FakeEngine::loads, 3);
}

}  // namespace
