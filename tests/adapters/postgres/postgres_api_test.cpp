// The POSTGRES plug-in adapter against a real server that this program
// starts once (tests/support/postgres_server.h): loaded through the plug-in
// configuration and driven through libzel as the engine drives it, and run
// by zelrun on map files as a user runs it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/files.h"
#include "support/postgres_environment.h"
#include "tools/process.h"

namespace {

using Card = ZelAdapterCard;

::testing::Environment* const kEngine = ::testing::AddGlobalTestEnvironment(new ZelEngineEnvironment);
::testing::Environment* const kServer = ::testing::AddGlobalTestEnvironment(new ZelPostgresEnvironment);

// A database of its own for every test and a scratch folder for maps and
// files. The plug-in is shipped: it needs no configuration.
class PostgresTest : public ::testing::Test {
protected:
    // One folder serves the whole suite, so the tests put db_ into their file names to keep their
    // maps, data and rejects files apart.
    static void SetUpTestSuite() { s_dir = new ZelScratchDir; }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        pg_ = ZelPostgresEnvironment::Server();
        if (!pg_) {
            // A server that was tried and failed makes the test fail, while one that is merely not
            // available skips it. FAIL returns from SetUp, so the skip is reached only when
            // Failed() is false.
            if (ZelPostgresEnvironment::Failed()) FAIL() << ZelPostgresEnvironment::Reason();
            GTEST_SKIP() << ZelPostgresEnvironment::Reason();
        }
        // googletest builds a new fixture object for every test, so the counter has to be static
        // to give t1, t2 and so on. The name goes into SQL unquoted and into file names, so it
        // must stay a plain lower-case identifier.
        db_ = "t" + std::to_string(++s_count);
        // template0 takes no connections and holds no local additions, so the copy cannot be
        // blocked by another session and starts with nothing but the system's own objects.
        ASSERT_EQ(0, pg_->Psql("CREATE DATABASE " + db_ + " TEMPLATE template0"));
        // The adapter finds the password where libpq looks: PGPASSWORD.
        setenv("PGPASSWORD", ZelPostgresServer::Password().c_str(), 1);
    }

    // Runs `sql` in the test's database; the rows as psql -At prints them.
    std::string Sql(const std::string& sql) { return pg_->Rows(sql, db_); }
    // ASSERT_EQ returns from Exec alone, not from the calling test: a failed statement marks the
    // test as failed, with psql's output as the reason, and the test runs on.
    void Exec(const std::string& sql) {
        std::string out;
        ASSERT_EQ(0, pg_->Psql(sql, &out, db_)) << out;
    }

    std::string Conn() const { return pg_->ConnInfo(db_); }
    // The connection string is a list of key=value pairs with spaces between them, so it stands in
    // single quotes to stay one option of the adapter's command line.
    std::string Line(const std::string& options) const { return "conn='" + Conn() + "' " + options; }

