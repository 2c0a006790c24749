// The pieces of zelrun that turn names into suggestions, values into
// command lines, and documents into figures.
#include <gtest/gtest.h>

#include "audit.h"
#include "command_line.h"
#include "names.h"
#include "progress.h"
#include "property_doc.h"
#include "runner.h"
#include "settings.h"
#include "status.h"

#include "support/files.h"
#include "zel/kit/command_line.hpp"

namespace {

// An empty suggestion means that no candidate is near enough. Both sides are tried: a slip of a
// letter or two must name the right candidate, and a far-off word must give nothing rather than
// the least bad match.
TEST(ZelrunNames, ClosestNameIsAPlausibleMisspellingOrNothing) {
    std::vector<std::string> names = {"AuditSwitch", "TraceSwitch", "AuditLocation", "FetchUnit", "Backup"};
    struct Case {
        const char* typed;
        const char* suggested;
    } cases[] = {
        {"AuditSwich", "AuditSwitch"},   // a letter left out
        {"auditswitch", "AuditSwitch"},  // case does not count
        {"TraceSwitsh", "TraceSwitch"},
        {"Backupp", "Backup"},
        {"FetchUint", "FetchUnit"},      // two letters swapped
        {"Colour", ""},                  // nothing near
        {"x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ZelrunClosestName(c.typed, names), c.suggested) << c.typed;
    // The hint begins with its own "; " and is empty when nothing is near, so a message can append
    // it without a test. The unknown-card error further down ends its first part this way.
    EXPECT_EQ(ZelrunDidYouMean("Backupp", names), "; did you mean 'Backup'?");
    EXPECT_EQ(ZelrunDidYouMean("Colour", names), "");
    EXPECT_EQ(ZelrunClosestName("a", {}), "");
    // A swap of two neighbours is one edit, also in names too short for two.
    std::vector<std::string> cards = {"Sales", "Orders", "Out"};
    for (const char* typed : {"Salse", "Slaes", "sales"}) EXPECT_EQ(ZelrunClosestName(typed, cards), "Sales") << typed;
    EXPECT_EQ(ZelrunClosestName("Odrers", cards), "Orders");
    // "Seals" needs two swaps to become "Sales" (first "Saels", then "Sales"), which is too far
    // for a name of five letters.
    EXPECT_EQ(ZelrunClosestName("Seals", cards), "");
    EXPECT_EQ(ZelrunClosestName("Otu", cards), "Out");
}

// Each value is written, compared with the exact text expected, and then read back by two readers:
// zelrun's own lookup and the kit's parser. A change to the quoting has to suit both.
TEST(ZelrunCommandLine, QuotesOnlyWhatNeedsItAndReadsItBack) {
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"orders.csv", "orders.csv"},
        {"data/my orders.csv", "\"data/my orders.csv\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it's\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"", "\"\""},
        {"a=b", "a=b"},
    };
    for (const Case& c : cases) {
        std::string written = ZelrunQuoteValue(c.value);
        EXPECT_EQ(written, c.written);
        // The value stands between two other keys, so quoting that ends too early or runs on into
        // mode=x shows up in what is read back.
        std::string line = "append=yes path=" + written + " mode=x";
        EXPECT_EQ(ZelrunCommandLineValue(line, "path"), c.value) << line;
        EXPECT_EQ(ZelrunCommandLineValue(line, "PATH"), c.value) << "keys compare in any case";
        zelkit::CommandLine parsed;
        std::string error;
        ASSERT_TRUE(parsed.Parse(line, &error)) << line << ": " << error;
        // Find gives a pointer that is null for a missing key, so the test must stop here before
        // the next line dereferences it.
        ASSERT_NE(parsed.Find("path"), nullptr);
        EXPECT_EQ(*parsed.Find("path"), c.value) << "the adapters read what zelrun wrote";
    }
    // Reading also accepts single quotes, inside which double quotes are ordinary characters. The
    // blanks in the query must not end it, and the path after it must still be found.
    EXPECT_EQ(ZelrunCommandLineValue("query='select \"a\" from t' path=x", "path"), "x");
    EXPECT_EQ(ZelrunCommandLineValue("query='select \"a\" from t'", "query"), "select \"a\" from t");
    // A missing key reads as "", the same as a key written with an empty value; a caller cannot
    // tell the two apart by this result.
    EXPECT_EQ(ZelrunCommandLineValue("db=x.db", "path"), "");
}

TEST(ZelrunSettings, IntegersAreDecimalAndWithinRange) {
    // Starting from 7 proves that parsing "0" stores its result, since a variable that began at 0
    // would pass untouched.
    int v = 7;
    // The parse must stand left of the &&, as v is only worth comparing after a successful call.
    EXPECT_TRUE(ZelrunParseInteger("0", v) && v == 0);
    EXPECT_TRUE(ZelrunParseInteger("-12", v) && v == -12);
    EXPECT_TRUE(ZelrunParseInteger("2147483647", v) && v == 2147483647);
    // The whole text must be a number: blanks, a plus sign, fractions and trailing letters are
    // refused. 2147483648 is one above the largest int accepted above, and the last value is far
    // beyond it, so neither may wrap round.
    for (const char* bad : {"", "yes", "1.5", "12x", " 1", "+1", "2147483648", "99999999999999"})
        EXPECT_FALSE(ZelrunParseInteger(bad, v)) << bad;
}

// Both cards have number 1 and differ only in direction, so a number alone does not identify a
// card. The map also holds an escaped ampersand and a property whose element has no name of its
// own, and the second card has an empty adapter.
const char kPropertyDoc[] =
    "<Map><ErrorCode id=\"0\" type=\"int\">0</ErrorCode><ErrorMsg id=\"1\" type=\"text\"></ErrorMsg>"
    "<MapName id=\"100\" type=\"text\">daily &amp; weekly</MapName><AuditSwitch id=\"106\" type=\"int\">0</AuditSwitch>"
    "<Property id=\"160\" type=\"int\">5</Property>"
    "<Card number=\"1\" direction=\"input\"><Name id=\"200\" type=\"text\">Orders</Name>"
    "<Adapter><CommandLine id=\"318\" type=\"text\">path=orders.csv</CommandLine></Adapter></Card>"
    "<Card number=\"1\" direction=\"output\"><Name id=\"200\" type=\"text\">Shipped</Name><Adapter/></Card></Map>";

TEST(ZelrunPropertyDoc, ReadsNamesIdsTypesAndCards) {
    ZelrunPropertyDoc doc = ZelrunParsePropertyDoc(kPropertyDoc);
    // The five are the elements directly under the map; the names and command lines inside the
    // cards are not counted among them.
    ASSERT_EQ(doc.map.properties.size(), 5u);
    const ZelrunProperty* audit = doc.map.Find("auditswitch");
    ASSERT_NE(audit, nullptr);
    EXPECT_EQ(audit->id, ZEL_MAP_PROP_AUDIT_SWITCH);
    EXPECT_TRUE(audit->integer);
    EXPECT_EQ(doc.map.Value("MapName"), "daily & weekly");
    // Find takes digits as an id, while the element name "Property" on the next line finds
    // nothing, because it is not the name of a property.
    EXPECT_EQ(doc.map.Find(std::to_string(ZEL_MAP_PROP_OWN_160))->value, "5") << "unnamed properties are reached by id";
    EXPECT_EQ(doc.map.Find("Property"), nullptr);
    ASSERT_EQ(doc.cards.size(), 2u);
    EXPECT_EQ(doc.cards[0].name(), "Orders");
    // A position is the short form of direction and number: input card 1 is "in1", output card 1
    // is "out1".
    EXPECT_EQ(doc.cards[0].position(), "in1");
    EXPECT_EQ(doc.cards[0].adapter.Value("commandline"), "path=orders.csv");
    EXPECT_EQ(doc.cards[1].position(), "out1");
    EXPECT_TRUE(doc.cards[1].adapter.properties.empty());

    // Addresses are compared because the lookup returns a reference into doc.cards, not a copy, so
    // the document must outlive the result. A card is found by name or by position, in any case.
    EXPECT_EQ(&ZelrunFindCard(doc, "Shipped"), &doc.cards[1]);
    EXPECT_EQ(&ZelrunFindCard(doc, "orders"), &doc.cards[0]);
    EXPECT_EQ(&ZelrunFindCard(doc, "OUT1"), &doc.cards[1]);
    try {
        ZelrunFindCard(doc, "Shiped");
        FAIL() << "an unknown card was found";
    } catch (const ZelrunError& e) {
        EXPECT_EQ(e.status(), kExitUsage);
        // The message gives the nearest name and then lists each card with its position, so the
        // user can pick one either way.
        EXPECT_STREQ(e.what(), "unknown card 'Shiped'; did you mean 'Shipped'? (cards: Orders (in1), Shipped (out1))");
    }
}

TEST(ZelrunPropertyDoc, ABrokenDocumentIsAnErrorWithItsPlace) {
    try {
        ZelrunParsePropertyDoc("<Map>\n<AuditSwitch id=\"106\" type=\"int\">0</Audit></Map>");
        FAIL();
    } catch (const ZelrunError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("property document:2:", 0), 0u) << e.what();
    }
}

