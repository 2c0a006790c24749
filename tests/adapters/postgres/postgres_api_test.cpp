// The POSTGRES plug-in adapter against a real server that this program
// starts once (tests/support/postgres_server.h): loaded through the plug-in
// configuration and driven through libzel as the engine drives it, and run
// by zelrun on map files as a user runs it.
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/files.h"
#include "support/postgres_server.h"
#include "tools/process.h"

namespace {

using Card = ZelAdapterCard;

::testing::Environment* const kEngine = ::testing::AddGlobalTestEnvironment(new ZelEngineEnvironment);
::testing::Environment* const kServer = ::testing::AddGlobalTestEnvironment(new ZelPostgresEnvironment);

// A database of its own for every test, the plug-in configuration, and a
// scratch folder for maps and files.
class PostgresTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new ZelScratchDir;
        ZelWriteFile(*s_dir / "zel.ini", "[Adapters]\nAdapter1 = POSTGRES, 102, libzelpostgres.so\n");
        ASSERT_EQ(0, zelSetVRSINI((*s_dir / "zel.ini").c_str()));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        pg_ = ZelPostgresEnvironment::Server();
        if (!pg_) {
            if (ZelPostgresEnvironment::Failed()) FAIL() << ZelPostgresEnvironment::Reason();
            GTEST_SKIP() << ZelPostgresEnvironment::Reason();
        }
        db_ = "t" + std::to_string(++s_count);
        ASSERT_EQ(0, pg_->Psql("CREATE DATABASE " + db_ + " TEMPLATE template0"));
        // The adapter finds the password where libpq looks: PGPASSWORD.
        setenv("PGPASSWORD", ZelPostgresServer::Password().c_str(), 1);
    }

    // Runs `sql` in the test's database; the rows as psql -At prints them.
    std::string Sql(const std::string& sql) { return pg_->Rows(sql, db_); }
    void Exec(const std::string& sql) {
        std::string out;
        ASSERT_EQ(0, pg_->Psql(sql, &out, db_)) << out;
    }

    std::string Conn() const { return pg_->ConnInfo(db_); }
    std::string Line(const std::string& options) const { return "conn='" + Conn() + "' " + options; }

    // zelrun in the scratch folder with the plug-in configuration.
    ZelProgramResult Zelrun(std::vector<std::string> args) {
        args.insert(args.begin(), {ZELRUN_PATH, "--config", *s_dir / "zel.ini"});
        return ZelRunProgram(args, s_dir->path());
    }
    // A map file in the scratch folder; {conn} stands for the connection
    // string of the test's database, {dir} for the folder.
    std::string Map(const std::string& name, std::string text) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"{conn}", Conn()}, {"{dir}", s_dir->path()}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        ZelWriteFile(*s_dir / name, text);
        return *s_dir / name;
    }

    ZelPostgresServer* pg_ = nullptr;
    std::string db_;
    static ZelScratchDir* s_dir;
    static int s_count;
};
ZelScratchDir* PostgresTest::s_dir = nullptr;
int PostgresTest::s_count = 0;

constexpr const char* kItems =
    "CREATE TABLE items (id integer PRIMARY KEY, name text, price numeric(8,2), note text);"
    "INSERT INTO items VALUES (1, 'plain', 2.5, NULL), (2, 'a,b', 10, ''), (3, 'say \"hi\"', NULL, 'two\nlines'),"
    "(4, 'last', 0.1, 'x'), (5, 'five', 5, 'y');";