    // zelrun in the scratch folder.
    ZelProgramResult Zelrun(std::vector<std::string> args) {
        // The list is taken by value so that the program's path can go in front of it. The program
        // runs in the scratch folder, which lets the tests name their maps by bare file name.
        args.insert(args.begin(), ZELRUN_PATH);
        return ZelRunProgram(args, s_dir->path());
    }
    // A map file in the scratch folder; {conn} stands for the connection
    // string of the test's database, {dir} for the folder.
    std::string Map(const std::string& name, std::string text) {
        // Each search starts again at the beginning of the text, so a value must not contain its
        // own key or the loop would not end. Other braces such as {part} and {parts} pass through
        // untouched for zelrun to fill in.
        for (auto [key, value] : {std::pair<std::string, std::string>{"{conn}", Conn()}, {"{dir}", s_dir->path()}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        ZelWriteFile(*s_dir / name, text);
        return *s_dir / name;
    }

    ZelPostgresServer* pg_ = nullptr;
    std::string db_;
    // A static pointer because it is made before the first fixture object exists and outlives each
    // of them.
    static ZelScratchDir* s_dir;
    static int s_count;
};
ZelScratchDir* PostgresTest::s_dir = nullptr;
int PostgresTest::s_count = 0;

// A port on 127.0.0.1 that takes connections and never answers: a server
// that hangs.
class SilentPort {
public:
    // The address is zeroed, so bind gets port 0 and the system picks a free port, which
    // getsockname then reads back. Nothing calls accept: the system completes the connection from
    // the listen queue, so a client sees itself connected and then waits for a reply that does not
    // come.
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The order matters: a port is known only after bind, and it takes connections only after
        // listen. When one of the three fails, port_ stays 0.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    // Closing the socket ends the waiting connections, so the object has to live as long as the
    // adapter or zelrun run that is meant to hang on it.
    ~SilentPort() { close(fd_); }
    // It sets no connect_timeout: a caller that wants the wait bounded adds one, and the abort
    // test leaves it out so that nothing but the abort ends the wait.
    std::string Conn() const { return "host=127.0.0.1 port=" + std::to_string(port_) + " user=zel dbname=x"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The five rows hold what CSV can get wrong: NULL beside an empty text, a comma, quotes, a line
// break inside a value, and prices with fewer decimals than the column's scale. Five is also a
// count that 2 and 4 do not divide, while a unit of 5 fits it exactly.
constexpr const char* kItems =
    "CREATE TABLE items (id integer PRIMARY KEY, name text, price numeric(8,2), note text);"
    "INSERT INTO items VALUES (1, 'plain', 2.5, NULL), (2, 'a,b', 10, ''), (3, 'say \"hi\"', NULL, 'two\nlines'),"
    "(4, 'last', 0.1, 'x'), (5, 'five', 5, 'y');";

TEST_F(PostgresTest, RowsComeInBurstsOfFetchUnitRowsFromAQueryOrAWholeTable) {
    Exec(kItems);
    // NULL comes as an empty field and an empty text as \"\", so the two can be told apart, as the
    // ends of r1 and r2 show. Prices carry the two decimals of numeric(8,2): 2.5 reads 2.50 and
    // 0.1 reads 0.10.
    const std::string r1 = "1,plain,2.50,\n", r2 = "2,\"a,b\",10.00,\"\"\n", r3 = "3,\"say \"\"hi\"\"\",,\"two\nlines\"\n",
                      r4 = "4,last,0.10,x\n", r5 = "5,five,5.00,y\n", head = "id,name,price,note\n";
    // results lists what each Get returned: 0 means more follows, 2 marks the last burst. With
    // FetchUnit 2 the five rows come as 2 + 2 + 1, so 0, 0, 2. With 5 the single burst must
    // already be marked last, without an empty one after it. The header line comes with the first
    // burst and does not count as a row.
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
        // The last burst was already announced by its result, so one more Get finds nothing and is
        // no error.
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    // Bursts bigger than one FETCH, and exactly the rows there are.
    Exec("CREATE TABLE many AS SELECT g AS id FROM generate_series(1, 25000) g");
    // 25000 rows in units of 12000 leave a short last burst of 1000. In units of 12500 they fill
    // two bursts exactly, and the second must still be reported as the last one.
    struct Big {
        int fetchUnit;
        std::vector<int> results;
        std::vector<size_t> rows;
    } big[] = {{12000, {0, 0, 2}, {12000, 12000, 1000}}, {12500, {0, 2}, {12500, 12500}},
                 // 0 is the bounded default burst, -1 everything at once.
                 {0, {0, 2}, {ZEL_POSTGRES_DEFAULT_FETCH_UNIT, 25000 - ZEL_POSTGRES_DEFAULT_FETCH_UNIT}},
                 {-1, {2}, {25000}}};
    for (const Big& c : big) {
        // Both sources are held to the same order. The table read has no ORDER BY and relies on
        // the rows lying in the table as generate_series produced them.
        for (std::string source : {"query='select id from many order by id'", "table=many"}) {
            SCOPED_TRACE(source + " FetchUnit " + std::to_string(c.fetchUnit));
            Card card("POSTGRES", true, Line(source));
            card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, c.fetchUnit);
            ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
            Card::Bursts b = card.ReadAll();
            EXPECT_EQ(c.results, b.results) << card.ProviderMsg();
            std::vector<size_t> rows;
            // There is no header and an id holds no line break, so the number of line ends in a
            // burst is its number of rows.
            for (const std::string& d : b.data) rows.push_back(static_cast<size_t>(std::count(d.begin(), d.end(), '\n')));
            EXPECT_EQ(c.rows, rows);
            // The two checks pin both ends of the joined bursts: the text starts with rows 1 and
            // 2, and the last \"25000\\n\", which is 6 bytes long, sits exactly 6 bytes before the
            // end.
            EXPECT_EQ(0u, b.All().find("1\n2\n"));
            EXPECT_EQ(b.All().size() - 6, b.All().rfind("25000\n"));
            EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
        }
    }
    // Wide rows come whole, also when one of them is more than a FETCH
    // would bring.
    Exec("CREATE TABLE wide AS SELECT g AS id, repeat(chr(64 + g), 3000000 * (g % 3)) AS t FROM "
         "generate_series(1, 12) g");
    // g % 3 sets the width, so ids 3, 6, 9 and 12 have an empty text, ids 1, 4, 7 and 10 have 3 MB
    // and ids 2, 5, 8 and 11 have 6 MB. Narrow and wide rows therefore alternate within one
    // result.
    Card wide("POSTGRES", true, Line("query='select id, t from wide order by id'"));
    ASSERT_EQ(0, wide.Begin()) << wide.ProviderMsg();
    const std::string all = wide.ReadAll().All();
    // The texts consist of the letters A to L (chr(65) to chr(76)), which need no quoting and hold
    // no line break, so each line end counted here closes a record.
    EXPECT_EQ(12, std::count(all.begin(), all.end(), '\n'));
    // 15 digits of ids, 12 commas, 12 line ends, 4 empty texts ("") and
    // 4 texts of 3 MB and 4 of 6 MB.
    EXPECT_EQ(15u + 12 + 12 + 4 * 2 + 4 * 3000000 + 4 * 6000000, all.size());
    EXPECT_EQ(0, wide.End(ZEL_TX_COMMIT));
    // No rows: nothing, or just the header; also from a view and from a
    // partitioned table, which COPY reads through a query.
    Exec("CREATE TABLE empty (a int, \"b c\" text); CREATE VIEW \"empty view\" AS SELECT * FROM empty;"
         "CREATE TABLE parts (a int, \"b c\" text) PARTITION BY RANGE (a);"
         "CREATE TABLE parts1 PARTITION OF parts FOR VALUES FROM (0) TO (10)");
    // A name with a space needs quotes on the command line, where spaces separate the options.
    for (std::string source : {"query='select * from empty'", "table=empty", "table='empty view'", "table=parts"}) {
        SCOPED_TRACE(source);
        Card none("POSTGRES", true, Line(source));
        ASSERT_EQ(0, none.Begin()) << none.ProviderMsg();
        EXPECT_EQ(ZEL_NO_DATA, none.Get());
        EXPECT_EQ(0, none.End(ZEL_TX_COMMIT));
        // The same adapter runs again with another command line. It is changed between End and the
        // next Begin, and that Begin has to take up header=yes.
        none.SetCommandLine(Line(source + " header=yes"));
        ASSERT_EQ(0, none.Begin());
        // With header=yes the header alone is data, so the first Get answers ZEL_ALL_DATA where
        // the run without it answered ZEL_NO_DATA.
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
    // The forms to note: numeric(12,3) pads 12.5 to 12.500, the timestamptz 13:05:09+02 is turned
    // into UTC and reads 11:05:09, and bytea is upper-case hex without the \\x prefix. In the
    // first row the empty varchar is \"\", while the NULLs of the second row are empty fields.
    const std::string expected =
        "true,-9223372036854775808,12.500,0.1,2024-02-29,2024-02-29T13:05:09.25,2024-02-29T11:05:09,13:05:09,CAFE00,"
        "\"é \"\"x\"\"\",\"\"\nfalse,,,,,,,,,,\n";
    // Descending order puts true before false, which is also the order of insertion, so one
    // expected text fits both the query and the table read.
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
    // The text read above is written unchanged into a table of the same column types, so reading
    // and writing have to agree on every format.
    Card out("POSTGRES", false, Line("table=back"));
    ASSERT_EQ(0, out.Begin()) << out.ProviderMsg();
    ASSERT_EQ(0, out.PutText(expected)) << out.ProviderMsg();
    ASSERT_EQ(0, out.End(ZEL_TX_COMMIT)) << out.ProviderMsg();
    // EXCEPT treats two NULLs as equal, so the row of NULLs is compared as well. It finds rows
    // missing from back, and the count of 2 in the next query rules out extra ones.
    EXPECT_EQ("0\n", Sql("SELECT count(*) FROM (SELECT * FROM typed EXCEPT SELECT * FROM back) x"));
    // The CASE has no ELSE, so it gives an empty text for the true row and NULL for the false one.
    // IS NOT DISTINCT FROM then checks that the two were stored as different values, where a plain
    // = would yield NULL for the second row.
    EXPECT_EQ("2|t|t\n", Sql("SELECT count(*), bool_and(v IS NOT DISTINCT FROM (CASE WHEN b THEN '' END)), "
                             "bool_or(bin = '\\xcafe00') FROM back"));
}

TEST_F(PostgresTest, OneTransactionARunCommittedOrRolledBack) {
    Exec("CREATE TABLE items (id integer PRIMARY KEY, name text)");
    // outcome is what End is told, and the two settings decide what becomes of it. A roll back
    // under ZEL_ON_FAILURE_COMMIT still stores the 3 rows, and a commit under
    // ZEL_ON_SUCCESS_DELETE stores none.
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
        // The table is shared by the cases and each puts ids 1 to 3, so rows left from the case
        // before would break the primary key.
        Exec("DELETE FROM items");
        Card card("POSTGRES", false, Line("table=items"));
        card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, c.onSuccess);
        card.SetInteger(ZEL_ADAPTER_PROP_ON_FAILURE, c.onFailure);
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        // Line ends of \\r\\n are taken like \\n, and the \\r does not become part of the name.
        ASSERT_EQ(0, card.PutText("1,a\r\n2,b\r\n")) << card.ProviderMsg();
        ASSERT_EQ(0, card.PutText("3,c"));  // a last record without a line end
        // Sql runs in a session of its own, which sees committed rows only, so it shows whether
        // the adapter's transaction is still open.
        EXPECT_EQ("0\n", Sql("SELECT count(*) FROM items")) << "nothing shows before the commit";
        EXPECT_EQ(0, card.End(c.outcome)) << card.ProviderMsg();
        EXPECT_EQ(c.rows, Sql("SELECT count(*) FROM items"));
    }
    // An adapter destroyed inside its transaction leaves nothing behind.
    Exec("DELETE FROM items");
    {
        // The block ends without a call of End, so the destructor runs with the transaction open.
        // The count has to come after the closing brace.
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
    // The parent table is empty, so 7 refers to nothing. The Put succeeds all the same because the
    // check is deferred, and the fault shows up at End.
    ASSERT_EQ(0, child.PutText("1,7\n")) << child.ProviderMsg();
    EXPECT_EQ(ZEL_E_FILE_WRITE, child.End(ZEL_TX_COMMIT));
    EXPECT_NE(std::string::npos, child.ProviderMsg().find("[constraint child_parent_fkey]")) << child.ProviderMsg();
    EXPECT_EQ("0\n", Sql("SELECT count(*) FROM child"));
}

TEST_F(PostgresTest, AFailedPutUndoesItsOwnRowsOnlyAndCanBeRepeated) {
    Exec("CREATE TABLE items (id integer PRIMARY KEY, name text NOT NULL)");
    // One card and one transaction carry through all the cases, so each failed Put must leave the
    // transaction usable for the next.
    Card card("POSTGRES", false, Line("table=items"));
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText("1,kept\n"));
    // Record numbers count on from the records already stored. Record 1 is in, so in the first
    // case \"2,undone\" is record 2 and the duplicate is record 3. That Put is undone and its
    // records no longer count, which makes \"5,\" record 2 again. Its name is an unquoted empty
    // field, hence NULL, and breaks NOT NULL.
    struct Case {
        std::string data;
        int status;
        std::string message;
    } cases[] = {
        {"2,undone\n1,duplicate\n", ZEL_E_FILE_WRITE,
         "POSTGRES: record 3 cannot be stored in \"items\": SQLSTATE 23505: duplicate key value "
         "violates unique constraint \"items_pkey\" (Key (id)=(1) already exists.) [constraint items_pkey]"},
        {"5,\n", ZEL_E_FILE_WRITE,
         "POSTGRES: record 2 cannot be stored in \"items\": SQLSTATE 23502: null value in column "
         "\"name\" of relation \"items\" violates not-null constraint (Failing row contains (5, null).) "
         "[constraint NOT NULL name]"},
        {"x,word\n", ZEL_E_INVALID_ARGUMENT, ""},
        {"6,a,extra\n", ZEL_E_INVALID_ARGUMENT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(c.status, card.PutText(c.data));
        // An empty message leaves the exact text open. Such a case is held only to the status and
        // to naming an SQLSTATE.
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, card.ProviderMsg());
        }
        EXPECT_NE(std::string::npos, card.ProviderMsg().find("SQLSTATE")) << card.ProviderMsg();
    }
    // The same Put, mended, goes in: a retry is clean.
    ASSERT_EQ(0, card.PutText("2,again\n")) << card.ProviderMsg();
    // Id 2 was part of the first failed Put. That it can be stored now, and is committed together
    // with record 1, shows that the failed rows were undone and the earlier one was not.
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    EXPECT_EQ("1|kept\n2|again\n", Sql("SELECT id, name FROM items ORDER BY id"));
}

TEST_F(PostgresTest, IdentifiersAreQuotedAndValuesStayData) {
    // The name contains double quotes, a semicolon and a comment sign. On the adapter's command
    // line it stands as it is within single quotes, while in the SQL written by hand each inner
    // double quote is doubled.
    const std::string table = "odd \"name\"; DROP TABLE keep; --";
    Exec("CREATE TABLE keep (a int); CREATE TABLE \"odd \"\"name\"\"; DROP TABLE keep; --\" "
         "(\"first col\" text, \"b'); --\" text, data bytea)");
    Card card("POSTGRES", false, "conn='" + Conn() + "' table='" + table + "' header=yes");
    ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
    // On an output card header=yes makes the first line name the columns. The order here differs
    // from the table's, so the values must be placed by name: the first field goes to the second
    // column.
    ASSERT_EQ(0, card.PutText("\"b'); --\",first col,data\n\"'); DROP TABLE keep; --\",x,CAFE\n")) << card.ProviderMsg();
    // Only the first Put brings the header line, so this one starts with a record. Its fields are
    // NULL, an empty text and NULL; the second record stores the hex 41 as one byte.
    ASSERT_EQ(0, card.PutText(",\"\",\n\"a \"\"quoted\"\", value\",\"multi\nline\",41\n")) << card.ProviderMsg();
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    // The \\pset prints NULL as <null>, which psql would otherwise show like an empty text.
    // Ordering by ctid gives the rows as they lie in the table, here the order in which they were
    // put.
    EXPECT_EQ("x|'); DROP TABLE keep; --|\\xcafe\n|<null>|<null>\nmulti\nline|a \"quoted\", value|\\x41\n",
              Sql("\\pset null <null>\nSELECT \"first col\", \"b'); --\", data FROM \"odd \"\"name\"\"; DROP TABLE keep; "
                  "--\" ORDER BY ctid"));
    EXPECT_EQ("1\n", Sql("SELECT count(*) FROM pg_tables WHERE tablename = 'keep'"));

    // The same names read back, as a table and through a query.
    Card in("POSTGRES", true, "conn='" + Conn() + "' table='" + table + "' header=yes");
    ASSERT_EQ(0, in.Begin()) << in.ProviderMsg();
    // The header line is 23 bytes long: 9 + 1 + 7 + 1 + 4 for the names and commas, and the line
    // end. The names come in the table's own order and unquoted, since none holds a comma or a
    // double quote.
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
        // The query is already handed to the server in Begin, so a statement that is refused shows
        // there and not at the first Get.
        EXPECT_EQ(c.begin, q.Begin());
        EXPECT_NE(std::string::npos, q.ProviderMsg().find(c.message)) << q.ProviderMsg();
    }
    EXPECT_EQ("1\n", Sql("SELECT count(*) FROM pg_tables WHERE tablename = 'keep'"));
}

