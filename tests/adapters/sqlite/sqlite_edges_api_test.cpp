// The SQLITE plug-in's rarer paths, driven through libzel as the engine
// drives it: every option and its bad values, files that are no database,
// locks, SQL smuggled into the table, the header or the query, big bursts
// and big Puts, calls out of order, the entries a host calls beside Get and
// Put.
#include <dlfcn.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/files.h"
#include "zel/zel_plugin.h"

namespace {

using Card = ZelAdapterCard;
using Rows = std::vector<std::vector<std::string>>;

// Fixture for the rarer paths. The suite shares one configured library and one scratch folder, and
// each test starts on a fresh database with a two-column table. Exec and Query use short-lived
// connections of their own, so they see what a card has committed and hold no lock between calls.
class SqliteEdges : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(0, zelInitAPI(0));
        s_dir = new ZelScratchDir;
        const std::string ini = *s_dir / "zel.ini";
        ZelWriteFile(ini, "[Adapters]\nAdapter1 = SQLITE, 100, libzelsqlite.so\n");
        ASSERT_EQ(0, zelSetVRSINI(ini.c_str()));
    }
    static void TearDownTestSuite() {
        zelTermAPI();
        delete s_dir;
    }

    // The static counter outlives the fixture object, so the names run e1.db, e2.db and so on
    // within the shared folder.
    void SetUp() override {
        db_ = *s_dir / ("e" + std::to_string(++s_count) + ".db");
        Exec("create table items (id integer primary key, name text)");
    }

    void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &db));
        char* error = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error)) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    Rows Query(const std::string& sql) { return QueryAt(db_, sql); }
    // Takes the path so that tests can also look into databases other than the fixture's own. A
    // failed prepare is reported and gives no rows, as the null statement skips the loop.
    Rows QueryAt(const std::string& path, const std::string& sql) {
        Rows rows;
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr)) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                // A null pointer stands for SQL null here. The test must come before the string is
                // built, since a std::string cannot be made from a null pointer.
                row.push_back(t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(st, i))) : "<null>");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    std::string db_;
    static ZelScratchDir* s_dir;
    static int s_count;
};
ZelScratchDir* SqliteEdges::s_dir = nullptr;
int SqliteEdges::s_count = 0;

// A second connection to the database that holds a lock while it lives.
class Holder {
public:
    // The SQL has to open a transaction and leave it open; the lock then lasts as long as the
    // connection stays in it. The tests choose the strength of the lock through the kind of BEGIN
    // they pass.
    Holder(const std::string& path, const char* sql) {
        EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db_));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)) << sqlite3_errmsg(db_);
    }
    ~Holder() {
        // Ends the transaction first, so that the lock is gone when the scope closes and the test
        // can go on with the same database.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

private:
    sqlite3* db_ = nullptr;
};

// These checks are reached through Validate alone, without a run. Creating the card succeeds even
// with a bad command line, so status is 0 for each case and the fault shows in Validate.
TEST_F(SqliteEdges, EveryOptionIsCheckedWithItsMessage) {
    struct Case {
        bool input;
        std::string commandLine;
        std::string message;  // "" when valid
    } cases[] = {
        {false, "db=" + db_, "SQLITE: the command line needs table=..."},
        {true, "query='select 1'", "SQLITE: the command line needs db=..."},
        {false, "db=" + db_ + " table=items header=maybe", "SQLITE: the option header='maybe' must be yes or no"},
        {true, "db=" + db_ + " query='select 1' timeout=abc",
         "SQLITE: the option timeout='abc' must be a whole number from 0 to 3600000"},
        {false, "db=" + db_ + " table=items timeout=3600001",
         "SQLITE: the option timeout='3600001' must be a whole number from 0 to 3600000"},
        {false, "db=" + db_ + " table=items newline=lf",
         "SQLITE: unknown option 'newline' in the command line (known: db, table, header, create, timeout)"},
        {true, "db=" + db_ + " query='select 1' newline=Lf", "SQLITE: the option newline='Lf' must be crlf or lf"},
        {true, "db=\"" + db_ + " query='select 1'", "SQLITE: command line position 4: the value of 'db' has no closing quote"},
        {true, "db=" + db_ + " query='select 1' table=items",
         "SQLITE: unknown option 'table' in the command line (known: db, query, header, newline, timeout, partition, "
         "part)"},
        {true, "db=" + db_ + " query='select 1' partition=id", "SQLITE: the options partition=COLUMN and part=K/N go together"},
        {true, "db=" + db_ + " query='select 1' partition=id part=2/2",
         "SQLITE: the option part='2/2' must be K/N with 0 <= K < N (part={part}/{parts})"},
        {true, "db=" + db_ + " query='select 1' partition=id part=all/1", ""},
        {true, "db=\"" + db_ + "\" query='select 1' timeout=0 header=no newline=crlf", ""},
        {false, "db=" + db_ + " table=items timeout=3600000 header=yes", ""},
    };
    // Some limits, by number: timeout takes 3600000 but not 3600001. Parts count from 0, so 2/2 is
    // out of range while all/1 is accepted. In the unclosed value, position 4 counts from 1 and
    // points at the opening quote after db=.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Card card("SQLITE", c.input, c.commandLine);
        ASSERT_EQ(0, card.status());
        EXPECT_EQ(c.message.empty() ? 0 : ZEL_E_INVALID_ARGUMENT, card.Validate());
        EXPECT_EQ(c.message, card.ProviderMsg());
    }
    // The line ends in either spelling.
    for (const char* newline : {"LF", "CRLF"}) {
        Card card("SQLITE", true, "db=" + db_ + " query=\"select 'a', 2\" newline=" + newline);
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        EXPECT_EQ(ZEL_ALL_DATA, card.Get());
        // LF and CRLF in capitals work like the small spellings, whereas the mixed Lf is refused
        // in the cases above. The first letter is enough to tell which line end to expect.
        EXPECT_EQ(std::string("a,2") + (newline[0] == 'L' ? "\n" : "\r\n"), card.TakeInput());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
}

