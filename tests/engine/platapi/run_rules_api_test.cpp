// The rules of a map, run on real files through libzel: filters, computed
// fields, lookups, aggregates, ordering, header and trailer, the formats.
#include <cstdlib>

#include "run_test_support.h"
#include "support/plugins.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

// Runs `text` over the files given; the outcome, with the files read back by the caller.
struct Case {
    std::string map;
    std::vector<std::pair<std::string, std::string>> files;
};

Outcome RunCase(MapFixture& m, const Case& c) {
    for (const auto& f : c.files) m.Write(f.first, f.second);
    return m.Run();
}

TEST(RunRules, FilterComputeLookupGroupAndRejects) {
    MapFixture m(R"(map daily
input Orders
  adapter FILE "path={dir}/orders.csv"
  format csv header
  field id        integer
  field customer  integer
  field day       date "YYYY-MM-DD"
  field amount    decimal(12,2)
  field qty       integer
  field status    text
  field country   text

input Customers
  adapter FILE "path={dir}/customers.csv"
  format csv header
  field customer_id integer
  field name text
  key customer_id

output Shipped
  adapter FILE "path={dir}/shipped.csv"
  format csv header
  from Orders where status = "shipped"
  field id       = id
  field name     = lookup(Customers, customer).name ?? "unknown"
  field country  = upper(country)
  field total    = round(amount * qty, 2)
  field day      = day

output ByCountry
  adapter FILE "path={dir}/by_country.json"
  format json
  from Orders group by country order by total desc
  field country  = country
  field orders   = count()
  field total    = sum(amount * qty)

output Rejects
  adapter FILE "path={dir}/rejects.csv"
  format csv header
  rejects of Orders
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("orders.csv",
            "id,customer,day,amount,qty,status,country\n"
            "1,10,2024-01-02,10.50,2,shipped,de\n"
            "2,20,2024-01-03,5.00,1,open,fr\n"
            "3,30,2024-01-04,1.25,4,shipped,de\n"
            "4,10,2024-02-30,1.00,1,shipped,de\n"
            "5,20,2024-01-05,abc,1,shipped,fr\n");
    m.Write("customers.csv", "customer_id,name\n10,Ada\n20,Bob\n");
    Outcome r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("Map completed successfully", r.message);
    EXPECT_EQ("id,name,country,total,day\n1,Ada,DE,21.00,2024-01-02\n3,unknown,DE,5.00,2024-01-04\n",
              m.Read("shipped.csv"));
    // Rejected records reach no output: record 4 (bad date) and 5 (bad amount) are not counted.
    EXPECT_EQ("[\n{\"country\":\"de\",\"orders\":2,\"total\":26.00},\n{\"country\":\"fr\",\"orders\":1,\"total\":5.00}\n]\n",
              m.Read("by_country.json"));
    std::string rejects = m.Read("rejects.csv");
    EXPECT_EQ(0u, rejects.find("card,record,field,reason,data\n")) << rejects;
    EXPECT_NE(std::string::npos, rejects.find("Orders,4,day,")) << rejects;
    EXPECT_NE(std::string::npos, rejects.find("Orders,5,amount,'abc' is not a decimal")) << rejects;
    EXPECT_NE(std::string::npos, rejects.find(",\"5,20,2024-01-05,abc,1,shipped,fr\"\n")) << rejects;
}

TEST(RunRules, HeaderTrailerAndWholeInputAggregates) {
    MapFixture m(R"(map report
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field name text
  field amount decimal(8,2)
output Lines
  adapter FILE "path={dir}/lines.txt"
  format csv
  from In where amount >= 0
  header "name,amount"
  field name = name
  field amount = amount
  trailer "total," & count() & "," & sum(amount) & "," & min(amount) & "," & max(amount) & "," & average(amount)
output Totals
  adapter FILE "path={dir}/totals.csv"
  format csv header
  from In
  field n = count()
  field sum = sum(amount)
  field avg = average(amount)
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.csv", "a,1.50\nb,-2.00\nc,3.25\nd,\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("name,amount\na,1.50\nc,3.25\ntotal,2,4.75,1.50,3.25,2.375\n", m.Read("lines.txt"));
    // A null amount counts for count() but not for the sum and the average.
    EXPECT_EQ("n,sum,avg\n4,2.75,0.91666667\n", m.Read("totals.csv"));

    // Over no records: one record of the whole input, with null sums.
    r = RunCase(m, {"", {{"in.csv", ""}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("name,amount\ntotal,0,,,,\n", m.Read("lines.txt"));
    EXPECT_EQ("n,sum,avg\n0,,\n", m.Read("totals.csv"));
}

TEST(RunRules, OrderByIsStableAndHonoursDirections) {
    MapFixture m(R"(map sorted
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field k text
  field n integer
  field seq integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In order by k, n desc
  field k = k
  field n = n
  field seq = seq
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.csv", "b,1,1\na,1,2\nb,2,3\na,1,4\n,5,5\na,3,6\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    // Empty text sorts first; equal keys keep their input order (2 before 4).
    EXPECT_EQ(",5,5\na,3,6\na,1,2\na,1,4\nb,2,3\nb,1,1\n", m.Read("out.csv"));
}

TEST(RunRules, GroupByWithSeveralKeysAndAggregates) {
    MapFixture m(R"(map groups
input In
  adapter FILE "path={dir}/in.csv"
  format csv header
  field region text
  field year integer
  field amount integer
  field when date
output Out
  adapter FILE "path={dir}/out.csv"
  format csv header
  from In group by region, year order by region, total desc
  field region = region
  field year = year
  field total = sum(amount)
  field first = min(when)
  field last = max(when)
  field biggest = max(amount)
  field records = count()
  field amounts = count(amount)
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.csv",
                                  "region,year,amount,when\n"
                                  "north,2023,5,2023-03-01\n"
                                  "south,2024,7,2024-01-05\n"
                                  "north,2024,1,2024-02-01\n"
                                  "north,2023,,2023-01-15\n"
                                  "north,2023,10,2023-12-31\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("region,year,total,first,last,biggest,records,amounts\n"
              "north,2023,15,2023-01-15,2023-12-31,10,3,2\n"
              "north,2024,1,2024-02-01,2024-02-01,1,1,1\n"
              "south,2024,7,2024-01-05,2024-01-05,7,1,1\n",
              m.Read("out.csv"));
}

TEST(RunRules, GroupSumsBeyondTheIntegerRangeFailTheRun) {
    MapFixture m(R"(map groups
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field k text
  field v integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In group by k
  field k = k
  field total = sum(v)
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("out.csv", "before\n");
    Outcome r = RunCase(m, {"", {{"in.csv", "a,9223372036854775807\na,1\nb,1\n"}}});
    EXPECT_EQ(kRecordFailed, r.code) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("group a")) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("9223372036854775808")) << r.message;
    EXPECT_EQ("before\n", m.Read("out.csv"));  // the target is left as it was
    // Sums that come back into range are exact.
    r = RunCase(m, {"", {{"in.csv", "a,9223372036854775807\na,1\na,-2\nb,1\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("a,9223372036854775806\nb,1\n", m.Read("out.csv"));
}

TEST(RunRules, LookupDuplicateRules) {
    const char* text = R"(map dup
input Orders
  adapter FILE "path={dir}/orders.csv"
  format csv
  field id integer
  field customer integer
input Customers
  adapter FILE "path={dir}/customers.csv"
  format csv
  field cid integer
  field name text
  key cid on duplicate RULE
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from Orders
  field id = id
  field name = lookup(Customers, customer).name ?? "-"
  field known = exists(Customers, customer)
REJECTS)";
    const std::string customers = "1,Ada\n2,Bob\n1,Eve\n,Nobody\n";
    const std::string orders = "100,1\n101,2\n102,3\n103,\n";
    struct Expect {
        const char* rule;
        bool rejects;
        int code;
        const char* out;
    } cases[] = {
        {"first", false, kOk, "100,Ada,true\n101,Bob,true\n102,-,false\n103,-,false\n"},
        {"last", false, kOk, "100,Eve,true\n101,Bob,true\n102,-,false\n103,-,false\n"},
        {"reject", true, kOk, "100,Ada,true\n101,Bob,true\n102,-,false\n103,-,false\n"},
        {"error", false, kDuplicateKey, nullptr},
    };
    for (const Expect& e : cases) {
        std::string map = Replace(text, "RULE", e.rule);
        map = Replace(map, "REJECTS",
                      e.rejects ? "output Bad\n  adapter FILE \"path={dir}/bad.csv\"\n  format csv\n  rejects of Customers\n" : "");
        MapFixture m(map);
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        Outcome r = RunCase(m, {"", {{"orders.csv", orders}, {"customers.csv", customers}}});
        EXPECT_EQ(e.code, r.code) << e.rule << ": " << r.message;
        if (e.out) {
            EXPECT_EQ(e.out, m.Read("out.csv")) << e.rule;
        }
        if (e.code == kDuplicateKey) {
            EXPECT_NE(std::string::npos, r.message.find("record 3 has the key 1 of record 1")) << r.message;
            EXPECT_FALSE(m.Exists("out.csv"));
        }
        if (e.rejects) {
            EXPECT_EQ("Customers,3,cid,duplicate key 1 (first at record 1),\"1,Eve\"\n", m.Read("bad.csv"));
        }
    }
}

// `??` gives its default for a lookup without a match anywhere in its left
// side: the missing lookup is null, and the null travels through the
// arithmetic and functions around it. A lookup outside every `??` still
// rejects its record.
TEST(RunRules, ADefaultCoversAMissingLookupAnywhereOnItsLeft) {
    const char* text = R"(map rates
input Orders
  adapter FILE "path={dir}/orders.csv"
  format csv
  field id integer
  field amount decimal(12,2)
  field currency text
input Rates
  adapter FILE "path={dir}/rates.csv"
  format csv
  field code text
  field rate decimal(10,4)
  field name text
  key code
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from Orders
  field id = id
  field eur decimal(12,2) = round(amount * lookup(Rates, currency).rate, 2) ?? 0.00
  field label = upper(lookup(Rates, currency).name) ?? "none"
  field joined = "to " & lookup(Rates, currency).name ?? "none"
  field pair = (lookup(Rates, currency).rate ?? 1) + lookup(Rates, currency).rate ?? -1
EXTRA
output Bad
  adapter FILE "path={dir}/bad.csv"
  format csv
  rejects of Orders
  field record = record
  field reason = reason
)";
    const Case data = {"", {{"orders.csv", "1,10.00,usd\n2,10.00,xyz\n"}, {"rates.csv", "usd,0.9000,dollar\n"}}};
    {
        MapFixture m(Replace(text, "EXTRA", ""));
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        Outcome r = RunCase(m, data);
        ASSERT_EQ(kOk, r.code) << r.message;
        // `&` writes a null as nothing: its text is no null.
        EXPECT_EQ("1,9.00,DOLLAR,to dollar,1.8000\n2,0.00,none,to ,-1\n", m.Read("out.csv"));
        EXPECT_EQ("", m.Read("bad.csv"));
    }
    // Outside every `??` the missing lookup fails its record.
    MapFixture m(Replace(text, "EXTRA", "  field plain = lookup(Rates, currency).rate * 2\n"));
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, data);
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("1,9.00,DOLLAR,to dollar,1.8000,1.8000\n", m.Read("out.csv"));
    EXPECT_EQ(0u, m.Read("bad.csv").find("2,\"no Rates record with key xyz (")) << m.Read("bad.csv");
}

TEST(RunRules, KeyedCardIsReadOnceAndCanAlsoBeASource) {
    MapFixture m(R"MAP(map self
input People
  adapter FILE "path={dir}/people.csv"
  format csv header
  field id integer
  field name text
  field boss integer
  key id
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from People
  field name = name
  field boss = lookup(People, boss).name ?? "(none)"
)MAP");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"people.csv", "id,name,boss\n1,Ada,\n2,Bob,1\n3,Cy,2\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("Ada,(none)\nBob,Ada\nCy,Bob\n", m.Read("out.csv"));
}

TEST(RunRules, FieldsNamedByTheHeaderAndByPosition) {
    MapFixture m(R"(map named
input In
  adapter FILE "path={dir}/in.csv"
  format csv header
input Codes
  adapter FILE "path={dir}/codes.csv"
  format csv header
  key code
output Out
  adapter FILE "path={dir}/out.csv"
  format csv header
  from In where qty <> "0"
  field item = item
  field second = $2
  field label = lookup(Codes, item).label ?? "?"
output Copy
  adapter FILE "path={dir}/copy.csv"
  format csv header
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.csv", "item,qty\nx,1\ny,0\n\"z,1\",2\n"}, {"codes.csv", "label,code\nEx,x\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("item,second,label\nx,1,Ex\n\"z,1\",2,?\n", m.Read("out.csv"));
    EXPECT_EQ("item,qty\nx,1\ny,0\n\"z,1\",2\n", m.Read("copy.csv"));

    // A name the header lacks fails the run, naming it.
    r = RunCase(m, {"", {{"in.csv", "item,quantity\nx,1\n"}, {"codes.csv", "label,code\nEx,x\n"}}});
    EXPECT_EQ(kRecordFailed, r.code);
    EXPECT_NE(std::string::npos, r.message.find("card In: the header names no column 'qty'")) << r.message;
}

TEST(RunRules, PassThroughWritesTheDeclaredFields) {
    MapFixture m(R"(map copy
input In
  adapter FILE "path={dir}/in.csv"
  format csv header
  field a text
  field b text
output Same
  adapter FILE "path={dir}/same.csv"
  format csv header
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    // The header in the declared order: the bytes pass as they are.
    Outcome r = RunCase(m, {"", {{"in.csv", "a,b\n1,\"x,y\"\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("a,b\n1,\"x,y\"\n", m.Read("same.csv"));
    // Another order and a column more: the declared fields, in their order.
    r = RunCase(m, {"", {{"in.csv", "c,b,a\n0,2,1\n9,\"x,y\",3\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("a,b\n1,2\n3,\"x,y\"\n", m.Read("same.csv"));
}

TEST(RunRules, FormatsFixedXmlDelimitedAndLines) {
    MapFixture m(R"(map formats
input Fixed
  adapter FILE "path={dir}/in.fix"
  format fixed
  field id integer width 4
  field name text width 6
  field amount decimal(6,2) width 8
output Xml
  adapter FILE "path={dir}/out.xml"
  format xml root "people" record "person"
  from Fixed
  field id = id
  field name = name & "<&>"
output Piped
  adapter FILE "path={dir}/out.txt"
  format delimited separator "|" records ";"
  from Fixed
  field name = name
  field amount decimal(8,3) = amount
output Wide
  adapter FILE "path={dir}/out.fix"
  format fixed
  from Fixed
  field amount decimal(9,2) width 10 = amount * 2
  field name text width 8 = lower(name)
output Days
  adapter FILE "path={dir}/days.txt"
  format lines
  from Fixed
  field day date "DD.MM.YYYY" = add_days(date("2024-02-27"), id)
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.fix", "   1Ada      12.50\n   2Bob      -1.25\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<people>\n  <person><id>1</id><name>Ada&lt;&amp;&gt;</name></person>\n"
              "  <person><id>2</id><name>Bob&lt;&amp;&gt;</name></person>\n</people>\n",
              m.Read("out.xml"));
    EXPECT_EQ("Ada|12.500;Bob|-1.250;", m.Read("out.txt"));
    EXPECT_EQ("     25.00ada     \n     -2.50bob     \n", m.Read("out.fix"));
    EXPECT_EQ("28.02.2024\n29.02.2024\n", m.Read("days.txt"));
}

TEST(RunRules, LinesPassThroughKeepsBytesAndEndsTheLastLine) {
    const char* copy = R"(map copy
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 7
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
)";
    // By blocks (nothing but the bytes is needed), and record by record (a filter reads the lines).
    MapFixture blocks(copy);
    MapFixture records(std::string(copy) + "output Long\n  adapter FILE \"path={dir}/long.txt\"\n  format lines\n"
                                           "  from In where length(line) > 3\n");
    ASSERT_EQ(0, blocks.status()) << blocks.diagnostic();
    ASSERT_EQ(0, records.status()) << records.diagnostic();
    struct {
        const char* in;
        const char* out;
        const char* longer;
    } cases[] = {
        {"one\ntwo\nthree\n\nfour", "one\ntwo\nthree\n\nfour\n", "three\nfour\n"},
        {"a line that is longer than one burst\nb\n", "a line that is longer than one burst\nb\n",
         "a line that is longer than one burst\n"},
        {"dos\r\nlines\r\n", "dos\nlines\n", "lines\n"},
        {"mixed\nends\r\nhere", "mixed\nends\nhere\n", "mixed\nends\nhere\n"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        for (MapFixture* m : {&blocks, &records}) {
            Outcome r = RunCase(*m, {"", {{"in.txt", c.in}}});
            ASSERT_EQ(kOk, r.code) << r.message;
            EXPECT_EQ(c.out, m->Read("out.txt")) << c.in;
        }
        EXPECT_EQ(c.longer, records.Read("long.txt")) << c.in;
    }
}

TEST(RunRules, LinesTooLongToHoldPassAsTheyCome) {
    MapFixture m(R"(map copy
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 65536
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    const std::string x((3u << 20) - 1, 'x'), y(2u << 20, 'y');
    std::string z(2u << 20, 'z');
    z[12345] = '\r';
    struct {
        std::string in, out;
    } cases[] = {
        // The "\r" of the "\r\n" that ends the long line ends a burst.
        {x + "\r\ntail\r\nend", x + "\ntail\nend\n"},
        {"a\n" + y + "\r", "a\n" + y + "\n"},
        {z + "\n" + z + "\n", z + "\n" + z + "\n"},
    };
    for (const auto& c : cases) {
        Outcome r = RunCase(m, {"", {{"in.txt", c.in}}});
        ASSERT_EQ(kOk, r.code) << r.message;
        EXPECT_TRUE(m.Read("out.txt") == c.out) << m.Read("out.txt").size() << " bytes, not " << c.out.size();
    }
}

TEST(RunRules, PassThroughWithHeaderAndTrailer) {
    MapFixture m(R"(map framed
input In
  adapter FILE "path={dir}/in.txt"
  FetchUnit = 5
  format lines
output Out
  adapter FILE "path={dir}/out.txt"
  format lines
  from In
  header "BEGIN"
  trailer "END " & count() & " lines"
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.txt", "one\ntwo\nthree\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("BEGIN\none\ntwo\nthree\nEND 3 lines\n", m.Read("out.txt"));
}

TEST(RunRules, FunctionsRunThroughTheEngine) {
    MapFixture m(R"(map functions
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field word text
  field amount decimal(10,2)
  field day date
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field a = hex(word)
  field b = base64(word)
  field c = text(unbase64(base64(word)))
  field d = format(amount, "#,##0.00")
  field e = pad_left(left(word, 3), 5, "*") & "|" & right(word, 2) & "|" & substring(word, 2, 3)
  field f = replace(upper(word), "L", "_") & find(word, "l")
  field g = format(day, "DD.MM.YYYY") & " " & weekday(day) & " " & days_between(day, date("2024-03-01"))
  field h = round(amount / 3, 1, "half-even") & " " & abs(-amount) & " " & truncate(amount, 0)
  field i = length(trim("  " & word & "  ")) & " " & lower("ÄÖÜ") & " " & length("ÄÖÜ")
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.csv", "hello,1234.50,2024-02-28\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("68656C6C6F,aGVsbG8=,hello,\"1,234.50\",**hel|lo|ell,HE__O3,28.02.2024 3 2,411.5 1234.50 1234,5 äöü 3\n",
              m.Read("out.csv"));
}

// A quotient keeps the operands' own scale and drops only the zeros past it
// (docs/values.md, docs/map-language.md).
TEST(RunRules, QuotientsKeepTheScaleOfTheirOperands) {
    MapFixture m(R"(map quotients
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field cents decimal(10,2)
  field count integer
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field a = cents / 100
  field b = count / 100
  field c = cents / 3
  field d = count / 4
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.csv", "1990,1990\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("19.90,19.9,663.33333333,497.5\n", m.Read("out.csv"));
}

TEST(RunRules, RecordsThatFailAreRejectedWithTheirReason) {
    const char* text = R"(map bad
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field n integer
  field d decimal(5,2)
  field day date "YYYY-MM-DD"
  field t text
output Out
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field q = 100 / n
  field m = n * 3074457345618258603
  field d = d
  field day = day
  field t = if t = "boom" then fail("boom in " & t) else t
REJECTS)";
    struct Bad {
        const char* line;
        const char* field;
        const char* reason;
    } bad[] = {
        {"x,1.00,2024-01-01,a", "n", "'x'"},
        {"1,1.234,2024-01-01,a", "d", "3 digits after the point"},
        {"1,12345.00,2024-01-01,a", "d", "digits before the point"},
        {"1,1.00,2024-13-01,a", "day", ""},
        {"0,1.00,2024-01-01,a", "Out.q", "division by zero"},
        {"3,1.00,2024-01-01,a", "Out.m", "overflow"},
        {"1,1.00,2024-01-01,\"a\"b", "t", "text after the closing quote"},
        {"1,1.00,2024-01-01", "", "3 fields, 4 expected"},
    };
    // With a rejects card every bad record lands there and the good ones go on.
    {
        MapFixture m(Replace(text, "REJECTS",
                             "output Rejects\n  adapter FILE \"path={dir}/rejects.csv\"\n  format csv\n  rejects of In\n"));
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        std::string in = "2,1.50,2024-01-01,ok\n";
        for (const Bad& b : bad) in += std::string(b.line) + "\n";
        in += "1,2.00,2024-01-02,fine\n";
        Outcome r = RunCase(m, {"", {{"in.csv", in}}});
        ASSERT_EQ(kOk, r.code) << r.message;
        EXPECT_EQ("50,6148914691236517206,1.50,2024-01-01,ok\n100,3074457345618258603,2.00,2024-01-02,fine\n",
                  m.Read("out.csv"));
        std::string rejects = m.Read("rejects.csv");
        std::vector<std::string> lines;
        for (size_t at = 0, nl; (nl = rejects.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(rejects.substr(at, nl - at));
        ASSERT_EQ(sizeof bad / sizeof bad[0], lines.size()) << rejects;
        for (size_t k = 0; k < lines.size(); ++k) {
            std::string head = "In," + std::to_string(k + 2) + "," + bad[k].field + ",";
            EXPECT_EQ(0u, lines[k].find(head)) << lines[k];
            EXPECT_NE(std::string::npos, lines[k].find(bad[k].reason)) << lines[k];
        }
    }
    // Without one the first bad record ends the run with a message that names it.
    for (const Bad& b : bad) {
        MapFixture m(Replace(text, "REJECTS", ""));
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        m.Write("out.csv", "old\n");
        Outcome r = RunCase(m, {"", {{"in.csv", std::string("2,1.50,2024-01-01,ok\n") + b.line + "\n"}}});
        EXPECT_EQ(kRecordFailed, r.code) << b.line;
        std::string where = std::string("card In, record 2") + (*b.field ? std::string(", field ") + b.field : "");
        EXPECT_EQ(0u, r.message.find(where)) << r.message;
        EXPECT_NE(std::string::npos, r.message.find(b.reason)) << r.message;
        EXPECT_EQ("old\n", m.Read("out.csv"));
    }
    // fail() ends the run with its message, rejects card or not.
    MapFixture m(Replace(text, "REJECTS", "output R\n  adapter FILE \"path={dir}/r.csv\"\n  format csv\n  rejects of In\n"));
    Outcome r = RunCase(m, {"", {{"in.csv", "1,1.00,2024-01-01,boom\n"}}});
    EXPECT_EQ(kMapFailed, r.code);
    EXPECT_EQ("boom in boom", r.message);
}

TEST(RunRules, ARecordAnOutputRefusesReachesNoOutput) {
    MapFixture m(R"(map both
input In
  adapter FILE "path={dir}/in.csv"
  format csv
  field name text
output Csv
  adapter FILE "path={dir}/out.csv"
  format csv
  from In
  field name = name
output Narrow
  adapter FILE "path={dir}/out.fix"
  format fixed
  from In
  field name text width 3 = name
output Rejects
  adapter FILE "path={dir}/rejects.csv"
  format csv
  rejects of In
)");
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    Outcome r = RunCase(m, {"", {{"in.csv", "abc\nlonger\nxy\n"}}});
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("abc\nxy\n", m.Read("out.csv"));
    EXPECT_EQ("abc\nxy \n", m.Read("out.fix"));
    EXPECT_EQ(0u, m.Read("rejects.csv").find("In,2,Narrow.name,")) << m.Read("rejects.csv");
}

// What an output refuses is the input record's reject: its reason names the
// input card's record, never the number the record would have had in the
// output.
TEST(RunRules, AnOutputsRefusalIsTheInputRecordsReject) {
    const std::string text = R"(map refusals
input In
  adapter FILE "path={dir}/in.txt"
  format lines
output Json
  adapter FILE "path={dir}/out.json"
  format json
  from In
  field t = line
output Xml
  adapter FILE "path={dir}/out.xml"
  format xml
  from In
  field t = line
REJECTS)";
    // Record 3 holds a control character that XML cannot carry, record 4 a
    // byte that is no UTF-8.
    const std::string in = "one\ntwo\nthr\x01" "ee\nfo\xff" "ur\n";
    {
        MapFixture m(Replace(text, "REJECTS",
                             "output Rejects\n  adapter FILE \"path={dir}/rejects.csv\"\n  format csv\n  rejects of In\n"
                             "  field card = card\n  field record = record\n  field field = field\n"
                             "  field reason = reason\n"));
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        m.Write("in.txt", in);
        Outcome r = m.Run();
        ASSERT_EQ(kOk, r.code) << r.message;
        EXPECT_EQ("In,3,Xml.t,the text holds a control character that XML cannot carry\n"
                  "In,4,Json.t,the text is not valid UTF-8 (byte 3)\n",
                  m.Read("rejects.csv"));
    }
    MapFixture m(Replace(text, "REJECTS", ""));
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.txt", in);
    Outcome r = m.Run();
    EXPECT_EQ(kRecordFailed, r.code);
    EXPECT_EQ("card In, record 3, field Xml.t: the text holds a control character that XML cannot carry", r.message);
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

// A plug-in adapter through the engine: rows of a query in bursts of
// FetchUnit rows, and rows inserted into a table in one transaction.
TEST(RunRules, SqliteCardsThroughTheEngine) {
    if (std::system("command -v sqlite3 > /dev/null") != 0) GTEST_SKIP() << "no sqlite3 shell";
    const std::string plugin = ZelShippedPlugin("libzelsqlite.so");
    if (!ZelFileExists(plugin)) GTEST_SKIP() << "the SQLITE plug-in is not built (no " << plugin << ")";
    ZelScratchDir config;
    char previous[4096] = "";
    zelGetVRSINI(previous, sizeof previous);
    ZelWriteFile(config / "zel.ini", "[Adapters]\nAdapter1 = SQLITE, 100, " + plugin + "\n");
    ASSERT_EQ(0, zelSetVRSINI((config / "zel.ini").c_str()));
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
    zelSetVRSINI(previous);
}

}  // namespace
}  // namespace runtest
