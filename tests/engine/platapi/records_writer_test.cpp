// Record writers: CSV and separated records, fixed width, JSON and XML
// documents; values that cannot be written leave nothing half-written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platapi/io/reader.h"
#include "platapi/io/writer.h"

using namespace zelengine;

namespace {

// The fixed width tests set start and width; the CSV, JSON and XML layouts leave both at 0.
FieldDecl field(const char* name, size_t start = 0, size_t width = 0) {
    FieldDecl f;
    f.name = name;
    f.start = start;
    f.width = width;
    return f;
}

// Building decimals from text keeps their scale, so "12.50" is expected in the output as 12.50 and
// not as 12.5.
Value dec(const char* s) { return Value::decimal(Decimal::parseOrThrow(s)); }

Layout csvLayout(bool header) {
    Layout l;
    l.split = FieldSplit::Csv;
    l.header = header;
    l.fields = {field("id"), field("name"), field("amount")};
    return l;
}

}  // namespace

TEST(RecordWriter, CsvQuotesOnlyWhenNeededAndReadsBack) {
    Layout l = csvLayout(true);
    RecordWriter w(l);
    ASSERT_TRUE(w.ok());
    // One row for each CSV case: nothing to quote, the separator, quotes (doubled and enclosed),
    // and line breaks. The empty Value() in row 3 leaves nothing after the last comma.
    std::vector<std::vector<Value>> rows = {
        {Value::integer(1), Value::view("plain"), dec("12.50")},
        {Value::integer(2), Value::view("a,b"), dec("-0.5")},
        {Value::integer(3), Value::view("say \"hi\""), Value()},
        {Value::integer(4), Value::view("two\nlines\r\n"), dec("0")},
    };
    for (const auto& r : rows) ASSERT_TRUE(w.write(r)) << w.error().message;
    w.end();
    EXPECT_EQ(w.buffer(),
              "id,name,amount\n1,plain,12.50\n2,\"a,b\",-0.5\n3,\"say \"\"hi\"\"\",\n4,\"two\nlines\r\n\",0\n");
    // The reader gives back what was written.
    RecordReader r(l);
    // The reader shares the layout with header set, so the header line is not handed out as a
    // record: four names are expected, not five.
    r.feed(w.buffer().data(), w.buffer().size(), true);
    std::vector<std::string> names;
    while (r.next() == ReadStatus::Record) names.emplace_back(r.record().fields[1]);
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "a,b", "say \"hi\"", "two\nlines\r\n"}));
    // The header line does not count as a written record.
    EXPECT_EQ(w.recordsWritten(), 4u);
}

TEST(RecordWriter, SeparatedRecordsRefuseWhatTheyCannotHold) {
    Layout l;
    l.split = FieldSplit::Separator;
    l.separator = "|";
    l.lineEnd = "\r\n";
    l.fields = {field("a"), field("b")};
    RecordWriter w(l);
    ASSERT_TRUE(w.write({Value::view("x"), Value::integer(5)}));
    // The first record was accepted, so this refused one is reported as record 2.
    EXPECT_FALSE(w.write({Value::view("ok"), Value::view("a|b")}));
    EXPECT_EQ(w.error().message, "record 2: field 'b': the value holds the field separator, which this format cannot quote");
    EXPECT_FALSE(w.write({Value::view("line\nbreak"), Value::view("")}));
    // One value for a layout of two fields: a record must bring a value for each declared field.
    EXPECT_FALSE(w.write({Value::view("only one")}));
    EXPECT_EQ(w.buffer(), "x|5\r\n");  // nothing of the refused records
    // This layout declares no fields, and a record of one value is still accepted. The delimiter
    // inside a value would split the record when read back, so that value is refused.
    Layout d;
    d.record = RecordKind::Delimited;
    d.delimiter = "<EOR>";
    RecordWriter wd(d);
    ASSERT_TRUE(wd.write({Value::view("first")}));
    EXPECT_FALSE(wd.write({Value::view("a<EOR>b")}));
    EXPECT_EQ(wd.buffer(), "first<EOR>");
}

TEST(RecordWriter, FixedWidthPadsAndRefusesTruncation) {
    Layout l;
    l.split = FieldSplit::FixedWidth;
    // Columns 0-3, 4-8 and 10-15. Column 9 belongs to no field and must be filled by the writer.
    l.fields = {field("code", 0, 4), field("qty", 4, 5), field("name", 10, 6)};
    RecordWriter w(l);
    ASSERT_TRUE(w.ok()) << w.error().message;
    // Text goes to the left and numbers to the right: "AB" plus two blanks, 42 after three blanks,
    // the gap at column 9, then "joe" plus three blanks.
    ASSERT_TRUE(w.write({Value::view("AB"), Value::integer(42), Value::view("joe")}));
    // Both values fill their fields exactly, so ABCD and -1.50 touch. The empty value becomes six
    // blanks after the gap.
    ASSERT_TRUE(w.write({Value::view("ABCD"), dec("-1.50"), Value()}));
    EXPECT_FALSE(w.write({Value::view("ABCDE"), Value::integer(1), Value::view("x")}));
    EXPECT_EQ(w.error().message, "record 3: field 'code': 5 characters do not fit its width of 4");
    EXPECT_EQ(w.buffer(), "AB     42 joe   \nABCD-1.50       \n");
    // Fixed length records: no terminator, filled to the record length.
    l.record = RecordKind::FixedLength;
    // The fields end at column 16, so two more pad characters fill the record to 18. The pad also
    // fills the gap at column 9.
    l.recordLength = 18;
    l.pad = '.';
    RecordWriter f(l);
    ASSERT_TRUE(f.write({Value::view("A"), Value::integer(7), Value::view("b")}));
    EXPECT_EQ(f.buffer(), "A.......7.b.......");
    // And it reads back.
    RecordReader r(l);
    r.feed(f.buffer().data(), f.buffer().size(), true);
    ASSERT_EQ(r.next(), ReadStatus::Record);
    // The field holds "A..." in the data; the reader takes the padding off again because it has
    // the same layout.
    EXPECT_EQ(r.record().fields[0], "A");
    EXPECT_EQ(r.record().fields[2], "b");
}

