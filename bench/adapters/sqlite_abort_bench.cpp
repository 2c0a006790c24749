// How the SQLITE adapter learns of an abort, and what it costs.
//
// - BM_AbortCheckCost: a scan of 2,000,000 rows (`select sum(...)`) through
//   the SQLite API, once bare and once with the adapter's progress handler
//   (every 1000 steps zelMapIsAborted on a map), in the same run: the ratio
//   is the time with the check over the time without.
// - BM_AbortLatency: a map whose SQLITE query runs without giving a row,
//   aborted 200 ms into its run: the time from zelMapAbort to zelMapRun's
//   return, against the 100 ms that an abort may take (ratio below 1 is
//   within it).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_card.h"

namespace {

constexpr int kRows = 2000000;

struct Data {
    std::string dir = BenchDir();
    std::string db = dir + "/scan.db";
    std::string map = dir + "/endless.map";
    Data() {
        sqlite3* handle = nullptr;
        if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) std::abort();
        const std::string fill = "create table t (x integer, y text); "
                                 "with recursive c(i) as (select 1 union all select i + 1 from c where i < " +
                                 std::to_string(kRows) + ") insert into t select i, 'row ' || i from c";
        if (sqlite3_exec(handle, fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_close(handle);
        std::ofstream(map) << "map endless\ninput Numbers\n  adapter SQLITE \"db=" << db
                           << " query='with recursive c(x) as (select 1 union all select x + 1 from c) "
                              "select x from c where x < 0'\"\n  format csv\n  field x integer\n"
                              "output Out\n  adapter FILE \"path="
                           << dir << "/out.csv\"\n  format csv\n  from Numbers\n  field x = x\n";
    }
    ~Data() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Data& Shared() {
    static Data data;
    return data;
}

double Scan(sqlite3* db, ZELOBJ* map) {
    if (map) {
        sqlite3_progress_handler(
            db, 1000,
            [](void* m) {
                int aborted = 0;
                return zelMapIsAborted(static_cast<ZELOBJ*>(m), &aborted) == 0 && aborted ? 1 : 0;
            },
            map);
    } else {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
    }
    sqlite3_stmt* st = nullptr;
    auto start = std::chrono::steady_clock::now();
    sqlite3_prepare_v2(db, "select sum(x), count(y) from t where y like 'row %'", -1, &st, nullptr);
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 1) != kRows) std::abort();
    sqlite3_finalize(st);
    return Seconds(start);
}

void BM_AbortCheckCost(benchmark::State& state) {
    Data& data = Shared();
    BenchCheck(zelInitAPI(0), "zelInitAPI");
    tagExecutionOptions options{};
    tagCardInfo cards[1]{};
    ZELOBJ* map = nullptr;
    BenchCheck(zelMapCreateAllObjects(&map, "bench", &options, cards, 1, nullptr, nullptr), "zelMapCreateAllObjects");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(data.db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    double bare = 0, checked = 0;
    for (auto _ : state) {
        bare += Scan(db, nullptr);
        double s = Scan(db, map);
        checked += s;
        state.SetIterationTime(s);
    }
    sqlite3_close(db);
    zelMapUnload(map);
    const double rows = static_cast<double>(kRows) * static_cast<double>(state.iterations());
    state.counters["bare_rows_s"] = rows / bare;
    state.counters["checked_rows_s"] = rows / checked;
    state.counters["ratio"] = checked / bare;
}
BENCHMARK(BM_AbortCheckCost)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AbortLatency(benchmark::State& state) {
    Data& data = Shared();
    BenchCheck(zelInitAPI(0), "zelInitAPI");
    double total = 0;
    for (auto _ : state) {
        ZELOBJ* map = nullptr;
        BenchCheck(zelMapLoadFile(&map, data.map.c_str()), "zelMapLoadFile");
        std::chrono::steady_clock::time_point returned;
        std::thread run([&] {
            zelMapRun(map);
            returned = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto aborted = std::chrono::steady_clock::now();
        zelMapAbort(map);
        run.join();
        const double s = std::chrono::duration<double>(returned - aborted).count();
        total += s;
        state.SetIterationTime(s);
        int code = -1;
        zelPropertyGetInteger(map, ZEL_PROP_ERROR_CODE, 0, &code);
        if (code != 1) std::abort();  // the run ended as aborted
        zelMapUnload(map);
    }
    const double latency = total / static_cast<double>(state.iterations());
    state.counters["latency_ms"] = latency * 1000;
    state.counters["ratio_to_100ms"] = latency / 0.1;
}
BENCHMARK(BM_AbortLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
