// The SQLITE plug-in adapter: loaded through the plug-in configuration,
// driven through libzel as the engine drives it, on real database files.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/files.h"
#include "zel/zel_plugin.h"

namespace {

using Card = ZelAdapterCard;

// The plug-in configuration and a scratch folder for the databases.
class SqliteTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The configuration file has to exist before zelSetVRSINI is
    // given its path, and the scratch folder before the file. The entry binds the adapter name
    // SQLITE, which the tests pass to Card, to the plug-in library.
    static void SetUpTestSuite() {
        ASSERT_EQ(0, zelInitAPI(0));
        s_dir = new ZelScratchDir;
        const std::string ini = *s_dir / "zel.ini";
        ZelWriteFile(ini, "[Adapters]\nAdapter1 = SQLITE, 100, libzelsqlite.so\n");
        ASSERT_EQ(0, zelSetVRSINI(ini.c_str()));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        zelTermAPI();
    }

    // Gives each test a database of its own. The counter is static because the framework builds a
    // new fixture object for each test: the first one gets t1.db, the second t2.db, so rows left
    // by one test cannot reach another.
    void SetUp() override {
        db_ = *s_dir / ("t" + std::to_string(++s_count) + ".db");
        Exec("create table items (id integer primary key, name text, price real, note text, data blob)");
    }

    // Runs SQL over a connection of its own and closes it again, so the change is committed and no
    // lock is left when a card opens the same file. A failed ASSERT leaves this function but not
    // the test that called it.
    void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &db));
        char* error = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(SQLITE_OK, rc) << (error ? error : "");
        // SQLite allocates the message, so it goes back through sqlite3_free, which accepts the
        // null that a successful call leaves.
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // Rows of `sql` as texts; a null reads "<null>", a field's type is shown
    // for blobs and reals as "<blob>" and the value.
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3* db = nullptr;
        sqlite3_open(db_.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        // EXPECT is used since ASSERT cannot return from a function that has a result. After a
        // failed prepare the statement is null, the loop below is skipped and the caller gets no
        // rows.
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr)) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // The type is asked before the text is fetched, because sqlite3_column_text may
                // convert the value and the type is not defined after that.
                if (sqlite3_column_type(st, i) == SQLITE_NULL) {
                    row.push_back("<null>");
                } else {
                    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    // The length is read after the text, so it is the byte count of the converted
                    // form; a zero byte inside a value does not cut it short.
                    row.push_back(std::string(t, static_cast<size_t>(sqlite3_column_bytes(st, i))));
                }
            }
            rows.push_back(row);
        }
        // The statement goes first: sqlite3_close refuses to close a connection that still has an
        // unfinalized statement.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    std::string db_;
    static ZelScratchDir* s_dir;
    static int s_count;
};
ZelScratchDir* SqliteTest::s_dir = nullptr;
int SqliteTest::s_count = 0;

