// The limits of maps through libzel.so: a record of 100 MiB, 10,000 cards,
// 100,000 rules and inputs past 4 GiB. Each either works with bounded memory
// or is refused with a clear status and message; the figures are printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platapi/run_test_support.h"
#include "stress/stress_support.h"
#include "support/files.h"
#include "zel.h"

namespace {

using runtest::MapFixture;
using runtest::Outcome;

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new runtest::Engine);

// A file of `size` zero bytes that takes no room on the disk.
void Sparse(const std::string& path, long long size) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, size));
    close(fd);
}

// One line of 100 MiB, read as a record (a rule reads it) and passed through
// by blocks (no rule).
TEST(Limits, ARecordOf100MiB) {
    const long long size = 100LL << 20;
    for (bool rule : {false, true}) {
        std::string text = R"(map long_line
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 1048576
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
)";
        if (rule) text += "  field n = length(line)\n";
        MapFixture m(text);
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        {
            // Written by the mebibyte, so that the peak below is the run's.
            std::ofstream in(m.Path("in.txt"), std::ios::binary);
            std::string block(1 << 20, 'x');
            for (long long done = 0; done < size; done += block.size()) in << block;
            in << "\n";
        }
        long peakBefore = stress::PeakResidentKiB();
        auto start = std::chrono::steady_clock::now();
        Outcome r = m.Run();
        double seconds = stress::Since(start);
        long peakGrowth = stress::PeakResidentKiB() - peakBefore;
        std::printf("limits: 100 MiB record, %s: code %d \"%s\" in %.2f s, peak resident +%ld MiB\n",
                    rule ? "read by a rule" : "passed through", r.code, r.message.c_str(), seconds, peakGrowth / 1024);
        ASSERT_EQ(0, r.code) << r.message;
        if (rule) {
            EXPECT_EQ(std::to_string(size) + "\n", m.Read("out.txt"));
        } else {
            EXPECT_EQ(size + 1, static_cast<long long>(std::filesystem::file_size(m.Path("out.txt"))));
        }
        // The record is held once or twice, never in many copies.
        if (!stress::Sanitized()) {
            EXPECT_LT(peakGrowth, 4 * (size >> 10)) << "KiB";
        }
    }
}

