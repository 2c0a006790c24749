// A map over a .gz and over a .zst input, read by the FILE adapter itself
// (`-i Orders=orders.csv.gz`), beside the same map fed by zcat or zstdcat
// through a pipe (`zcat orders.csv.gz | zelrun -i Orders=-`), in one run.
// The counter "x_pipe" is the pipe's time over the adapter's: 1 is as
// fast, above 1 faster (the goal is 0.9 or more). Each run is one zelrun
// process timed from start to exit; the output goes to /dev/null.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int kRows = 2000000;

const std::string& Dir() {
    static std::string dir = [] {
        const char* base = getenv("ZEL_BENCH_DIR");
        std::string d = std::string(base ? base : "/tmp") + "/zel_inputs_bench_" + std::to_string(getpid());
        std::string make = "mkdir -p '" + d + "'";
        if (std::system(make.c_str()) != 0) abort();
        FILE* f = fopen((d + "/orders.csv").c_str(), "w");
        if (!f) abort();
        fputs("id,customer,amount,status\n", f);
        static const char* const kStatus[] = {"shipped", "open", "cancelled"};
        for (int i = 1; i <= kRows; ++i)
            fprintf(f, "%d,customer%d,%d.%02d,%s\n", i, i % 5003, i % 977, i % 100, kStatus[i % 3]);
        fclose(f);
        FILE* m = fopen((d + "/orders.map").c_str(), "w");
        if (!m) abort();
        fputs("map orders\n\noptions\n  AuditSwitch = 0\n\n"
              "input Orders\n  adapter FILE \"path=orders.csv\"\n  format csv header\n"
              "  field id integer\n  field customer text\n  field amount decimal(10,2)\n  field status text\n\n"
              "output Shipped\n  adapter FILE \"path=shipped.csv\"\n  format csv header\n"
              "  from Orders where status = \"shipped\"\n"
              "  field id = id\n  field customer = upper(customer)\n  field amount = amount\n",
              m);
        fclose(m);
        std::string pack = "cd '" + d + "' && gzip -k -f orders.csv && zstd -q -f orders.csv";
        if (std::system(pack.c_str()) != 0) abort();
        return d;
    }();
    return dir;
}

struct Cleanup {
    ~Cleanup() {
        if (getenv("ZEL_BENCH_KEEP")) return;
        std::string rm = "rm -rf '" + Dir() + "'";
        if (std::system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", Dir().c_str());
    }
};

double Seconds(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Compare(benchmark::State& state, const char* file, const char* cat) {
    static Cleanup cleanup;
    const std::string cd = "cd '" + Dir() + "' && ";
    const std::string tail = std::string(" -o Shipped=/dev/null --quiet orders.map");
    const std::string direct = cd + ZELRUN_PATH + " -i Orders=" + file + tail;
    const std::string piped = cd + cat + " " + file + " | " + ZELRUN_PATH + " -i Orders=-" + tail;
    double ours = 0, pipe = 0;
    for (auto _ : state) {
        double a = Seconds(direct), b = Seconds(piped);
        ours += a;
        pipe += b;
        state.SetIterationTime(a);
    }
    state.counters["x_pipe"] = pipe / ours;
    state.counters["rows"] = kRows;
}

void BM_MapOverGzip(benchmark::State& state) { Compare(state, "orders.csv.gz", "zcat"); }
void BM_MapOverZstd(benchmark::State& state) { Compare(state, "orders.csv.zst", "zstdcat"); }

BENCHMARK(BM_MapOverGzip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapOverZstd)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