TEST_F(SqliteEdges, FilesThatAreNoDatabaseAndDatabasesThatAreLocked) {
    const std::string text = *s_dir / "notes.txt";
    ZelWriteFile(text, std::string(4096, 'x'));
    {
        Card in("SQLITE", true, "db=" + text + " query='select 1 from items'");
        // SQLite does not read the file when it opens it, so the wrong content shows at the first
        // access. For an input that is preparing the query, for an output starting the
        // transaction, hence the two different statuses and messages.
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, in.Begin());
        EXPECT_EQ(text + ": the query cannot be prepared: file is not a database", in.ProviderMsg());
        Card out("SQLITE", false, "db=" + text + " table=items");
        EXPECT_EQ(ZEL_E_FILE_OPEN, out.Begin());
        EXPECT_EQ(SQLITE_NOTADB, out.ProviderCode());
        EXPECT_EQ(text + ": cannot start a transaction: file is not a database", out.ProviderMsg());
        EXPECT_EQ(std::string(4096, 'x'), ZelReadFile(text)) << "the file is left alone";
    }
    // A database named as a URI is created as its mode says.
    const std::string fresh = *s_dir / "fresh.db";
    {
        // mode=rw opens an existing file only, so Begin fails and creates nothing; mode=rwc below
        // may create it. The path after file: is left to SQLite to interpret.
        Card out("SQLITE", false, "db=file:" + fresh + "?mode=rw table=items");
        EXPECT_EQ(ZEL_E_FILE_OPEN, out.Begin());
        EXPECT_FALSE(ZelFileExists(fresh));
        Card created("SQLITE", false, "db=file:" + fresh + "?mode=rwc table=items");
        EXPECT_EQ(0, created.Begin());
        EXPECT_EQ(0, created.End(ZEL_TX_COMMIT));
        EXPECT_TRUE(ZelFileExists(fresh));
    }
    {
        // Another writer holds the database: with timeout=0 the run starts not at all.
        Holder writer(db_, "BEGIN IMMEDIATE");
        // BEGIN IMMEDIATE takes the write lock, which one connection at a time can hold. The
        // output asks for the same lock in Begin, so the conflict appears before any row is put,
        // and timeout=0 means there is no wait.
        Card out("SQLITE", false, "db=" + db_ + " table=items timeout=0");
        EXPECT_EQ(ZEL_E_FILE_OPEN, out.Begin());
        EXPECT_EQ(SQLITE_BUSY, out.ProviderCode());
        EXPECT_EQ(db_ + ": cannot start a transaction: database is locked", out.ProviderMsg());
    }
    {
        // A reader keeps the commit from completing: the rows are not stored.
        Card out("SQLITE", false, "db=" + db_ + " table=items timeout=0");
        ASSERT_EQ(0, out.Begin()) << out.ProviderMsg();
        ASSERT_EQ(0, out.PutText("1,one\n"));
        {
            // A plain BEGIN takes no lock yet; the SELECT after it does, and the open transaction
            // keeps it once the statement is done. The output could write its row beside a reader,
            // but the commit needs the database to itself.
            Holder reader(db_, "BEGIN; SELECT count(*) FROM items");
            // The open read transaction of the holder keeps a shared lock.
            EXPECT_EQ(ZEL_E_FILE_WRITE, out.End(ZEL_TX_COMMIT));
            EXPECT_EQ(db_ + ": the rows cannot be committed: database is locked", out.ProviderMsg());
        }
        // The failed End has closed the transaction and dropped the row. Otherwise the Begin below
        // would be refused because a transaction is already open.
        EXPECT_EQ(0u, Query("select * from items").size());
        // The adapter is free for the next run.
        ASSERT_EQ(0, out.Begin()) << out.ProviderMsg();
        ASSERT_EQ(0, out.PutText("2,two\n"));
        ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
        EXPECT_EQ((Rows{{"2", "two"}}), Query("select * from items"));
    }
}