// An output without rules whose input and output are both `format lines`
// takes the bytes by blocks: a single 100 MiB line passed through with
// FetchUnit 1 MiB never needs the whole line in memory.
TEST(Limits, APassedThroughLongLineTakesBoundedMemory) {
    const long long size = 100LL << 20;
    MapFixture m(R"(map long_line
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 1048576
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    {
        std::ofstream in(m.Path("in.txt"), std::ios::binary);
        std::string block(1 << 20, 'x');
        for (long long done = 0; done < size; done += block.size()) in << block;
        in << "\n";
    }
    long peakBefore = stress::PeakResidentKiB();
    Outcome r = m.Run();
    ASSERT_EQ(0, r.code) << r.message;
    EXPECT_LT(stress::PeakResidentKiB() - peakBefore, 16 * 1024) << "KiB above the peak before the run";
}

std::string ManyCards(int inputs, int outputs) {
    std::ostringstream t;
    t << "map many_cards\n";
    for (int i = 1; i <= inputs; ++i)
        t << "input In" << i << "\n  adapter FILE \"path={dir}/in.csv\"\n  format csv\n  field n integer\n";
    for (int o = 1; o <= outputs; ++o)
        t << "output Out" << o << "\n  adapter FILE \"path={dir}/out" << o << ".csv\"\n  format csv\n  from In"
          << (o - 1) % inputs + 1 << "\n  field n = n + " << o << "\n";
    return t.str();
}

// 1024 cards is the limit; 10,000 are refused with a message that says so.
TEST(Limits, TenThousandCardsAreRefusedAndTheLimitLoads) {
    auto start = std::chrono::steady_clock::now();
    MapFixture at(ManyCards(24, 1000));
    double atSeconds = stress::Since(start);
    ASSERT_EQ(0, at.status()) << at.diagnostic().substr(0, 2000);
    at.Write("in.csv", "1\n");
    Outcome r = at.Run();
    EXPECT_EQ(0, r.code) << r.message;
    EXPECT_EQ("1000\n", at.Read("out999.csv"));

    start = std::chrono::steady_clock::now();
    MapFixture over(ManyCards(10, 9990));
    double overSeconds = stress::Since(start);
    EXPECT_EQ(ZEL_E_LOAD_MAP, over.status());
    std::string d = over.diagnostic();
    std::printf("limits: 1024 cards load in %.2f s; 10,000 cards refused in %.2f s: %s\n", atSeconds, overSeconds,
                d.substr(0, d.find('\n')).c_str());
    EXPECT_NE(std::string::npos, d.find("1024")) << d.substr(0, 2000);
    EXPECT_LT(std::count(d.begin(), d.end(), '\n'), 110) << "one load reports at most 100 errors";
}

// 100,000 field rules: 100 outputs of 1000 fields each.
TEST(Limits, AHundredThousandRulesLoadAndRun) {
    std::ostringstream t;
    t << "map many_rules\ninput In\n  adapter FILE \"path={dir}/in.csv\"\n  format csv\n  field n integer\n";
    for (int o = 1; o <= 100; ++o) {
        t << "output Out" << o << "\n  adapter FILE \"path={dir}/out" << o << ".csv\"\n  format csv\n  from In\n";
        for (int f = 1; f <= 1000; ++f) t << "  field f" << f << " = n + " << f << "\n";
    }
    auto start = std::chrono::steady_clock::now();
    MapFixture m(t.str());
    double loadSeconds = stress::Since(start);
    ASSERT_EQ(0, m.status()) << m.diagnostic().substr(0, 2000);
    m.Write("in.csv", "1\n2\n");
    start = std::chrono::steady_clock::now();
    Outcome r = m.Run();
    double runSeconds = stress::Since(start);
    std::printf("limits: 100,000 rules (%zu bytes of map) load in %.2f s, run on 2 records in %.2f s: code %d\n",
                t.str().size(), loadSeconds, runSeconds, r.code);
    ASSERT_EQ(0, r.code) << r.message;
    std::string out = m.Read("out100.csv");
    EXPECT_EQ(0u, out.find("2,3,4,")) << out.substr(0, 100);
    EXPECT_NE(std::string::npos, out.find(",1001\n3,4,")) << out.substr(0, 100);
}

// An input past 4 GiB (a sparse file): the run counts its records and bytes
// past 32 bits, in bounded memory. Only at the full size (ZEL_STRESS_FULL=1).
TEST(Limits, AnInputPast4GiB) {
    if (!stress::Full()) GTEST_SKIP() << "4 GiB input: set ZEL_STRESS_FULL=1";
    const long long size = (4LL << 30) + 3 * 65536;
    MapFixture m(R"(map big_input
options
  AuditSwitch = 1
  AuditLocation = 1
input In
  adapter FILE "path={dir}/big.dat"
  FetchUnit = 1048576
  format fixed length 65536
  field head binary width 8
output Count
  adapter FILE "path={dir}/count.csv"
  format csv
  from In
  field records = count()
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Sparse(m.Path("big.dat"), size);
    long peakBefore = stress::PeakResidentKiB();
    auto start = std::chrono::steady_clock::now();
    Outcome r = m.Run();
    double seconds = stress::Since(start);
    std::string bytes;
    size_t at = r.audit.find("name=\"In\"");
    if (at != std::string::npos) {
        size_t b = r.audit.find("bytes=\"", at);
        if (b != std::string::npos) bytes = r.audit.substr(b + 7, r.audit.find('"', b + 7) - b - 7);
    }
    std::printf("limits: %lld-byte input: code %d \"%s\" in %.1f s, audit bytes %s, peak resident +%ld MiB\n", size,
                r.code, r.message.c_str(), seconds, bytes.c_str(), (stress::PeakResidentKiB() - peakBefore) / 1024);
    ASSERT_EQ(0, r.code) << r.message;
    EXPECT_EQ(std::to_string(size / 65536) + "\n", m.Read("count.csv"));
    EXPECT_EQ(std::to_string(size), bytes) << "the input's byte count past 32 bits";
}

// A stream's sizes and positions are unsigned 32-bit numbers: growing one
// past 4 GiB is refused, not wrapped.
TEST(Limits, AStreamRefusesToPass4GiB) {
    ZELOBJ* s = nullptr;
    ZelScratchDir dir;
    ASSERT_EQ(0, zelStreamCreate(&s, 1 << 16, dir.path().c_str(), nullptr, 0));
    EXPECT_NE(0, zelStreamSeek(s, static_cast<long>(UINT_MAX) + 16, ZEL_STREAM_SEEK_SET));
    unsigned position = 1;
    ASSERT_EQ(0, zelStreamTell(s, &position));
    EXPECT_EQ(0u, position);
    if (stress::Full()) {
        // The memory part takes positions up to 2 GiB only and refuses a
        // seek past them (-30); where a seek lands near 4 GiB, a write that
        // would pass it fails.
        int rc = zelStreamSeek(s, static_cast<long>(UINT_MAX) - 4, ZEL_STREAM_SEEK_SET);
        if (rc == 0) {
            EXPECT_NE(0, zelStreamWrite(s, "0123456789", 10));
            EXPECT_EQ(0, zelStreamWrite(s, "0123", 4));
        } else {
            EXPECT_EQ(ZEL_E_INVALID_SEEK, rc);
        }
    }
    EXPECT_EQ(0, zelStreamDestroy(s));
}

}  // namespace