TEST(ZelrunProgress, LineShowsCountsRateAndEstimate) {
    ZelrunCounts c;
    c.recordsRead = 1234567;
    c.recordsWritten = 1200000;
    c.bytesRead = 50 * 1024 * 1024;
    // The last argument is the size of the whole input, and 0 means unknown: no percentage and no
    // time left. 50 MiB in 10 seconds gives the 5.0 MiB/s.
    EXPECT_EQ(ZelrunProgressLine(c, 10, 0), "1,234,567 records in, 1,200,000 out, 50.0 MiB at 5.0 MiB/s, 0:10");
    // 50 of 200 MiB is 25%, and the remaining 150 MiB at 5 MiB/s take 30 seconds.
    EXPECT_EQ(ZelrunProgressLine(c, 10, 200LL * 1024 * 1024),
              "1,234,567 records in, 1,200,000 out, 50.0 MiB at 5.0 MiB/s, 0:10,  25%, 0:30 left");
    c.warnings = 1;
    // With no time elapsed there is nothing to divide the bytes by, and the line must still come
    // out.
    EXPECT_NE(ZelrunProgressLine(c, 0, 0).find(", 1 warning"), std::string::npos);
    // 3723 is 3600 + 2 * 60 + 3. Hours appear only when there are some: ten seconds was "0:10"
    // above.
    EXPECT_EQ(ZelrunClock(3723), "1:02:03");
    EXPECT_EQ(ZelrunBytes(512), "512 B");
    // The sign does not count as a digit when the groups are formed.
    EXPECT_EQ(ZelrunGrouped(-1000), "-1,000");
    EXPECT_EQ(ZelrunGrouped(999), "999");
}

