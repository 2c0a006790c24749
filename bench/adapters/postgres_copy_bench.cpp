// POSTGRES loads and reads against psql's \copy, on a server the benchmark
// starts (tests/support/postgres_server.h), in the same run:
//
// - load: the same CSV of N rows (5 fields) into the same empty table, by
//   the adapter (Puts of 8 MiB of whole records, one transaction, as the
//   engine drives an output card) and by `psql -c "\copy items from FILE"`;
// - read: the whole table out to a file, by the adapter (table=items, Gets of
//   FetchUnit 65536 rows, each burst written to the file) and by
//   `psql -c "\copy items to FILE"`; and the same rows through a query
//   (query=..., a server-side cursor).
//
// Reported as rows/s of each and the ratio (psql's time / the adapter's:
// above 1 the adapter is faster). N is 200,000 by default; set
// ZEL_BENCH_PG_ROWS (for example 10000000) for more.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_card.h"
#include "support/postgres_server.h"

namespace {

constexpr size_t kPut = 8u << 20;
constexpr int kReadUnit = 65536;
const char kSchema[] = "CREATE TABLE items (id bigint PRIMARY KEY, name text, price numeric(10,2), note text, qty int)";

long long Rows() {
    const char* n = std::getenv("ZEL_BENCH_PG_ROWS");
    long long rows = n && *n ? std::atoll(n) : 200000;
    return rows > 0 ? rows : 200000;
}

struct Setup {
    std::string dir = BenchDir();
    std::string csv = dir + "/items.csv";
    std::string ini = dir + "/zel.ini";
    std::string text;
    long long rows = Rows();
    ZelPostgresServer server;

    Setup() {
        for (long long i = 1; i <= rows; ++i)
            text += std::to_string(i) + ",name " + std::to_string(i) + "," + std::to_string(i % 1000) + ".25," +
                    (i % 7 ? "\"a, note\"" : "") + "," + std::to_string(i % 13) + "\n";
        std::ofstream(csv, std::ios::binary) << text;
        std::ofstream(ini) << "[Adapters]\nAdapter1 = POSTGRES, 102, libzelpostgres.so\n";
        std::string why;
        bool failed = false;
        if (!server.Start(&why, &failed)) {
            std::fprintf(stderr, "no PostgreSQL server: %s\n", why.c_str());
            std::exit(failed ? 1 : 0);
        }
        // psql as root reads and writes the files itself (\copy is client side).
        setenv("PGPASSWORD", ZelPostgresServer::Password().c_str(), 1);
        Sql(kSchema);
    }
    ~Setup() {
        server.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Sql(const std::string& sql) {
        std::string out;
        if (server.Psql(sql, &out) != 0) {
            std::fprintf(stderr, "psql failed: %s\n", out.c_str());
            std::abort();
        }
    }
    long long Count() {
        return std::atoll(server.Rows("SELECT count(*) FROM items").c_str());
    }
    // psql -c "\copy ..." timed as a whole (start, connect, copy).
    double Psql(const std::string& copy) {
        const std::string command = server.Program("psql") + " -X -q -h 127.0.0.1 -p " + std::to_string(server.Port()) +
                                    " -U zel -d postgres -c \"" + copy + "\"";
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) std::abort();
        return Seconds(start);
    }
    std::string Line(const std::string& options) const { return "conn='" + server.ConnInfo() + "' " + options; }
};

Setup& Data() {
    static Setup setup;
    static bool started = false;
    if (!started) {
        started = true;
        BenchCheck(zelInitAPI(0), "zelInitAPI");
        BenchCheck(zelSetVRSINI(setup.ini.c_str()), "zelSetVRSINI");
    }
    return setup;
}

void BM_PostgresLoadVsPsqlCopy(benchmark::State& state) {
    Setup& data = Data();
    double adapter = 0, psql = 0;
    for (auto _ : state) {
        data.Sql("TRUNCATE items");
        psql += data.Psql("\\copy items from '" + data.csv + "' with (format csv)");
        if (data.Count() != data.rows) std::abort();

        data.Sql("TRUNCATE items");
        BenchCard card("POSTGRES", false, data.Line("table=items"));
        auto start = std::chrono::steady_clock::now();
        card.PutAll(data.text, kPut);
        double s = Seconds(start);
        adapter += s;
        state.SetIterationTime(s);
        if (data.Count() != data.rows) std::abort();
    }
    const double rows = static_cast<double>(data.rows) * static_cast<double>(state.iterations());
    state.counters["adapter_rows_s"] = rows / adapter;
    state.counters["psql_rows_s"] = rows / psql;
    state.counters["ratio"] = psql / adapter;
}
BENCHMARK(BM_PostgresLoadVsPsqlCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Every burst of the card to `path`, as an output would take it.
unsigned long long DrainTo(BenchCard& card, const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    BenchCheck(zelAdaptBeginTransaction(card.adapter, nullptr), "BeginTransaction", card.adapter);
    unsigned long long total = 0;
    int rc = 0;
    do {
        rc = zelAdaptGet(card.adapter, nullptr);
        BenchCheck(rc, "Get", card.adapter);
        ZELOBJ* in = card.In();
        zelStreamSeek(in, 0, ZEL_STREAM_SEEK_SET);
        int isEnd = 0;
        while (zelStreamIsEnd(in, &isEnd) == 0 && !isEnd) {
            ZELOBJ* page = nullptr;
            void* bytes = nullptr;
            unsigned n = 0;
            if (zelStreamReadPage(in, &page) || zelStreamPageGetInfo(page, &bytes, &n)) std::abort();
            if (::write(fd, bytes, n) != static_cast<ssize_t>(n)) std::abort();
            total += n;
        }
        zelStreamSetSize(in, 0);
    } while (rc == 0);
    BenchCheck(zelAdaptEndTransaction(card.adapter, nullptr, ZEL_TX_COMMIT), "EndTransaction", card.adapter);
    ::close(fd);
    return total;
}

void ReadVsPsql(benchmark::State& state, const std::string& source) {
    Setup& data = Data();
    if (data.Count() != data.rows) {
        data.Sql("TRUNCATE items");
        data.Psql("\\copy items from '" + data.csv + "' with (format csv)");
    }
    const std::string mine = data.dir + "/adapter.csv", theirs = data.dir + "/psql.csv";
    double adapter = 0, psql = 0;
    for (auto _ : state) {
        psql += data.Psql("\\copy items to '" + theirs + "' with (format csv)");
        BenchCard card("POSTGRES", true, data.Line(source));
        zelPropertySetInteger(card.adapter, ZEL_ADAPTER_PROP_FETCH_UNIT, 0, kReadUnit);
        auto start = std::chrono::steady_clock::now();
        unsigned long long bytes = DrainTo(card, mine);
        double s = Seconds(start);
        adapter += s;
        state.SetIterationTime(s);
        if (bytes != static_cast<unsigned long long>(std::filesystem::file_size(theirs))) std::abort();
    }
    const double rows = static_cast<double>(data.rows) * static_cast<double>(state.iterations());
    state.counters["adapter_rows_s"] = rows / adapter;
    state.counters["psql_rows_s"] = rows / psql;
    state.counters["ratio"] = psql / adapter;
}

void BM_PostgresReadTableVsPsqlCopy(benchmark::State& state) { ReadVsPsql(state, "table=items"); }
BENCHMARK(BM_PostgresReadTableVsPsqlCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PostgresReadQueryVsPsqlCopy(benchmark::State& state) {
    ReadVsPsql(state, "query='select * from items'");
}
BENCHMARK(BM_PostgresReadQueryVsPsqlCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