// Reads five rows with several fetch units. A null becomes an empty field and an empty text
// becomes a quoted empty field, so the two stay apart. The price 10 reads 10.0 because the column
// is real, and the blob x'41' arrives as its byte, A.
TEST_F(SqliteTest, RowsComeAsCsvRecordsInBurstsOfFetchUnitRows) {
    Exec("insert into items values (1, 'plain', 2.5, null, null), (2, 'a,b', 10, '', x'41'), "
         "(3, 'say \"hi\"', null, 'two\nlines', null), (4, 'last', 0.1, 'x', null), (5, 'five', 5, 'y', null)");
    struct Case {
        int fetchUnit;
        const char* options;
        std::vector<int> results;
        std::vector<std::string> bursts;
    } cases[] = {
        {0, "", {2},
         {"1,plain,2.5,,\r\n2,\"a,b\",10.0,\"\",A\r\n3,\"say \"\"hi\"\"\",,\"two\nlines\",\r\n4,last,0.1,x,\r\n"
          "5,five,5.0,y,\r\n"}},
        {2, " newline=lf header=yes", {0, 0, 2},
         {"id,name,price,note,data\n1,plain,2.5,,\n2,\"a,b\",10.0,\"\",A\n",
          "3,\"say \"\"hi\"\"\",,\"two\nlines\",\n4,last,0.1,x,\n", "5,five,5.0,y,\n"}},
        {5, " newline=lf", {2},
         {"1,plain,2.5,,\n2,\"a,b\",10.0,\"\",A\n3,\"say \"\"hi\"\"\",,\"two\nlines\",\n4,last,0.1,x,\n"
          "5,five,5.0,y,\n"}},
        {static_cast<int>(ZEL_FETCH_UNIT_ALL), " newline=lf", {2},
         {"1,plain,2.5,,\n2,\"a,b\",10.0,\"\",A\n3,\"say \"\"hi\"\"\",,\"two\nlines\",\n4,last,0.1,x,\n"
          "5,five,5.0,y,\n"}},
    };
    // Status 0 means that more rows follow, and 2 comes with the last burst. Unit 2 cuts five rows
    // into 2, 2 and 1, giving 0, 0, 2, and the header does not count as a row. Unit 5 fits the
    // rows exactly and still gives one burst with status 2, with no empty burst after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fetchUnit);
        Card card("SQLITE", true, "db=" + db_ + " query=\"select * from items order by id\"" + c.options);
        ASSERT_EQ(0, card.status());
        card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, c.fetchUnit);
        ASSERT_EQ(0, card.Validate()) << card.ProviderMsg();
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        Card::Bursts b = card.ReadAll();
        EXPECT_EQ(c.results, b.results);
        EXPECT_EQ(c.bursts, b.data);
        // A further Get after the last burst is no error: it reports that there is no data, and
        // the run can still be ended normally.
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    // Many rows: bounded bursts by default, one burst on request.
    const unsigned kRows = 2 * ZEL_SQLITE_DEFAULT_FETCH_UNIT + 1;
    // The query makes its own numbers, 1 to kRows, and needs no table: the recursion adds a row
    // while x is below kRows. With kRows at twice the default unit plus one, the default must give
    // two full bursts and a third of one row.
    const std::string many = "db=" + db_ + " query=\"with recursive c(x) as (select 1 union all select x + 1 from c " +
                             "where x < " + std::to_string(kRows) + ") select x from c\"";
    for (unsigned unit : {0u, ZEL_FETCH_UNIT_ALL}) {
        SCOPED_TRACE(unit);
        Card card("SQLITE", true, many);
        card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, static_cast<int>(unit));
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        Card::Bursts b = card.ReadAll();
        std::vector<size_t> rows;
        // Line feeds can stand for rows here because a row is a single integer with no line break
        // inside. The count also holds for CRLF line ends, which contain one line feed each.
        for (const std::string& d : b.data) rows.push_back(static_cast<size_t>(std::count(d.begin(), d.end(), '\n')));
        if (unit == 0) EXPECT_EQ((std::vector<size_t>{ZEL_SQLITE_DEFAULT_FETCH_UNIT, ZEL_SQLITE_DEFAULT_FETCH_UNIT, 1}), rows);
        else EXPECT_EQ((std::vector<size_t>{kRows}), rows);
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    // No rows: nothing, or just the header.
    Card none("SQLITE", true, "db=" + db_ + " query='select id from items where id > 99'");
    ASSERT_EQ(0, none.Begin());
    EXPECT_EQ(ZEL_NO_DATA, none.Get());
    EXPECT_EQ(0, none.End(ZEL_TX_COMMIT));
    // The same card is used for a second run, with the new command line set between End and the
    // next Begin. With header=yes an empty result still has something to deliver, so Get reports
    // ZEL_ALL_DATA instead of ZEL_NO_DATA.
    none.SetCommandLine("db=" + db_ + " query='select id from items where id > 99' header=yes newline=lf");
    ASSERT_EQ(0, none.Begin());
    EXPECT_EQ(ZEL_ALL_DATA, none.Get());
    EXPECT_EQ("id\n", none.TakeInput());
    EXPECT_EQ(0, none.End(ZEL_TX_COMMIT));
}

