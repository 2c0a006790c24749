// The cost of going through the library's table of file calls: the cheapest
// file calls there are (a one-byte read of a cached file, a fstat), made
// directly and through the table, in the same run.
#include "sys/file_calls.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int OpenCachedFile() {
    static int fd = [] {
        char path[] = "/tmp/zel_bench_calls_XXXXXX";
        int made = mkstemp(path);
        if (made < 0 || write(made, "x", 1) != 1) abort();
        unlink(path);
        return made;
    }();
    return fd;
}

void BM_PreadDirect(benchmark::State& state) {
    int fd = OpenCachedFile();
    char c;
    for (auto _ : state) benchmark::DoNotOptimize(pread64(fd, &c, 1, 0));
}
BENCHMARK(BM_PreadDirect);

void BM_PreadThroughTable(benchmark::State& state) {
    int fd = OpenCachedFile();
    char c;
    for (auto _ : state) benchmark::DoNotOptimize(ZelSysFileCalls().pread(fd, &c, 1, 0));
}
BENCHMARK(BM_PreadThroughTable);

void BM_FstatDirect(benchmark::State& state) {
    int fd = OpenCachedFile();
    struct stat64 st;
    for (auto _ : state) benchmark::DoNotOptimize(fstat64(fd, &st));
}
BENCHMARK(BM_FstatDirect);

void BM_FstatThroughTable(benchmark::State& state) {
    int fd = OpenCachedFile();
    struct stat64 st;
    for (auto _ : state) benchmark::DoNotOptimize(ZelSysFileCalls().fstat(fd, &st));
}
BENCHMARK(BM_FstatThroughTable);

}  // namespace
