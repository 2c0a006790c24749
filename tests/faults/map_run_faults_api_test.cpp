// A whole map run, loaded and run through libzel.so as a host does, with
// every file call of one family failing in turn (the first, the second, ...
// until a run meets no failure): the library's streams and their spill
// files, the engine's workspace, audit and trace files, and the FILE
// adapter's inputs and outputs. Every run either succeeds with exactly the
// expected outputs, or reports a failure with a message; every output holds
// its old content or the whole new one; no temporary or spill file stays
// behind; and a run without faults afterwards gives the expected outputs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/platapi/run_test_support.h"
#include "support/files.h"
#include "support/io_faults.h"
#include "support/oom.h"
#include "zel.h"

namespace {

using runtest::IntegerProperty;
using runtest::TextProperty;

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new runtest::Engine);

// Two outputs of one input: the records sorted (one output replaces an
// existing file) and totals per key (a new file); the workspace is the
// smallest there is, so that sorting and grouping spill; audit and trace
// files beside them; every file, spill files included, in the one folder.
// {append} makes the sorted output and the audit file append.
const char* const kMap = R"(map faults
options
  AuditFilenameAction = {auditAction}
  AuditSwitch = 1
  AuditBurstExecution = 1
  AuditDirectoryCustomValue = "{dir}"
  AuditFilenameCustomValue = "run.audit.xml"
  TraceSwitch = 1
  TraceDirectoryCustomValue = "{dir}"
  TraceFilenameCustomValue = "run.trc"
  WorkspacePagingSize = 1
  WorkspacePagingCount = 1
  WorkspaceDirectory = 1
  WorkspaceDirectoryCustom = "{dir}"

input In
  adapter FILE "path={dir}/in.csv"
  FetchUnit = 16384
  format csv
  field k text
  field v integer

output Sorted
  adapter FILE "path={dir}/sorted.csv append={append}"
  format csv
  from In order by v desc
  field k = k
  field v = v

output Totals
  adapter FILE "path={dir}/totals.csv"
  format csv
  from In group by k
  field k = k
  field n = count()
  field total = sum(v)
)";

const char* const kOldSorted = "the old content\nof sorted.csv\n";
const char* const kOldAudit = "the old audit\n";

// The files a run may leave in the folder.
const std::set<std::string> kKnownFiles = {"faults.map", "in.csv", "sorted.csv", "totals.csv", "run.audit.xml",
                                           "run.trc"};

