// SQLITE inserts: the same CSV of 1,000,000 rows (5 fields) loaded into the
// same table of a new database by the adapter (Puts of 8 MiB of whole
// records, one transaction) and by the sqlite3 shell's `.import --csv`
// (which also runs one transaction), in the same run. Reported as rows/s of
// each and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_card.h"

namespace {

constexpr int kRows = 1000000;
constexpr size_t kPut = 8u << 20;
// The columns stand in the order of the CSV fields. The table exists before the shell's import
// runs, so the shell takes the first line as data, and the CSV accordingly has no header line.
const char kSchema[] = "create table items (id integer primary key, name text, price real, note text, qty integer)";

struct Data {
    std::string dir = BenchDir();
    std::string csv = dir + "/items.csv";
    std::string ini = dir + "/zel.ini";
    std::string text;
    Data() {
        // Row 7 becomes `7,name 7,7.25,,7` and row 8 becomes `8,name 8,8.25,"a, note",8`: every
        // seventh note is empty, and the others hold a comma inside quotes, so both loaders must
        // honour quoting to find five fields.
        for (int i = 1; i <= kRows; ++i)
            text += std::to_string(i) + ",name " + std::to_string(i) + "," + std::to_string(i % 1000) + ".25," +
                    (i % 7 ? "\"a, note\"" : "") + "," + std::to_string(i % 13) + "\n";
        // The shell reads this file while the adapter is given `text` from memory, so both load
        // the same bytes. The temporary stream closes at the end of the statement, which flushes
        // the file before anything reads it.
        std::ofstream(csv, std::ios::binary) << text;
        std::ofstream(ini) << "[Adapters]\nAdapter1 = SQLITE, 100, libzelsqlite.so\n";
    }
    ~Data() {
        // The error_code overload reports a failed removal through `ec` instead of throwing out of
        // the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void NewDatabase(const std::string& path) {
    // An existing table would make `create table` fail, so the old file goes first. On the first
    // call there is none, and unlink's failure is ignored.
    unlink(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != 0)
        std::abort();
    sqlite3_close(db);
}

long long CountRows(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from items", -1, &st, nullptr);
    // A query that gives no row yields -1, which can't equal kRows, so the caller aborts.
    long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

void BM_SqliteInsertVsShellImport(benchmark::State& state) {
    static Data data;
    BenchCheck(zelInitAPI(0), "zelInitAPI");
    BenchCheck(zelSetVRSINI(data.ini.c_str()), "zelSetVRSINI");
    const std::string db = data.dir + "/items.db";
    double adapter = 0, shell = 0;
    for (auto _ : state) {
        NewDatabase(db);
        const std::string command = "sqlite3 " + db + " '.import --csv " + data.csv + " items'";
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) std::abort();
        shell += Seconds(start);
        if (CountRows(db) != kRows) std::abort();

        // The adapter must start from an empty table too: the ids 1 to 1,000,000 just imported
        // would clash with its own on the primary key.
        NewDatabase(db);
        // The card is built before the clock starts, so its set-up is not in the adapter's time,
        // whereas the shell's time includes starting its process.
        BenchCard card("SQLITE", false, "db=" + db + " table=items");
        start = std::chrono::steady_clock::now();
        card.PutAll(data.text, kPut);
        double s = Seconds(start);
        adapter += s;
        state.SetIterationTime(s);
        // The card is still alive here and the count uses its own connection, so it sees the rows
        // only if PutAll has already committed them.
        if (CountRows(db) != kRows) std::abort();
    }
    const double rows = static_cast<double>(kRows) * static_cast<double>(state.iterations());
    state.counters["adapter_rows_s"] = rows / adapter;
    state.counters["shell_import_rows_s"] = rows / shell;
    // Both loads move the same rows, so time over time equals rate over rate: 3 s for the shell
    // and 2 s for the adapter give 1.5, and above 1 the adapter is faster.
    state.counters["ratio"] = shell / adapter;
}
BENCHMARK(BM_SqliteInsertVsShellImport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
