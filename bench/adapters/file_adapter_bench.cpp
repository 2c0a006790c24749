// The FILE adapter's read and write throughput as ratios of read(2) and
// write(2) of the same file in 64 KiB blocks, measured in the same run. The
// file (512 MiB) stays in the page cache, so both sides measure the copy
// between the kernel and the process, not the disk; the adapter writes with
// sync=no (no flush to the disk), as the baseline does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_card.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr unsigned long long kFileSize = 512ull << 20;
constexpr unsigned kBurst = 16u << 20;

struct Fixture {
    std::string dir = BenchDir();
    std::string input = dir + "/input.bin";
    Fixture() {
        BenchCheck(zelInitAPI(0), "zelInitAPI");
        std::vector<char> block(kBlock);
        for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<char>('a' + i % 26);
        int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (unsigned long long at = 0; at < kFileSize; at += kBlock)
            if (write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) std::abort();
        close(fd);
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& Files() {
    static Fixture f;
    return f;
}

double ReadBaseline(const std::string& path) {
    std::vector<char> buffer(kBlock);
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    unsigned long long total = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), kBlock)) > 0) total += static_cast<unsigned long long>(n);
    close(fd);
    if (total != kFileSize) std::abort();
    return Seconds(start);
}

double WriteBaseline(const std::string& path) {
    std::vector<char> block(kBlock, 'w');
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (unsigned long long at = 0; at < kFileSize; at += kBlock)
        if (write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) std::abort();
    close(fd);
    double s = Seconds(start);
    unlink(path.c_str());
    return s;
}

// Read(2) of the file in bursts of fresh 1 MiB blocks, freed after each
// 16 MiB burst: the memory pattern of the adapter's stream pages (each burst
// gets new pages, which the process faults in again), without the adapter.
double ReadFreshPages(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    unsigned long long total = 0;
    for (bool end = false; !end;) {
        std::vector<char*> pages;
        for (unsigned at = 0; at < kBurst && !end; at += 1u << 20) {
            pages.push_back(new char[1u << 20]);
            ssize_t n = read(fd, pages.back(), 1u << 20);
            if (n <= 0) end = true;
            if (n > 0) total += static_cast<unsigned long long>(n);
        }
        for (char* p : pages) delete[] p;
    }
    close(fd);
    if (total != kFileSize) std::abort();
    return Seconds(start);
}

// Throughputs over all iterations and the ratios adapter : baseline.
void Report(benchmark::State& state, double adapter, double baseline, double pattern) {
    const double mib = static_cast<double>(kFileSize >> 20) * static_cast<double>(state.iterations());
    state.counters["adapter_MiB_s"] = mib / adapter;
    state.counters["baseline_64K_MiB_s"] = mib / baseline;
    state.counters["ratio_64K"] = baseline / adapter;
    if (pattern > 0) {
        state.counters["same_pattern_MiB_s"] = mib / pattern;
        state.counters["ratio_same_pattern"] = pattern / adapter;
    }
}

void BM_FileAdapterReadVsRead64K(benchmark::State& state) {
    Fixture& f = Files();
    BenchCard card("FILE", true, "path=" + f.input);
    zelPropertySetInteger(card.adapter, ZEL_ADAPTER_PROP_FETCH_UNIT, 0, kBurst);
    ReadBaseline(f.input);  // warm the page cache
    double adapter = 0, baseline = 0, pattern = 0;
    for (auto _ : state) {
        baseline += ReadBaseline(f.input);
        pattern += ReadFreshPages(f.input);
        auto start = std::chrono::steady_clock::now();
        if (card.Drain() != kFileSize) std::abort();
        double s = Seconds(start);
        adapter += s;
        state.SetIterationTime(s);
    }
    Report(state, adapter, baseline, pattern);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_FileAdapterReadVsRead64K)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_FileAdapterWriteVsWrite64K(benchmark::State& state) {
    Fixture& f = Files();
    const std::string target = f.dir + "/output.bin";
    BenchCard card("FILE", false, "path=" + target + " sync=no");
    // One burst of output, delivered again and again.
    std::vector<char> burst(kBurst, 'w');
    BenchCheck(zelStreamWrite(card.Out(), burst.data(), kBurst), "zelStreamWrite");
    double adapter = 0, baseline = 0, pattern = 0;
    for (auto _ : state) {
        baseline += WriteBaseline(f.dir + "/baseline.bin");
        auto start = std::chrono::steady_clock::now();
        BenchCheck(zelAdaptBeginTransaction(card.adapter, nullptr), "BeginTransaction", card.adapter);
        for (unsigned long long at = 0; at < kFileSize; at += kBurst)
            BenchCheck(zelAdaptPut(card.adapter, nullptr), "Put", card.adapter);
        BenchCheck(zelAdaptEndTransaction(card.adapter, nullptr, ZEL_TX_COMMIT), "EndTransaction", card.adapter);
        double s = Seconds(start);
        adapter += s;
        state.SetIterationTime(s);
        unlink(target.c_str());
    }
    Report(state, adapter, baseline, pattern);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_FileAdapterWriteVsWrite64K)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
