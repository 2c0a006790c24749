// zelIniGetText of a key in the last section of a 2,000-line INI text,
// beside a std::unordered_map lookup of the same key in the same run. The
// INI lookup scans the text from its start by design (no parsed model), so
// the ratio is the price of keeping every byte of the file as it was.
#include "zel.h"
#include <benchmark/benchmark.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

const int kSections = 100;
const int kKeysPerSection = 18;  // with the header and a blank line: 20 lines per section

std::string MakeText() {
    std::string text;
    for (int s = 0; s < kSections; ++s) {
        text += "[section" + std::to_string(s) + "]\n";
        for (int k = 0; k < kKeysPerSection; ++k)
            text += "key" + std::to_string(k) + " = value " + std::to_string(s * 100 + k) + " ;note\n";
        text += "\n";
    }
    return text;
}

struct IniFixture {
    IniFixture() {
        std::string text = MakeText();
        char name[] = "/tmp/zel_ini_bench_XXXXXX";
        int fd = mkstemp(name);
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
        close(fd);
        zelIniCreate(&ini);
        if (zelIniLoad(ini, name) != 1) abort();
        unlink(name);
        zelStrCreate(&out);
        bytes = text.size();
    }
    ~IniFixture() {
        zelIniDestroy(ini);
        zelStrDestroy(out);
    }
    ZELINI* ini = nullptr;
    ZELSTR* out = nullptr;
    size_t bytes = 0;
};

void BM_IniGetTextLastSection(benchmark::State& state) {
    static IniFixture f;
    const std::string section = "section" + std::to_string(kSections - 1);
    const std::string key = "key" + std::to_string(kKeysPerSection - 1);
    for (auto _ : state) benchmark::DoNotOptimize(zelIniGetText(f.ini, section.c_str(), key.c_str(), "", f.out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
    state.counters["lines"] = kSections * (kKeysPerSection + 2);
}
BENCHMARK(BM_IniGetTextLastSection);

void BM_IniGetTextFirstSection(benchmark::State& state) {
    static IniFixture f;
    for (auto _ : state) benchmark::DoNotOptimize(zelIniGetText(f.ini, "section0", "key0", "", f.out));
}
BENCHMARK(BM_IniGetTextFirstSection);

void BM_UnorderedMapLookup(benchmark::State& state) {
    std::unordered_map<std::string, std::string> map;
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeysPerSection; ++k)
            map["section" + std::to_string(s) + "/key" + std::to_string(k)] = "value " + std::to_string(s * 100 + k);
    // The key is built once, as the INI lookup gets its names ready-made.
    const std::string key = "section" + std::to_string(kSections - 1) + "/key" + std::to_string(kKeysPerSection - 1);
    for (auto _ : state) benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace
