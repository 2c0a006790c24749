// The cost of the exported-call frame: failing exported calls against the
// same calls succeeding, measured side by side in one run (the ratio is the
// figure: the machine's speed cancels out). The frame's own checks (null
// argument, null handle, handle of another type) return without an
// exception; a failure raised below the frame (a seek before the start)
// still travels as an exception and is shown for comparison.
#include "zel.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr int kBatch = 1000;

struct Handles {
    ZELOBJ* stream = nullptr;
    ZELOBJ* page = nullptr;  // a handle of another type
    Handles() {
        if (zelStreamCreate(&stream, 1u << 20, nullptr, nullptr, 0) != ZEL_OK) std::abort();
        if (zelStreamNewPage(stream, &page, 16) != ZEL_OK) std::abort();
    }
    ~Handles() {
        zelStreamDeletePage(stream, page);
        zelStreamDestroy(stream);
    }
};

Handles& Objects() {
    static Handles h;
    return h;
}

// Times `kBatch` calls of `succeed` and of `fail` in turn, every iteration,
// and reports both per call and their ratio. Each failing call is checked
// for its status, and the last error it left is read once at the end.
template <class Succeed, class Fail>
void Compare(benchmark::State& state, int expected, Succeed succeed, Fail fail) {
    using Clock = std::chrono::steady_clock;
    double good = 0, bad = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (succeed() != ZEL_OK) std::abort();
        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (fail() != expected) std::abort();
        auto t2 = Clock::now();
        good += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bad += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const char* text = nullptr;
    zelGetLastError(&text, nullptr, &expected);
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["success_ns"] = good / calls;
    state.counters["failure_ns"] = bad / calls;
    state.counters["failure_per_success"] = bad / good;
}

void BM_NullArgument(benchmark::State& state) {
    ZELOBJ* s = Objects().stream;
    unsigned size;
    Compare(
        state, ZEL_E_NULL_ARGUMENT, [&] { return zelStreamGetSize(s, &size); },
        [&] { return zelStreamGetSize(s, nullptr); });
}
BENCHMARK(BM_NullArgument);

void BM_NullHandle(benchmark::State& state) {
    ZELOBJ* s = Objects().stream;
    unsigned size;
    Compare(
        state, ZEL_E_NULL_OBJECT, [&] { return zelStreamGetSize(s, &size); },
        [&] { return zelStreamGetSize(nullptr, &size); });
}
BENCHMARK(BM_NullHandle);

void BM_WrongHandleType(benchmark::State& state) {
    ZELOBJ* s = Objects().stream;
    ZELOBJ* page = Objects().page;
    unsigned size;
    Compare(
        state, ZEL_E_INVALID_OBJECT, [&] { return zelStreamGetSize(s, &size); },
        [&] { return zelStreamGetSize(page, &size); });
}
BENCHMARK(BM_WrongHandleType);

// A toolbox call with its container check.
void BM_NullContainer(benchmark::State& state) {
    ZELSTR* str = nullptr;
    if (zelStrCreate(&str) != ZEL_OK) std::abort();
    Compare(
        state, ZEL_E_NULL_OBJECT, [&] { return zelStrSetSize(str, 8); },
        [&] { return zelStrSetSize(nullptr, 8); });
    zelStrDestroy(str);
}
BENCHMARK(BM_NullContainer);

// A failure of the work below the frame: an exception all the way up.
void BM_RaisedBelowTheFrame(benchmark::State& state) {
    ZELOBJ* s = Objects().stream;
    Compare(
        state, ZEL_E_INVALID_SEEK, [&] { return zelStreamSeek(s, 0, 0); }, [&] { return zelStreamSeek(s, -1, 0); });
}
BENCHMARK(BM_RaisedBelowTheFrame);

}  // namespace