TEST_F(PostgresTest, RowsThatBreakAConstraintBecomeRejectsNamingIt) {
    // Ids, quantities and names can each break a constraint of a different kind: primary key,
    // check and NOT NULL. The trigger raises an error that belongs to no constraint, for the case
    // that must fail the Put even with rejects=.
    Exec("CREATE TABLE items (id int PRIMARY KEY, qty int CONSTRAINT positive_qty CHECK (qty > 0), name text NOT NULL);"
         "CREATE FUNCTION no_boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.name = 'boom' THEN "
         "RAISE EXCEPTION 'no boom'; END IF; RETURN NEW; END $$;"
         "CREATE TRIGGER no_boom BEFORE INSERT ON items FOR EACH ROW EXECUTE FUNCTION no_boom()");
    const std::string rejects = *s_dir / (db_ + "-rejects.csv");
    Card card("POSTGRES", false, Line("table=items rejects=" + rejects));
    ASSERT_EQ(0, card.Validate()) << card.ProviderMsg();
    ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
    ASSERT_EQ(0, card.PutText("1,5,a\n2,3,b\n")) << card.ProviderMsg();
    // Only this burst goes row by row.
    ASSERT_EQ(0, card.PutText("3,1,c\n1,2,\"dup, \"\"quoted\"\"\"\n4,0,zero\n8,1,\n5,1,e")) << card.ProviderMsg();
    // A fault that is no constraint, met row by row after one that is,
    // still fails the Put, which leaves no rows and no rejects behind and
    // can be repeated.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.PutText("6,1,f\n2,9,dup again\n7,1,boom\n"));
    // The first two bursts held records 1 to 7, rejected ones included, so this Put brings 8, 9
    // and 10 and its last record is the one that fails.
    EXPECT_EQ("POSTGRES: record 10 cannot be stored in \"items\": SQLSTATE P0001: no boom", card.ProviderMsg());
    // The failed Put's records do not count, so numbering goes on at 8 and the duplicate here is
    // record 9, the number it has in the rejects file.
    ASSERT_EQ(0, card.PutText("6,1,f\n2,1,dup again\n")) << card.ProviderMsg();
    EXPECT_FALSE(ZelFileExists(rejects)) << "the rejects are written with the commit";
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    // The commit succeeds and still leaves a message. The 4 are records 4, 5, 6 and 9; the
    // duplicate of the failed Put is not among them.
    EXPECT_EQ("POSTGRES: 4 rows rejected, listed in " + rejects, card.ProviderMsg());
    EXPECT_EQ("1|5|a\n2|3|b\n3|1|c\n5|1|e\n6|1|f\n", Sql("SELECT * FROM items ORDER BY id"));
    // The data column holds the whole record as CSV text, which is quoted once more as a field of
    // this file. A quote that was doubled in the record therefore appears four times here.
    EXPECT_EQ("record,constraint,reason,data\n"
              "4,items_pkey,\"duplicate key value violates unique constraint \"\"items_pkey\"\"\",\"1,2,\"\"dup, "
              "\"\"\"\"quoted\"\"\"\"\"\"\"\n"
              "5,positive_qty,\"new row for relation \"\"items\"\" violates check constraint \"\"positive_qty\"\"\",\"4,0,"
              "zero\"\n"
              "6,NOT NULL name,\"null value in column \"\"name\"\" of relation \"\"items\"\" violates not-null "
              "constraint\",\"8,1,\"\n"
              "9,items_pkey,\"duplicate key value violates unique constraint \"\"items_pkey\"\"\",\"2,1,dup again\"\n",
              ZelReadFile(rejects));

    // Without rejects=, the same row fails the Put and names the constraint.
    Card strict("POSTGRES", false, Line("table=items"));
    ASSERT_EQ(0, strict.Begin());
    // The first record is valid but shares the Put with the one that breaks the check, so it is
    // undone as well.
    EXPECT_EQ(ZEL_E_FILE_WRITE, strict.PutText("7,1,g\n8,-1,h\n"));
    EXPECT_NE(std::string::npos, strict.ProviderMsg().find("[constraint positive_qty]")) << strict.ProviderMsg();
    EXPECT_EQ(0, strict.End(ZEL_TX_ROLLBACK));

    // A run rolled back writes no rejects file and leaves no temporary one.
    const std::vector<std::string> before = s_dir->Files();
    std::remove(rejects.c_str());
    Card undone("POSTGRES", false, Line("table=items rejects=" + rejects));
    ASSERT_EQ(0, undone.Begin());
    ASSERT_EQ(0, undone.PutText("9,1,i\n1,1,dup\n"));
    EXPECT_EQ(0, undone.End(ZEL_TX_ROLLBACK));
    EXPECT_FALSE(ZelFileExists(rejects));
    std::vector<std::string> after = s_dir->Files();
    after.push_back(db_ + "-rejects.csv");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    // These are the 5 rows of the committed run: neither id 7 of the strict card nor id 9 of this
    // one was kept.
    EXPECT_EQ("5\n", Sql("SELECT count(*) FROM items"));
}