TEST(ZelrunProgress, CountsFollowTheEvents) {
    ZelrunProgress p;
    p.OnEvent(ZEL_EVENT_RUN_START, 3);
    p.OnEvent(ZEL_EVENT_CARD_OPEN, 1);
    p.OnEvent(ZEL_EVENT_RECORDS_READ, 100);
    p.OnEvent(ZEL_EVENT_RECORDS_READ, 50);  // a late report never takes a count back
    p.OnEvent(ZEL_EVENT_RECORDS_WRITTEN, 90);
    // This event reports units of 1024 bytes, so 4 becomes the 4096 expected below.
    p.OnEvent(ZEL_EVENT_BYTES_READ, 4);
    p.OnEvent(ZEL_EVENT_WARNING, 1);
    ZelrunCounts c = p.counts();
    EXPECT_TRUE(c.started);
    EXPECT_FALSE(c.ended);
    EXPECT_EQ(c.recordsRead, 100);
    EXPECT_EQ(c.recordsWritten, 90);
    EXPECT_EQ(c.bytesRead, 4096);
    EXPECT_EQ(c.cardsOpen, 1);
    EXPECT_EQ(c.warnings, 1);
}

// The first card carries its figures as child elements, the second as attributes, and the second
// has no rejects in either form.
const char kAudit[] =
    "<Audit map=\"orders\" result=\"0\" elapsed=\"0.250\">"
    "<Card number=\"1\" direction=\"input\" name=\"Orders\" adapter=\"FILE\">"
    "<Records>1000</Records><Bytes>65536</Bytes><Rejects>3</Rejects><Elapsed>0.120</Elapsed></Card>"
    "<Card number=\"1\" direction=\"output\" name=\"Shipped\" adapter=\"FILE\" records=\"997\" bytes=\"50000\""
    " elapsed=\"0.100\"/></Audit>";

TEST(ZelrunAudit, FiguresComeFromAttributesOrChildElements) {
    ZelrunAudit audit = ZelrunParseAudit(kAudit);
    ASSERT_EQ(audit.cards.size(), 2u);
    EXPECT_DOUBLE_EQ(audit.seconds, 0.25);
    EXPECT_TRUE(audit.cards[0].input);
    EXPECT_EQ(audit.cards[0].name, "Orders");
    EXPECT_EQ(audit.cards[0].records, 1000);
    EXPECT_EQ(audit.cards[0].bytes, 65536);
    EXPECT_EQ(audit.cards[0].rejects, 3);
    EXPECT_FALSE(audit.cards[1].input);
    EXPECT_EQ(audit.cards[1].records, 997);
    EXPECT_EQ(audit.cards[1].rejects, -1) << "a figure the document lacks stays unknown";
    // An empty text gives an audit without cards instead of an error.
    EXPECT_TRUE(ZelrunParseAudit("").cards.empty());
}

