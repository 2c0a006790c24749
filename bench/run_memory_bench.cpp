// Memory of a run past its workspace: `order by`, `group by` over many
// distinct keys and a join with a lookup card larger than the budget, each on
// 1x, 4x and 16x the data, every run in a child process (zelrun) with the
// smallest workspace (64 KiB). Each prints the child's peak resident memory
// (wait4) and its time per record, beside the same figures of the 1x run of
// the same map and of a run of an empty input (the process's own footprint),
// all measured in this run: the peaks should stay flat within a few MiB, and
// the time per record should grow no faster than n log n (the bound for 4x
// and 16x is printed beside it).
//
// Sizes are small by default (for CI); ZEL_MEMORY_BENCH_FULL=1 gives the full
// sizes (1x = 1 M records, so 16 M at 16x). The data go to $TMPDIR (or /tmp)
// and are removed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

bool Full() {
    const char* f = std::getenv("ZEL_MEMORY_BENCH_FULL");
    return f && *f && *f != '0';
}

uint64_t BaseRecords() { return Full() ? 1000000 : 50000; }

char g_dir[4096];
void RemoveDir() { std::system((std::string("rm -rf '") + g_dir + "'").c_str()); }

const std::string& Dir() {
    static std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/zelmembench-XXXXXX";
        if (!mkdtemp(pattern.data()) || pattern.size() >= sizeof g_dir) std::abort();
        std::strcpy(g_dir, pattern.c_str());
        std::atexit(RemoveDir);
        return pattern;
    }();
    return dir;
}

uint64_t Mix(uint64_t x) {
    x ^= x >> 31;
    x *= 0x9e3779b97f4a7c15ULL;
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ULL;
    return x ^ (x >> 32);
}

