// CSV record reading beside `mawk -F,`, in one run: a generated file of
// 20 fields a row (integers, decimals, dates, words; one row in ten with a
// quoted field) is split into records and fields by the engine's reader,
// fed in 1 MiB bursts read from the file, and by mawk counting the fields of
// the same file. The "x_mawk" counter is mawk's time over ours: above 1 the
// reader is faster. A fixed-width read and a CSV write are shown beside them,
// and the quote-aware scan that cuts an input into pieces at records beside
// memchr counting the same bytes' line breaks ("of_memchr": the scan's
// throughput over memchr's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platapi/io/reader.h"
#include "platapi/io/record_boundary.h"
#include "platapi/io/writer.h"

using namespace zelengine;

namespace {

const size_t kRows = 1000000;
const size_t kBurst = 1 << 20;

const char* BenchDir() {
    const char* dir = getenv("ZEL_BENCH_DIR");
    return dir ? dir : "/tmp";
}

// The CSV file, written once per process.
const std::string& CsvFile() {
    static std::string path = [] {
        std::string p = std::string(BenchDir()) + "/zel_records_bench_" + std::to_string(getpid()) + ".csv";
        FILE* f = fopen(p.c_str(), "w");
        if (!f) abort();
        std::mt19937 rng(1);
        static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
        std::string line;
        for (size_t r = 0; r < kRows; ++r) {
            line.clear();
            for (int k = 0; k < 20; ++k) {
                if (k) line.push_back(',');
                switch (k % 5) {
                    case 0: line += std::to_string(rng() % 1000000); break;
                    case 1: line += std::to_string(rng() % 100000) + "." + std::to_string(10 + rng() % 90); break;
                    case 2: line += "2024-0" + std::to_string(1 + rng() % 9) + "-1" + std::to_string(rng() % 9); break;
                    case 3:
                        if (k == 3 && r % 10 == 0) line += std::string("\"") + words[rng() % 8] + " \"\"q\"\"\"";
                        else line += words[rng() % 8];
                        break;
                    default: line += std::to_string(rng() % 100); break;
                }
            }
            line.push_back('\n');
            fwrite(line.data(), 1, line.size(), f);
        }
        fclose(f);
        return p;
    }();
    return path;
}

struct RemoveFiles {
    ~RemoveFiles() {
        if (!path.empty()) unlink(path.c_str());
    }
    std::string path;
} s_remove;

// Reads the file in bursts and counts the fields of every record.
size_t ReadFields(const std::string& path, const Layout& layout) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) abort();
    std::vector<char> burst(kBurst);  // reused: the reader copies what it carries over
    RecordReader reader(layout);
    size_t fields = 0;
    for (;;) {
        ReadStatus s = reader.next();
        if (s == ReadStatus::Record) {
            fields += reader.record().fields.size();
        } else if (s == ReadStatus::NeedData) {
            ssize_t n = read(fd, burst.data(), burst.size());
            if (n <= 0) reader.finish();
            else reader.feed(burst.data(), size_t(n));
        } else if (s == ReadStatus::End) {
            break;
        } else {
            abort();
        }
    }
    close(fd);
    return fields;
}

double MawkSeconds(const std::string& path, size_t& fields) {
    std::string cmd = "mawk -F, '{n+=NF} END{print n}' " + path;
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        auto t0 = std::chrono::steady_clock::now();
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) abort();
        unsigned long long n = 0;
        if (fscanf(p, "%llu", &n) != 1) abort();
        pclose(p);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
        fields = size_t(n);
    }
    return best;
}