uint64_t Mix(uint64_t x) {
    x ^= x >> 31;
    x *= 0x9e3779b97f4a7c15ULL;
    return x ^ (x >> 29);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

std::string Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// What one run with faults gives.
struct RunResult {
    int load = 0;            // zelMapLoadFile's status
    std::string diagnostic;  // when the load failed
    int run = 0;             // zelMapRun's status
    int code = -1;           // the map's ErrorCode
    std::string message;     // and ErrorMsg
};

class MapRunFaults : public ::testing::Test {
protected:
    // Whether the sorted output and the audit file append.
    virtual bool Append() const { return false; }

    void SetUp() override {
        mapPath_ = dir_ / "faults.map";
        std::string text = runtest::Replace(kMap, "{dir}", dir_.path());
        text = runtest::Replace(text, "{append}", Append() ? "yes" : "no");
        ZelWriteFile(mapPath_, runtest::Replace(text, "{auditAction}", Append() ? "2" : "0"));
        // The adapters' streams keep 4 KiB in memory and spill the rest.
        ASSERT_EQ(0, zelSetGlobalStreamSettings(4096, dir_.path().c_str()));
        struct Row {
            std::string k;
            long v;
        };
        std::vector<Row> rows;
        std::string in;
        std::map<std::string, std::pair<long, long>> totals;
        for (int i = 0; i < 2500; ++i) {
            Row r{"key" + std::to_string(Mix(static_cast<uint64_t>(i) * 3) % 700),
                  static_cast<long>(Mix(static_cast<uint64_t>(i)) % 2000) - 1000};
            in += r.k + "," + std::to_string(r.v) + "\n";
            ++totals[r.k].first;
            totals[r.k].second += r.v;
            rows.push_back(r);
        }
        ZelWriteFile(dir_ / "in.csv", in);
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.v > b.v; });
        if (Append()) expectSorted_ = kOldSorted;
        for (const Row& r : rows) expectSorted_ += r.k + "," + std::to_string(r.v) + "\n";
        for (const auto& t : totals)
            expectTotals_ += t.first + "," + std::to_string(t.second.first) + "," + std::to_string(t.second.second) + "\n";
    }
    void TearDown() override { zelSetGlobalStreamSettings(500u * 1024u * 1024u, ""); }

    // The files as they are before every run.
    void Reset() {
        ZelWriteFile(dir_ / "sorted.csv", kOldSorted);
        ::unlink((dir_ / "totals.csv").c_str());
        ZelWriteFile(dir_ / "run.audit.xml", kOldAudit);
        ::unlink((dir_ / "run.trc").c_str());
    }

    // Loads and runs the map with io's calls counted (and one failed).
    RunResult LoadAndRun(ZelIoFaults& io) {
        return LoadAndRunArmed([&](const std::function<int()>& f) { return io.Call(f); });
    }
    // The same with allocations counted (and one failed).
    RunResult LoadAndRun(ZelOom& oom) {
        return LoadAndRunArmed([&](const std::function<int()>& f) { return oom.Call(f); });
    }
    RunResult LoadAndRunArmed(const std::function<int(const std::function<int()>&)>& armed) {
        RunResult r;
        ZELOBJ* map = nullptr;
        r.load = armed([&] { return zelMapLoadFile(&map, mapPath_.c_str()); });
        if (r.load != 0) {
            std::vector<char> buffer(65536);
            unsigned length = static_cast<unsigned>(buffer.size());
            zelMapGetLoadDiagnostic(buffer.data(), &length);
            r.diagnostic = buffer.data();
            return r;
        }
        r.run = armed([&] { return zelMapRun(map); });
        r.code = IntegerProperty(map, ZEL_PROP_ERROR_CODE);
        r.message = TextProperty(map, ZEL_PROP_ERROR_MSG);
        EXPECT_EQ(0, zelMapUnload(map));
        return r;
    }

    // Whether `text` is a whole audit document (after the old content when
    // the audit file appends).
    bool WholeAudit(std::string text) const {
        if (Append()) {
            if (text.rfind(kOldAudit, 0) != 0) return false;
            text.erase(0, std::strlen(kOldAudit));
        }
        return text.rfind("<?xml", 0) == 0 && text.size() > 10 && text.compare(text.size() - 9, 9, "</Audit>\n") == 0 &&
               text.find("<?xml", 1) == std::string::npos;
    }

    // The checks of one run; `what` names the fault.
    // With `outOfMemory` a function may also fail with -10 ("Failed to
    // allocate memory").
    void Check(const RunResult& r, const std::string& what, bool unlinkFailed = false, bool outOfMemory = false) {
        SCOPED_TRACE(what);
        std::string sorted = ZelReadFile(dir_ / "sorted.csv");
        bool totalsThere = ZelFileExists(dir_ / "totals.csv");
        std::string totals = ZelReadFile(dir_ / "totals.csv");
        std::string audit = ZelReadFile(dir_ / "run.audit.xml");
        bool ok = r.load == 0 && r.run == 0 && r.code == 0;
        if (ok) {
            EXPECT_TRUE(sorted == expectSorted_) << "a run reported as a success wrote a wrong sorted.csv";
            EXPECT_TRUE(Sorted(Lines(totals)) == expectTotals_) << "a run reported as a success wrote a wrong totals.csv";
        } else if (r.load != 0) {
            if (!outOfMemory || r.load != ZEL_E_NO_MEMORY) {
                EXPECT_FALSE(r.diagnostic.empty()) << "a failed load without a diagnostic (" << r.load << ")";
            }
            EXPECT_EQ(kOldSorted, sorted);
            EXPECT_FALSE(totalsThere);
        } else {
            if (outOfMemory && r.run == ZEL_E_NO_MEMORY) {
                // The run did not start.
            } else {
                EXPECT_EQ(0, r.run) << "zelMapRun failed instead of reporting the result in ErrorCode";
                EXPECT_FALSE(r.message.empty()) << "failed with code " << r.code << " and no message";
            }
            EXPECT_TRUE(sorted == kOldSorted || sorted == expectSorted_) << "sorted.csv is half-written";
            EXPECT_TRUE(!totalsThere || Sorted(Lines(totals)) == expectTotals_) << "totals.csv is half-written";
        }
        EXPECT_TRUE(audit == kOldAudit || WholeAudit(audit)) << "run.audit.xml is half-written: " << audit.size()
                                                             << " bytes";
        // A file whose removal failed stays, of course.
        for (const std::string& name : dir_.Files()) {
            if (kKnownFiles.count(name)) continue;
            EXPECT_TRUE(unlinkFailed) << name << " was left in the folder";
            ::unlink((dir_ / name).c_str());  // so that later runs see their own
        }
    }

    // Runs with the first, second, ... call of `family` failing with `error`
    // until a run meets no failure; then one without faults. Returns how
    // many calls failed.
    long EachCallFails(ZelIo family, int error) {
        ZelIoFaults io;
        long n = 1;
        for (;; ++n) {
            Reset();
            io.FailNth(family, n, error);
            RunResult r = LoadAndRun(io);
            if (!io.Failed()) {
                Check(r, "no fault");
                EXPECT_TRUE(r.load == 0 && r.code == 0) << r.diagnostic << r.message;
                break;
            }
            std::string what = std::string(ZelIoName(family)) + " call " + std::to_string(n) + " (" + io.FailedCall() +
                               " in " + io.FailedIn() + ") fails" +
                               (error == kZelIoShortTransfer ? " short" : std::string(": ") + std::strerror(error));
            Check(r, what + "; result " + std::to_string(r.load) + "/" + std::to_string(r.code) + " " + r.message +
                         r.diagnostic,
                  family == ZelIo::kUnlink);
            if (testing::Test::HasFailure() || n > 5000) break;
        }
        io.FailNth(ZelIo::kCount, 0, 0);
        Reset();
        RunResult clean = LoadAndRun(io);
        EXPECT_EQ(0, clean.load) << clean.diagnostic;
        EXPECT_EQ(0, clean.code) << clean.message;
        Check(clean, "the run after the faults");
        return n - 1;
    }

    ZelScratchDir dir_;
    std::string mapPath_;
    std::string expectSorted_, expectTotals_;
};

