// A trace line at a level that is switched off, beside an empty function
// call: it costs the handle check and one comparison, no lock and no
// formatting. A written line (to /dev/null) shows what is saved.
#include "zel.h"
#include <benchmark/benchmark.h>

namespace {

__attribute__((noinline)) void EmptyCall(ZELOBJ* trace, int level, const char* format, ...) {
    benchmark::DoNotOptimize(trace);
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(format);
}

void BM_EmptyCall(benchmark::State& state) {
    ZELOBJ* trace = nullptr;
    for (auto _ : state) EmptyCall(trace, 3, "value %d of %s", 42, "name");
}
BENCHMARK(BM_EmptyCall);

ZELOBJ* OpenTrace(int level) {
    ZELOBJ* trace = zelTraceCreate();
    if (zelTraceOpen(trace, "/dev/null", ZEL_TRACE_MODE_APPEND, level) != 1) abort();
    return trace;
}

void BM_TracePrintfExSwitchedOff(benchmark::State& state) {
    ZELOBJ* trace = OpenTrace(2);
    for (auto _ : state) zelTracePrintfEx(trace, 3, "value %d of %s", 42, "name");
    zelTraceDestroy(trace);
}
BENCHMARK(BM_TracePrintfExSwitchedOff);

void BM_TraceWriteBinExSwitchedOff(benchmark::State& state) {
    ZELOBJ* trace = OpenTrace(2);
    unsigned char bytes[64] = {0};
    for (auto _ : state) zelTraceWriteBinEx(trace, 3, bytes, sizeof bytes);
    zelTraceDestroy(trace);
}
BENCHMARK(BM_TraceWriteBinExSwitchedOff);

void BM_TraceCheckLevel(benchmark::State& state) {
    ZELOBJ* trace = OpenTrace(2);
    for (auto _ : state) benchmark::DoNotOptimize(zelTraceCheckLevel(trace, 3));
    zelTraceDestroy(trace);
}
BENCHMARK(BM_TraceCheckLevel);

void BM_TracePrintfExWritten(benchmark::State& state) {
    ZELOBJ* trace = OpenTrace(3);
    for (auto _ : state) zelTracePrintfEx(trace, 3, "value %d of %s", 42, "name");
    zelTraceDestroy(trace);
}
BENCHMARK(BM_TracePrintfExWritten);

}  // namespace
