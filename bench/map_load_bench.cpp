// Loading maps through the exported interface: one 200-card map loaded cold
// (the engine parses it each time), and loads of a cached map set on 8
// threads (10,000 in all), each beside its baseline in the same run: one
// realpath of the map file and one engine instance of the loaded map set,
// the least that any load of a cached map must do.
#include "zel.h"
#include "zel/zel_engine.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A map with `inputs` input cards and as many outputs, each copying one input.
std::string WriteMap(const std::string& path, int inputs) {
    std::ofstream out(path);
    out << "map bench\n\noptions\n  AuditSwitch = 0\n\n";
    for (int i = 1; i <= inputs; ++i)
        out << "input In" << i << "\n  adapter FILE \"path=in" << i << ".csv\"\n  format csv header\n"
            << "  field id integer\n  field name text\n  field amount decimal(12,2)\n\n";
    for (int i = 1; i <= inputs; ++i)
        out << "output Out" << i << "\n  adapter FILE \"path=out" << i << ".csv\"\n  format csv header\n  from In" << i
            << "\n  field id = id\n  field name = name\n\n";
    return path;
}

struct Fixture {
    std::string dir;
    std::string big;    // 200 cards
    std::string small;  // 2 cards
    Fixture() {
        char pattern[] = "/tmp/zelbench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
        dir = pattern;
        big = WriteMap(dir + "/big.map", 100);
        small = WriteMap(dir + "/small.map", 1);
        if (zelInitAPI(0) != 0) throw std::runtime_error("zelInitAPI");
    }
    ~Fixture() {
        zelTermAPI();
        remove(big.c_str());
        remove(small.c_str());
        rmdir(dir.c_str());
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void LoadOrFail(benchmark::State& state, ZELOBJ** map, const std::string& file) {
    if (zelMapLoadFile(map, file.c_str()) != 0) state.SkipWithError("zelMapLoadFile failed");
}

// Cold: every load parses the file, since the unload before freed the map set.
void BM_ColdLoad200Cards(benchmark::State& state) {
    const std::string& file = TheFixture().big;
    for (auto _ : state) {
        ZELOBJ* map = nullptr;
        LoadOrFail(state, &map, file);
        zelMapUnload(map);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColdLoad200Cards)->Unit(benchmark::kMillisecond);

// The engine's own entry points, resolved from the copy beside libzel.so.
struct Engine {
    ZEL_PFN_LoadMapSet loadMapSet = nullptr;
    ZEL_PFN_FreeMapSet freeMapSet = nullptr;
    ZEL_PFN_LoadMapInstance loadInstance = nullptr;
    ZEL_PFN_FreeMapInstance freeInstance = nullptr;
    Engine() {
        Dl_info info;
        dladdr(reinterpret_cast<void*>(&zelInitAPI), &info);
        std::string dir = info.dli_fname;
        dir = dir.substr(0, dir.rfind('/') + 1);
        void* lib = dlopen((dir + "libplatapi.so").c_str(), RTLD_NOW);
        if (!lib) throw std::runtime_error("libplatapi.so");
        loadMapSet = reinterpret_cast<ZEL_PFN_LoadMapSet>(dlsym(lib, "LoadMapSet"));
        freeMapSet = reinterpret_cast<ZEL_PFN_FreeMapSet>(dlsym(lib, "FreeMapSet"));
        loadInstance = reinterpret_cast<ZEL_PFN_LoadMapInstance>(dlsym(lib, "LoadMapInstance"));
        freeInstance = reinterpret_cast<ZEL_PFN_FreeMapInstance>(dlsym(lib, "FreeMapInstance"));
    }
};

// Baseline of a cached load: realpath of the file and one instance of the
// map set, which the engine has loaded once.
void Baseline(benchmark::State& state, const std::string& file) {
    static Engine engine;
    TheFixture();
    tagExecutionOptions* options = nullptr;
    tagCardInfo* cards = nullptr;
    unsigned short count = 0, error = 0;
    void* set = engine.loadMapSet(file.c_str(), &options, &cards, &count, &error, nullptr, 0);
    if (!set) {
        state.SkipWithError("LoadMapSet failed");
        return;
    }
    for (auto _ : state) {
        char* resolved = realpath(file.c_str(), nullptr);
        void* instance = engine.loadInstance(set);
        benchmark::DoNotOptimize(resolved);
        engine.freeInstance(instance);
        free(resolved);
    }
    engine.freeMapSet(set, options, cards);
    state.SetItemsProcessed(state.iterations());
}

// Cached: a map held outside the loop keeps the map set in the cache.
void CachedLoads(benchmark::State& state, const std::string& file) {
    static ZELOBJ* holder = nullptr;
    if (state.thread_index() == 0) LoadOrFail(state, &holder, file);
    for (auto _ : state) {
        ZELOBJ* map = nullptr;
        LoadOrFail(state, &map, file);
        zelMapUnload(map);
    }
    if (state.thread_index() == 0) zelMapUnload(holder);
    state.SetItemsProcessed(state.iterations());
}

void BM_Baseline_RealpathAndInstance_2Cards(benchmark::State& state) { Baseline(state, TheFixture().small); }
void BM_CachedLoad_2Cards(benchmark::State& state) { CachedLoads(state, TheFixture().small); }
void BM_Baseline_RealpathAndInstance_200Cards(benchmark::State& state) { Baseline(state, TheFixture().big); }
void BM_CachedLoad_200Cards(benchmark::State& state) { CachedLoads(state, TheFixture().big); }

// 10,000 loads in all: 1,250 on each of 8 threads.
BENCHMARK(BM_Baseline_RealpathAndInstance_2Cards)->Threads(8)->Iterations(1250)->UseRealTime();
BENCHMARK(BM_CachedLoad_2Cards)->Threads(8)->Iterations(1250)->UseRealTime();
BENCHMARK(BM_Baseline_RealpathAndInstance_200Cards)->Threads(8)->Iterations(1250)->UseRealTime();
BENCHMARK(BM_CachedLoad_200Cards)->Threads(8)->Iterations(1250)->UseRealTime();

}  // namespace
