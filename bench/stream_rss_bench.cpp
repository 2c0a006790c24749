// Peak resident memory of a process that writes 1 GiB in 64 KiB chunks to a
// stream with a 64 MiB limit. Runs on its own so that nothing else has
// raised the peak before.
#include "zel.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <vector>

namespace {

void BM_Stream1GiBWith64MiBLimit(benchmark::State& state) {
    const unsigned chunk = 64 * 1024;
    const unsigned long long total = 1ull << 30;
    std::vector<char> data(chunk, 'z');
    const char* dir = getenv("ZEL_BENCH_DIR");
    for (auto _ : state) {
        ZELOBJ* s = nullptr;
        if (zelStreamCreate(&s, 64u * 1024 * 1024, dir ? dir : "/tmp", nullptr, 0) != ZEL_OK) abort();
        for (unsigned long long at = 0; at < total; at += chunk)
            if (zelStreamWrite(s, data.data(), chunk) != ZEL_OK) abort();
        unsigned size = 0;
        zelStreamGetSize(s, &size);
        if (size != total) abort();
        zelStreamDestroy(s);
    }
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_Stream1GiBWith64MiBLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