TEST(ZelrunAudit, SummaryTableAndJson) {
    ZelrunReport r;
    r.map = "orders.map";
    r.message = "Map completed \"ok\"";
    r.seconds = 0.25;
    r.counts.recordsRead = 1000;
    r.counts.warnings = 3;
    r.audit = ZelrunParseAudit(kAudit);
    // The cards must be parsed before they are totalled. Records written were never set above, yet
    // the JSON shows 997 from the output card. Rejects come to 3, not 2: the unknown -1 of the
    // second card is left out of the sum.
    ZelrunTotalCards(r);
    EXPECT_EQ(ZelrunWarningsText(r), "3 warnings: 3 records rejected (Orders 3)");
    // Columns are as wide as their widest cell, with text to the left and figures to the right. An
    // unknown figure is a dash here and null in the JSON, so -1 never reaches a reader.
    EXPECT_EQ(ZelrunSummaryTable(r),
              "card  name     adapter  records   bytes  rejects     time\n"
              "in1   Orders   FILE       1,000  65,536        3  0.120 s\n"
              "out1  Shipped  FILE         997  50,000        -  0.100 s\n"
              "result 0: Map completed \"ok\" (0.250 s)\n");
    // A long message is shown whole, with its time and line end.
    ZelrunReport failed = r;
    failed.result = 10;
    failed.message = std::string(300, 'm');
    const std::string table = ZelrunSummaryTable(failed);
    EXPECT_EQ(table.substr(table.rfind("result ")), "result 10: " + std::string(300, 'm') + " (0.250 s)\n");
    EXPECT_EQ(ZelrunJson(r),
              "{\"map\": \"orders.map\", \"result\": 0, \"message\": \"Map completed \\\"ok\\\"\", \"aborted\": false, "
              "\"seconds\": 0.250, \"records_read\": 1000, \"records_written\": 997, \"bytes_read\": 65536, "
              "\"bytes_written\": 50000, \"rejects\": 3, \"warnings\": 3, "
              "\"cards\": [{\"card\": \"in1\", \"direction\": \"input\", \"name\": \"Orders\", \"adapter\": \"FILE\", "
              "\"records\": 1000, \"bytes\": 65536, \"rejects\": 3, \"seconds\": 0.120}, "
              "{\"card\": \"out1\", \"direction\": \"output\", \"name\": \"Shipped\", \"adapter\": \"FILE\", "
              "\"records\": 997, \"bytes\": 50000, \"rejects\": null, \"seconds\": 0.100}]}\n");
}

}  // namespace

TEST(ZelrunProgress, TheInputSizeIsKnownOnlyWhenTheDataIsTheFilesBytes) {
    ZelScratchDir dir;
    ZelWriteFile(dir / "plain.csv", "id\n1\n");
    // The length is given because the last byte is zero: as a plain C string the file would be one
    // byte short.
    ZelWriteFile(dir / "packed.gz", std::string("\x1f\x8b\x08\x00", 4));
    // The command line goes into the document unescaped, so the ones passed in must not contain
    // markup characters.
    auto bytes = [&](const std::string& commandLine) {
        std::string doc = "<Map><Card number=\"1\" direction=\"input\"><Name id=\"200\" type=\"text\">In</Name><Adapter>"
                          "<CommandLine id=\"318\" type=\"text\">" + commandLine +
                          "</CommandLine></Adapter></Card></Map>";
        return ZelrunInputBytes(ZelrunParsePropertyDoc(doc));
    };
    // The slash binds tighter than the plus, so the path is joined first. "id\n1\n" is five bytes.
    EXPECT_EQ(bytes("path=" + dir / "plain.csv"), 5);
    // With compress=none the packed file is read as it stands, so its size on disk counts; without
    // the option the same file gives 0 below.
    EXPECT_EQ(bytes("path=" + dir / "packed.gz" + " compress=none"), 4);
    // Decompressed, converted, many files or names added: no percentage.
    for (const std::string& commandLine :
         {"path=" + dir / "packed.gz", "path=" + dir / "plain.csv" + " charset=latin1",
          "path=" + dir / "*.csv", "path=" + dir / "plain.csv" + " name_column=source"})
        EXPECT_EQ(bytes(commandLine), 0) << commandLine;
}