void WriteFile(const std::string& path, uint64_t rows, const char* header, void (*row)(uint64_t, uint64_t, std::string&),
               uint64_t n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string buffer = header;
    for (uint64_t i = 0; i < rows; ++i) {
        row(i, n, buffer);
        if (buffer.size() > (1u << 20)) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (!out) std::abort();
}

enum Kind { kSort, kGroup, kJoin };
const char* const kNames[] = {"order_by", "group_by", "join"};

// The map of `kind` on the data of `scale` (written once), and its records.
std::string Prepare(Kind kind, int scale, uint64_t* records) {
    const uint64_t n = BaseRecords() * static_cast<uint64_t>(scale);
    const std::string tag = std::string(kNames[kind]) + "_" + std::to_string(scale);
    const std::string map = Dir() + "/" + tag + ".map";
    const std::string in = Dir() + "/" + tag + ".csv";
    std::string text;
    switch (kind) {
        case kSort:
            WriteFile(in, n, "id,key,amount\n", [](uint64_t i, uint64_t, std::string& b) {
                b += std::to_string(i) + ",k" + std::to_string(Mix(i) % 1000000000) + "," + std::to_string(i % 1000) + ".25\n";
            }, n);
            text = "input In\n  adapter FILE \"path=" + in + "\"\n  format csv header\n  field id integer\n"
                   "  field key text\n  field amount decimal(10,2)\n"
                   "output Out\n  adapter FILE \"path=" + Dir() + "/" + tag + ".out\"\n  format csv header\n"
                   "  from In order by key\n  field id = id\n  field key = key\n  field amount = amount\n";
            *records = n;
            break;
        case kGroup:
            // Every key twice: n / 2 groups.
            WriteFile(in, n, "id,key,amount\n", [](uint64_t i, uint64_t rows, std::string& b) {
                b += std::to_string(i) + ",g" + std::to_string(Mix(i % (rows / 2))) + "," + std::to_string(i % 1000) + "\n";
            }, n);
            text = "input In\n  adapter FILE \"path=" + in + "\"\n  format csv header\n  field id integer\n"
                   "  field key text\n  field amount integer\n"
                   "output Out\n  adapter FILE \"path=" + Dir() + "/" + tag + ".out\"\n  format csv header\n"
                   "  from In group by key\n  field key = key\n  field n = count()\n  field total = sum(amount)\n";
            *records = n;
            break;
        case kJoin: {
            // n orders, each looking up one of n customers.
            const std::string customers = Dir() + "/" + tag + ".customers.csv";
            WriteFile(customers, n, "customer_id,name,city\n", [](uint64_t i, uint64_t, std::string& b) {
                b += std::to_string(i) + ",name" + std::to_string(i) + ",city" + std::to_string(Mix(i) % 50000) + "\n";
            }, n);
            WriteFile(in, n, "id,customer,amount\n", [](uint64_t i, uint64_t rows, std::string& b) {
                b += std::to_string(i) + "," + std::to_string(Mix(i) % rows) + "," + std::to_string(i % 1000) + "\n";
            }, n);
            text = "input Orders\n  adapter FILE \"path=" + in + "\"\n  format csv header\n  field id integer\n"
                   "  field customer integer\n  field amount integer\n"
                   "input Customers\n  adapter FILE \"path=" + customers + "\"\n  format csv header\n"
                   "  field customer_id integer\n  field name text\n  field city text\n  key customer_id\n"
                   "output Out\n  adapter FILE \"path=" + Dir() + "/" + tag + ".out\"\n  format csv header\n"
                   "  from Orders\n  field id = id\n  field name = lookup(Customers, customer).name ?? \"\"\n"
                   "  field city = lookup(Customers, customer).city ?? \"\"\n";
            *records = 2 * n;
            break;
        }
    }
    std::ofstream(map) << "map " << kNames[kind] << "\noptions\n  WorkspacePagingSize = 1\n  WorkspacePagingCount = 1\n"
                       << "  WorkspaceDirectory = 1\n  WorkspaceDirectoryCustom = \"" << Dir() << "\"\n\n"
                       << text;
    return map;
}

struct ChildRun {
    double seconds = -1;
    double peakMiB = 0;
};

// zelrun on `map` in a child process: its wall time and peak resident memory.
ChildRun RunChild(const std::string& map) {
    ChildRun r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        execl(ZELRUN_PATH, ZELRUN_PATH, "-q", map.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return r;
}

// The footprint of zelrun itself: an empty input through a pass-through map.
double BasePeakMiB() {
    static double base = [] {
        std::string in = Dir() + "/empty.csv", map = Dir() + "/empty.map";
        std::ofstream(in) << "";
        std::ofstream(map) << "map empty\ninput In\n  adapter FILE \"path=" << in << "\"\n  format lines\n"
                           << "output Out\n  adapter FILE \"path=" << Dir() << "/empty.out\"\n  format lines\n  from In\n";
        return RunChild(map).peakMiB;
    }();
    return base;
}

struct Figures {
    double peakMiB, secondsPerRecord;
    uint64_t records;
};
std::map<int, Figures> g_first;  // the 1x figures of each kind

void BM_Memory(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    uint64_t records = 0;
    const std::string map = Prepare(kind, scale, &records);
    const double base = BasePeakMiB();
    ChildRun run;
    for (auto _ : state) {
        run = RunChild(map);
        if (run.seconds < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    const double perRecord = run.seconds / static_cast<double>(records);
    if (scale == 1) g_first[kind] = {run.peakMiB, perRecord, records};
    const Figures& first = g_first.count(kind) ? g_first[kind] : Figures{run.peakMiB, perRecord, records};
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["zelrun_alone_MiB"] = base;
    state.counters["peak_above_1x_MiB"] = run.peakMiB - first.peakMiB;
    state.counters["ns_per_record"] = perRecord * 1e9;
    state.counters["per_record_vs_1x"] = perRecord / first.secondsPerRecord;
    // n log n allows the time per record to grow as log n.
    state.counters["nlogn_bound"] =
        std::log(static_cast<double>(records)) / std::log(static_cast<double>(first.records));
}

BENCHMARK(BM_Memory)
    ->ArgNames({"kind", "scale"})
    ->ArgsProduct({{kSort, kGroup, kJoin}, {1, 4, 16}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
