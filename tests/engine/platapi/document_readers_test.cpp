// Readers of documents (json, jsonl, xml): records and fields by path,
// values as written, explode, faults with record, byte offset (JSON) or line
// and column (XML) and reason; every input read in one burst and in bursts
// of 1, 2, 3 and 7 bytes gives the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platapi/io/format.h"
#include "platapi/io/json_io.h"

using namespace zelengine;

namespace {

// A layout as the compiler makes it for `format NAME` with these fields
// ("name" or "name=path").
Layout DocLayout(const char* format, std::vector<std::string> fields, std::string records = "",
                 std::string explode = "") {
    Layout l;
    l.format = FindFormat(format);
    std::vector<FormatFault> faults;
    // The faults are collected only because finish() takes the list; nothing looks at them here,
    // so a layout a test gets wrong shows up later, as a "layout:" line from ReadAll or as
    // unexpected records.
    l.format->finish({}, FormatChoices(), l, faults);
    l.recordPath = records;
    l.explodePath = explode;
    for (const std::string& f : fields) {
        FieldDecl d;
        // Only the first '=' splits, so "dot=['a.b']" gives the name dot and the path ['a.b'], and
        // "id=@id" the name id and the path @id. Without a '=' hasHeaderName stays as it was and
        // the tests expect the name itself to be the path.
        size_t eq = f.find('=');
        d.name = f.substr(0, eq);
        if (eq != std::string::npos) {
            d.hasHeaderName = true;
            d.headerName = f.substr(eq + 1);
        }
        l.fields.push_back(d);
    }
    return l;
}

// One line per record ("#n@offset:a|b", null as ~) or error, reading the
// input in bursts of `burst` bytes (0: at once).
std::vector<std::string> ReadAll(const Layout& layout, const std::string& input, size_t burst,
                                 ReaderLimits limits = ReaderLimits()) {
    std::unique_ptr<RecordReader> reader = FormatOf(layout).makeReader(layout, limits);
    std::vector<std::string> out;
    // A reader that refuses its layout is not read at all: the single "layout: " line makes the
    // comparison fail with the reason in it.
    if (!reader->ok()) return {"layout: " + reader->error().message};
    size_t pos = 0;
    std::string copy;  // each burst in its own allocation, so that ASan sees a read past it
    // The count bounds the loop, so a reader that never reports its end fails the comparison
    // instead of hanging the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        ReadStatus s = reader->next();
        if (s == ReadStatus::Record) {
            const Record& r = reader->record();
            std::string line = "#" + std::to_string(r.number) + "@" + std::to_string(r.offset) + ":";
            // Null and empty are told apart by the data pointer, not the length: a null field
            // prints as ~, an empty one as nothing, so "a||b" has an empty field in the middle.
            for (size_t k = 0; k < r.fields.size(); ++k)
                line += (k ? "|" : "") + (r.fields[k].data() ? std::string(r.fields[k]) : std::string("~"));
            out.push_back(line);
        } else if (s == ReadStatus::Error) {
            // An error does not leave the loop, not even a fatal one. Records after a reject are
            // thus collected, and a reader must report End by itself after a fatal error.
            const ReadError& e = reader->error();
            out.push_back("error " + e.message + (e.fatal ? " (fatal)" : ""));
        } else if (s == ReadStatus::End) {
            break;
        } else {
            // The end of the input is told by finish() in a pass of its own, after which next() is
            // asked again for what is still held back, such as a last line without a newline. An
            // empty input gets here without any feed().
            if (pos >= input.size()) {
                reader->finish();
                continue;
            }
            size_t n = burst == 0 ? input.size() : std::min(burst, input.size() - pos);
            // Each burst overwrites the one before, so a reader that still pointed into an earlier
            // burst when asking for more would give wrong values.
            copy.assign(input, pos, n);
            pos += n;
            reader->feed(copy.data(), copy.size(), false);
        }
    }
    return out;
}

// Burst 0 is the whole input at once; the small sizes put a burst's edge inside escapes,
// multi-byte characters, numbers and tags. All five must give the same records, offsets and
// errors.
void ExpectRead(const Layout& layout, const std::string& input, const std::vector<std::string>& expected) {
    for (size_t burst : {0, 1, 2, 3, 7}) EXPECT_EQ(ReadAll(layout, input, burst), expected) << "bursts of " << burst;
}

