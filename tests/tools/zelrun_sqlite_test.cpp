// zelrun with the shipped SQLITE plug-in, as a user runs it: no configuration
// file, databases and tables created from the map, queries that never end
// stopped by --timeout, a locked database retried.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test gets a fresh fixture and so its own scratch folder. zelrun runs in that folder, so a
// bare `db=shop.db` in a map and Path("shop.db") in the test name the same file.
class ZelrunSqlite : public ::testing::Test {
protected:
    // zelrun in the scratch folder, killed (status 137) if it outlives
    // `limit` seconds: a run that does not stop fails the test, never hangs it.
    ZelProgramResult Run(std::vector<std::string> args, int limit = 120) {
        // Run({"export.map"}) becomes `/usr/bin/timeout -s KILL 120 ZELRUN_PATH export.map`: the
        // wrapper has to come first, and whatever the caller passed stays last as zelrun's own
        // arguments.
        args.insert(args.begin(), {"/usr/bin/timeout", "-s", "KILL", std::to_string(limit), ZELRUN_PATH});
        return ZelRunProgram(args, dir_.path());
    }
    std::string Path(const std::string& name) const { return dir_ / name; }

    // Opened read-only, so that looking into a database that is not there fails instead of
    // creating it. A failed prepare leaves `st` null: the loop is skipped, finalizing null does
    // nothing, and the caller gets no rows besides the failed expectation.
    Rows Query(const std::string& db, const std::string& sql) {
        Rows rows;
        sqlite3* handle = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr));
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr)) << sqlite3_errmsg(handle);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                // SQLite gives a null pointer for SQL NULL; the marker keeps it apart from an
                // empty text. The text is copied here because the next step makes the pointer
                // invalid.
                row.push_back(t ? t : "<null>");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(handle);
        return rows;
    }

    // sqlite3_open creates a missing file, which is how tests make their database. The ASSERT
    // leaves only this function, not the test that called it.
    void Exec(const std::string& db, const std::string& sql) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &handle));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(handle);
        sqlite3_close(handle);
    }

    ZelScratchDir dir_;
};

// Two tests derive their maps from this text by replacing exact pieces of it, so the adapter line
// must keep its wording. `big` and `total` declare no type: their column types come from the
// expressions.
const char* const kExport = R"(map export
input Orders
  adapter FILE "path=orders.csv"
  format csv header
  field id      integer
  field amount  decimal(10,2)
  field day     date
  field note    text
output Table
  adapter SQLITE "db=shop.db table=orders create=yes"
  format csv
  from Orders
  field id     = id
  field amount decimal(10,2) = amount
  field day    = day
  field note   = note
  field big    = amount > 10
  field total  = amount * 2
)";

TEST_F(ZelrunSqlite, AnOutputCreatesItsDatabaseAndTypedTableWithoutAnySetUp) {
    ZelWriteFile(Path("orders.csv"), "id,amount,day,note\n1,12.50,2024-05-01,first\n2,3.00,2024-05-02,\n");
    ZelWriteFile(Path("export.map"), kExport);
    ZelProgramResult r = Run({"export.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ((Rows{{"id", "INTEGER"}, {"amount", "DECIMAL(10,2)"}, {"day", "DATE"}, {"note", "TEXT"},
                    {"big", "BOOLEAN"}, {"total", "DECIMAL"}}),
              Query(Path("shop.db"), "select name, type from pragma_table_info('orders')"));
    // DECIMAL columns have numeric affinity in SQLite, so 12.50 reads back as 12.5 and 3.00 as 3.
    // The empty last field of order 2 arrives as NULL, not as an empty text.
    EXPECT_EQ((Rows{{"1", "12.5", "2024-05-01", "first"}, {"2", "3", "2024-05-02", "<null>"}}),
              Query(Path("shop.db"), "select id, amount, day, note from orders order by id"));
    // A second run appends to the table that is there now.
    ASSERT_EQ(Run({"export.map"}).status, 0);
    EXPECT_EQ((Rows{{"4"}}), Query(Path("shop.db"), "select count(*) from orders"));

    // A run that fails (here: no table, no create=yes) leaves no database
    // it created.
    std::string failing = kExport;
    // 34 is the length of the text searched for; change both together, or part of the old options
    // stays in the map.
    failing.replace(failing.find("db=shop.db table=orders create=yes"), 34, "db=new.db table=orders");
    ZelWriteFile(Path("failing.map"), failing);
    ZelProgramResult f = Run({"failing.map"});
    EXPECT_NE(f.status, 0);
    EXPECT_NE(f.err.find("no such table: orders"), std::string::npos) << f.err;
    EXPECT_FALSE(ZelFileExists(Path("new.db")));
}

