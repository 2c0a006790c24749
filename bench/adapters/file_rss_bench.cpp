// A 1 GiB input read by the FILE adapter in bursts, as the engine reads it
// (each burst consumed, then the stream emptied): the process's peak resident
// memory stays near the stream's limit plus one burst, whatever the input's
// size. Two cases: 16 MiB bursts under a 64 MiB limit (the stream never
// spills), and the whole file as one burst (FetchUnit 0), which the stream
// spills to its file past the limit. The peak is reset before each case
// (/proc/self/clear_refs) and read from /proc/self/status (VmHWM).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_card.h"

namespace {

constexpr unsigned long long kFileSize = 1ull << 30;
constexpr unsigned kLimit = 64u << 20;

// A field of /proc/self/status in MiB.
double StatusMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Input {
    std::string dir = BenchDir();
    std::string path = dir + "/input.bin";
    Input() {
        std::vector<char> block(1 << 20, 'r');
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (unsigned long long at = 0; at < kFileSize; at += block.size())
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        close(fd);
    }
    ~Input() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_FileAdapter1GiBInBursts(benchmark::State& state) {
    static Input input;
    const unsigned burst = static_cast<unsigned>(state.range(0));
    BenchCheck(zelInitAPI(0), "zelInitAPI");
    BenchCheck(zelSetGlobalStreamSettings(kLimit, input.dir.c_str()), "zelSetGlobalStreamSettings");
    double before = 0, peak = 0;
    for (auto _ : state) {
        BenchCard card("FILE", true, "path=" + input.path);
        zelPropertySetInteger(card.adapter, ZEL_ADAPTER_PROP_FETCH_UNIT, 0, static_cast<int>(burst));
        ResetPeak();
        before = StatusMiB("VmRSS:");
        if (card.Drain() != kFileSize) std::abort();
        peak = StatusMiB("VmHWM:");
    }
    const double burstMiB = burst ? burst / 1048576.0 : 1.0;  // one burst in memory, or one 1 MiB page past the limit
    state.counters["rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["growth_MiB"] = peak - before;
    state.counters["limit_plus_burst_MiB"] = kLimit / 1048576.0 + burstMiB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_FileAdapter1GiBInBursts)->Arg(16 << 20)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