TEST(JsonReader, LinesGiveFieldsByPathWithValuesAsWritten) {
    Layout l = DocLayout("jsonl", {"id", "city=address.city", "amount", "ok", "tags", "first=tags[0]", "dot=['a.b']"});
    ExpectRead(l,
               "{\"id\":1,\"address\":{\"city\":\"Oslo\",\"zip\":\"0150\"},\"amount\":12.50,\"ok\":true,"
               "\"tags\":[\"x\", \"y\"],\"a.b\":\"dotted\"}\n"
               "\r\n   \n"
               "{\"amount\":123456789012345678901234567890.125,\"id\":2,\"address\":null,\"ok\":null,"
               "\"x\":{\"deep\":[1,{\"q\":\"\\u00e9\\n\"}]}}\r\n"
               "{\"id\":3,\"city\":\"not here\",\"amount\":-1.5e-3,\"tags\":{\"k\":[]}}\n"
               "{\"i\\u0064\":4,\"a\\\"q\":0}",
               {"#1@0:1|Oslo|12.50|true|[\"x\", \"y\"]|x|dotted",
                "#2@112:2|~|123456789012345678901234567890.125|~|~|~|~",
                "#3@225:3|~|-1.5e-3|~|{\"k\":[]}|~|~", "#4@285:4|~|~|~|~|~|~"});
}

TEST(JsonReader, ExplodeMakesARecordOfEveryElement) {
    // Within an exploded record the path items stands for the one element, so items.sku is a field
    // of it and items its whole text. The records of one line share its offset but have their own
    // numbers, and id reaches both although it follows the array. An empty or absent array still
    // makes one record, with nulls for the element's fields.
    Layout l = DocLayout("jsonl", {"order=id", "sku=items.sku", "qty=items.qty", "item=items"}, "", "items");
    ExpectRead(l,
               "{\"items\":[{\"sku\":\"a\",\"qty\":2},{\"sku\":\"b\"}],\"id\":7}\n"
               "{\"id\":8,\"items\":[]}\n"
               "{\"id\":9}\n",
               {"#1@0:7|a|2|{\"sku\":\"a\",\"qty\":2}", "#2@0:7|b|~|{\"sku\":\"b\"}", "#3@51:8|~|~|~",
                "#4@71:9|~|~|~"});
}

TEST(JsonReader, ADocumentStreamsTheElementsOfItsRecordsArray) {
    // Braces and brackets inside strings and in members around the array do not confuse the framing.
    std::string doc =
        "{\"meta\":{\"n\":[1,{\"x\":\"]}\"}]},\"data\":{\"skip\":\"a,b]}\",\"orders\":[\n"
        " {\"id\":1,\"who\":{\"name\":\"A}\"}} ,\n {\"id\":2} ],\"after\":[{\"y\":\"[\"}]},\"tail\":true}\n";
    // Offsets are those of the element's opening brace in the whole document: 63 bytes lead up to
    // and include the first newline, one space follows, so record 1 is at 64.
    ExpectRead(DocLayout("json", {"id", "name=who.name"}, "data.orders"), doc, {"#1@64:1|A}", "#2@96:2|~"});
    ExpectRead(DocLayout("json", {"id"}), "[{\"id\":1},{\"id\":2}]", {"#1@1:1", "#2@10:2"});
    ExpectRead(DocLayout("json", {"id"}), " [ ] ", {});
    for (const char* format : {"json", "jsonl", "xml"}) {  // an empty input has no records
        ExpectRead(DocLayout(format, {"id"}), "", {});
        ExpectRead(DocLayout(format, {"id"}), " \n ", {});
    }
    // With no records path, a document that is one object is one record.
    ExpectRead(DocLayout("json", {"id"}), "{\"id\":5}", {"#1@0:5"});
}

