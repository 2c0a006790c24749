// The library's start-up and shut-down as a host meets them when it unloads
// the library and loads it again in one process: every module comes back,
// with the settings of the environment at the new start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/base.h"
#include "frame/modules.h"
#include "frame/simple_trace.h"
#include "map/engine_loader.h"
#include "map/map_set_cache.h"
#include "support/files.h"
#include "support/last_error.h"
#include "zel.h"

namespace {

void ShutDown() {
    zel_fini_zel_trac();
    zel_fini_orvpim();
    zel_fini_orvpi();
}

void StartUp() {
    zel_init_orvpi();
    zel_init_orvpim();
    zel_init_zel_trac();
}

TEST(LibraryRestart, EveryModuleComesBackWithTheNewEnvironment) {
    ZelScratchDir dir;
    const std::string log = dir / "simple.log";
    ShutDown();
    EXPECT_EQ(vrsg_pTrace, nullptr);
    EXPECT_EQ(g_pMapSetCache, nullptr);
    EXPECT_EQ(g_pZelLoadLibraries, nullptr);
    setenv("VRSPI_LOG", log.c_str(), 1);
    StartUp();
    unsetenv("VRSPI_LOG");
    ASSERT_NE(vrsg_pTrace, nullptr);
    EXPECT_TRUE(vrsg_pTrace->IsOpen());
    ASSERT_NE(g_pMapSetCache, nullptr);
    ASSERT_NE(g_pZelLoadLibraries, nullptr);

    // The last error, the objects' trace lines, the trace files and the
    // engine loader all work again.
    int type = 0;
    EXPECT_EQ(zelObjectGetType(nullptr, &type), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelObjectGetType");
    delete new CZelBase(ZEL_TYPE_STREAM);
    ZELOBJ* trace = zelTraceCreate();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(zelTraceOpen(trace, (dir / "trace.log").c_str(), 0, 1), 1);
    zelTracePrintf(trace, "after the restart");
    zelTraceClose(trace);
    zelTraceDestroy(trace);
    EXPECT_NE(ZelReadFile(dir / "trace.log").find("after the restart"), std::string::npos);

    // Shut down and started without the variable: no simple trace.
    ShutDown();
    std::string text = ZelReadFile(log);
    EXPECT_NE(text.find(">:\t+ 000a 0x"), std::string::npos) << text;
    EXPECT_NE(text.find(">:\t- 000a 0x"), std::string::npos) << text;
    StartUp();
    ASSERT_NE(vrsg_pTrace, nullptr);
    EXPECT_FALSE(vrsg_pTrace->IsOpen());
}

}  // namespace