TEST_F(PostgresTest, RowsComeInBurstsOfFetchUnitRowsFromAQueryOrAWholeTable) {
    Exec(kItems);
    const std::string r1 = "1,plain,2.50,\n", r2 = "2,\"a,b\",10.00,\"\"\n", r3 = "3,\"say \"\"hi\"\"\",,\"two\nlines\"\n",
                      r4 = "4,last,0.10,x\n", r5 = "5,five,5.00,y\n", head = "id,name,price,note\n";
    struct Case {
        std::string source;
        int fetchUnit;
        bool header;
        std::vector<int> results;
        std::vector<std::string> bursts;
    } cases[] = {
        {"query='select * from items order by id'", 0, false, {2}, {r1 + r2 + r3 + r4 + r5}},
        {"query='select * from items order by id'", 2, true, {0, 0, 2}, {head + r1 + r2, r3 + r4, r5}},
        {"query='select * from items order by id'", 5, false, {2}, {r1 + r2 + r3 + r4 + r5}},
        {"query='select * from items order by id'", 4, false, {0, 2}, {r1 + r2 + r3 + r4, r5}},
        {"table=items", 0, true, {2}, {head + r1 + r2 + r3 + r4 + r5}},
        {"table=items", 2, false, {0, 0, 2}, {r1 + r2, r3 + r4, r5}},
        {"table=items", 5, true, {2}, {head + r1 + r2 + r3 + r4 + r5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " FetchUnit " + std::to_string(c.fetchUnit));
        Card card("POSTGRES", true, Line(c.source + (c.header ? " header=yes" : "")));
        ASSERT_EQ(0, card.status());
        card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, c.fetchUnit);
        ASSERT_EQ(0, card.Validate()) << card.ProviderMsg();
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        Card::Bursts b = card.ReadAll();
        EXPECT_EQ(c.results, b.results) << card.ProviderMsg();
        EXPECT_EQ(c.bursts, b.data);
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    // No rows: nothing, or just the header.
    Exec("CREATE TABLE empty (a int, \"b c\" text)");
    for (std::string source : {"query='select * from empty'", "table=empty"}) {
        SCOPED_TRACE(source);
        Card none("POSTGRES", true, Line(source));
        ASSERT_EQ(0, none.Begin()) << none.ProviderMsg();
        EXPECT_EQ(ZEL_NO_DATA, none.Get());
        EXPECT_EQ(0, none.End(ZEL_TX_COMMIT));
        none.SetCommandLine(Line(source + " header=yes"));
        ASSERT_EQ(0, none.Begin());
        EXPECT_EQ(ZEL_ALL_DATA, none.Get());
        EXPECT_EQ("a,b c\n", none.TakeInput());
        EXPECT_EQ(0, none.End(ZEL_TX_COMMIT));
    }
}

TEST_F(PostgresTest, ValuesComeInTheEnginesTextOfTheirTypes) {
    Exec("CREATE TABLE typed (b boolean, n bigint, d numeric(12,3), f double precision, day date, at timestamp, "
         "atz timestamptz, t time, bin bytea, txt text, v varchar(5));"
         "INSERT INTO typed VALUES (true, -9223372036854775808, 12.5, 0.1, '2024-02-29', '2024-02-29 13:05:09.25', "
         "'2024-02-29 13:05:09+02', '13:05:09', '\\xcafe00', 'é \"x\"', ''),"
         "(false, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
    const std::string expected =
        "true,-9223372036854775808,12.500,0.1,2024-02-29,2024-02-29T13:05:09.25,2024-02-29T11:05:09,13:05:09,CAFE00,"
        "\"é \"\"x\"\"\",\"\"\nfalse,,,,,,,,,,\n";
    for (std::string source : {"query='select * from typed order by b desc'", "table=typed"}) {
        SCOPED_TRACE(source);
        Card card("POSTGRES", true, Line(source));
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        Card::Bursts b = card.ReadAll();
        EXPECT_EQ(std::vector<int>{ZEL_ALL_DATA}, b.results) << card.ProviderMsg();
        // The table's rows come in the table's order: false last.
        EXPECT_EQ(expected, b.All());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    // The same texts go back in, bytea's hex included.
    Exec("CREATE TABLE back (LIKE typed)");
    Card out("POSTGRES", false, Line("table=back"));
    ASSERT_EQ(0, out.Begin()) << out.ProviderMsg();
    ASSERT_EQ(0, out.PutText(expected)) << out.ProviderMsg();
    ASSERT_EQ(0, out.End(ZEL_TX_COMMIT)) << out.ProviderMsg();
    EXPECT_EQ("0\n", Sql("SELECT count(*) FROM (SELECT * FROM typed EXCEPT SELECT * FROM back) x"));
    EXPECT_EQ("2|t|t\n", Sql("SELECT count(*), bool_and(v IS NOT DISTINCT FROM (CASE WHEN b THEN '' END)), "
                             "bool_or(bin = '\\xcafe00') FROM back"));
}

TEST_F(PostgresTest, OneTransactionARunCommittedOrRolledBack) {
    Exec("CREATE TABLE items (id integer PRIMARY KEY, name text)");
    struct Case {
        int outcome, onSuccess, onFailure;
        std::string rows;
    } cases[] = {
        {ZEL_TX_COMMIT, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, "3\n"},
        {ZEL_TX_ROLLBACK, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, "0\n"},
        {ZEL_TX_ROLLBACK, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_COMMIT, "3\n"},
        {ZEL_TX_COMMIT, ZEL_ON_SUCCESS_DELETE, ZEL_ON_FAILURE_ROLLBACK, "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outcome) + " " + std::to_string(c.onSuccess) + " " + std::to_string(c.onFailure));
        Exec("DELETE FROM items");
        Card card("POSTGRES", false, Line("table=items"));
        card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, c.onSuccess);
        card.SetInteger(ZEL_ADAPTER_PROP_ON_FAILURE, c.onFailure);
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        ASSERT_EQ(0, card.PutText("1,a\r\n2,b\r\n")) << card.ProviderMsg();
        ASSERT_EQ(0, card.PutText("3,c"));  // a last record without a line end
        EXPECT_EQ("0\n", Sql("SELECT count(*) FROM items")) << "nothing shows before the commit";
        EXPECT_EQ(0, card.End(c.outcome)) << card.ProviderMsg();
        EXPECT_EQ(c.rows, Sql("SELECT count(*) FROM items"));
    }
    // An adapter destroyed inside its transaction leaves nothing behind.
    Exec("DELETE FROM items");
    {
        Card card("POSTGRES", false, Line("table=items"));
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("1,a\n"));
    }
    EXPECT_EQ("0\n", Sql("SELECT count(*) FROM items"));
    // A deferred constraint is checked before the commit, which then fails
    // and stores nothing.
    Exec("CREATE TABLE parent (id int PRIMARY KEY); CREATE TABLE child (id int, parent int REFERENCES parent "
         "DEFERRABLE INITIALLY DEFERRED)");
    Card child("POSTGRES", false, Line("table=child"));
    ASSERT_EQ(0, child.Begin());
    ASSERT_EQ(0, child.PutText("1,7\n")) << child.ProviderMsg();
    EXPECT_EQ(ZEL_E_FILE_WRITE, child.End(ZEL_TX_COMMIT));
    EXPECT_NE(std::string::npos, child.ProviderMsg().find("[constraint child_parent_fkey]")) << child.ProviderMsg();
    EXPECT_EQ("0\n", Sql("SELECT count(*) FROM child"));
}

TEST_F(PostgresTest, AFailedPutUndoesItsOwnRowsOnlyAndCanBeRepeated) {
    Exec("CREATE TABLE items (id integer PRIMARY KEY, name text NOT NULL)");
    Card card("POSTGRES", false, Line("table=items"));
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText("1,kept\n"));
    struct Case {
        std::string data;
        int status;
        std::string message;
    } cases[] = {
        {"2,undone\n1,duplicate\n", ZEL_E_FILE_WRITE,
         "POSTGRES: the rows of records 2 to 3 cannot be stored in \"items\": SQLSTATE 23505: duplicate key value "
         "violates unique constraint \"items_pkey\" (Key (id)=(1) already exists.) [constraint items_pkey]"},
        {"5,\n", ZEL_E_FILE_WRITE,
         "POSTGRES: the rows of records 2 to 2 cannot be stored in \"items\": SQLSTATE 23502: null value in column "
         "\"name\" of relation \"items\" violates not-null constraint (Failing row contains (5, null).)"},
        {"x,word\n", ZEL_E_INVALID_ARGUMENT, ""},
        {"6,a,extra\n", ZEL_E_INVALID_ARGUMENT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(c.status, card.PutText(c.data));
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, card.ProviderMsg());
        }
        EXPECT_NE(std::string::npos, card.ProviderMsg().find("SQLSTATE")) << card.ProviderMsg();
    }
    // The same Put, mended, goes in: a retry is clean.
    ASSERT_EQ(0, card.PutText("2,again\n")) << card.ProviderMsg();
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    EXPECT_EQ("1|kept\n2|again\n", Sql("SELECT id, name FROM items ORDER BY id"));
}

