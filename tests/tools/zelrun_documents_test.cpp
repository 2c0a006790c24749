// zelrun on JSON, JSON Lines and XML inputs as a user runs it: small files,
// the map, what the run says and what it writes; inputs read in bursts
// smaller than their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each test gets its own scratch folder
// and cannot pass on files left by another.
class ZelrunDocuments : public ::testing::Test {
protected:
    // Rewrites t.map on each call and starts zelrun with the scratch folder as its working
    // directory, which is why the maps can name files by bare relative paths. A second call in the
    // same test still finds the outputs of the first.
    ZelProgramResult Run(const std::string& map) {
        ZelWriteFile(Path("t.map"), map);
        return ZelRunProgram({ZELRUN_PATH, "t.map"}, dir_.path());
    }
    std::string Path(const std::string& name) const { return dir_ / name; }
    std::string Read(const std::string& name) const { return ZelReadFile(Path(name)); }

    ZelScratchDir dir_;
};

TEST_F(ZelrunDocuments, JsonLinesExplodedIntoCsvWithExactDecimalsAndRejects) {
    // The first line is 117 bytes long, so a FetchUnit of 16 spreads it over several reads. Its
    // total has 20 digits before the point and 2 after, which fills decimal(22,2) exactly and
    // would lose digits in a double.
    ZelWriteFile(Path("orders.jsonl"),
                 "{\"id\":7,\"customer\":{\"name\":\"Ann\"},\"total\":12345678901234567890.12,"
                 "\"items\":[{\"sku\":\"a\",\"qty\":2},{\"sku\":\"b\",\"qty\":1}]}\n"
                 "{\"id\":8,\"customer\":null,\"total\":1.5e3,\"items\":[]}\n"
                 "{\"id\":9,\"total\":0.1 \"items\":[]}\n"
                 "{\"id\":10,\"customer\":{\"name\":\"Zo\xc3\xab\"},\"total\":0.10,\"items\":[{\"sku\":\"c\",\"qty\":\"x\"}]}\n");
    ZelProgramResult r = Run(
        "map m\n"
        "input Orders\n"
        "  adapter FILE \"path=orders.jsonl\"\n"
        "  FetchUnit = 16\n"
        "  format jsonl explode \"items\"\n"
        "  field id integer\n"
        "  field name column \"customer.name\"\n"
        "  field total decimal(22,2)\n"
        "  field sku column \"items.sku\"\n"
        "  field qty integer column \"items.qty\"\n"
        "output Lines\n"
        "  adapter FILE \"path=lines.csv\"\n"
        "  format csv header\n"
        "  from Orders\n"
        "  field id = id\n"
        "  field name = name ?? \"-\"\n"
        "  field total = total\n"
        "  field sku = sku\n"
        "  field qty = qty\n"
        "output Rejects\n"
        "  adapter FILE \"path=rejects.csv\"\n"
        "  format csv header\n"
        "  rejects of Orders\n");
    // Rejected records do not fail the run: two are refused here and the status is still 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("lines.csv"),
              "id,name,total,sku,qty\n7,Ann,12345678901234567890.12,a,2\n7,Ann,12345678901234567890.12,b,1\n"
              "8,-,1500.00,,\n");
    // Records are counted after the explode: order 7 takes 1 and 2, order 8 takes 3, so the broken
    // line is record 4. The byte counts from zero: 117 for line one, 50 for line two and 20 into
    // line three, where a quote stands in place of the comma.
    EXPECT_EQ(Read("rejects.csv"),
              "card,record,field,reason,data\n"
              "Orders,4,,\"record 4 at byte 187: malformed JSON (a ',', ':', bracket or brace is missing or out of "
              "place)\",\"{\"\"id\"\":9,\"\"total\"\":0.1 \"\"items\"\":[]}\"\n"
              "Orders,5,qty,'x' is not an integer,\"{\"\"id\"\":10,\"\"customer\"\":{\"\"name\"\":\"\"Zo\xc3\xab\"\"},"
              "\"\"total\"\":0.10,\"\"items\"\":[{\"\"sku\"\":\"\"c\"\",\"\"qty\"\":\"\"x\"\"}]}\"\n");
}