// The table, the header's column names and the query are each used for
// what they are: names stay names, and a query stays one read.
TEST_F(SqliteEdges, SqlInTheTableTheHeaderOrTheQueryStaysWhereItIs) {
    // This row is the witness: it must be the whole content of the table after each attempt,
    // whether the attempt tried to add a row or to drop the table.
    Exec("insert into items values (1, 'kept')");
    struct Out {
        std::string table;
        bool header;
        std::string data;
        std::string message;
    } outs[] = {
        {"items\\\" (id) VALUES (99); DROP TABLE items; --", false, "5\n",
         ": cannot insert into the table \"items\"\" (id) VALUES (99); DROP TABLE items; --\": no such table: "
         "items\" (id) VALUES (99); DROP TABLE items; --"},
        {"items", true, "\"name\"\") VALUES (1); DROP TABLE items; --\",id\nx,7\n",
         ": cannot insert into the table \"items\": table items has no column named name\") VALUES (1); DROP "
         "TABLE items; --"},
        {"main.items", false, "5,x\n", ": cannot insert into the table \"main.items\": no such table: main.items"},
    };
    // The command line's own escape turns the backslash and quote into one quote inside the name.
    // The adapter's message shows the name as it is quoted for SQL, with that quote doubled, and
    // SQLite's part shows the plain name. Likewise main.items is one name with a dot, not a table
    // in a schema.
    for (const Out& o : outs) {
        SCOPED_TRACE(o.table);
        Card card("SQLITE", false, "db=" + db_ + " table=\"" + o.table + "\"" + (o.header ? " header=yes" : ""));
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.PutText(o.data));
        EXPECT_EQ(db_ + o.message, card.ProviderMsg());
        // A failed Put leaves the run open, so End still has a transaction to close and returns 0,
        // with no row to commit.
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ((Rows{{"1", "kept"}}), Query("select * from items"));
    }
    const std::string attached = *s_dir / "attached.db";
    struct In {
        std::string query;
        int begin, get;
        std::string message;
    } ins[] = {
        // FTS3 takes no tokenizer pointer from SQL.
        {"select fts3_tokenizer('simple', x'4141414141414141')", ZEL_E_INVALID_ARGUMENT, 0,
         "SQLITE: the query may only read the database: the function fts3_tokenizer() is refused"},
        // Nor tells an address inside the process.
        {"select hex(fts3_tokenizer('simple'))", ZEL_E_INVALID_ARGUMENT, 0,
         "SQLITE: the query may only read the database: the function fts3_tokenizer() is refused"},
        {"select hex(FTS3_Tokenizer('porter'))", ZEL_E_INVALID_ARGUMENT, 0,
         "SQLITE: the query may only read the database: the function fts3_tokenizer() is refused"},
        {"attach '" + attached + "' as other", ZEL_E_INVALID_ARGUMENT, 0,
         "SQLITE: the query may only read the database: ATTACH (also of VACUUM INTO) is refused"},
        {"update items set name = 'changed'", ZEL_E_INVALID_ARGUMENT, 0,
         "SQLITE: the query may only read the database: UPDATE of items is refused"},
        {"-- nothing but a comment", ZEL_E_INVALID_ARGUMENT, 0,
         "SQLITE: the query must be one statement: -- nothing but a comment"},
        {"select 1;;  ;\n", 0, ZEL_ALL_DATA, ""},
    };
    // A refused query fails in Begin, before a row is read. A comment alone is no statement and is
    // refused too, while empty statements and blanks after the one query do no harm.
    for (const In& i : ins) {
        SCOPED_TRACE(i.query);
        Card card("SQLITE", true, "db=" + db_ + " query=\"" + i.query + "\"");
        EXPECT_EQ(i.begin, card.Begin());
        // Get makes sense only after a successful Begin. Calling it after a refused one would
        // replace the message that is compared below.
        if (i.begin == 0) {
            EXPECT_EQ(i.get, card.Get());
        }
        EXPECT_EQ(i.message, card.ProviderMsg());
        // End returns 0 for the refused queries as well: with no transaction open there is nothing
        // to end.
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    EXPECT_FALSE(ZelFileExists(attached));
    EXPECT_EQ((Rows{{"1", "kept"}}), Query("select * from items"));
}