void BM_CsvRead20Fields(benchmark::State& state) {
    const std::string& path = CsvFile();
    s_remove.path = path;
    Layout layout;
    layout.split = FieldSplit::Csv;
    size_t mawkFields = 0;
    double mawk = MawkSeconds(path, mawkFields);
    size_t fields = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fields = ReadFields(path, layout);
        benchmark::DoNotOptimize(fields);
    }
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
    if (fields != mawkFields) state.SkipWithError("field counts differ from mawk");
    off_t size = 0;
    {
        int fd = open(path.c_str(), O_RDONLY);
        size = lseek(fd, 0, SEEK_END);
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["mawk_MBps"] = double(size) / mawk / 1e6;
    state.counters["x_mawk"] = mawk / ours;
    state.counters["fields"] = double(fields);
}
BENCHMARK(BM_CsvRead20Fields)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Fixed width records of the same size from memory, one burst.
void BM_FixedWidthRead(benchmark::State& state) {
    Layout layout;
    layout.record = RecordKind::FixedLength;
    layout.recordLength = 100;
    layout.split = FieldSplit::FixedWidth;
    for (size_t k = 0; k < 20; ++k) {
        FieldDecl f;
        f.name = "f" + std::to_string(k);
        f.start = k * 5;
        f.width = 5;
        layout.fields.push_back(f);
    }
    std::string data(100 * 200000, 'x');
    for (size_t i = 4; i < data.size(); i += 5) data[i] = ' ';
    for (auto _ : state) {
        RecordReader reader(layout);
        reader.feed(data.data(), data.size(), true);
        size_t fields = 0;
        while (reader.next() == ReadStatus::Record) fields += reader.record().fields.size();
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_FixedWidthRead)->Unit(benchmark::kMillisecond);

// CSV writing of 5 typed fields a record, beside memcpy of the same bytes.
void BM_CsvWrite(benchmark::State& state) {
    Layout layout;
    layout.split = FieldSplit::Csv;
    for (const char* n : {"id", "name", "amount", "day", "note"}) {
        FieldDecl f;
        f.name = n;
        layout.fields.push_back(f);
    }
    std::vector<Value> row = {Value::integer(123456), Value::view("charlie"),
                              Value::decimal(Decimal::parseOrThrow("12345.67")), Value::date(Date::fromCivil(2024, 2, 29)),
                              Value::view("has, a comma")};
    size_t bytes = 0;
    for (auto _ : state) {
        RecordWriter w(layout);
        for (int k = 0; k < 200000; ++k) {
            w.write(row);
            if (w.buffer().size() >= kBurst) {
                bytes += w.buffer().size();
                w.buffer().clear();
            }
        }
        bytes += w.buffer().size();
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["records_per_s"] = benchmark::Counter(double(state.iterations()) * 200000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvWrite)->Unit(benchmark::kMillisecond);

// Cutting the CSV file (in memory) into 4 MiB pieces at records, beside
// memchr finding every line break of the same bytes in the same loop.
void BM_CutAtRecords(benchmark::State& state) {
    std::string data;
    {
        FILE* f = fopen(CsvFile().c_str(), "rb");
        if (!f) abort();
        char buf[1 << 16];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
        fclose(f);
    }
    Layout layout;
    layout.split = FieldSplit::Csv;
    layout.header = false;
    double scanSeconds = 0, memchrSeconds = 0;
    size_t cuts = 0, lines = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        cuts += CutAtRecords(layout, data.data(), data.size(), uint64_t(4) << 20).size();
        auto t1 = std::chrono::steady_clock::now();
        for (const char* p = data.data(); (p = static_cast<const char*>(memchr(p, '\n', size_t(data.data() + data.size() - p))));
             ++p)
            ++lines;
        auto t2 = std::chrono::steady_clock::now();
        scanSeconds += std::chrono::duration<double>(t1 - t0).count();
        memchrSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(cuts);
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(int64_t(data.size()) * int64_t(state.iterations()));
    state.counters["scan_GB_per_s"] = double(data.size()) * double(state.iterations()) / scanSeconds / 1e9;
    state.counters["of_memchr"] = memchrSeconds / scanSeconds;
}
BENCHMARK(BM_CutAtRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