TEST_F(PostgresTest, ThePasswordNeverStandsInTheCommandLine) {
    const std::string secret = ZelPostgresServer::Password();
    const std::string port = std::to_string(pg_->Port());
    // With the variable gone a password can come only from the source under test. SetUp sets it
    // again for the next test.
    unsetenv("PGPASSWORD");
    // Refused before anything connects, without repeating the password.
    for (std::string conn : {Conn() + " password=" + secret,
                             "postgresql://zel:" + secret + "@127.0.0.1:" + port + "/" + db_,
                             "postgresql://zel@127.0.0.1:" + port + "/" + db_ + "?password=" + secret}) {
        SCOPED_TRACE(conn);
        Card card("POSTGRES", true, "conn='" + conn + "' table=x");
        // Begin makes the same check as Validate, so a caller that skips Validate is refused too.
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.Validate());
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.Begin());
        EXPECT_NE(std::string::npos, card.ProviderMsg().find("conn= holds a password")) << card.ProviderMsg();
        // The command line holds the secret here, so a message that quoted it back would carry the
        // password into logs.
        EXPECT_EQ(std::string::npos, card.ProviderMsg().find(secret));
    }
    Exec("CREATE TABLE x (a int); INSERT INTO x VALUES (1)");
    const std::string passfile = *s_dir / (db_ + ".pgpass");
    ZelWriteFile(passfile, "127.0.0.1:" + port + ":*:zel:" + secret + "\n");
    // libpq ignores a password file that group or others can access, and the connection would then
    // fail for want of a password.
    chmod(passfile.c_str(), 0600);
    setenv("ZEL_TEST_PG_SECRET", secret.c_str(), 1);
    // An empty message belongs to the cases that connect: find(\"\") returns 0, so the check on
    // the message holds for them whatever it says. They go on to read the one row.
    struct Case {
        std::string line;
        int begin;
        std::string message;
    } cases[] = {
        {Line("table=x"), ZEL_E_CONNECTION, "no password supplied"},
        {Line("table=x password_env=ZEL_TEST_PG_SECRET"), 0, ""},
        {"conn='" + Conn() + " passfile=" + passfile + "' table=x", 0, ""},
        {Line("table=x password_env=ZEL_TEST_PG_NOT_SET"), ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: password_env=ZEL_TEST_PG_NOT_SET names no variable of the environment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Card card("POSTGRES", true, c.line);
        EXPECT_EQ(c.begin, card.Begin());
        EXPECT_NE(std::string::npos, card.ProviderMsg().find(c.message)) << card.ProviderMsg();
        if (c.begin == 0) {
            EXPECT_EQ("1\n", card.ReadAll().All());
            EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
        }
    }
    // The environment belongs to the whole process, so what a test adds has to be taken out again
    // for the tests after it.
    unsetenv("ZEL_TEST_PG_SECRET");
}