// The run reaches every library through the calls this program defines: a
// failure of a call made by libzel (its streams and trace), by the engine
// (the map file, the audit file) and by the FILE adapter shows in the run.
TEST_F(MapRunFaults, FailuresReachTheLibraryTheEngineAndTheFileAdapter) {
    ZelIoFaults io;
    Reset();
    io.FailNth(ZelIo::kCount, 0, 0);
    RunResult clean = LoadAndRun(io);
    ASSERT_EQ(0, clean.load) << clean.diagnostic;
    ASSERT_EQ(0, clean.code) << clean.message;
    std::string callers = io.Callers();
    EXPECT_NE(std::string::npos, callers.find("libzel.so")) << callers;
    EXPECT_NE(std::string::npos, callers.find("libplatapi.so")) << callers;
    EXPECT_NE(std::string::npos, callers.find("liborvrmgr.so")) << callers;
    Check(clean, "no fault");

    // The input stream spills to a file made by libzel.
    Reset();
    io.FailNth(ZelIo::kTemp, 1, EIO, "libzel.so");
    RunResult r = LoadAndRun(io);
    EXPECT_TRUE(io.Failed());
    EXPECT_EQ(runtest::kInputFailed, r.code) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("the input stream refused ")) << r.message;
    EXPECT_NE(std::string::npos, r.message.find(" bytes read from ")) << r.message;
    Check(r, "libzel's first mkostemp");

    // The map file is read by the engine.
    Reset();
    io.FailNth(ZelIo::kFopen, 1, EACCES, "libplatapi.so");
    r = LoadAndRun(io);
    EXPECT_TRUE(io.Failed());
    EXPECT_NE(0, r.load);
    EXPECT_NE(std::string::npos, r.diagnostic.find(std::strerror(EACCES))) << r.diagnostic;
    Check(r, "the engine's first fopen");

    // The outputs are renamed into place by the FILE adapter.
    Reset();
    io.FailNth(ZelIo::kRename, 1, ENOSPC, "liborvrmgr.so");
    r = LoadAndRun(io);
    EXPECT_TRUE(io.Failed());
    EXPECT_EQ(runtest::kOutputFailed, r.code) << r.message;
    EXPECT_NE(std::string::npos, r.message.find(std::strerror(ENOSPC))) << r.message;
    Check(r, "the FILE adapter's first rename");
}