// An input query is a plain read of the opened database: everything else is
// refused when the statement is prepared, and nothing is written anywhere.
TEST_F(SqliteEdges, AnInputQueryThatIsNotAPlainReadIsRefused) {
    Exec("insert into items values (1, 'kept'); create virtual table notes using fts5(body);"
         "insert into notes values ('one note'); pragma user_version = 7");
    const std::string copy = *s_dir / "copy.db";
    const std::string other = *s_dir / "other.db";
    // The bytes are taken once Exec has closed its connection, so the setup is wholly in the file.
    // Comparing them at the end also catches changes that a query on the tables would not show.
    const std::string before = ZelReadFile(db_);
    const std::string refused = "SQLITE: the query may only read the database: ";
    struct Case {
        std::string query;
        std::string message;  // empty: allowed
    } cases[] = {
        {"vacuum", "SQLITE: the query may only read the database, and this statement writes: vacuum"},
        {"vacuum into '" + copy + "'",
         "SQLITE: the query may only read the database, and this statement writes: vacuum into '" + copy + "'"},
        {"VACUUM main INTO '" + copy + "'",
         "SQLITE: the query may only read the database, and this statement writes: VACUUM main INTO '" + copy + "'"},
        {"update sqlite_master set sql = 'x'", db_ + ": the query cannot be prepared: table sqlite_master may not be modified"},
        {"attach '" + other + "' as o", refused + "ATTACH (also of VACUUM INTO) is refused"},
        {"select * from items where id in (select 1)", ""},
        {"pragma journal_mode = wal", refused + "PRAGMA journal_mode = wal is refused"},
        {"pragma user_version = 9", refused + "PRAGMA user_version = 9 is refused"},
        {"pragma query_only = 0", refused + "PRAGMA query_only = 0 is refused"},
        {"pragma writable_schema = 1", refused + "PRAGMA writable_schema = 1 is refused"},
        {"pragma optimize", refused + "PRAGMA optimize is refused"},
        {"pragma user_version", ""},
        {"pragma table_info(items)", ""},
        {"select name from pragma_table_info('items')", ""},
        {"select load_extension('/nonexistent/libx.so')", refused + "the function load_extension() is refused"},
        {"insert into notes(notes) values ('optimize')", refused + "INSERT into notes is refused"},
        {"insert into notes values ('another')", refused + "INSERT into notes is refused"},
        {"select body from notes where notes match 'note'", ""},
        {"create temp table t (x)", refused + "INSERT into sqlite_temp_master is refused"},
        {"begin", refused + "BEGIN (a transaction) is refused"},
        {"with recursive c(x) as (select 1 union all select x + 1 from c where x < 3) select x from c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Card card("SQLITE", true, "db=" + db_ + " query=\"" + c.query + "\"");
        if (c.message.empty()) {
            ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
            // Being accepted by Begin is not enough: the allowed queries must also run to their
            // end, and their few rows fit one burst.
            EXPECT_EQ(ZEL_ALL_DATA, card.Get()) << card.ProviderMsg();
        } else {
            EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.Begin());
            EXPECT_EQ(c.message, card.ProviderMsg());
        }
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    EXPECT_FALSE(ZelFileExists(copy));
    EXPECT_FALSE(ZelFileExists(other));
    EXPECT_EQ(before, ZelReadFile(db_)) << "the database is untouched";
    EXPECT_EQ((Rows{{"7"}}), Query("pragma user_version"));
}

// A database that another connection holds fails with a status that Retry
// repeats (not -9), at once when timeout=0; an abort ends the wait.
TEST_F(SqliteEdges, ALockedInputIsWorthARetry) {
    Exec("insert into items values (1, 'one')");
    {
        Holder writer(db_, "BEGIN EXCLUSIVE");
        // BEGIN EXCLUSIVE shuts out readers too. Preparing the query has to read the schema, so
        // the lock is met in Begin. The status differs from the one for a query that is wrong,
        // which repeating would not mend.
        Card in("SQLITE", true, "db=" + db_ + " query=\"select * from items\" timeout=0");
        EXPECT_EQ(ZEL_E_FILE_OPEN, in.Begin());
        EXPECT_EQ(SQLITE_BUSY, in.ProviderCode());
        EXPECT_EQ(db_ + ": the query cannot be prepared: database is locked", in.ProviderMsg());
    }
    Card in("SQLITE", true, "db=" + db_ + " query=\"select * from items\" timeout=0");
    ASSERT_EQ(0, in.Begin()) << in.ProviderMsg();
    {
        // Locked between the prepare and the first row.
        Holder writer(db_, "BEGIN EXCLUSIVE");
        // Begin has prepared the query without holding a lock on the database, so another
        // connection could take it in between. The lock is then met at the first row and has the
        // status of a failed read.
        EXPECT_EQ(ZEL_E_FILE_READ, in.Get());
        EXPECT_EQ(db_ + ": the query failed: database is locked", in.ProviderMsg());
        EXPECT_EQ("", in.TakeInput());
    }
    // The failed Get left the transaction and its query usable. Once the holder is gone, the same
    // call reads from the first row, without another Begin.
    EXPECT_EQ(ZEL_ALL_DATA, in.Get()) << "the repeated Get reads the rows";
    EXPECT_EQ("1,one\r\n", in.TakeInput());
    EXPECT_EQ(0, in.End(ZEL_TX_COMMIT));
}

