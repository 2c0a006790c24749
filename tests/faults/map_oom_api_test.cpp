// Running out of memory at every allocation in turn while a small map is
// loaded from its file and while it runs, through libzel.so as a host does:
// a load reports -10 (or its load failure with a diagnostic), a run reports
// -10 or a failed run with a message, or the failure was taken up and the
// result is exactly what it is with memory to spare; nothing crashes, no
// output is left half-written, and nothing leaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platapi/run_test_support.h"
#include "support/files.h"
#include "support/oom.h"
#include "zel.h"

namespace {

using runtest::IntegerProperty;
using runtest::TextProperty;

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new runtest::Engine);

const char* const kMap = R"(map oom
options
  AuditSwitch = 1
  AuditLocation = 1
  AuditBurstExecution = 1

input In
  adapter FILE "path={dir}/in.csv"
  format csv header
  field k text
  field v integer

output Sorted
  adapter FILE "path={dir}/sorted.csv"
  format csv header
  from In where v > 2 order by v desc
  field k = upper(k)
  field v = v * 10
  field label = if v > 15 then "big" else "small"

output Totals
  adapter FILE "path={dir}/totals.json"
  format json
  from In group by k
  field k = k
  field n = count()
  field total = sum(v)
)";

const char* const kOld = "old content\n";

// At most this many allocations are failed in one sweep; with more, every
// k-th is (the first and the last always).
const long kMostTried = 5000;

class MapOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        mapPath_ = dir_ / "oom.map";
        ZelWriteFile(mapPath_, runtest::Replace(kMap, "{dir}", dir_.path()));
        std::string in = "k,v\n";
        for (int i = 0; i < 24; ++i) in += std::string(1, static_cast<char>('a' + i % 5)) + "," + std::to_string(i) + "\n";
        ZelWriteFile(dir_ / "in.csv", in);
    }

    void Reset() {
        ZelWriteFile(dir_ / "sorted.csv", kOld);
        ::unlink((dir_ / "totals.json").c_str());
    }

    std::string Diagnostic() {
        std::vector<char> buffer(65536);
        unsigned length = static_cast<unsigned>(buffer.size());
        zelMapGetLoadDiagnostic(buffer.data(), &length);
        return buffer.data();
    }

    // The outputs after a run that failed (old or whole) or succeeded (whole).
    void CheckOutputs(bool succeeded) {
        std::string sorted = ZelReadFile(dir_ / "sorted.csv");
        bool totalsThere = ZelFileExists(dir_ / "totals.json");
        if (succeeded) {
            EXPECT_TRUE(sorted == sorted_) << "a run reported as a success wrote a wrong sorted.csv:\n" << sorted;
            EXPECT_TRUE(ZelReadFile(dir_ / "totals.json") == totals_) << "a run reported as a success wrote a wrong totals";
        } else {
            EXPECT_TRUE(sorted == kOld || sorted == sorted_) << "sorted.csv is half-written:\n" << sorted;
            EXPECT_TRUE(!totalsThere || ZelReadFile(dir_ / "totals.json") == totals_) << "totals.json is half-written";
        }
        for (const std::string& name : dir_.Files())
            EXPECT_TRUE(name == "oom.map" || name == "in.csv" || name == "sorted.csv" || name == "totals.json")
                << name << " was left in the folder";
    }

    // The outputs and the number of allocations of a load and of a run with
    // memory to spare.
    void Reference(ZelOom& oom) {
        Reset();
        ZELOBJ* map = nullptr;
        oom.FailNth(0);
        ASSERT_EQ(0, oom.Call([&] { return zelMapLoadFile(&map, mapPath_.c_str()); })) << Diagnostic();
        loadCount_ = oom.Count();
        oom.FailNth(0);
        ASSERT_EQ(0, oom.Call([&] { return zelMapRun(map); }));
        runCount_ = oom.Count();
        ASSERT_EQ(0, IntegerProperty(map, ZEL_PROP_ERROR_CODE)) << TextProperty(map, ZEL_PROP_ERROR_MSG);
        ASSERT_EQ(0, zelMapUnload(map));
        sorted_ = ZelReadFile(dir_ / "sorted.csv");
        totals_ = ZelReadFile(dir_ / "totals.json");
        ASSERT_EQ(0u, sorted_.rfind("k,v,label\nD,230,big\n", 0)) << sorted_;
        ASSERT_NE(std::string::npos, totals_.find("\"total\":")) << totals_;
        ASSERT_GT(loadCount_, 10);
        ASSERT_GT(runCount_, 10);
    }

    static long Stride(long total) { return total > kMostTried ? (total + kMostTried - 1) / kMostTried : 1; }

    ZelScratchDir dir_;
    std::string mapPath_;
    std::string sorted_, totals_;
    long loadCount_ = 0, runCount_ = 0;
};

