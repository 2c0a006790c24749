// Trace files whose calls fail, one after the other: tracing reports nothing
// (it never does) and never breaks, a line is written whole or not at all,
// nothing is left open, and once the file works again the same trace writes
// every line.
#include "trace/trace.h"
#include "trace_fixture.h"
#include "zel/zel_trace.h"
#include "support/file_faults.h"

namespace {

using TraceFaults = TraceFolder;

// The line without what changes from run to run: its indentation (an
// entry line lost leaves the lines after it less indented) and a dump row's
// address.
std::string Stable(std::string body) {
    while (body.compare(0, 2, "|\t") == 0) body.erase(0, 2);
    size_t dump = body.find("0x");
    size_t gap = body.find("  ", dump == std::string::npos ? 0 : dump);
    return dump == std::string::npos || gap == std::string::npos ? body : body.substr(0, dump) + body.substr(gap);
}

// An entry, a line, a two-row dump and an exit, through a trace object that
// opens its file on the first line.
void Trace(const char* path) {
    ZELOBJ* trace = zelTraceCreateEx(path, ZEL_TRACE_MODE_APPEND, 3);
    ASSERT_NE(trace, nullptr);
    zelTraceEntry(trace, "work");
    zelTracePrintf(trace, "value %d", 42);
    const char bytes[20] = "0123456789abcdefghi";
    zelTraceWriteBin(trace, bytes, sizeof bytes);
    zelTraceExit(trace, "work", 0);
    EXPECT_EQ(zelTraceDestroy(trace), ZEL_OK);
}

TEST_F(TraceFaults, FailedCallsLoseWholeLinesAtMost) {
    Trace("whole.log");
    const std::vector<std::string> whole = Lines("whole.log");
    ASSERT_EQ(whole.size(), 5u);
    std::vector<std::string> bodies;
    for (const std::string& line : whole) bodies.push_back(Stable(Body(line)));

    // (A short write of a buffered stream is a failure inside the C library
    // and may leave part of a line: not tried here.)
    for (ZelFault fault : {ZelFault::kError, ZelFault::kInterrupt}) {
        SCOPED_TRACE(ZelFaultName(fault));
        int descriptors = ZelOpenDescriptors();
        ZelFileFaults faults;
        long runs = ZelEachFileFault(faults, fault, [&](long n) {
            SCOPED_TRACE("call " + std::to_string(n) + " fails");
            unlink("t.log");
            Trace("t.log");
            faults.Disarm();
            EXPECT_EQ(ZelOpenDescriptors(), descriptors) << "after " << faults.FailedCall();
            // What was written are whole lines of the trace, in order.
            std::vector<std::string> lines = Lines("t.log");
            size_t next = 0;
            for (size_t i = 0; i < lines.size(); ++i, ++next) {
                std::string body = Stable(Body(lines[i]));
                while (next < bodies.size() && bodies[next] != body) ++next;
                EXPECT_LT(next, bodies.size()) << "line " << i << " \"" << lines[i] << "\" after "
                                               << faults.FailedCall();
            }
            // Once the file works, the same trace writes every line.
            unlink("t.log");
            Trace("t.log");
            std::vector<std::string> again = Lines("t.log");
            ASSERT_EQ(again.size(), bodies.size());
            for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(Body(again[i]).substr(0, 4), Body(whole[i]).substr(0, 4));
        });
        EXPECT_GT(runs, 5);
        EXPECT_EQ(ZelOpenDescriptors(), descriptors);
    }
}

// A file that could not be opened takes no output; the next object that
// opens it for appending tries again, and then both write to it.
TEST_F(TraceFaults, AFileThatFailedToOpenIsTriedAgainOnAppending) {
    ZelFileFaults faults;
    CZelTrace first, second;
    // The calls: the path made and resolved (open, close, realpath, stat),
    // then the file opened.
    faults.FailNth(5, ZelFault::kError);
    ASSERT_EQ(first.Open("t.log", ZEL_TRACE_MODE_APPEND, 0), 1);
    faults.Disarm();
    EXPECT_EQ(faults.FailedCall(), "fopen");
    first.Printf("lost");
    EXPECT_EQ(Read("t.log"), "");
    ASSERT_EQ(second.Open("t.log", ZEL_TRACE_MODE_APPEND, 0), 1);
    EXPECT_EQ(first.GetTraceFile(), second.GetTraceFile());
    second.Printf("second");
    first.Printf("first");
    std::vector<std::string> lines = Lines("t.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Body(lines[0]), "second");
    EXPECT_EQ(Body(lines[1]), "first");
}

}  // namespace