// Running out of memory at the first, the second, ... allocation of the
// load and the run (every k-th of them when there are more than 1000: the
// run spills, and each run takes a while; ZEL_FAULTS_EVERY_ALLOCATION=1 in
// the environment tries every one).
TEST_F(MapRunFaults, AllocationsFailInTurn) {
    ZelOom oom;
    Reset();
    oom.FailNth(0);
    RunResult clean = LoadAndRun(oom);
    ASSERT_EQ(0, clean.load) << clean.diagnostic;
    ASSERT_EQ(0, clean.code) << clean.message;
    const long total = oom.Count();
    const bool every = std::getenv("ZEL_FAULTS_EVERY_ALLOCATION") != nullptr;
    const long stride = total > 1000 && !every ? (total + 999) / 1000 : 1;
    RecordProperty("allocations", static_cast<int>(total));
    RecordProperty("stride", static_cast<int>(stride));
    for (long n = 1;; n = n < total && n + stride > total ? total : n + stride) {
        Reset();
        oom.FailNth(n);
        RunResult r = LoadAndRun(oom);
        bool met = oom.Failed();
        oom.FailNth(0);
        Check(r, "allocation " + std::to_string(n) + " fails; result " + std::to_string(r.load) + "/" +
                     std::to_string(r.run) + "/" + std::to_string(r.code) + " " + r.message + r.diagnostic,
              false, true);
        if (!met || HasFailure()) break;
        ASSERT_LE(n, total + 1000) << "more allocations than with memory to spare";
    }
    Reset();
    RunResult after = LoadAndRun(oom);
    EXPECT_EQ(0, after.code) << after.message;
    Check(after, "the run after the failures");
}

struct FamilyCase {
    ZelIo family;
    int error;
    bool append;  // the sorted output and the audit file append
};

class EachCall : public MapRunFaults, public ::testing::WithParamInterface<FamilyCase> {
protected:
    bool Append() const override { return GetParam().append; }
};

TEST_P(EachCall, FailsTheRunCleanlyOrIsTakenUp) {
    long failed = EachCallFails(GetParam().family, GetParam().error);
    RecordProperty("calls", static_cast<int>(failed));
}

const FamilyCase kFamilies[] = {
    {ZelIo::kOpen, EIO, false},
    {ZelIo::kTemp, ENOSPC, false},
    {ZelIo::kRead, EIO, false},
    {ZelIo::kRead, kZelIoShortTransfer, false},
    {ZelIo::kWrite, ENOSPC, false},
    {ZelIo::kWrite, kZelIoShortTransfer, false},
    {ZelIo::kSync, EIO, false},
    {ZelIo::kRename, EIO, false},
    {ZelIo::kTruncate, EIO, false},
    {ZelIo::kUnlink, EIO, false},
    {ZelIo::kClose, EIO, false},
    {ZelIo::kFopen, ENOSPC, false},
    {ZelIo::kFflush, ENOSPC, false},
    {ZelIo::kFclose, EIO, false},
    // Appending: a failed run cuts the files back.
    {ZelIo::kOpen, EIO, true},
    {ZelIo::kWrite, ENOSPC, true},
    {ZelIo::kWrite, kZelIoShortTransfer, true},
    {ZelIo::kSync, EIO, true},
    {ZelIo::kTruncate, EIO, true},
    {ZelIo::kClose, EIO, true},
    {ZelIo::kFflush, ENOSPC, true},
    {ZelIo::kFclose, EIO, true},
};

std::string CaseName(const ::testing::TestParamInfo<FamilyCase>& info) {
    std::string name = ZelIoName(info.param.family);
    return name + (info.param.error == kZelIoShortTransfer ? "Short" : "Error") + (info.param.append ? "Appending" : "");
}

INSTANTIATE_TEST_SUITE_P(Families, EachCall, ::testing::ValuesIn(kFamilies), CaseName);

}  // namespace