TEST(JsonReader, ABadRecordIsARejectAndReadingGoesOn) {
    Layout l = DocLayout("jsonl", {"a"});
    ExpectRead(l,
               "{\"a\":1}\n{\"a\":1 \"b\":2}\n{\"a\":\"\xff\"}\n[1]\n{\"a\":01}\n{\"a\":tru}\n{\"a\":1} x\n"
               "{\"a\":\"tab\there\"}\n{\"a\":\"\\q\"}\n{\"a\":2}\n",
               {"#1@0:1",
                "error record 2 at byte 15: malformed JSON (a ',', ':', bracket or brace is missing or out of place)",
                "error record 3 at byte 28: the text is not valid UTF-8",
                "error record 4 at byte 32: a record is a JSON object",
                "error record 5 at byte 41: a number is malformed",
                "error record 6 at byte 50: a word other than true, false or null",
                "error record 7 at byte 55: an object or array is not closed, or text follows the record",
                "error record 8 at byte 65: a string holds a control character that is not escaped",
                "error record 9 at byte 91: a string holds a bad escape", "#10@93:2"});
}

TEST(JsonReader, AFaultOfTheDocumentAroundTheRecordsEndsTheReading) {
    // A missing path is reported where its parent closes: for x.y in {"x":{"z":[]}} that is byte
    // 12, the inner brace. An input that ends too early is reported at its length, 16 in the first
    // case.
    struct Case {
        const char* records;
        std::string input;
        std::string error;
    } cases[] = {
        {"", "[{\"a\":1},{\"a\":2}", "the document at byte 16: the input ends inside the document"},
        {"", "[{\"a\":1},]", "the document at byte 9: a ',' before ']'"},
        {"", "[{\"a\":0.}{\"a\":1}]", "the document at byte 9: a ',' or ']' is expected after record 1"},
        {"", "[{\"a\":1} {\"a\":2}]", "the document at byte 9: a ',' or ']' is expected after record 1"},
        {"", "[{\"a\":1}] [", "the document at byte 10: text after the end of the document"},
        {"", "\"text\"", "the document at byte 0: the document is neither an array of records nor one object"},
        {"x.y", "{\"x\":{\"z\":[]}}", "the document at byte 12: the document has no 'x.y'"},
        {"x", "{\"x\":{\"z\":[]}}", "the document at byte 5: the value at 'x' is not an array"},
        {"x", "{\"x\":[{\"a\":1}], \"y\": [}", "the document at byte 23: the input ends inside the document"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got = ReadAll(DocLayout("json", {"a"}, c.records), c.input, 0);
        // back() on an empty vector is undefined, so this has to stop the test first.
        ASSERT_FALSE(got.empty()) << c.input;
        // Only the last line is compared, since records may well come before the fault. The bursts
        // below are then held to the complete result of the single read.
        EXPECT_EQ(got.back(), "error " + c.error + " (fatal)") << c.input;
        for (size_t burst : {1, 3}) EXPECT_EQ(ReadAll(DocLayout("json", {"a"}, c.records), c.input, burst), got) << c.input;
    }
}

TEST(JsonReader, ALinePastTheLimitIsPassedOver) {
    ReaderLimits limits;
    limits.maxRecordBytes = 16;
    // The long line has 48 bytes and its newline, so the record after it starts at 8 + 49 = 57.
    // The bursts check that the limit acts the same on a line that arrives whole and on one that
    // arrives piece by piece.
    std::string input = "{\"a\":1}\n{\"a\":\"" + std::string(40, 'x') + "\"}\n{\"a\":3}\n";
    std::vector<std::string> expected = {"#1@0:1", "error record 2 at byte 8: the record is more than the limit of 16 bytes",
                                         "#3@57:3"};
    for (size_t burst : {0, 1, 5}) EXPECT_EQ(ReadAll(DocLayout("jsonl", {"a"}), input, burst, limits), expected);
}

TEST(XmlReader, RecordsAtAPathWithFieldsByChildAttributeAndNamespace) {
    // p:part goes by the prefix as written and {urn:parts}part by the namespace, so q:part in the
    // first order fills any but leaves part null. The empty p:part of the second order fills both
    // with empty text. Of two who elements the first counts, while "." joins all text below the
    // record, the second who and the city included.
    Layout l = DocLayout("xml", {"id=@id", "who", "total", "note", "part=p:part", "any={urn:parts}part", "city=addr/city",
                                 "kind=addr/@type", "all=."},
                         "shop/orders/order");
    // Records from XML carry offset 0. The order under other is no record, because its path is not
    // shop/orders/order.
    ExpectRead(l,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE shop [ <!ENTITY co \"Acme &amp; Co\"> ]>\n"
               "<shop xmlns:p=\"urn:parts\" xmlns:q=\"urn:parts\"><orders>\n"
               "<order id=\"1\"><who>Ann</who><total>12.50</total><note><![CDATA[<b>fast</b>]]></note>"
               "<q:part>x1</q:part></order>\n"
               "<order id=\"2\"><who>&co; &#233;</who><who>second</who><addr type=\"home\"><city>Oslo</city></addr>"
               "<p:part/></order>\n"
               "<other><order id=\"9\"/></other></orders></shop>\n",
               {"#1@0:1|Ann|12.50|<b>fast</b>|~|x1|~|~|Ann12.50<b>fast</b>x1",
                "#2@0:2|Acme & Co \xc3\xa9|~|~|||Oslo|home|Acme & Co \xc3\xa9secondOslo"});
    // Without a path the records are the root's children.
    ExpectRead(DocLayout("xml", {"v"}), "<a><r><v>1</v></r><s><v>2</v></s></a>", {"#1@0:1", "#2@0:2"});
    // An external DTD is not loaded (nor asked for): the document reads as if it had none.
    ExpectRead(DocLayout("xml", {"v"}), "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a><r><v>1</v></r></a>",
               {"#1@0:1"});
}

TEST(XmlReader, BadXmlEndsTheReadingWithLineAndColumn) {
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    } cases[] = {
        {"<a><r><v>1</v></r>\n<r><v>2</v></x></a>",
         {"#1@0:1", "error the document at line 2, column 14: expected end of tag 'r' (fatal)"}},
        {"<a><r><v>1</v></r>", {"#1@0:1", "error the document at line 1, column 19: input ended before all started tags were ended; last tag "
                  "started is 'a' (fatal)"}},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [ <!ENTITY e SYSTEM \"file:///etc/passwd\"> ]>\n<a><r><v>&e;</v></r></a>",
         {"error the document: the document refers to the external entity \"file:///etc/passwd\", which is not read "
          "(fatal)"}},
    };
    // A record completed before the fault is still delivered. The column is that of the wrong
    // name: in the second line </x> starts at column 12 and its x is at 14.
    for (const Case& c : cases) ExpectRead(DocLayout("xml", {"v"}), c.input, c.expected);
    // Entities that expand past the cap end the reading, however the bursts fall.
    std::string lol = "<!DOCTYPE a [ <!ENTITY a \"aaaaaaaaaa\">";
    // Each entity refers ten times to the one before it, so g stands for a million uses of a, ten
    // million characters from a few hundred bytes of input.
    for (char e = 'b'; e <= 'g'; ++e) {
        lol += std::string(" <!ENTITY ") + e + " \"";
        for (int k = 0; k < 10; ++k) lol += std::string("&") + char(e - 1) + ";";
        lol += "\">";
    }
    lol += "]>\n<a><r><v>&g;</v></r></a>";
    std::vector<std::string> got = ReadAll(DocLayout("xml", {"v"}), lol, 0);
    // The expansion happens inside the first record, so the error must be the only line.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("entity expansions"), std::string::npos) << got[0];
}

TEST(XmlReader, AReaderLeftBeforeTheEndStopsItsParser) {
    Layout l = DocLayout("xml", {"v"});
    std::string doc = "<a>";
    for (int k = 0; k < 20000; ++k) doc += "<r><v>" + std::to_string(k) + "</v></r>";  // past the parser's first read
    // Stopping at 0 destroys a reader that was never asked for anything; 1 and 300 leave it with
    // most of the 20000 records unread. The document has no closing tag, so its end is never
    // reached.
    for (size_t stopAfter : {0, 1, 300}) {
        std::unique_ptr<RecordReader> r = FormatOf(l).makeReader(l, ReaderLimits());
        size_t records = 0;
        bool fed = false;
        while (records < stopAfter) {
            ReadStatus s = r->next();
            // The document is fed once. A second request for data, an error or an end leaves the
            // loop, and the count below then fails instead of the loop running on.
            if (s == ReadStatus::Record) ++records;
            else if (s == ReadStatus::NeedData && !fed) {
                r->feed(doc.data(), doc.size(), false);
                fed = true;
            } else break;
        }
        EXPECT_EQ(records, stopAfter);
    }  // each reader goes here, its parser in the middle of the document or waiting for more
}

}  // namespace