TEST_F(PostgresTest, IdentifiersAreQuotedAndValuesStayData) {
    const std::string table = "odd \"name\"; DROP TABLE keep; --";
    Exec("CREATE TABLE keep (a int); CREATE TABLE \"odd \"\"name\"\"; DROP TABLE keep; --\" "
         "(\"first col\" text, \"b'); --\" text, data bytea)");
    Card card("POSTGRES", false, "conn='" + Conn() + "' table='" + table + "' header=yes");
    ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
    ASSERT_EQ(0, card.PutText("\"b'); --\",first col,data\n\"'); DROP TABLE keep; --\",x,CAFE\n")) << card.ProviderMsg();
    ASSERT_EQ(0, card.PutText(",\"\",\n\"a \"\"quoted\"\", value\",\"multi\nline\",41\n")) << card.ProviderMsg();
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    EXPECT_EQ("x|'); DROP TABLE keep; --|\\xcafe\n|<null>|<null>\nmulti\nline|a \"quoted\", value|\\x41\n",
              Sql("\\pset null <null>\nSELECT \"first col\", \"b'); --\", data FROM \"odd \"\"name\"\"; DROP TABLE keep; "
                  "--\" ORDER BY ctid"));
    EXPECT_EQ("1\n", Sql("SELECT count(*) FROM pg_tables WHERE tablename = 'keep'"));

    // The same names read back, as a table and through a query.
    Card in("POSTGRES", true, "conn='" + Conn() + "' table='" + table + "' header=yes");
    ASSERT_EQ(0, in.Begin()) << in.ProviderMsg();
    EXPECT_EQ("first col,b'); --,data\n", in.ReadAll().All().substr(0, 23));
    EXPECT_EQ(0, in.End(ZEL_TX_COMMIT));
    // A query is one statement of a read-only transaction: nothing after it
    // runs, and nothing it does can write.
    struct Case {
        std::string query;
        int begin, get;
        std::string message;
    } cases[] = {
        {"select 1; drop table keep", ZEL_E_INVALID_ARGUMENT, 0, "cannot insert multiple commands into a prepared statement"},
        {"select 1; commit; drop table keep", ZEL_E_INVALID_ARGUMENT, 0, "cannot insert multiple commands"},
        {"delete from keep returning *", ZEL_E_INVALID_ARGUMENT, 0, "syntax error"},
        {"select * from keep for update", ZEL_E_INVALID_ARGUMENT, 0, "cannot execute SELECT FOR UPDATE in a read-only transaction"},
        {"with d as (delete from keep returning *) select * from d", ZEL_E_INVALID_ARGUMENT, 0,
         "DECLARE CURSOR must not contain data-modifying statements in WITH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Card q("POSTGRES", true, "conn='" + Conn() + "' query=\"" + c.query + "\"");
        EXPECT_EQ(c.begin, q.Begin());
        EXPECT_NE(std::string::npos, q.ProviderMsg().find(c.message)) << q.ProviderMsg();
    }
    EXPECT_EQ("1\n", Sql("SELECT count(*) FROM pg_tables WHERE tablename = 'keep'"));
}

}  // namespace