// An abort reaches a statement that runs without giving a row, and a wait
// for a lock that another connection holds: the run returns, aborted (code
// 1), with its output rolled back.
TEST_F(SqliteEdges, AnAbortEndsAQueryInProgressOrAWaitForALock) {
    struct Case {
        const char* name;
        std::string commandLine;
        bool locked;
    } cases[] = {
        {"a query without rows",
         "db=" + db_ + " query='with recursive c(x) as (select 1 union all select x + 1 from c) "
                       "select x from c where x < 0'",
         false},
        {"a locked database", "db=" + db_ + " query='select id from items' timeout=3600000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string map = *s_dir / "endless.map";
        const std::string out = *s_dir / "endless.csv";
        // The output starts with known content. Finding it unchanged afterwards shows that the
        // aborted run replaced nothing.
        ZelWriteFile(out, "kept\n");
        // The command line is placed between double quotes in the map, which is why the queries
        // above use single quotes.
        ZelWriteFile(map, "map endless\ninput Numbers\n  adapter SQLITE \"" + c.commandLine +
                              "\"\n  format csv\n  field x integer\noutput Out\n  adapter FILE \"path=" + out +
                              "\"\n  format csv\n  from Numbers\n  field x = x\n");
        // Declared before the thread and released at the end of the loop body, after the join, so
        // the lock cannot go away early and let the run finish without the abort.
        std::unique_ptr<Holder> lock;
        if (c.locked) lock = std::make_unique<Holder>(db_, "BEGIN EXCLUSIVE");
        ZELOBJ* handle = nullptr;
        ASSERT_EQ(0, zelMapLoadFile(&handle, map.c_str()));
        std::atomic<bool> returned{false};
        // zelMapRun returns when the run is over, so it needs a thread of its own while this one
        // sends the abort. Its result is 0 even for an aborted run; the outcome is read from the
        // error code property below.
        std::thread run([&] {
            EXPECT_EQ(0, zelMapRun(handle));
            returned = true;
        });
        // Gives the run time to get into the query or the wait. Without the pause the abort could
        // arrive before the adapter is at work, and the test would show less than it claims.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(returned) << "the run is still in the adapter's call";
        ASSERT_EQ(0, zelMapAbort(handle));
        // The join comes before the handle is read and unloaded, because the thread uses both the
        // handle and the flag.
        run.join();
        int code = -1;
        EXPECT_EQ(0, zelPropertyGetInteger(handle, ZEL_PROP_ERROR_CODE, 0, &code));
        EXPECT_EQ(1, code);
        EXPECT_EQ("kept\n", ZelReadFile(out));
        EXPECT_EQ(0, zelMapUnload(handle));
    }
}

// An output creates a missing database file, and with create=yes its table:
// from the card's fields (as the engine hands them over) with their types,
// or without fields from the header's names; a table that is there is used.
TEST_F(SqliteEdges, AnOutputCreatesWhatIsMissing) {
    const std::string fresh = *s_dir / "created.db";
    struct Case {
        std::string commandLine, fields, data;
        int begin;
        std::string message;
        Rows columns;  // of the table afterwards: name and declared type
    } cases[] = {
        {"table=t create=yes", "id\tinteger\namount\tdecimal(12,2)\nname\ttext\n", "1,2.50,a\n", 0, "",
         {{"id", "INTEGER"}, {"amount", "DECIMAL(12,2)"}, {"name", "TEXT"}}},
        {"table=t create=yes header=yes", "", "a,b\n1,2\n", 0, "", {{"a", ""}, {"b", ""}}},
        {"table=t create=yes", "", "", ZEL_E_INVALID_ARGUMENT,
         "SQLITE: create=yes needs the card's fields (an output card of a map) or header=yes", {}},
    };
    // The field list has one line a field, name and type parted by a tab. The types go into the
    // new table, so decimal(12,2) is declared as DECIMAL(12,2). Columns made from a header have no
    // declared type, and with neither source Begin fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // The cases share one path, so the file of the previous case is removed; otherwise its
        // table would be found and used.
        std::remove(fresh.c_str());
        Card out("SQLITE", false, "db=" + fresh + " " + c.commandLine);
        ASSERT_EQ(0, zelPropertySetText(out.adapter(), ZEL_ADAPTER_PROP_FIELDS, 0, c.fields.c_str(), 0));
        EXPECT_EQ(c.begin, out.Begin());
        EXPECT_EQ(c.message, out.ProviderMsg());
        if (c.begin) {
            // The missing column source is noticed before the database is created, so the refused
            // run leaves no empty file.
            EXPECT_FALSE(ZelFileExists(fresh));
            continue;
        }
        ASSERT_EQ(0, out.PutText(c.data)) << out.ProviderMsg();
        ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
        EXPECT_EQ(c.columns, QueryAt(fresh, "select name, type from pragma_table_info('t')"));
        EXPECT_EQ(1u, QueryAt(fresh, "select * from t").size());
    }
    // A table that is there keeps its columns; a rolled-back run leaves no
    // database file it made.
    Card again("SQLITE", false, "db=" + db_ + " table=items create=yes");
    // The field list names one column, other, while the table has two. The record with two values
    // goes in, which shows that the existing table decides and the list is not used.
    ASSERT_EQ(0, zelPropertySetText(again.adapter(), ZEL_ADAPTER_PROP_FIELDS, 0, "other\ttext\n", 0));
    ASSERT_EQ(0, again.Begin()) << again.ProviderMsg();
    ASSERT_EQ(0, again.PutText("7,seven\n")) << again.ProviderMsg();
    ASSERT_EQ(0, again.End(ZEL_TX_COMMIT));
    EXPECT_EQ((Rows{{"7", "seven"}}), Query("select * from items"));
    std::remove(fresh.c_str());
    Card rolledBack("SQLITE", false, "db=" + fresh + " table=t create=yes header=yes");
    ASSERT_EQ(0, rolledBack.Begin());
    ASSERT_EQ(0, rolledBack.PutText("a\n1\n"));
    // The file was made by this run, so the rollback must remove the file as well as the table and
    // the row.
    ASSERT_EQ(0, rolledBack.End(ZEL_TX_ROLLBACK));
    EXPECT_FALSE(ZelFileExists(fresh));
}