TEST_F(MapOutOfMemory, EachAllocationOfALoadFails) {
    ZelOom oom;
    Reference(oom);
    const long stride = Stride(loadCount_);
    RecordProperty("allocations", static_cast<int>(loadCount_));
    RecordProperty("stride", static_cast<int>(stride));
    for (long n = 1;; n = n + stride > loadCount_ && n < loadCount_ ? loadCount_ : n + stride) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of the load fails");
        ZELOBJ* map = nullptr;
        oom.FailNth(n);
        int rc = oom.Call([&] { return zelMapLoadFile(&map, mapPath_.c_str()); });
        bool met = oom.Failed();
        oom.FailNth(0);
        if (rc != 0) {
            EXPECT_TRUE(met) << "the load failed (" << rc << ") with memory to spare";
            EXPECT_EQ(nullptr, map);
            std::string diagnostic = Diagnostic();
            EXPECT_TRUE(rc == ZEL_E_NO_MEMORY || (rc == ZEL_E_LOAD_MAP && !diagnostic.empty()))
                << rc << " " << diagnostic;
        } else {
            // Taken up: the map runs as with memory to spare.
            Reset();
            EXPECT_EQ(0, zelMapRun(map));
            EXPECT_EQ(0, IntegerProperty(map, ZEL_PROP_ERROR_CODE)) << TextProperty(map, ZEL_PROP_ERROR_MSG);
            CheckOutputs(true);
            EXPECT_EQ(0, zelMapUnload(map));
        }
        if (!met || HasFailure()) break;
        ASSERT_LE(n, loadCount_ + 1000) << "more allocations than with memory to spare";
    }
}

TEST_F(MapOutOfMemory, EachAllocationOfARunFails) {
    ZelOom oom;
    Reference(oom);
    const long stride = Stride(runCount_);
    RecordProperty("allocations", static_cast<int>(runCount_));
    RecordProperty("stride", static_cast<int>(stride));
    for (long n = 1;; n = n + stride > runCount_ && n < runCount_ ? runCount_ : n + stride) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of the run fails");
        ZELOBJ* map = nullptr;
        ASSERT_EQ(0, zelMapLoadFile(&map, mapPath_.c_str())) << Diagnostic();
        Reset();
        oom.FailNth(n);
        int rc = oom.Call([&] { return zelMapRun(map); });
        bool met = oom.Failed();
        oom.FailNth(0);
        int code = IntegerProperty(map, ZEL_PROP_ERROR_CODE);
        std::string message = TextProperty(map, ZEL_PROP_ERROR_MSG);
        if (rc != 0) {
            EXPECT_TRUE(met) << "zelMapRun failed (" << rc << ") with memory to spare";
            EXPECT_EQ(ZEL_E_NO_MEMORY, rc);
            CheckOutputs(false);
        } else if (code != 0) {
            EXPECT_TRUE(met) << "the run failed (" << code << ": " << message << ") with memory to spare";
            EXPECT_FALSE(message.empty()) << "failed with code " << code << " and no message";
            CheckOutputs(false);
        } else {
            CheckOutputs(true);
        }
        EXPECT_EQ(0, zelMapUnload(map));
        if (!met || HasFailure()) break;
        ASSERT_LE(n, runCount_ + 1000) << "more allocations than with memory to spare";
    }
    // A run with memory to spare afterwards.
    ZELOBJ* map = nullptr;
    ASSERT_EQ(0, zelMapLoadFile(&map, mapPath_.c_str())) << Diagnostic();
    Reset();
    EXPECT_EQ(0, zelMapRun(map));
    EXPECT_EQ(0, IntegerProperty(map, ZEL_PROP_ERROR_CODE)) << TextProperty(map, ZEL_PROP_ERROR_MSG);
    CheckOutputs(true);
    EXPECT_EQ(0, zelMapUnload(map));
}

}  // namespace