TEST(RecordWriter, FixedWidthLayoutsAreChecked) {
    Layout l;
    l.split = FieldSplit::FixedWidth;
    // Field a covers columns 0 to 3 and b starts at 3, so they share one column.
    l.fields = {field("a", 0, 4), field("b", 3, 2)};
    std::string error;
    EXPECT_FALSE(RecordWriter::validate(l, &error));
    EXPECT_EQ(error, "fixed width fields 'a' and 'b' overlap");
    l.fields = {field("a", 0, 4)};
    l.record = RecordKind::FixedLength;
    // Field a needs four columns, one more than the record has.
    l.recordLength = 3;
    EXPECT_FALSE(RecordWriter::validate(l, &error));
    Layout csv = csvLayout(false);
    csv.record = RecordKind::FixedLength;
    EXPECT_FALSE(RecordWriter::validate(csv, &error));
}

TEST(RecordWriter, JsonDocumentsWithTypedValues) {
    Layout l;
    l.document = DocumentKind::Json;
    l.fields = {field("id"), field("name"), field("total"), field("day"), field("ok"), field("none")};
    RecordWriter w(l);
    ASSERT_TRUE(w.write({Value::integer(-3), Value::view("a \"q\" \\ \n\t\x01 é"), dec("1234.50"),
                         Value::date(Date::fromCivil(2024, 2, 29)), Value::boolean(true), Value()}));
    ASSERT_TRUE(w.write({Value::integer(4), Value::view(""), dec("0.001"), Value::date(Date::fromCivil(1, 1, 1)),
                         Value::boolean(false), Value()}));
    // The byte 0xff is not valid UTF-8. The id before it is fine, yet neither that id nor a
    // separating comma may stay in the buffer, and end() must still close a valid array.
    EXPECT_FALSE(w.write({Value::integer(5), Value::view("\xff"), dec("1"), Value(), Value(), Value()}));
    w.end();
    EXPECT_EQ(w.buffer(),
              "[\n{\"id\":-3,\"name\":\"a \\\"q\\\" \\\\ \\n\\t\\u0001 é\",\"total\":1234.50,\"day\":\"2024-02-29\","
              "\"ok\":true,\"none\":null},\n"
              "{\"id\":4,\"name\":\"\",\"total\":0.001,\"day\":\"0001-01-01\",\"ok\":false,\"none\":null}\n]\n");
    RecordWriter empty(l);
    empty.end();
    EXPECT_EQ(empty.buffer(), "[]\n");
}

TEST(RecordWriter, XmlDocumentsEscapeAndCheckNames) {
    Layout l;
    l.document = DocumentKind::Xml;
    l.rootName = "orders";
    l.recordName = "order";
    l.fields = {field("id"), field("note"), field("amount")};
    RecordWriter w(l);
    ASSERT_TRUE(w.ok());
    // An XML parser turns a literal \r\n into \n, so the carriage return is written as &#13; to
    // survive reading. The newline can stay as it is.
    ASSERT_TRUE(w.write({Value::integer(1), Value::view("<a & b>\r\n"), dec("2.50")}));
    ASSERT_TRUE(w.write({Value::integer(2), Value(), dec("0")}));
    // XML 1.0 does not allow this control character even as a character reference, so no escape
    // could carry it.
    EXPECT_FALSE(w.write({Value::integer(3), Value::view("bell\x07"), dec("0")}));
    w.end();
    EXPECT_EQ(w.buffer(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<orders>\n"
              "  <order><id>1</id><note>&lt;a &amp; b&gt;&#13;\n</note><amount>2.50</amount></order>\n"
              "  <order><id>2</id><note/><amount>0</amount></order>\n"
              "</orders>\n");
    for (const char* bad : {"1st", "a b", "a:b", "", "x<y"}) {
        Layout b = l;
        b.fields = {field(bad)};
        std::string error;
        EXPECT_FALSE(RecordWriter::validate(b, &error)) << bad;
        // A writer built on a layout that fails validation refuses the write as well, so a caller
        // who skips validate() gets no malformed document.
        EXPECT_FALSE(RecordWriter(b).write({Value::integer(1)}));
    }
    Layout ok = l;
    // Digits, hyphen and dot are allowed after the first character, and letters outside ASCII
    // anywhere. Passing nullptr for the error text is allowed too.
    ok.fields = {field("_x-1.y"), field("größe")};
    EXPECT_TRUE(RecordWriter::validate(ok, nullptr));
}
