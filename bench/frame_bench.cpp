// The cost of the exported-call frame: a failing and a succeeding exported
// call beside a plain function call.
#include "zel.h"
#include <benchmark/benchmark.h>

namespace {

__attribute__((noinline)) int PlainCall(int* out) {
    benchmark::DoNotOptimize(out);
    *out = 1;
    return 0;
}

void BM_PlainCall(benchmark::State& state) {
    int value;
    for (auto _ : state) benchmark::DoNotOptimize(PlainCall(&value));
}
BENCHMARK(BM_PlainCall);

void BM_FrameSuccess(benchmark::State& state) {
    long counter = 0;
    for (auto _ : state) benchmark::DoNotOptimize(zelInterlockedIncrement(&counter));
}
BENCHMARK(BM_FrameSuccess);

void BM_FrameFailure(benchmark::State& state) {
    int type;
    for (auto _ : state) benchmark::DoNotOptimize(zelObjectGetType(nullptr, &type));
}
BENCHMARK(BM_FrameFailure);

}  // namespace