TEST_F(SqliteEdges, BigBurstsAndBigPutsArriveWhole) {
    // Rows of one burst beyond the adapter's chunk of stream writes.
    Card in("SQLITE", true,
            "db=" + db_ +
                " newline=lf query=\"with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
                "select i, printf('%0800d', i) from n\"");
    ASSERT_EQ(0, in.Begin()) << in.ProviderMsg();
    EXPECT_EQ(ZEL_ALL_DATA, in.Get()) << in.ProviderMsg();
    const std::string all = in.TakeInput();
    // The numbers' digits, then a comma, 800 digits and a line end a row.
    ASSERT_EQ(9u * 1 + 90u * 2 + 401u * 3 + 500u * 802, all.size());
    EXPECT_EQ("1," + std::string(799, '0') + "1\n", all.substr(0, 803));
    // The last row is 4 characters for the number and comma, 797 zeros, 3 digits and a line feed,
    // so 805. Checking both ends along with the size shows that no chunk was lost or swapped.
    EXPECT_EQ("500," + std::string(797, '0') + "500\n", all.substr(all.size() - 805));
    EXPECT_EQ(0, in.End(ZEL_TX_COMMIT));

    // An output stream beyond the size written from its pages.
    ZelScratchDir spill;
    // Lowers the stream limit to 1 MiB and names a folder for what goes beyond it. The setting is
    // global, so it is changed again below, after the card is gone, or later tests would run with
    // it.
    ASSERT_EQ(0, zelSetGlobalStreamSettings(1 << 20, spill.path().c_str()));
    {
        Card out("SQLITE", false, "db=" + db_ + " table=items");
        std::string data;
        const std::string value(1 << 20, 'v');
        // 66 records of one 1 MiB value each make a stream of a little over 66 MiB, far beyond the
        // limit set above.
        for (int i = 1; i <= 66; ++i) data += std::to_string(i) + "," + value + "\n";
        ASSERT_EQ(0, out.Begin());
        ASSERT_EQ(0, out.PutText(data)) << out.ProviderMsg();
        ASSERT_EQ(0, out.End(ZEL_TX_COMMIT)) << out.ProviderMsg();
    }
    ASSERT_EQ(0, zelSetGlobalStreamSettings(500u << 20, ""));
    // One distinct name, with a shortest length of 1048576, in 66 rows means that each value
    // arrived at full length and unaltered.
    EXPECT_EQ((Rows{{"66", "1048576", "1"}}),
              Query("select count(*), min(length(name)), count(distinct name) from items"));
}

