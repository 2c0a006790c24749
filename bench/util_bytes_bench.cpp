// zel_memnstr and zel_memcount against glibc memmem over 64 MiB of text.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zel/zel_util.h"

namespace {

// 67,108,864 bytes, which still fits the int and unsigned lengths passed to the zel functions
// below.
const size_t kSize = 64u << 20;
const char kNeedle[] = "interface";

// Words of lower-case letters and spaces; the needle every 64 KiB and once at
// the very end.
const std::vector<unsigned char>& Text() {
    // Built on the first call and shared by the four cases; the fixed seed gives the same text in
    // each run.
    static const std::vector<unsigned char> text = [] {
        // "inter", "face" and "in" give partial matches, but a space follows each word, so two
        // words never join into the needle.
        const char* words[] = {"the", "map", "card", "stream", "inter", "face", "adapter", "in", "tree",
                               "node", "into", "fact", "iter", "entry", "value", "list", "key", "index"};
        std::mt19937 rng(1);
        std::vector<unsigned char> t;
        t.reserve(kSize);
        size_t nextNeedle = 65536;
        // A round adds at most 10 bytes, so stopping 64 short leaves room for the final needle;
        // the padding after the loop then makes the size exactly kSize.
        while (t.size() < kSize - 64) {
            // The needle goes in at the first word start at or after each multiple of 65,536:
            // 1,023 times here, 1,024 with the one at the end.
            const char* w = t.size() >= nextNeedle ? kNeedle : words[rng() % (sizeof words / sizeof *words)];
            if (w == kNeedle) nextNeedle += 65536;
            t.insert(t.end(), w, w + std::strlen(w));
            t.push_back(' ');
        }
        while (t.size() < kSize - (sizeof kNeedle - 1)) t.push_back(' ');
        t.insert(t.end(), kNeedle, kNeedle + sizeof kNeedle - 1);
        return t;
    }();
    return text;
}

// Differs from the needle in its last byte only, so each needle in the text is an eight-byte near
// match.
const char kLast[] = "interfacf";  // not in the text: a search over all of it

void BM_ZelMemnstr_FullScan(benchmark::State& state) {
    const auto& t = Text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel_memnstr(t.data(), kLast, static_cast<int>(t.size()), sizeof kLast - 1));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}

void BM_Memmem_FullScan(benchmark::State& state) {
    const auto& t = Text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(memmem(t.data(), t.size(), kLast, sizeof kLast - 1));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}

void BM_ZelMemcount(benchmark::State& state) {
    const auto& t = Text();
    unsigned count = 0;
    for (auto _ : state) {
        count = zel_memcount(t.data(), kNeedle, static_cast<unsigned>(t.size()), sizeof kNeedle - 1);
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = count;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}

void BM_MemmemCount(benchmark::State& state) {
    const auto& t = Text();
    unsigned count = 0;
    for (auto _ : state) {
        count = 0;
        const unsigned char* p = t.data();
        const unsigned char* end = p + t.size();
        while (const void* hit = memmem(p, static_cast<size_t>(end - p), kNeedle, sizeof kNeedle - 1)) {
            ++count;
            // Skipping the whole match counts without overlap. After the needle at the very end p
            // equals end, and memmem finds nothing in zero bytes.
            p = static_cast<const unsigned char*>(hit) + sizeof kNeedle - 1;
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = count;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}

}  // namespace

BENCHMARK(BM_ZelMemnstr_FullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmem_FullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZelMemcount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmemCount)->Unit(benchmark::kMillisecond);