// Table and column names with quotes and blanks, and values that look like SQL, must arrive
// unchanged. The values pass through the insert as data, and the names are matched as names.
TEST_F(SqliteTest, InsertedValuesAreBoundNeverSpliced) {
    Exec("create table \"odd \"\"name\"\"\" (\"first col\" text, b text)");
    // The option value stands in single quotes, so the double quotes inside it belong to the
    // table's name. Doubling them, as the create statement above does, is SQL spelling and has no
    // place here.
    Card card("SQLITE", false, "db=" + db_ + " table='odd \"name\"' header=yes");
    ASSERT_EQ(0, card.status());
    ASSERT_EQ(0, card.Validate()) << card.ProviderMsg();
    ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
    // The first record names the columns in the reverse of the table's order, so the values must
    // follow the header: the text with the drop statement goes to b, and x to the first column.
    ASSERT_EQ(0, card.PutText("b,first col\r\n\"'); drop table items; --\",x\r\n")) << card.ProviderMsg();
    // The header of the first Put still holds for this one. The unquoted empty field is stored as
    // null, the quoted one as an empty text. The last record has no line end and is taken all the
    // same.
    ASSERT_EQ(0, card.PutText(",\"\"\n\"a \"\"quoted\"\", value\",\"multi\nline\"")) << card.ProviderMsg();
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"x", "'); drop table items; --"},
                                                     {"", "<null>"},
                                                     {"multi\nline", "a \"quoted\", value"}}),
              Query("select \"first col\", b from \"odd \"\"name\"\"\" order by rowid"));
    EXPECT_EQ(1u, Query("select name from sqlite_master where name = 'items'").size());
}

// The outcome given to End and the two card properties together decide what stays. A commit keeps
// the three rows unless on-success says delete; a rollback drops them unless on-failure says
// commit.
TEST_F(SqliteTest, OneTransactionARunCommittedOrRolledBack) {
    struct Case {
        int outcome, onSuccess, onFailure;
        size_t rows;
    } cases[] = {
        {ZEL_TX_COMMIT, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, 3},
        {ZEL_TX_ROLLBACK, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, 0},
        {ZEL_TX_ROLLBACK, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_COMMIT, 3},
        {ZEL_TX_COMMIT, ZEL_ON_SUCCESS_DELETE, ZEL_ON_FAILURE_ROLLBACK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outcome) + " " + std::to_string(c.onSuccess) + " " + std::to_string(c.onFailure));
        // The cases share one database, and the ones that store rows would otherwise spoil the
        // next count and collide on the ids.
        Exec("delete from items");
        Card card("SQLITE", false, "db=" + db_ + " table=items");
        card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, c.onSuccess);
        card.SetInteger(ZEL_ADAPTER_PROP_ON_FAILURE, c.onFailure);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("1,a,1.5,,\r\n2,b,2,,\r\n")) << card.ProviderMsg();
        ASSERT_EQ(0, card.PutText("3,c,3,,\r\n"));
        // Query opens a second connection, which sees committed data only. The rows of both Puts
        // belong to the card's open transaction and so do not show yet.
        EXPECT_EQ(0u, Query("select * from items").size()) << "nothing shows before the commit";
        EXPECT_EQ(0, card.End(c.outcome));
        EXPECT_EQ(c.rows, Query("select * from items").size());
    }
    // An adapter destroyed inside its transaction leaves nothing behind.
    Exec("delete from items");
    {
        // The card goes out of scope without an End, so its destruction has to undo the row and
        // release the database for the Query that follows.
        Card card("SQLITE", false, "db=" + db_ + " table=items");
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("1,a,1,,\n"));
    }
    EXPECT_EQ(0u, Query("select * from items").size());
}