TEST_F(ZelrunSqlite, AnUnknownAdapterIsReportedWithTheKnownOnes) {
    ZelWriteFile(Path("orders.csv"), "id,amount,day,note\n");
    std::string map = kExport;
    map.replace(map.find("adapter SQLITE"), 14, "adapter SQLIT");
    ZelWriteFile(Path("typo.map"), map);
    ZelWriteFile(Path("export.map"), kExport);
    ZelProgramResult r = Run({"--check", "typo.map"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("unknown adapter 'SQLIT' (known: FILE, SQLITE"), std::string::npos) << r.err;
    // The same for an adapter given on the command line.
    ZelProgramResult option = Run({"-a", "Table=SQLIT", "--check", "export.map"});
    EXPECT_EQ(option.status, 2);
    EXPECT_NE(option.err.find("zelrun: unknown adapter 'SQLIT' for card 'Table' (known: FILE, SQLITE"),
              std::string::npos)
        << option.err;
}

// x starts at 1 and only grows, so `x < 0` never yields a row and the query never returns to its
// caller. The timeout therefore has to reach into a running query, not just act between two
// records.
TEST_F(ZelrunSqlite, ATimeoutStopsAQueryThatFindsNoRow) {
    Exec(Path("shop.db"), "create table t (x)");
    ZelWriteFile(Path("endless.map"), R"(map endless
input Numbers
  adapter SQLITE "db=shop.db query='with recursive c(x) as (select 1 union all select x + 1 from c) select x from c where x < 0'"
  format csv
  field x integer
output Out
  adapter FILE "path=out.csv"
  format csv
  from Numbers
  field x = x
)");
    ZelWriteFile(Path("out.csv"), "kept\n");
    // The outer limit of 60 s is far above the 2 s given to zelrun, so 124 can only come from
    // zelrun's own timeout.
    ZelProgramResult r = Run({"--timeout", "2", "endless.map"}, 60);
    EXPECT_EQ(r.status, 124) << "137 means zelrun had to be killed: " << r.err;
    EXPECT_NE(r.err.find("zelrun: timed out after 2 s, aborting the run"), std::string::npos) << r.err;
    EXPECT_EQ(ZelReadFile(Path("out.csv")), "kept\n");
}

TEST_F(ZelrunSqlite, ALockedDatabaseIsRetriedUntilItIsFree) {
    const std::string db = Path("shop.db");
    Exec(db, "create table t (x); insert into t values (1), (2)");
    ZelWriteFile(Path("read.map"), R"(map read
input Rows
  adapter SQLITE "db=shop.db query='select x from t order by x' timeout=0"
  Retry = 1
  RetryAttempts = 20
  RetryInterval = 1
  format csv
  field x integer
output Out
  adapter FILE "path=out.csv"
  format csv
  from Rows
  field x = x
)");
    sqlite3* holder = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &holder));
    // An exclusive transaction keeps the reader out, and it must be in place before zelrun starts.
    // The lock lasts about 1.5 s, while the map allows 20 attempts.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
    // Run blocks until zelrun ends, so the lock has to be released from another thread. Use no
    // ASSERT before the join: returning with the thread still joinable would terminate the whole
    // test program.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    ZelProgramResult r = Run({"read.map"});
    // Joined before the close, so that the thread cannot use a closed handle.
    release.join();
    sqlite3_close(holder);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ZelReadFile(Path("out.csv")), "1\n2\n");
}

}  // namespace
