// Keyed list against std::map<int, void*>: insert, lookup, in-order walk and
// delete of 1,000,000 random integer keys, the same keys for both.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "util/zel_keylist.h"

namespace {

const std::vector<int>& Keys() {
    static const std::vector<int> keys = [] {
        std::mt19937 rng(42);
        std::vector<int> k(1000000);
        // The cast keeps all 32 bits, so about half the keys are negative. Among a million draws
        // from 2^32 values roughly a hundred repeats are to be expected, and the loops below must
        // cope with them.
        for (int& x : k) x = static_cast<int>(rng());
        return k;
    }();
    return keys;
}

// The deletion order: the same keys shuffled.
const std::vector<int>& DeleteOrder() {
    static const std::vector<int> order = [] {
        std::vector<int> k = Keys();
        // Repeated keys stay repeated here; the seed of its own makes the order differ from
        // insertion but stay the same between runs.
        std::shuffle(k.begin(), k.end(), std::mt19937(7));
        return k;
    }();
    return order;
}

void BM_KeyList_InsertLookupWalkDelete(benchmark::State& state) {
    // Both vectors are fetched before the timed loop, so that generating and shuffling the keys is
    // not measured.
    const auto& keys = Keys();
    const auto& order = DeleteOrder();
    for (auto _ : state) {
        CZelIntKeyList list;
        int result;
        for (int k : keys) list.NewEntry(k, result) = &list;
        size_t found = 0;
        _ZELPOS* pos;
        for (int k : keys) found += list.Lookup(k, pos) == 0;
        uintptr_t sum = 0;
        // GetNext both returns the value and moves p on, so the loop has no step of its own and
        // ends when p becomes null.
        for (_ZELPOS* p = list.FirstPos(); p;) sum += reinterpret_cast<uintptr_t>(list.GetNext(p));
        for (int k : order) {
            // The position is usable only after a successful lookup; a repeated key whose entry is
            // already gone is skipped.
            if (list.Lookup(k, pos) == 0) list.DelAt(pos);
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(sum);
        if (list.GetCount() != 0) state.SkipWithError("entries left");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_StdMap_InsertLookupWalkDelete(benchmark::State& state) {
    const auto& keys = Keys();
    const auto& order = DeleteOrder();
    for (auto _ : state) {
        std::map<int, void*> map;
        for (int k : keys) map[k] = &map;
        size_t found = 0;
        for (int k : keys) found += map.find(k) != map.end();
        uintptr_t sum = 0;
        for (const auto& kv : map) sum += reinterpret_cast<uintptr_t>(kv.second);
        for (int k : order) {
            auto it = map.find(k);
            // The second occurrence of a repeated key finds nothing, and erasing end() would be
            // undefined.
            if (it != map.end()) map.erase(it);
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(sum);
        if (!map.empty()) state.SkipWithError("entries left");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

}  // namespace

// A fixed count of two gives both containers the same work, each pass being a million keys through
// four phases.
BENCHMARK(BM_KeyList_InsertLookupWalkDelete)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StdMap_InsertLookupWalkDelete)->Unit(benchmark::kMillisecond)->Iterations(2);