// A Put is undone as a unit inside the larger transaction. Row 1 of the earlier Put survives three
// failing Puts and is committed at the end.
TEST_F(SqliteTest, AFailedPutUndoesItsOwnRowsOnly) {
    Card card("SQLITE", false, "db=" + db_ + " table=items");
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText("1,kept,1,,\n"));
    EXPECT_EQ(ZEL_E_FILE_WRITE, card.PutText("2,undone,2,,\n1,duplicate,3,,\n"));
    // Records are counted across the Puts of a run: the first Put held record 1, so the duplicate
    // is record 3. After the failure the count falls back as well, which is why the next message
    // speaks of record 2.
    EXPECT_EQ(db_ + ": record 3 cannot be inserted: UNIQUE constraint failed: items.id", card.ProviderMsg());
    // The provider code is SQLite's extended code, which tells a primary key clash from the other
    // constraint failures.
    EXPECT_EQ(SQLITE_CONSTRAINT_PRIMARYKEY, card.ProviderCode());
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.PutText("5,short\n"));
    EXPECT_EQ("SQLITE: record 2 has 2 fields, the table takes 5", card.ProviderMsg());
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.PutText("5,\"bad\"quote,,,\n"));
    EXPECT_EQ("SQLITE: record 2, field 2: a character after the closing quote of a field", card.ProviderMsg());
    // The same Put, mended, goes in: a retry is clean.
    ASSERT_EQ(0, card.PutText("2,again,2,,\n"));
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "kept"}, {"2", "again"}}),
              Query("select id, name from items order by id"));
}

// Validate judges the command line alone, while Begin also opens the database and prepares the
// query. A missing file or table therefore passes Validate with 0 and fails in Begin; a bad option
// fails in both.
TEST_F(SqliteTest, BadCommandLinesDatabasesAndQueriesAreClear) {
    const std::string missing = *s_dir / "absent.db";
    struct Case {
        bool input;
        std::string commandLine;
        int validate, begin;
        std::string message;  // of the first failing call
    } cases[] = {
        {true, "db=" + db_, ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "SQLITE: the command line needs query=..."},
        {false, "db=" + db_ + " query=x", ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "SQLITE: unknown option 'query' in the command line (known: db, table, header, create, timeout)"},
        {true, "db=" + db_ + " query=\"select 1\" newline=cr", ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "SQLITE: the option newline='cr' must be crlf or lf"},
        {true, "db=" + missing + " query=\"select 1\"", 0, ZEL_E_FILE_OPEN,
         missing + ": cannot open the database: unable to open database file"},
        {true, "db=" + db_ + " query=\"select * from missing_table\"", 0, ZEL_E_INVALID_ARGUMENT,
         db_ + ": the query cannot be prepared: no such table: missing_table"},
        {true, "db=" + db_ + " query=\"select 1; select 2\"", 0, ZEL_E_INVALID_ARGUMENT,
         "SQLITE: the query must be one statement: select 1; select 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Card card("SQLITE", c.input, c.commandLine);
        EXPECT_EQ(c.validate, card.Validate());
        EXPECT_EQ(c.begin, card.Begin());
        // The message is read after both calls, so a case that fails twice must give the same text
        // from Begin as from Validate.
        EXPECT_EQ(c.message, card.ProviderMsg());
    }
    EXPECT_FALSE(ZelFileExists(missing)) << "an input never creates a database";

    // A missing table shows at the first Put.
    Card out("SQLITE", false, "db=" + db_ + " table=missing_table");
    // Begin does not look for the table. The insert is prepared with the first data, when the
    // number of fields or the header is known, so that is where the error appears.
    ASSERT_EQ(0, out.Begin());
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.PutText("1\n"));
    EXPECT_EQ(db_ + ": cannot insert into the table \"missing_table\": no such table: missing_table",
              out.ProviderMsg());
    // An input only reads.
    Card writer("SQLITE", true, "db=" + db_ + " query=\"delete from items\"");
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, writer.Begin());
    EXPECT_EQ("SQLITE: the query may only read the database: DELETE from items is refused", writer.ProviderMsg());
}

