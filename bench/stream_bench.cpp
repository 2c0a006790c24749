// Stream throughput beside its baselines, in one run:
// - 256 MiB written in 64 KiB chunks to a stream that stays in memory, and
//   read back, beside memcpy into and out of separately allocated pages
//   (both sides on memory the process has used before: the baseline's heap
//   is faulted in once, and one untimed stream fills the pool of freed page
//   blocks once);
// - the same writes with a 1 MiB limit (spilling), beside fwrite + fflush of
//   the same chunks to a file in the same directory;
// - zelStreamGetDelimitedLength splitting 256 MiB of 80-byte LF lines, in
//   memory and in the spill file (with LF, and with CR LF or LF), beside a
//   memchr line count in memory and beside two empty exported calls per line.
// The 1 GiB peak-memory case is stream_rss_bench.
#include "zel.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned kChunk = 64 * 1024;
const unsigned kTotal = 256u * 1024 * 1024;
const unsigned kChunks = kTotal / kChunk;
const unsigned kLine = 80;
const int kIterations = 5;

// Freed pages stay with the process, so that every iteration of the memcpy
// baselines and of the streams alike reuses warm memory instead of paying
// fresh page faults (glibc would hand a freed heap top back to the system).
struct KeepFreedMemory {
    KeepFreedMemory() {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        // Fault the heap in once, before anything is measured.
        std::vector<void*> warm(2 * kTotal / kChunk);
        for (void*& p : warm) memset(p = malloc(kChunk), 0, kChunk);
        for (void* p : warm) free(p);
    }
} s_keepFreedMemory;

const char* SpillDir() {
    const char* dir = getenv("ZEL_BENCH_DIR");
    return dir ? dir : "/tmp";
}

const std::vector<char>& Chunk() {
    static std::vector<char> chunk = [] {
        std::vector<char> c(kChunk);
        for (unsigned i = 0; i < kChunk; ++i) c[i] = static_cast<char>('a' + i % 26);
        return c;
    }();
    return chunk;
}

// 256 MiB of lines of 79 letters and an LF.
const std::vector<char>& Lines() {
    static std::vector<char> lines = [] {
        std::vector<char> l(kTotal);
        for (unsigned i = 0; i < kTotal; ++i) l[i] = i % kLine == kLine - 1 ? '\n' : static_cast<char>('A' + i % 23);
        return l;
    }();
    return lines;
}

ZELOBJ* NewStream(unsigned limit) {
    ZELOBJ* s = nullptr;
    if (zelStreamCreate(&s, limit, SpillDir(), nullptr, 0) != ZEL_OK) abort();
    return s;
}

void FillFrom(ZELOBJ* s, const char* data, unsigned total) {
    for (unsigned at = 0; at < total; at += kChunk)
        if (zelStreamWrite(s, data + at, kChunk) != ZEL_OK) abort();
}

// --- writing in memory -------------------------------------------------

