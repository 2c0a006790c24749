// What a property access costs. A plain integer read and written through the
// exported functions (frame, handle check, lookup among the object's sets),
// beside a plain field and beside a trivial exported call; an indexed
// property beside std::map<int,int> for the same random indexes.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "props/object.h"
#include "zel.h"

namespace {

int NoConnect(ZELOBJ*, ZELOBJ*) { return 0; }
int NoDisconnect(ZELOBJ*) { return 0; }
// Static storage keeps the table's address valid for every Connection built on it.
ZEL_CONNECTION_VTABLE g_table = {nullptr, NoConnect, NoDisconnect};

// Owns one connection object for the length of a scope. The null initializer of `handle` runs
// before the constructor's body, so it doesn't overwrite what the create call stores.
struct Connection {
    Connection() { zelConnectionCreate(&handle, &g_table); }
    ~Connection() { zelObjectDestroy(handle); }
    ZELOBJ* handle = nullptr;
};

void BM_DirectField(benchmark::State& state) {
    struct {
        int field = 0;
    } record;
    int value = 0;
    for (auto _ : state) {
        // Handing out the record's address makes the compiler assume that outside code can see it.
        // Together with ClobberMemory this forces a real store and a real reload; without them the
        // loop could shrink to a register increment.
        benchmark::DoNotOptimize(&record);
        record.field = value + 1;
        benchmark::ClobberMemory();
        // The value read feeds the next store, so each pass depends on the one before.
        value = record.field;
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_DirectField);

void BM_TrivialExportedCall_zelStrGetLen(benchmark::State& state) {
    ZELSTR* s = nullptr;
    zelStrCreateCopy(&s, "property");
    for (auto _ : state) benchmark::DoNotOptimize(zelStrGetLen(s));
    zelStrDestroy(s);
}
BENCHMARK(BM_TrivialExportedCall_zelStrGetLen);

// Id 0 sits in the first set; 410 in the connection's own, the second.
void BM_PropertyGetInteger(benchmark::State& state) {
    Connection c;
    // The property id comes from the Arg calls at the registration, so one body measures both ids.
    const int id = static_cast<int>(state.range(0));
    int value = 0;
    for (auto _ : state) {
        zelPropertyGetInteger(c.handle, id, 0, &value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PropertyGetInteger)->Arg(0)->Arg(ZEL_CONNECTION_PROP_OWN_410);

void BM_PropertySetInteger(benchmark::State& state) {
    Connection c;
    const int id = static_cast<int>(state.range(0));
    int value = 0;
    // The value changes on each pass, so no write repeats the one before it.
    for (auto _ : state) benchmark::DoNotOptimize(zelPropertySetInteger(c.handle, id, 0, ++value));
}
BENCHMARK(BM_PropertySetInteger)->Arg(0)->Arg(ZEL_CONNECTION_PROP_OWN_410);

// 100,000 writes, then 100,000 reads, at the same random indexes.
constexpr int kIndexed = 100000;

// Built once and shared by the three indexed benchmarks, so they touch the same indexes in the
// same order. The fixed seed avoids a new random set on each run. Indexes spread over 0 to 2^30,
// so a few of the 100,000 may repeat; a repeated one then holds its last written value.
const std::vector<int>& Indexes() {
    static const std::vector<int> indexes = [] {
        std::mt19937 random(42);
        std::uniform_int_distribution<int> pick(0, 1 << 30);
        std::vector<int> v(kIndexed);
        for (int& i : v) i = pick(random);
        return v;
    }();
    return indexes;
}

void BM_IndexedProperty(benchmark::State& state) {
    const std::vector<int>& indexes = Indexes();
    for (auto _ : state) {
        // A new property each pass means the writes start from an empty one. Its construction and
        // destruction are therefore part of the measured time, as they are for the map below.
        CZelProperty p;
        p.Init(nullptr, ZEL_PROP_INDEXED | ZEL_PROP_INTEGER, 1);
        for (int i = 0; i < kIndexed; ++i) p[indexes[i]] = i;
        // Without repeated indexes the sum is 0 + 1 + ... + 99,999 = 4,999,950,000, too large for
        // a 32-bit int.
        long long sum = 0;
        for (int i : indexes) sum += p[i].GetInt();
        benchmark::DoNotOptimize(sum);
    }
    // Each pass counts as 200,000 items, writes and reads alike, so items per second is an average
    // over both kinds.
    state.SetItemsProcessed(state.iterations() * 2 * kIndexed);
}
BENCHMARK(BM_IndexedProperty)->Unit(benchmark::kMillisecond);

void BM_IndexedStdMap(benchmark::State& state) {
    const std::vector<int>& indexes = Indexes();
    for (auto _ : state) {
        std::map<int, int> m;
        for (int i = 0; i < kIndexed; ++i) m[indexes[i]] = i;
        long long sum = 0;
        // operator[] would insert a missing key, but the loop above has written every index, so
        // these reads only look up.
        for (int i : indexes) sum += m[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kIndexed);
}
BENCHMARK(BM_IndexedStdMap)->Unit(benchmark::kMillisecond);

// The same through the exported functions, for the frame's share.
void BM_IndexedThroughInterface(benchmark::State& state) {
    const std::vector<int>& indexes = Indexes();
    for (auto _ : state) {
        // The connection is created and destroyed inside the timed loop, so this figure also
        // carries its set-up and that of the added property, spread over 200,000 accesses.
        Connection c;
        static const int indexed[] = {ZEL_PROP_INDEXED | ZEL_PROP_INTEGER};
        // Property 1000 must be added before the loops below use it; its single type entry has the
        // same flags as the property initialised directly in BM_IndexedProperty.
        zelObjectNewPropColl(c.handle, 1000, 1, indexed);
        for (int i = 0; i < kIndexed; ++i) zelPropertySetInteger(c.handle, 1000, indexes[i], i);
        long long sum = 0;
        int value = 0;
        for (int i : indexes) {
            zelPropertyGetInteger(c.handle, 1000, i, &value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kIndexed);
}
BENCHMARK(BM_IndexedThroughInterface)->Unit(benchmark::kMillisecond);

}  // namespace
