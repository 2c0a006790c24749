// A soak of many short runs in one process: a tiny map loaded, run (with its
// trace and its audit document) and unloaded again and again. The open file
// descriptors, the threads and the resident memory of the process must be
// the same at the end as after the first hundred runs; the figures are
// printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/platapi/run_test_support.h"
#include "stress/stress_support.h"
#include "support/files.h"
#include "zel.h"

namespace {

using runtest::IntegerProperty;
using runtest::TextProperty;

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new runtest::Engine);

// Resident memory may move by a few pages between two points (allocator
// caches, the heap's top); a leak of even 100 bytes a run grows past this in
// 10,000 runs.
constexpr long kRssSlackKiB = 1024;

TEST(Soak, ManyShortRunsLeaveDescriptorsThreadsAndMemoryAsTheyWere) {
    const int runs = stress::Full() ? 10000 : 1000;
    stress::Watchdog watchdog(std::chrono::seconds(stress::Full() ? 1800 : 300), "Soak");
    ZelScratchDir dir;
    std::string path = dir / "tiny.map";
    ZelWriteFile(path, runtest::Replace(R"(map tiny
options
  TraceSwitch = 1
  TraceDirectoryCustomValue = "{dir}"
  TraceFilenameCustomValue = "tiny.trc"
  AuditSwitch = 1
  AuditLocation = 1
input In
  adapter FILE "path={dir}/in.csv"
  format csv header
  field n integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv header
  from In where n > 1
  field twice = n * 2
)",
                                        "{dir}", dir.path()));
    ZelWriteFile(dir / "in.csv", "n\n1\n2\n3\n");

    int fdAt100 = 0;
    long threadsAt100 = 0, rssAt100 = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= runs; ++i) {
        ZELOBJ* map = nullptr;
        ASSERT_EQ(0, zelMapLoadFile(&map, path.c_str())) << "run " << i;
        ASSERT_EQ(0, zelMapRun(map));
        ASSERT_EQ(0, IntegerProperty(map, ZEL_PROP_ERROR_CODE)) << "run " << i << ": " << TextProperty(map, ZEL_PROP_ERROR_MSG);
        unsigned length = 0;
        ASSERT_EQ(0, zelMapGetAuditDataLen(map, &length));
        ASSERT_GT(length, 0u);
        ASSERT_EQ(0, zelMapUnload(map));
        if (i == 100) {
            fdAt100 = stress::OpenDescriptors();
            threadsAt100 = stress::Threads();
            rssAt100 = stress::ResidentKiB();
        }
    }
    double seconds = stress::Since(start);
    EXPECT_EQ("twice\n4\n6\n", ZelReadFile(dir / "out.csv"));
    int fdEnd = stress::OpenDescriptors();
    long threadsEnd = stress::Threads(), rssEnd = stress::ResidentKiB();
    std::printf("soak: %d runs in %.1f s (%.0f us a run); after 100 runs: %d fds, %ld threads, %ld KiB resident; "
                "at the end: %d fds, %ld threads, %ld KiB resident (%+ld KiB)\n",
                runs, seconds, seconds * 1e6 / runs, fdAt100, threadsAt100, rssAt100, fdEnd, threadsEnd, rssEnd,
                rssEnd - rssAt100);
    EXPECT_EQ(fdAt100, fdEnd);
    EXPECT_EQ(threadsAt100, threadsEnd);
    // The sanitizers keep freed memory in quarantine and shadow pages: their
    // resident figure says nothing about leaks (AddressSanitizer finds those).
    if (!stress::Sanitized()) {
        EXPECT_LE(rssEnd - rssAt100, kRssSlackKiB);
    }
}

}  // namespace