TEST_F(PostgresTest, BadCommandLinesAndServersAreClear) {
    Exec("CREATE TABLE t (a int)");
    // Nothing is expected to listen on port 1, so the connection is refused at once. The
    // SilentPort is the opposite case, where the connection is taken and the answer stays out.
    const std::string closed = "host=127.0.0.1 port=1 user=zel dbname=x connect_timeout=5";
    // It has to outlive the loop below, whose case line holds just the port number.
    SilentPort silent;
    // validate is 0 where the line itself is in order and the fault shows only once Begin talks to
    // the server: a refused or silent port, or a missing table. Faults in the line give the same
    // status from both calls.
    struct Case {
        bool input;
        std::string line;
        int validate, begin;
        std::string message;  // the start of the first failing call's message
    } cases[] = {
        {true, "table=t", ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "POSTGRES: the command line needs conn="},
        {true, Line("table=t query='select 1'"), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: the command line needs query=... or table=..., not both"},
        {true, Line(""), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: the command line needs query=... or table=..., not both"},
        {false, Line("table=t rejects=x create=maybe"), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: the option create="},
        {false, Line("query='select 1'"), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: unknown option 'query'"},
        {true, "conn='host=127.0.0.1 nosuchkey=1' table=t", ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: conn= is no connection string: invalid connection option \"nosuchkey\""},
        {true, "conn='" + closed + "' table=t", 0, ZEL_E_CONNECTION, "POSTGRES: cannot connect: "},
        {true, "conn='" + silent.Conn() + " connect_timeout=1' table=t", 0, ZEL_E_CONNECTION,
         "POSTGRES: cannot connect: no answer within connect_timeout"},
        {true, Line("table=missing"), 0, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: the table \"missing\" does not exist"},
        {false, Line("table=missing"), 0, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: the table \"missing\" does not exist (create=yes makes it)"},
        {true, Line("query='select * from missing'"), 0, ZEL_E_INVALID_ARGUMENT,
         "POSTGRES: the query cannot be run: SQLSTATE 42P01: relation \"missing\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Card card("POSTGRES", c.input, c.line);
        EXPECT_EQ(c.validate, card.Validate());
        EXPECT_EQ(c.begin, card.Begin());
        // Position 0 asks for the message to begin with the expected text, so what libpq or the
        // server adds after it may vary.
        EXPECT_EQ(0u, card.ProviderMsg().find(c.message)) << card.ProviderMsg();
    }
    // Calls out of order.
    Card out("POSTGRES", false, Line("table=t"));
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, out.PutText("1\n"));
    EXPECT_EQ("POSTGRES: Put outside a transaction (BeginTransaction comes first)", out.ProviderMsg());
    ASSERT_EQ(0, out.Begin());
    // The card is an output card, so Get is refused even inside the transaction.
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, out.Get());
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, out.Begin());
    // 7 is neither commit nor roll back. The refusal leaves the transaction open, which is why the
    // End after it still succeeds.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.End(7));
    EXPECT_EQ(0, out.End(ZEL_TX_ROLLBACK));
}

// ---------------------------------------------------------------- zelrun

TEST_F(PostgresTest, MapsCopyRecordsIntoATableAndBack) {
    // The third record has a name that would end an SQL string if it were pasted into a statement,
    // three empty fields, and a single zero byte as its data.
    ZelWriteFile(*s_dir / (db_ + ".csv"),
                 "id,name,price,day,at,data\n"
                 "1,plain,2.50,2024-02-29,2024-02-29T13:05:09,CAFE\n"
                 "2,\"a,b \"\"q\"\"\",10.00,2024-01-01,2024-01-01T00:00:00,\n"
                 "3,'); DROP TABLE items; --,,,,00\n");
    Exec("CREATE TABLE items (id bigint PRIMARY KEY, name text NOT NULL, price numeric(8,2), day date, "
         "at timestamp, data bytea)");
    // The raw literal ends at the first )\", which is used here to splice in the test's file name.
    // A map text must therefore not contain that pair of characters anywhere else.
    Map(db_ + "-in.map", R"(map load
input Rows
  adapter FILE "path={dir}/)" + db_ + R"(.csv"
  FetchUnit = 40
  format csv header
  field id integer
  field name text
  field price decimal(8,2)
  field day date
  field at datetime
  field data binary
output Items
  adapter POSTGRES "conn='{conn}' table=items header=yes"
  format csv header
  from Rows
  field id = id
  field name = name
  field price = price
  field day = day
  field at = at
  field data = data
)");
    ZelProgramResult load = Zelrun({db_ + "-in.map"});
    ASSERT_EQ(0, load.status) << load.out << load.err;
    // psql prints NULL as nothing and an empty bytea as \\x, so the blank last field of row 2
    // shows that the empty CSV field was stored as NULL.
    EXPECT_EQ("1|plain|2.50|2024-02-29|2024-02-29 13:05:09|\\xcafe\n"
              "2|a,b \"q\"|10.00|2024-01-01|2024-01-01 00:00:00|\n"
              "3|'); DROP TABLE items; --||||\\x00\n",
              Sql("SELECT * FROM items ORDER BY id"));

    // The query leaves out row 3, and FetchUnit = 1 makes the adapter hand over one row at a time.
    // The map changes the name and doubles the price (2.50 becomes 5.00), so the output cannot be
    // a mere copy of the first file.
    Map(db_ + "-out.map", R"(map unload
input Items
  adapter POSTGRES "conn='{conn}' query=\"select id, name, price, day, at, data from items where id < 3 order by id\" header=yes"
  FetchUnit = 1
  format csv header
  field id integer
  field name text
  field price decimal(8,2)
  field day date
  field at datetime
  field data binary
output Copy
  adapter FILE "path={dir}/)" + db_ + R"(-out.csv"
  format csv header
  from Items
  field id = id
  field name = upper(name)
  field price = price * 2
  field day = day
  field at = at
  field data = data
)");
    ZelProgramResult unload = Zelrun({"--summary", db_ + "-out.map"});
    ASSERT_EQ(0, unload.status) << unload.out << unload.err;
    EXPECT_EQ("id,name,price,day,at,data\n"
              "1,PLAIN,5.00,2024-02-29,2024-02-29T13:05:09,CAFE\n"
              "2,\"A,B \"\"Q\"\"\",20.00,2024-01-01,2024-01-01T00:00:00,\n",
              ZelReadFile(*s_dir / (db_ + "-out.csv")));
}

// A partitioned run: each part reads the rows whose hash of the column falls
// to it (a WHERE the adapter adds, its numbers bound), every row in exactly
// one part, and the merge gives the bytes of one run.
TEST_F(PostgresTest, APartitionedRunSplitsAQueryByAHashOfAColumn) {
    // Every 17th customer is NULL, 29 of the 500 rows. These rows must fall into a part as well,
    // or the sum of the parts would come out short.
    Exec("CREATE TABLE sales (id integer, customer text, amount numeric(8,2));"
         "INSERT INTO sales SELECT g, CASE WHEN g % 17 = 0 THEN NULL ELSE 'c' || (g % 23) END, g * 1.25 "
         "FROM generate_series(1, 500) g;");
    // The query brings its own ORDER BY and a closing semicolon, and the adapter's condition must
    // still apply to it. Partition and group by use the same column, so all rows of a customer,
    // and with them its total, lie within one part.
    Map(db_ + "-parts.map", R"(map parts
input Sales
  adapter POSTGRES "conn='{conn}' partition=customer part={part}/{parts} query=\"select id, customer, amount from sales order by id;\" header=yes"
  format csv header
  field id integer
  field customer text
  field amount decimal(8,2)
output ByCustomer
  adapter FILE "path={dir}/)" + db_ + R"(-by.{part}.csv"
  format csv header
  from Sales group by customer
  field customer = customer
  field total = sum(amount)
  field orders = count()
output Listed
  adapter FILE "path={dir}/)" + db_ + R"(-listed.{part}.csv"
  format csv
  from Sales
  field id = id
)");
    const std::string map = db_ + "-parts.map";
    ZelProgramResult r = Zelrun({"-q", map});
    ASSERT_EQ(0, r.status) << r.err;
    // Run without --part, {part} becomes \"all\". The text is kept in memory because the merge
    // below writes to this same file.
    const std::string whole = ZelReadFile(*s_dir / (db_ + "-by.all.csv"));
    size_t rows = 0;
    for (int k = 0; k < 3; ++k) {
        r = Zelrun({"-q", "--part", std::to_string(k) + "/3", map});
        ASSERT_EQ(0, r.status) << k << ": " << r.err;
        std::string listed = ZelReadFile(*s_dir / (db_ + "-listed." + std::to_string(k) + ".csv"));
        size_t n = static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n'));
        // An even split would give about 167 rows. The limit is far lower because just 24
        // different values are hashed, 23 customers and NULL, with some 20 to 30 rows each, so the
        // parts can differ widely.
        EXPECT_GT(n, 50u) << "part " << k << " holds too few of the 500 rows";
        rows += n;
    }
    // The sum shows that no row was lost or read twice on balance; the comparison of the merged
    // file with the single run then checks the contents.
    EXPECT_EQ(rows, 500u);
    r = Zelrun({"-q", "--merge", "3", map});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(whole, ZelReadFile(*s_dir / (db_ + "-by.all.csv")));
}

TEST_F(PostgresTest, AFailedRunStoresNothing) {
    // The last record fails to convert after the rows before it were put
    // (the output puts every 16 bytes).
    std::string csv = "id,name\n";
    // The 50 good records take far more than the 16 bytes of one Put, so many of them have reached
    // the server when the bad one is met.
    for (int i = 1; i <= 50; ++i) csv += std::to_string(i) + ",n" + std::to_string(i) + "\n";
    csv += "oops,bad\n";
    ZelWriteFile(*s_dir / (db_ + ".csv"), csv);
    Exec("CREATE TABLE items (id bigint, name text)");
    Map(db_ + ".map", R"(map failing
input Rows
  adapter FILE "path={dir}/)" + db_ + R"(.csv"
  FetchUnit = 64
  format csv header
  field id integer
  field name text
output Items
  adapter POSTGRES "conn='{conn}' table=items"
  FetchUnit = 16
  format csv
  from Rows
  field id = id
  field name = name
)");
    ZelProgramResult r = Zelrun({"--json", db_ + ".map"});
    EXPECT_EQ(4, r.status) << r.out << r.err;
    // The run got through the 50 good records before it failed, so the empty table below is the
    // work of the roll back and not of an early stop.
    EXPECT_NE(std::string::npos, r.out.find("\"records\": 50")) << r.out;
    EXPECT_EQ("0\n", Sql("SELECT count(*) FROM items"));
}

TEST_F(PostgresTest, AnAbortStopsTheStatementOnTheServer) {
    // The trigger sleeps 60 seconds for each row, so a copy into slow hangs inside the server at
    // its first row. The query case sleeps in its SELECT instead.
    Exec("CREATE TABLE slow (a int); CREATE FUNCTION wait() RETURNS trigger LANGUAGE plpgsql AS "
         "$$ BEGIN PERFORM pg_sleep(60); RETURN NEW; END $$;"
         "CREATE TRIGGER slow_rows BEFORE INSERT ON slow FOR EACH ROW EXECUTE FUNCTION wait();"
         "CREATE TABLE target (a int)");
    ZelWriteFile(*s_dir / (db_ + ".csv"), "1\n2\n");
    // The third element stays empty here and is filled in below, once the silent port is open and
    // its number known.
    struct Case {
        std::string name, map;
    } cases[3] = {
        {"a query", R"(map read
input Slow
  adapter POSTGRES "conn='{conn}' query=\"select 1 as a from pg_sleep(60)\""
  format csv
  field a integer
output Out
  adapter POSTGRES "conn='{conn}' table=target"
  format csv
  from Slow
  field a = a
)"},
        {"a copy", R"(map write
input Rows
  adapter FILE "path={dir}/)" + db_ + R"(.csv"
  format csv
  field a integer
output Slow
  adapter POSTGRES "conn='{conn}' table=slow"
  format csv
  from Rows
  field a = a
)"},
    };
    SilentPort silent;
    cases[2] = {"a server that does not answer", R"(map hang
input Rows
  adapter FILE "path={dir}/)" + db_ + R"(.csv"
  format csv
  field a integer
output Hangs
  adapter POSTGRES "conn=')" + silent.Conn() + R"(' table=slow"
  format csv
  from Rows
  field a = a
)"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map(db_ + ".map", c.map);
        const auto start = std::chrono::steady_clock::now();
        // zelrun aborts the run after one second and reports that with exit status 124.
        ZelProgramResult r = Zelrun({"--timeout", "1", db_ + ".map"});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(124, r.status) << r.out << r.err;
        // The limit is half of the 60 seconds that the statements sleep, so a run that waited for
        // its statement to finish would exceed it.
        EXPECT_LT(seconds, 30.0) << "the statement ran on";
        // Nothing of the run's statements is left on the server.
        std::string active;
        // A session may take a moment to go after its client has left, so the query is repeated
        // for up to 5 seconds (50 times 100 ms). It contains the text pg_sleep itself, which is
        // why it leaves out its own process.
        for (int i = 0; i < 50; ++i) {
            active = Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db_ +
                         "' AND query LIKE '%pg_sleep%' AND pid <> pg_backend_pid()");
            if (active == "0\n") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ("0\n", active);
    }
    EXPECT_EQ("0|0\n", Sql("SELECT (SELECT count(*) FROM slow), (SELECT count(*) FROM target)"));
}

// The example of docs/adapters.md, run as the guide shows it.
TEST_F(PostgresTest, TheGuidesExampleMapRuns) {
    // The SQL and the map are cut out of the guide at run time, so an edit there is tested here as
    // well. Each block is found by its opening fence and first line, and changing either makes the
    // ASSERT_NE after the search fail.
    const std::string guide = ZelReadFile(ZEL_DOCS_DIR "/adapters.md");
    const size_t table = guide.find("```sql\nCREATE TABLE orders");
    ASSERT_NE(std::string::npos, table);
    // 7 is the length of the opening fence with its sql tag and line end; the text runs from there
    // to the next fence. The map's fence has no tag, hence the 4 below.
    Exec(guide.substr(table + 7, guide.find("```", table + 7) - table - 7));
    const size_t start = guide.find("```\nmap pg_orders\n");
    ASSERT_NE(std::string::npos, start);
    std::string map = guide.substr(start + 4, guide.find("```", start + 4) - start - 4);
    const std::string conn = "host=localhost dbname=shop user=loader";
    ASSERT_NE(std::string::npos, map.find(conn));
    // Only this string is exchanged for the test's connection, so the rest of the map runs exactly
    // as printed.
    map.replace(map.find(conn), conn.size(), Conn());
    // The guide's map uses relative paths below data and out, so it gets a folder of its own with
    // both made beforehand, and zelrun is started in it.
    ZelScratchDir here;
    mkdir((here / "data").c_str(), 0755);
    mkdir((here / "out").c_str(), 0755);
    ZelWriteFile(here / "pg_orders.map", map);
    // The third record repeats id 1 and ends up in the rejects file as record 3, with the status
    // already in upper case because the map has run before the adapter sees it.
    ZelWriteFile(here / "data/orders.csv",
                 "id,customer,amount,status\n1,7,12.50,shipped\n2,7,3.00,open\n1,8,9.99,shipped\n3,9,100.00,open\n");
    ZelProgramResult r = ZelRunProgram({ZELRUN_PATH, "pg_orders.map"}, here.path());
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("1|7|12.50|SHIPPED\n2|7|3.00|OPEN\n3|9|100.00|OPEN\n", Sql("SELECT * FROM orders ORDER BY id"));
    EXPECT_EQ("record,constraint,reason,data\n"
              "3,orders_pkey,\"duplicate key value violates unique constraint \"\"orders_pkey\"\"\",\"1,8,9.99,SHIPPED\"\n",
              ZelReadFile(here / "out/order_rejects.csv"));
}

TEST_F(PostgresTest, CreateMakesTheTableFromTheCardsFields) {
    ZelWriteFile(*s_dir / (db_ + ".csv"), "id,name,price,day,at,data\n1,a,2.50,2024-02-29,2024-02-29T13:05:09,CAFE\n"
                                          "2,b,,,,\n");
    // The text is kept unchanged after its first use, because the failing run at the end of the
    // test is made from it with another table name. The \\\" in it reach the map file as they
    // stand and give the table's name its double quotes.
    const std::string map = R"(map create
input Rows
  adapter FILE "path={dir}/)" + db_ + R"(.csv"
  format csv header
  field id integer
  field name text
  field price decimal(8,2)
  field day date
  field at datetime
  field data binary
output Made
  adapter POSTGRES "conn='{conn}' schema=s table='new \"one\"' create=yes"
  format csv
  from Rows
  field id = id
  field name = name
  field price = price
  field day = day
  field at = at
  field data = data
  field dear = price > 1
)";
    Exec("CREATE SCHEMA s");
    Map(db_ + ".map", map);
    ZelProgramResult r = Zelrun({db_ + ".map"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    // (an output field computed from a decimal has no declared precision)
    EXPECT_EQ("id|bigint\nname|text\nprice|numeric\nday|date\nat|timestamp without time zone\ndata|bytea\n"
              "dear|boolean\n",
              Sql("SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a WHERE a.attrelid = "
                  "'s.\"new \"\"one\"\"\"'::regclass AND a.attnum > 0 ORDER BY a.attnum"));
    // In row 2 the price is NULL, so price > 1 is NULL too and the last field is blank rather than
    // f.
    EXPECT_EQ("1|a|2.50|2024-02-29|2024-02-29 13:05:09|\\xcafe|t\n2|b|||||\n",
              Sql("SELECT * FROM s.\"new \"\"one\"\"\" ORDER BY id"));

    // Without the engine's fields the header's names make text columns, and
    // a Put that fails takes its table with it.
    Card card("POSTGRES", false, Line("table=bare create=yes header=yes"));
    ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
    // The record has three fields under a header of two, so the Put fails after the header has
    // named the columns a and b.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.PutText("a,b\n1,2,3\n"));
    // The Put is repeated with another header. The table ends up with the columns a and \"b c\",
    // so the header was read afresh and nothing remained of the first attempt.
    ASSERT_EQ(0, card.PutText("a,\"b c\"\n1,2\n")) << card.ProviderMsg();
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    EXPECT_EQ("a|text\nb c|text\n", Sql("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                         "table_name = 'bare' ORDER BY ordinal_position"));
    Card none("POSTGRES", false, Line("table=nothing create=yes"));
    ASSERT_EQ(0, none.Begin());
    // Begin still succeeds, since the names of the columns are first needed when data comes.
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, none.PutText("1\n"));
    EXPECT_EQ("POSTGRES: create=yes needs the card's fields (an output card of a map) or header=yes", none.ProviderMsg());
    EXPECT_EQ(0, none.End(ZEL_TX_ROLLBACK));
    // A run that fails leaves no table behind.
    std::string failing = map;
    const std::string where = R"(schema=s table='new \"one\"')";
    // The search text must match the map character for character, backslashes included. The new
    // table is named without a schema and does not exist yet, so the run has to create it.
    failing.replace(failing.find(where), where.size(), "table=gone");
    Map(db_ + ".map", failing);
    // The first record is good and the second has an id that is no integer, so the run fails on
    // its data and not on its settings.
    ZelWriteFile(*s_dir / (db_ + ".csv"), "id,name,price,day,at,data\n1,a,2.50,2024-02-29,2024-02-29T13:05:09,CAFE\n"
                                          "x,b,,,,\n");
    EXPECT_EQ(4, Zelrun({db_ + ".map"}).status);
    // The pattern also catches a table whose name merely begins with gone, such as one made under
    // a longer name.
    EXPECT_EQ("0\n", Sql("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'gone%'"));
}

}  // namespace