TEST_F(SqliteEdges, AFailedGetOrAFailedFirstPutLeavesNoTrace) {
    Card in("SQLITE", true,
            "db=" + db_ + " query=\"select 1 union all select abs(-9223372036854775807 - 1)\"");
    // The query gives the row 1 and then fails: the smallest 64-bit integer has no positive
    // counterpart, so abs overflows. It is written as a subtraction because its digits alone are
    // too large for an integer literal and would be read as a real.
    ASSERT_EQ(0, in.Begin());
    EXPECT_EQ(ZEL_E_FILE_READ, in.Get());
    EXPECT_EQ(db_ + ": the query failed: integer overflow", in.ProviderMsg());
    unsigned size = 99;
    // The size starts at 99, so the 0 below must come from the call. Rows fetched before the error
    // may not stay, or a repeated Get would deliver them twice.
    zelStreamGetSize(in.InputStream(), &size);
    EXPECT_EQ(0u, size) << "the first row is not left in the stream";
    EXPECT_EQ(0, in.End(ZEL_TX_ROLLBACK));

    // The first Put of a run fails: its header and statement are forgotten,
    // and the next Put names the columns again.
    Card out("SQLITE", false, "db=" + db_ + " table=items header=yes");
    ASSERT_EQ(0, out.Begin());
    // The header counts as record 1, so the second row with id 1 is record 3. The first of the two
    // rows is undone together with it.
    EXPECT_EQ(ZEL_E_FILE_WRITE, out.PutText("id,name\n1,a\n1,b\n"));
    EXPECT_EQ(db_ + ": record 3 cannot be inserted: UNIQUE constraint failed: items.id", out.ProviderMsg());
    // Names the columns in the other order. Had the header of the failed Put been kept, this line
    // would be taken for data, or z would go to id.
    ASSERT_EQ(0, out.PutText("name,id\nz,7\n")) << out.ProviderMsg();
    // A refused record ends its Put whatever ends the record: CRLF, or a
    // closing quote.
    for (const char* data : {"w,8\r\ny,7\r\n", "w,8\n\"y\",\"7\"\n"}) {
        SCOPED_TRACE(data);
        EXPECT_EQ(ZEL_E_FILE_WRITE, out.PutText(data));
        EXPECT_EQ(db_ + ": record 4 cannot be inserted: UNIQUE constraint failed: items.id", out.ProviderMsg());
    }
    ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
    EXPECT_EQ((Rows{{"7", "z"}}), Query("select * from items"));
}

// The input stream cannot take the rows (its spill folder is missing):
// the Get fails and appends nothing.
TEST_F(SqliteEdges, RowsTheInputStreamRefusesAreAFailedGet) {
    ZelScratchDir dir;
    // The folder does not exist, so the stream has nowhere to go beyond 1 MiB. The 3000 rows need
    // more than that: at 803 bytes each, before the digits of the number, they come to over 2.4
    // million bytes.
    ASSERT_EQ(0, zelSetGlobalStreamSettings(1 << 20, (dir / "no such folder").c_str()));
    {
        Card in("SQLITE", true,
                "db=" + db_ +
                    " query=\"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                    "select i, printf('%0800d', i) from n\"");
        ASSERT_EQ(0, in.Begin()) << in.ProviderMsg();
        // Errors are negative, and the test asks for no particular one. The text of the message
        // tells that the stream failed and not the query.
        EXPECT_GT(0, in.Get());
        EXPECT_EQ("SQLITE: the input stream refused the rows", in.ProviderMsg());
        unsigned size = 99;
        zelStreamGetSize(in.InputStream(), &size);
        EXPECT_EQ(0u, size);
        EXPECT_EQ(0, in.End(ZEL_TX_ROLLBACK));
    }
    // The setting reaches the whole process, so it is replaced before the next test, and after the
    // block has destroyed the card that used the stream.
    ASSERT_EQ(0, zelSetGlobalStreamSettings(500u << 20, ""));
}