// Copies 2500 rows from one card to another, burst by burst, the way a run does. The names hold a
// comma and quotes, and the notes of rows whose number divides by 3 are null, so quoting and nulls
// are both exercised. A price such as 1.25 is exact in binary and loses nothing as text.
TEST_F(SqliteTest, ATableCopiedThroughCsvComesBackTheSame) {
    std::string values;
    for (int i = 1; i <= 2500; ++i)
        values += std::string(values.empty() ? "" : ",") + "(" + std::to_string(i) + ", 'name " +
                  std::to_string(i) + ", \"q\"', " + std::to_string(i) + ".25, " + (i % 3 ? "'n'" : "null") +
                  ", null)";
    Exec("insert into items values " + values);
    Exec("create table copy (id integer primary key, name text, price real, note text, data blob)");
    Card in("SQLITE", true, "db=" + db_ + " query=\"select * from items order by id\" header=yes");
    Card out("SQLITE", false, "db=" + db_ + " table=copy header=yes");
    // 2500 rows in units of 1000 make bursts of 1000, 1000 and 500, the three counted below. The
    // header travels in the first burst, and the output reads a header from its first Put.
    in.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, 1000);
    ASSERT_EQ(0, in.Begin());
    ASSERT_EQ(0, out.Begin()) << out.ProviderMsg();
    int rc = 0;
    int bursts = 0;
    do {
        rc = in.Get();
        // Errors are negative. The positive status of the last burst passes this check, its rows
        // are still put below, and then it ends the loop.
        ASSERT_GE(rc, 0) << in.ProviderMsg();
        ++bursts;
        ASSERT_EQ(0, out.PutText(in.TakeInput())) << out.ProviderMsg();
    } while (rc == 0);
    EXPECT_EQ(3, bursts);
    // The input ends first. Both cards use one database file, and a read lock still held by the
    // input would keep the output's commit from completing.
    ASSERT_EQ(0, in.End(ZEL_TX_COMMIT));
    ASSERT_EQ(0, out.End(ZEL_TX_COMMIT)) << out.ProviderMsg();
    EXPECT_EQ(Query("select * from items order by id"), Query("select * from copy order by id"));
    EXPECT_EQ(2500u, Query("select * from copy").size());
}

}  // namespace

namespace {

// Two outputs that fill one table of one database, by whatever name the
// database goes, are one resource (the engine then refuses the run); any
// other pair is not.
TEST_F(SqliteTest, OutputsToOneTableAreOneResource) {
    const std::string dir = s_dir->path();
    // The bare file name, cut from the path after the folder and its slash, lets the cases below
    // spell the same file through other routes.
    const std::string base = db_.substr(dir.size() + 1);
    ::mkdir((dir + "/sub").c_str(), 0777);
    ASSERT_EQ(0, ::symlink(db_.c_str(), (db_ + ".link").c_str()));
    // A hard link has no target path to resolve. Only the identity of the file itself shows that
    // the two names are one database.
    ASSERT_EQ(0, ::link(db_.c_str(), (db_ + ".hard").c_str()));
    Card out("SQLITE", false, "db=" + db_ + " table=items");
    struct Case {
        bool input;
        std::string commandLine;
        int result;
    } cases[] = {
        {false, "db=" + dir + "/./" + base + " table=items", 0},
        {false, "db=" + dir + "/sub/../" + base + " table=ITEMS", 0},
        {false, "db=" + db_ + ".link table=items", 0},
        {false, "db=" + db_ + ".hard table=items", 0},
        {false, "db=" + db_ + " table=other", 1},
        {false, "db=" + db_ + ".other table=items", 1},
        {true, "db=" + db_ + " query='select * from items'", 1},
    };
    // Result 0 means the same resource and 1 a different one. The table name is compared without
    // regard to case, so ITEMS equals items. An input on the same database counts as different.
    // None of these cards has begun a run, so the answer comes before a transaction exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Card other("SQLITE", c.input, c.commandLine);
        // The start value 99 is no valid answer, so a call that returned 0 without writing its
        // result would be noticed.
        int result = 99;
        EXPECT_EQ(0, zelAdaptCompareResources(out.adapter(), other.adapter(), &result));
        EXPECT_EQ(c.result, result);
    }
    Card memory("SQLITE", false, "db=:memory: table=items");
    Card memory2("SQLITE", false, "db=:memory: table=items");
    int result = 99;
    EXPECT_EQ(0, zelAdaptCompareResources(memory.adapter(), memory2.adapter(), &result));
    // Two in-memory databases are separate even under the same name, since each connection has its
    // own. An adapter compared with itself is still one resource, as the next call shows.
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, zelAdaptCompareResources(memory.adapter(), memory.adapter(), &result));
    EXPECT_EQ(0, result);
    // An adapter of another type shares nothing, whatever its state.
    Card file("FILE", false, "path=" + db_);
    EXPECT_EQ(0, zelAdaptCompareResources(out.adapter(), file.adapter(), &result));
    EXPECT_EQ(1, result);
}

}  // namespace
