// Appending 1,000,000 short pieces: CZelString with grow-by 1024 (class and
// exported interface) against std::string::append.

#include <benchmark/benchmark.h>

#include <string>

#include "util/zel_string.h"
#include "zel/zel_util.h"

namespace {

const int kPieces = 1000000;
// Eight pieces, so that i & 7 cycles through them; a different number would need another index.
// One round is 45 bytes, and 125,000 rounds make a string of 5,625,000 bytes.
const char* const kPiece[] = {"alpha;", "be;", "gamma12;", "d;", "epsilon;", "zeta7;", "eta;", "theta99;"};

void BM_ZelString_Append(benchmark::State& state) {
    for (auto _ : state) {
        // Constructed inside the timed loop, so each pass includes growing from empty and freeing
        // the buffer.
        CZelString<char> s(0, 1024);
        for (int i = 0; i < kPieces; ++i) Append(s, kPiece[i & 7]);
        benchmark::DoNotOptimize(s.GetLen());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

void BM_ZelStrAppend_Exported(benchmark::State& state) {
    for (auto _ : state) {
        ZELSTR* s = nullptr;
        zelStrCreateEx(&s, 0, 1024);
        for (int i = 0; i < kPieces; ++i) zelStrAppend(s, kPiece[i & 7]);
        benchmark::DoNotOptimize(zelStrGetLen(s));
        // Destroyed in each pass, so that strings do not pile up and the cost of freeing is timed
        // as in the class version.
        zelStrDestroy(s);
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

void BM_StdString_Append(benchmark::State& state) {
    for (auto _ : state) {
        // No reserve: this string too has to grow from empty.
        std::string s;
        for (int i = 0; i < kPieces; ++i) s.append(kPiece[i & 7]);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

}  // namespace

BENCHMARK(BM_ZelString_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZelStrAppend_Exported)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdString_Append)->Unit(benchmark::kMillisecond);