// Checks the order of calls: Begin, then Get on an input or Put on an output, then End. A call out
// of order gives a status and message and must not disturb the state of the card.
TEST_F(SqliteEdges, CallsOutOfOrderAreRefusedAndEmptyRunsCommitNothing) {
    Card in("SQLITE", true, "db=" + db_ + " query='select * from items'");
    Card out("SQLITE", false, "db=" + db_ + " table=items");
    struct Case {
        Card* card;
        int (Card::*call)();
        int status;
        const char* message;
    } before[] = {
        {&in, &Card::Get, ZEL_E_ILLEGAL_CALL, "SQLITE: Get outside a transaction"},
        {&in, &Card::Put, ZEL_E_ILLEGAL_CALL, "SQLITE: Put on an input card"},
        {&out, &Card::Get, ZEL_E_ILLEGAL_CALL, "SQLITE: Get on an output card"},
        {&out, &Card::Put, ZEL_E_ILLEGAL_CALL, "SQLITE: Put outside a transaction (BeginTransaction comes first)"},
    };
    // Runs the four calls through member pointers before either card has begun. Output is set
    // first so that a Put is refused for its order and not for having no data.
    for (const Case& c : before) {
        SCOPED_TRACE(c.message);
        c.card->SetOutput("1,x\n");
        EXPECT_EQ(c.status, (c.card->*c.call)());
        EXPECT_EQ(c.message, c.card->ProviderMsg());
    }
    // Clears the record left over from the refused Put; it would otherwise still be in the stream
    // when the run starts.
    out.SetOutput("");
    ASSERT_EQ(0, in.Begin());
    ASSERT_EQ(0, out.Begin());
    for (const Case& c : before) {
        // With both runs open, Put on the output and Get on the input are legal, so these two are
        // left out. The calls in the wrong direction stay refused.
        if (c.call == &Card::Put && c.card == &out) continue;
        if (c.call == &Card::Get && c.card == &in) continue;
        c.card->SetOutput("1,x\n");
        EXPECT_EQ(ZEL_E_ILLEGAL_CALL, (c.card->*c.call)());
    }
    EXPECT_EQ("SQLITE: Get on an output card", out.ProviderMsg());
    EXPECT_EQ("SQLITE: Put on an input card", in.ProviderMsg());
    // The second Begin is refused and leaves the first transaction as it was, so the Put below
    // still finds it open.
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, out.Begin());
    EXPECT_EQ("SQLITE: a transaction is already open", out.ProviderMsg());
    EXPECT_EQ(0, out.PutText("")) << "an empty stream is a Put with nothing to do";
    // An unknown outcome is refused without ending the transaction; the commit after it is the
    // call that closes the run.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.End(5));
    EXPECT_EQ("SQLITE: EndTransaction takes ZEL_TX_COMMIT (1) or ZEL_TX_ROLLBACK (0), not 5", out.ProviderMsg());
    EXPECT_EQ(0, out.End(ZEL_TX_COMMIT)) << "a run without rows";
    EXPECT_EQ(0, out.End(ZEL_TX_COMMIT)) << "nothing to end";
    EXPECT_EQ(0, in.End(ZEL_TX_COMMIT));
    EXPECT_EQ(0u, Query("select * from items").size());
}

// Smallest possible callbacks for a connection object: both report success and do nothing, which
// is enough for the entries tested below.
int Connected(ZELOBJ*, ZELOBJ*) { return 0; }
int Disconnected(ZELOBJ*) { return 0; }

TEST_F(SqliteEdges, TheEntriesAHostCallsBesideGetAndPut) {
    Card a("SQLITE", true, "db=" + db_ + " query='select 1'");
    Card b("SQLITE", true, "db=" + db_ + " query='select 1'");
    int result = 99;
    EXPECT_EQ(0, zelAdaptCompareResources(a.adapter(), a.adapter(), &result));
    EXPECT_EQ(0, result);
    // The two cards have the same command line, and the answer is still 1: the adapter does not
    // treat its watches as shared.
    EXPECT_EQ(0, zelAdaptCompareWatches(a.adapter(), b.adapter(), &result));
    EXPECT_EQ(1, result);
    ZEL_CONNECTION_VTABLE table = {nullptr, Connected, Disconnected};
    ZELOBJ* connection = nullptr;
    ASSERT_EQ(0, zelConnectionCreate(&connection, &table));
    EXPECT_EQ(0, zelAdaptValidateConnection(a.adapter(), connection));
    // Reset to 99, so the 0 expected from the next call cannot be left over from an earlier one.
    result = 99;
    EXPECT_EQ(0, zelAdaptCompareConnection(a.adapter(), connection, &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, zelObjectOnNotify(a.adapter(), 3, 4, connection));
    EXPECT_EQ(ZEL_E_NOT_SUPPORTED, zelAdaptListen(a.adapter(), connection));
    EXPECT_EQ("SQLITE: the adapter does not listen", a.ProviderMsg());
    zelObjectDestroy(connection);

    // The plug-in speaks only its own interface version.
    void* library = dlopen("libzelsqlite.so", RTLD_NOW | RTLD_NOLOAD);
    // With RTLD_NOLOAD, dlopen gives a handle only if the library is already in the process, so
    // this also proves that the configuration above loaded it. The handle counts as one more
    // reference, which dlclose gives back without unloading the plug-in from under the cards.
    ASSERT_NE(nullptr, library) << "loaded by the resource manager";
    auto entry = reinterpret_cast<ZEL_PLUGIN_ENTRY>(dlsym(library, ZEL_PLUGIN_DEFAULT_ENTRY));
    ASSERT_NE(nullptr, entry);
    // Asking for the version one above the current one must give null instead of a table laid out
    // for another version.
    EXPECT_EQ(nullptr, entry(ZEL_PLUGIN_INTERFACE_VERSION + 1));
    const ZEL_PLUGIN_TABLE* own = entry(ZEL_PLUGIN_INTERFACE_VERSION);
    ASSERT_NE(nullptr, own);
    EXPECT_STREQ("SQLITE", own->name);
    dlclose(library);
}

}  // namespace
