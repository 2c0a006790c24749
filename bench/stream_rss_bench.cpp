// Resident memory of streams, from /proc/self/status.
//
// - Peak: a process writes 1 GiB in 64 KiB chunks to a stream with a 64 MiB
//   limit; its peak (VmHWM, reset before the case) stays near the limit.
// - Given back: a 256 MiB stream that stays in memory is written and
//   destroyed; resident memory before, at the peak (when the last byte is
//   in) and after the destruction, beside the same bytes in plain malloc'd
//   blocks of the same size, allocated and freed in the same run. Cases:
//   64 KiB writes; 1 MiB pages made and handed over (after a freed 1 MiB
//   malloc block has raised malloc's mmap threshold, as any host's first
//   large free does); 64 KiB writes on a thread of their own (its own malloc
//   arena); and 4 KiB writes, whose small pages come from malloc (last, since
//   what they leave stays with the process).
//   Mapped page blocks of a destroyed stream wait lazily freed (MADV_FREE)
//   in a bounded pool for the next stream: the system takes their memory
//   back whenever it needs it, yet counts it resident until then. So beside
//   resident memory each case gives the lazily freed part (LazyFree of
//   /proc/self/smaps_rollup) and what the process really holds, the
//   difference: kept_MiB is the growth of that.
#include "zel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kInMemory = 256u << 20;

// A field of /proc/self/status in MiB.
double StatusMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return -1;
}
double RssMiB() { return StatusMiB("VmRSS:"); }
// Resident memory that the system may take back at any time.
double LazyFreeMiB() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("LazyFree:", 0) == 0) return std::stod(line.substr(9)) / 1024.0;
    return 0;
}
// Resident memory the process holds: what the system cannot take back.
double HeldMiB() { return RssMiB() - LazyFreeMiB(); }
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const char* Dir() {
    const char* dir = getenv("ZEL_BENCH_DIR");
    return dir ? dir : "/tmp";
}

ZELOBJ* NewStream(unsigned limit) {
    ZELOBJ* s = nullptr;
    if (zelStreamCreate(&s, limit, Dir(), nullptr, 0) != ZEL_OK) abort();
    return s;
}

void BM_Stream1GiBWith64MiBLimit(benchmark::State& state) {
    const unsigned chunk = 64 * 1024;
    const unsigned long long total = 1ull << 30;
    std::vector<char> data(chunk, 'z');
    double before = 0, peak = 0;
    for (auto _ : state) {
        ResetPeak();
        before = RssMiB();
        ZELOBJ* s = NewStream(64u * 1024 * 1024);
        for (unsigned long long at = 0; at < total; at += chunk)
            if (zelStreamWrite(s, data.data(), chunk) != ZEL_OK) abort();
        unsigned size = 0;
        zelStreamGetSize(s, &size);
        if (size != total) abort();
        zelStreamDestroy(s);
        peak = StatusMiB("VmHWM:");
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["growth_MiB"] = peak - before;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_Stream1GiBWith64MiBLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Figures {
    double before, peak, after;  // held memory
    double lazyAfter;            // lazily freed memory after the case
};

// The baseline: the same bytes in plain malloc'd blocks of `block` bytes.
Figures PlainBlocks(unsigned block) {
    Figures f{HeldMiB(), 0, 0, 0};
    std::vector<void*> blocks(kInMemory / block);
    for (void*& p : blocks) {
        p = malloc(block);
        if (!p) abort();
        memset(p, 'm', block);
    }
    f.peak = HeldMiB();
    for (void* p : blocks) free(p);
    f.after = HeldMiB();
    f.lazyAfter = LazyFreeMiB();
    return f;
}

// 256 MiB written in `chunk`-byte writes, or (pages) handed over in pages
// of `chunk` bytes, then the stream destroyed.
Figures StreamInMemory(unsigned chunk, bool pages) {
    static const std::vector<char> data(1 << 20, 's');  // made once, at the first case
    Figures f{HeldMiB(), 0, 0, 0};
    ZELOBJ* s = NewStream(512u << 20);
    for (unsigned at = 0; at < kInMemory; at += chunk) {
        if (!pages) {
            if (zelStreamWrite(s, data.data(), chunk) != ZEL_OK) abort();
            continue;
        }
        ZELOBJ* page = nullptr;
        void* bytes = nullptr;
        unsigned size = 0;
        if (zelStreamNewPage(s, &page, chunk) != ZEL_OK || zelStreamPageGetInfo(page, &bytes, &size) != ZEL_OK)
            abort();
        memset(bytes, 's', size);
        if (zelStreamWritePage(s, page) != ZEL_OK) abort();
    }
    f.peak = HeldMiB();
    zelStreamDestroy(s);
    f.after = HeldMiB();
    f.lazyAfter = LazyFreeMiB();
    return f;
}

// The stream's figures, and what each side left resident.
void Report(benchmark::State& state, const Figures& stream, const Figures& plain) {
    state.counters["held_before_MiB"] = stream.before;
    state.counters["held_peak_MiB"] = stream.peak;
    state.counters["held_after_MiB"] = stream.after;
    state.counters["lazily_freed_after_MiB"] = stream.lazyAfter;
    state.counters["kept_MiB"] = stream.after - stream.before;
    state.counters["plain_kept_MiB"] = plain.after - plain.before;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kInMemory);
}

void BM_StreamGivenBack64KWrites(benchmark::State& state) {
    // The library's and the benchmark's own first allocations, before
    // anything is measured.
    zelStreamDestroy(NewStream(1 << 20));
    RssMiB();
    Figures stream{}, plain{};
    for (auto _ : state) {
        plain = PlainBlocks(64 << 10);
        stream = StreamInMemory(64 << 10, false);
    }
    Report(state, stream, plain);
}
BENCHMARK(BM_StreamGivenBack64KWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamGivenBack1MiBPages(benchmark::State& state) {
    free(malloc(1 << 20));  // mapped by malloc, and its threshold raised past 1 MiB when freed
    Figures stream{}, plain{};
    for (auto _ : state) {
        plain = PlainBlocks(1 << 20);
        stream = StreamInMemory(1 << 20, true);
    }
    Report(state, stream, plain);
}
BENCHMARK(BM_StreamGivenBack1MiBPages)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamGivenBackOnAThread(benchmark::State& state) {
    Figures stream{}, plain{};
    // Each side on a new thread; read after the thread ended (its malloc
    // arena outlives it, for the next thread).
    for (auto _ : state) {
        stream.before = HeldMiB();
        std::thread([&] { stream = StreamInMemory(64 << 10, false); }).join();
        stream.after = HeldMiB();
        plain.before = HeldMiB();
        std::thread([&] { plain = PlainBlocks(64 << 10); }).join();
        plain.after = HeldMiB();
    }
    Report(state, stream, plain);
}
BENCHMARK(BM_StreamGivenBackOnAThread)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamGivenBack4KWrites(benchmark::State& state) {
    Figures stream{}, plain{};
    for (auto _ : state) {
        plain = PlainBlocks(4 << 10);
        stream = StreamInMemory(4 << 10, false);
    }
    Report(state, stream, plain);
}
BENCHMARK(BM_StreamGivenBack4KWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
