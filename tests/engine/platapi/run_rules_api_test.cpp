// The rules of a map, run through libzel with a plug-in adapter. The rules
// run on files (filters, computed fields, lookups, aggregates, ordering,
// header and trailer, the formats) are cases as data in tests/engine/cases/.
#include <cstdlib>

#include "run_test_support.h"
#include "support/plugins.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

// A plug-in adapter through the engine: rows of a query in bursts of
// FetchUnit rows, and rows inserted into a table in one transaction.
TEST(RunRules, SqliteCardsThroughTheEngine) {
    if (std::system("command -v sqlite3 > /dev/null") != 0) GTEST_SKIP() << "no sqlite3 shell";
    const std::string plugin = ZelShippedPlugin("libzelsqlite.so");
    if (!ZelFileExists(plugin)) GTEST_SKIP() << "the SQLITE plug-in is not built (no " << plugin << ")";
    // The shipped plug-in is found beside libzel, with no configuration.
    {
        MapFixture m(R"(map sql
input Items
  adapter SQLITE "db={dir}/in.db query=\"select id, name, price from items order by id\""
  FetchUnit = 2
  format csv
  field id integer
  field name text
  field price decimal(8,2)
output Copy
  adapter SQLITE "db={dir}/out.db table=copy"
  format csv
  from Items where price > 1
  field id = id
  field name = upper(name)
output Total
  adapter FILE "path={dir}/total.csv"
  format csv
  from Items
  field n = count()
  field sum = sum(price)
)");
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        auto sql = [&](const std::string& db, const std::string& statement) {
            std::string out = m.Path("sql.out");
            EXPECT_EQ(0, std::system(("sqlite3 '" + m.Path(db) + "' \"" + statement + "\" > '" + out + "'").c_str()));
            return m.Read("sql.out");
        };
        sql("in.db", "create table items (id integer, name text, price real);"
                     "insert into items values (1, 'ada', 2.5), (2, 'bob', 0.5), (3, 'cy', 12.25), (4, 'dee', 3);");
        sql("out.db", "create table copy (id integer, name text);");
        Outcome r = m.Run();
        EXPECT_EQ(kOk, r.code) << r.message;
        EXPECT_EQ("1|ADA\n3|CY\n4|DEE\n", sql("out.db", "select id, name from copy order by id;"));
        EXPECT_EQ("4,18.25\n", m.Read("total.csv"));
        EXPECT_NE(std::string::npos, r.message.find("successfully"));
    }
}

}  // namespace
}  // namespace runtest