TEST_F(ZelrunDocuments, AJsonDocumentStreamsIntoJsonLinesAndABrokenOneFailsTheRun) {
    std::string doc = "{\"exported\":\"2027-01-04\",\"data\":{\"orders\":[";
    for (int k = 1; k <= 300; ++k) doc += (k > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(k) + ",\"total\":9.90}";
    doc += "]}}";
    ZelWriteFile(Path("export.json"), doc);
    std::string map =
        "map m\n"
        "input Orders\n"
        "  adapter FILE \"path=export.json\"\n"
        "  FetchUnit = 100\n"
        "  format json records \"data.orders\"\n"
        "  field id integer\n"
        "  field total decimal(10,2)\n"
        "output Out\n"
        "  adapter FILE \"path=orders.jsonl\"\n"
        "  format jsonl\n"
        "  from Orders\n";
    ZelProgramResult r = Run(map);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = Read("orders.jsonl");
    // Each of these lines is 22 bytes with its newline, so 44 bytes are exactly the first two
    // records; 9.90 keeps its trailing zero.
    EXPECT_EQ(out.substr(0, 44), "{\"id\":1,\"total\":9.90}\n{\"id\":2,\"total\":9.90}\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300);

    // The cut takes the closing brackets, order 300 and part of order 299. The 298 orders before
    // it are whole, yet the run must fail, where a broken JSON Lines record would only be
    // rejected.
    ZelWriteFile(Path("export.json"), doc.substr(0, doc.size() - 40));
    r = Run(map);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("card Orders: the document at byte " + std::to_string(doc.size() - 40) +
                         ": the input ends inside the document"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Read("orders.jsonl"), out) << "a failed run leaves the output as it was";
}

TEST_F(ZelrunDocuments, XmlRecordsWithAttributesAndNamespacesIntoCsv) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<shop xmlns:p=\"urn:parts\"><orders>\n";
    for (int k = 1; k <= 3; ++k)
        xml += "  <order id=\"" + std::to_string(k) + "\"><who>N" + std::to_string(k) +
               " &amp; Co</who><total>1" + std::to_string(k) + ".50</total><p:part><![CDATA[<x>]]></p:part>"
               "<address type=\"home\"><city>Oslo</city></address></order>\n";
    xml += "</orders></shop>\n";
    ZelWriteFile(Path("orders.xml"), xml);
    std::string map =
        "map m\n"
        "input Orders\n"
        "  adapter FILE \"path=orders.xml\"\n"
        "  FetchUnit = 10\n"
        "  format xml records \"shop/orders/order\"\n"
        "  field id integer column \"@id\"\n"
        "  field who\n"
        "  field total decimal(10,2)\n"
        "  field part column \"{urn:parts}part\"\n"
        "  field city column \"address/city\"\n"
        "  field kind column \"address/@type\"\n"
        "output Out\n"
        "  adapter FILE \"path=orders.csv\"\n"
        "  format csv header\n"
        "  from Orders where total > 12\n";
    ZelProgramResult r = Run(map);
    ASSERT_EQ(r.status, 0) << r.err;
    // Order 1 has a total of 11.50 and is filtered out. The part is matched by its namespace URI,
    // not by the prefix p.
    EXPECT_EQ(Read("orders.csv"),
              "id,who,total,part,city,kind\n2,N2 & Co,12.50,<x>,Oslo,home\n3,N3 & Co,13.50,<x>,Oslo,home\n");

    ZelWriteFile(Path("orders.xml"), "<shop><orders>\n<order id=\"1\"><who>A</who></order>\n<order><who>B</wh></order>");
    r = Run(map);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("card Orders: the document at line 3, column 16: expected end of tag 'who'"),
              std::string::npos)
        << r.err;
}

TEST_F(ZelrunDocuments, MistakesInPathsAreFoundWhenTheMapLoads) {
    ZelWriteFile(Path("in.jsonl"), "{}\n");
    ZelProgramResult r = Run(
        "map m\n"
        "input I\n"
        "  adapter FILE \"path=in.jsonl\"\n"
        "  format jsonl\n"
        "  field a column \"x..y\"\n"
        "output O\n"
        "  adapter FILE \"path=o.csv\"\n"
        "  format csv\n"
        "  from I\n");
    EXPECT_NE(r.status, 0);
    // Line and column count from one, and column 18 is the opening quote of the path. The input is
    // a valid empty object, so the failure can only come from the map.
    EXPECT_NE(r.err.find("t.map:5:18: field a: path \"x..y\": a key is empty"), std::string::npos) << r.err;
}

}  // namespace