void BM_MemcpyIntoPages(benchmark::State& state) {
    const char* src = Chunk().data();
    std::vector<void*> pages(kChunks);
    for (auto _ : state) {
        for (unsigned i = 0; i < kChunks; ++i) {
            pages[i] = malloc(kChunk);
            memcpy(pages[i], src, kChunk);
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        for (void* p : pages) free(p);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_MemcpyIntoPages)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// A first stream, untimed, fills the pool of freed page blocks once, as the
// baseline's heap was faulted in once: the iterations measure a process that
// has run streams before.
void BM_StreamWriteInMemory(benchmark::State& state) {
    const char* src = Chunk().data();
    {
        ZELOBJ* s = NewStream(0xFFFFFFFFu);
        for (unsigned i = 0; i < kChunks; ++i)
            if (zelStreamWrite(s, src, kChunk) != ZEL_OK) abort();
        zelStreamDestroy(s);
    }
    for (auto _ : state) {
        ZELOBJ* s = NewStream(0xFFFFFFFFu);
        for (unsigned i = 0; i < kChunks; ++i)
            if (zelStreamWrite(s, src, kChunk) != ZEL_OK) abort();
        state.PauseTiming();
        zelStreamDestroy(s);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_StreamWriteInMemory)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// --- reading back from memory ------------------------------------------

void BM_MemcpyOutOfPages(benchmark::State& state) {
    std::vector<void*> pages(kChunks);
    for (auto& p : pages) {
        p = malloc(kChunk);
        memcpy(p, Chunk().data(), kChunk);
    }
    std::vector<char> dst(kChunk);
    for (auto _ : state) {
        for (void* p : pages) {
            memcpy(dst.data(), p, kChunk);
            benchmark::DoNotOptimize(dst.data());
        }
        benchmark::ClobberMemory();
    }
    for (void* p : pages) free(p);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_MemcpyOutOfPages)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_StreamReadFromMemory(benchmark::State& state) {
    ZELOBJ* s = NewStream(0xFFFFFFFFu);
    for (unsigned i = 0; i < kChunks; ++i) zelStreamWrite(s, Chunk().data(), kChunk);
    std::vector<char> dst(kChunk);
    for (auto _ : state) {
        zelStreamSeek(s, 0, 0);
        unsigned got;
        for (unsigned i = 0; i < kChunks; ++i) {
            if (zelStreamRead(s, dst.data(), kChunk, &got) != ZEL_OK || got != kChunk) abort();
            benchmark::DoNotOptimize(dst.data());
        }
        benchmark::ClobberMemory();
    }
    zelStreamDestroy(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_StreamReadFromMemory)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// --- writing past a 1 MiB limit ----------------------------------------

void BM_FwriteFflush(benchmark::State& state) {
    const char* src = Chunk().data();
    std::string path = std::string(SpillDir()) + "/zel_bench_fwrite.dat";
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb+");
        if (!f) abort();
        for (unsigned i = 0; i < kChunks; ++i) {
            if (fwrite(src, 1, kChunk, f) != kChunk || fflush(f) != 0) abort();
        }
        fclose(f);
        state.PauseTiming();
        remove(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_FwriteFflush)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_StreamWriteSpilling(benchmark::State& state) {
    const char* src = Chunk().data();
    for (auto _ : state) {
        ZELOBJ* s = NewStream(1024 * 1024);
        for (unsigned i = 0; i < kChunks; ++i)
            if (zelStreamWrite(s, src, kChunk) != ZEL_OK) abort();
        state.PauseTiming();
        zelStreamDestroy(s);  // removes the spill file
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_StreamWriteSpilling)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// --- splitting lines ---------------------------------------------------

void BM_MemchrLineCount(benchmark::State& state) {
    const char* begin = Lines().data();
    const char* end = begin + Lines().size();
    for (auto _ : state) {
        size_t lines = 0;
        for (const char* p = begin; p < end; ++lines) {
            const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            p = lf ? lf + 1 : end;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_MemchrLineCount)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void SplitLines(benchmark::State& state, ZELOBJ* s, const char** delims, const int* lengths) {
    for (auto _ : state) {
        zelStreamSeek(s, 0, 0);
        size_t lines = 0;
        int index;
        unsigned length;
        for (;;) {
            if (zelStreamGetDelimitedLength(s, delims, lengths, &index, &length) != ZEL_OK) abort();
            if (index < 0) {  // the last, unterminated piece
                lines += length != 0;
                break;
            }
            if (length != kLine - 1) abort();
            ++lines;
            zelStreamSeek(s, static_cast<long>(length) + lengths[index], 1);
        }
        if (lines != (kTotal + kLine - 1) / kLine) abort();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

// What two exported calls per line cost by themselves (a Tell and a Seek by
// 80 bytes), without any search: the floor under the splitting loops.
void BM_TwoExportedCallsPerLine(benchmark::State& state) {
    ZELOBJ* s = NewStream(0xFFFFFFFFu);
    FillFrom(s, Lines().data(), kTotal);
    for (auto _ : state) {
        zelStreamSeek(s, 0, 0);
        unsigned pos = 0;
        for (unsigned line = 0; line < kTotal / kLine; ++line) {
            zelStreamTell(s, &pos);
            zelStreamSeek(s, kLine, 1);
        }
        benchmark::DoNotOptimize(pos);
    }
    zelStreamDestroy(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_TwoExportedCallsPerLine)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

const char* g_lf[] = {"\n", nullptr};
const int g_lfLengths[] = {1};
const char* g_crlfLf[] = {"\r\n", "\n", nullptr};
const int g_crlfLfLengths[] = {2, 1};

void BM_StreamSplitLinesInMemory(benchmark::State& state) {
    ZELOBJ* s = NewStream(0xFFFFFFFFu);
    FillFrom(s, Lines().data(), kTotal - kTotal % kChunk);
    if (state.range(0)) SplitLines(state, s, g_crlfLf, g_crlfLfLengths);
    else SplitLines(state, s, g_lf, g_lfLengths);
    zelStreamDestroy(s);
}
BENCHMARK(BM_StreamSplitLinesInMemory)->Arg(0)->Arg(1)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_StreamSplitLinesInSpillFile(benchmark::State& state) {
    ZELOBJ* s = NewStream(1024 * 1024);
    FillFrom(s, Lines().data(), kTotal);
    zelStreamFlush(s);  // everything in the file part
    if (state.range(0)) SplitLines(state, s, g_crlfLf, g_crlfLfLengths);
    else SplitLines(state, s, g_lf, g_lfLengths);
    zelStreamDestroy(s);
}
BENCHMARK(BM_StreamSplitLinesInSpillFile)->Arg(0)->Arg(1)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace
