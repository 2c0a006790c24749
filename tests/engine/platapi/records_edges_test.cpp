// The edges of the record formats: layouts that cannot be read or written,
// CSV quoting and separators of several bytes, fixed width padding, headers
// with missing and extra fields, empty lines, CRLF, bytes that are not UTF-8,
// input that ends in the middle of things, and the messages of every refusal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platapi/io/reader.h"
#include "platapi/io/writer.h"

using namespace zelengine;

namespace {

FieldDecl field(const char* name, size_t start = 0, size_t width = 0) {
    FieldDecl f;
    f.name = name;
    f.start = start;
    f.width = width;
    return f;
}

std::string show(const Record& r) {
    std::string s = "#" + std::to_string(r.number) + "@" + std::to_string(r.offset) + ":";
    for (size_t k = 0; k < r.fields.size(); ++k) s += (k ? "|" : "") + std::string(r.fields[k]);
    return s;
}

// Everything a reader gives for `input`, fed in bursts of `burst` bytes (0:
// one burst); `lastWithData` marks the last burst as last instead of calling
// finish() after it.
std::vector<std::string> readAll(const Layout& layout, const std::string& input, size_t burst = 0,
                                 bool lastWithData = false, ReaderLimits limits = {}) {
    RecordReader reader(layout, limits);
    std::vector<std::string> out;
    size_t pos = 0;
    std::string copy;
    bool finished = false;
    for (int guard = 0; guard < 100000; ++guard) {
        ReadStatus s = reader.next();
        if (s == ReadStatus::Record) {
            out.push_back(show(reader.record()));
        } else if (s == ReadStatus::Error) {
            const ReadError& e = reader.error();
            out.push_back("error " + e.message + (e.fatal ? " (fatal)" : ""));
            if (e.code == ReadErrc::BadLayout) break;
        } else if (s == ReadStatus::End) {
            break;
        } else if (pos >= input.size() || finished) {
            EXPECT_FALSE(finished) << "NeedData after the end";
            finished = true;
            reader.finish();
        } else {
            size_t n = burst == 0 ? input.size() : std::min(burst, input.size() - pos);
            copy.assign(input, pos, n);
            pos += n;
            bool last = lastWithData && pos >= input.size();
            if (last) finished = true;
            reader.feed(copy.data(), copy.size(), last);
        }
    }
    return out;
}

// The outcome, checked to be the same for every way of feeding the input.
std::vector<std::string> readEveryWay(const Layout& layout, const std::string& input, ReaderLimits limits = {}) {
    std::vector<std::string> once = readAll(layout, input, 0, true, limits);
    for (size_t burst : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7)})
        for (bool lastWithData : {false, true})
            EXPECT_EQ(readAll(layout, input, burst, lastWithData, limits), once)
                << "bursts of " << burst << (lastWithData ? " (last with data)" : "") << " for\n"
                << input;
    return once;
}

using Lines = std::vector<std::string>;

Layout csv(bool header = false) {
    Layout l;
    l.split = FieldSplit::Csv;
    l.header = header;
    return l;
}

Value dec(const char* s) { return Value::decimal(Decimal::parseOrThrow(s)); }

}  // namespace

// ----------------------------------------------------------------- reading

TEST(RecordReaderEdges, LayoutsThatCannotBeReadSayWhy) {
    struct Case {
        Layout layout;
        const char* why;
    };
    std::vector<Case> cases;
    {
        Layout l;
        l.record = RecordKind::FixedLength;
        cases.push_back({l, "the record length is 0"});
    }
    {
        Layout l;
        l.split = FieldSplit::FixedWidth;
        l.fields = {field("code", 0, 3), field("gap", 3, 0)};
        cases.push_back({l, "fixed width field 'gap' has width 0"});
    }
    {
        Layout l = csv();
        l.separator = "\n";
        cases.push_back({l, "the field separator and the record delimiter overlap"});
    }
    {
        Layout l;
        l.split = FieldSplit::Separator;
        l.record = RecordKind::Delimited;
        l.delimiter = ";";
        l.separator = ";;";
        cases.push_back({l, "the field separator and the record delimiter overlap"});
    }
    {
        Layout l = csv();
        l.record = RecordKind::Delimited;
        l.delimiter = "\"\n";
        cases.push_back({l, "the quote character is part of the separator or the delimiter"});
    }
    {
        Layout l;
        l.split = FieldSplit::Separator;
        l.separator = "";
        cases.push_back({l, "the field separator is empty"});
    }
    for (const Case& c : cases) {
        RecordReader r(c.layout);
        EXPECT_FALSE(r.ok()) << c.why;
        EXPECT_EQ(r.error().message, c.why);
        EXPECT_TRUE(r.error().fatal);
        r.feed("a,b\n", 4, true);
        EXPECT_EQ(r.next(), ReadStatus::Error);
        EXPECT_EQ(r.error().code, ReadErrc::BadLayout);
    }
}

TEST(RecordReaderEdges, HeadersWithMissingAndExtraFields) {
    Layout l = csv(true);
    // Declared fields found by name in any order; every record must match the header.
    l.fields = {field("amount"), field("id")};
    EXPECT_EQ(readEveryWay(l, "id,name,amount\r\n1,ada,2.50\r\n2,bob\r\n3,cy,1,extra\r\n\r\n4,dee,0\r\n"),
              (Lines{"#1@16:2.50|1", "error record 2 at byte 28: 2 fields, 3 expected (as in the header)",
                     "error record 3 at byte 35: 4 fields, 3 expected (as in the header)",
                     "error record 4 at byte 49: 1 field, 3 expected (as in the header)", "#5@51:0|4"}));
    // Empty lines can be passed over instead (and are not numbered).
    l.skipEmptyRecords = true;
    EXPECT_EQ(readEveryWay(l, "id,name,amount\n\n1,ada,2.50\n\n\n2,bob,3\n"), (Lines{"#1@16:2.50|1", "#2@29:3|2"}));
    // A declared field the header does not name ends the reading.
    l.fields = {field("id"), field("price")};
    EXPECT_EQ(readEveryWay(l, "id,name\n1,x\n"), (Lines{"error the header at byte 0: the header has no column 'price' (fatal)"}));
    // A header that cannot be split ends the reading too: without it nothing can be read.
    EXPECT_EQ(readEveryWay(csv(true), "\"id\"x,name\n1,2\n"),
              (Lines{"error the header at byte 4: field 1: text after the closing quote (fatal)"}));
    ReaderLimits limits;
    limits.maxRecordBytes = 6;
    EXPECT_EQ(readEveryWay(csv(true), "id,nm\n1,2\n333333,4444444\n5,6\n", limits),
              (Lines{"#1@6:1|2", "error record 2 at byte 10: the record is more than the limit of 6 bytes", "#3@25:5|6"}));
    limits.maxRecordBytes = 4;
    EXPECT_EQ(readEveryWay(csv(true), "id,name,amount\n1,2,3\n", limits),
              (Lines{"error the header at byte 0: the record is more than the limit of 4 bytes (fatal)"}));
    // The header's names are kept as read, quotes taken off.
    RecordReader r(csv(true));
    const std::string input = "\"order id\",\"say \"\"x\"\"\"\n1,2\n";
    r.feed(input.data(), input.size(), true);
    ASSERT_EQ(r.next(), ReadStatus::Record);
    EXPECT_TRUE(r.headerRead());
    EXPECT_EQ(r.headerNames(), (std::vector<std::string>{"order id", "say \"x\""}));
    EXPECT_EQ(r.recordsRead(), 1u);
    EXPECT_EQ(r.bytesConsumed(), input.size());
}

// A UTF-8 byte-order mark that starts a csv input is passed over, in any
// bursts; the beginning of one followed by other bytes is data.
TEST(RecordReaderEdges, AByteOrderMarkThatStartsACsvInputIsNoData) {
    Layout l = csv(true);
    l.fields = {field("id"), field("name")};
    EXPECT_EQ(readEveryWay(l, "\xEF\xBB\xBFid,name\r\n1,ada\r\n"), (Lines{"#1@12:1|ada"}));
    EXPECT_EQ(readEveryWay(csv(), "\xEF\xBB\xBF\"1\",2\n3,4\n"), (Lines{"#1@3:1|2", "#2@9:3|4"}));
    EXPECT_EQ(readEveryWay(csv(), "\xEF\xBB\xBF"), Lines{});
    // Not a mark: the bytes stay.
    EXPECT_EQ(readEveryWay(csv(), "\xEF\xBBx,y\n"), (Lines{"#1@0:\xEF\xBBx|y"}));
    EXPECT_EQ(readEveryWay(csv(), "\xEF\xBB"), (Lines{"#1@0:\xEF\xBB"}));
    EXPECT_EQ(readEveryWay(csv(), "\xEF,\xBB\xBF\n"), (Lines{"#1@0:\xEF|\xBB\xBF"}));
    // Only at the start, and only for csv.
    EXPECT_EQ(readEveryWay(csv(), "a\n\xEF\xBB\xBF\n"), (Lines{"#1@0:a", "#2@2:\xEF\xBB\xBF"}));
    Layout lines;
    lines.split = FieldSplit::None;
    EXPECT_EQ(readEveryWay(lines, "\xEF\xBB\xBF" "a\n"), (Lines{"#1@0:\xEF\xBB\xBF" "a"}));
    // Nor for csv fields in records of a fixed length, which count bytes from the start.
    Layout fixed = csv();
    fixed.record = RecordKind::FixedLength;
    fixed.recordLength = 1;
    EXPECT_EQ(readEveryWay(fixed, "\xEF\xBB\x07"), (Lines{"#1@0:\xEF", "#2@1:\xBB", "#3@2:\x07"}));
}

TEST(RecordReaderEdges, QuotingDelimitersAndSeparatorsOfSeveralBytes) {
    // CSV with a two-byte separator and records ending at a two-byte delimiter.
    Layout l = csv();
    l.separator = "||";
    l.record = RecordKind::Delimited;
    l.delimiter = "#\n";
    EXPECT_EQ(readEveryWay(l, "a||\"b||c#\n\"||d#\n|x||\"\"||#\n"),
              (Lines{"#1@0:a|b||c#\n|d", "#2@16:|x||"}));
    // A custom quote; the usual quote is then text.
    Layout q = csv();
    q.quote = '\'';
    EXPECT_EQ(readEveryWay(q, "'a,b','it''s',\"c\"\n"), (Lines{"#1@0:a,b|it's|\"c\""}));
    // Separated fields at a multi-byte separator that is one UTF-8 character.
    Layout s;
    s.split = FieldSplit::Separator;
    s.separator = "\xc2\xa6";
    EXPECT_EQ(readEveryWay(s, "\xc3\xa9t\xc3\xa9\xc2\xa6\xff\xfe\xc2\xa6\n"), (Lines{"#1@0:\xc3\xa9t\xc3\xa9|\xff\xfe|"}));
    // Non-CSV records at a multi-byte delimiter; a lone first byte of it is text.
    Layout d;
    d.record = RecordKind::Delimited;
    d.delimiter = "\r\n";
    EXPECT_EQ(readEveryWay(d, "a\rb\r\nc\n\r\n\r\nlast\r"), (Lines{"#1@0:a\rb", "#2@5:c\n", "#3@9:", "#4@11:last\r"}));
    // Bytes that are not UTF-8 pass through untouched.
    EXPECT_EQ(readEveryWay(csv(), "\xff,\"\xc3\x28\"\n"), (Lines{"#1@0:\xff|\xc3\x28"}));
}

TEST(RecordReaderEdges, InputThatEndsInTheMiddle) {
    // A last line without a line feed, with CRLF before it.
    EXPECT_EQ(readEveryWay(csv(), "a,b\r\nc,d"), (Lines{"#1@0:a|b", "#2@5:c|d"}));
    EXPECT_EQ(readEveryWay(csv(), "a,b\r\n\"c\r\n"), (Lines{"#1@0:a|b", "error record 2 at byte 5: the input ends at byte 9 inside a quoted field (fatal)"}));
    // A record past the limit at the very end is reported once.
    ReaderLimits limits;
    limits.maxRecordBytes = 4;
    EXPECT_EQ(readEveryWay(csv(), "ok\nmuch too long", limits),
              (Lines{"#1@0:ok", "error record 2 at byte 3: the record is more than the limit of 4 bytes"}));
    Layout lines;
    EXPECT_EQ(readEveryWay(lines, "ok\n0123456789\nok2\n", limits),
              (Lines{"#1@0:ok", "error record 2 at byte 3: the record is more than the limit of 4 bytes", "#3@14:ok2"}));
    // Exactly at the limit, with its CR, is fine.
    EXPECT_EQ(readEveryWay(lines, "abcd\r\nabcd", limits), (Lines{"#1@0:abcd", "#2@6:abcd"}));
    // The whole input as one record, given at once (a separator is not needed).
    Layout whole;
    whole.record = RecordKind::Whole;
    whole.separator = "";
    EXPECT_EQ(readEveryWay(whole, "a\nb\n"), (Lines{"#1@0:a\nb\n"}));
    EXPECT_EQ(readEveryWay(whole, "0123456789", limits),
              (Lines{"error record 1 at byte 0: the record is more than the limit of 4 bytes"}));
    // Fixed length: the partial last record.
    Layout fixed;
    fixed.record = RecordKind::FixedLength;
    fixed.recordLength = 3;
    EXPECT_EQ(readEveryWay(fixed, "abcdefgh"),
              (Lines{"#1@0:abc", "#2@3:def", "error record 3 at byte 6: the input ends inside a record (2 of 3 bytes) (fatal)"}));
}

TEST(RecordReaderEdges, FinishWhileBytesAreLeft) {
    // finish() with bytes of the burst still unread: they are the last records.
    RecordReader r(csv());
    const std::string input = "a\nb,c";
    r.feed(input.data(), input.size());
    ASSERT_EQ(r.next(), ReadStatus::Record);
    EXPECT_EQ(show(r.record()), "#1@0:a");
    r.finish();
    ASSERT_EQ(r.next(), ReadStatus::Record);
    EXPECT_EQ(show(r.record()), "#2@2:b|c");
    EXPECT_EQ(r.next(), ReadStatus::End);
    EXPECT_EQ(r.next(), ReadStatus::End);
}

TEST(RecordReaderEdges, FixedWidthPaddingAndShortRecords) {
    Layout l;
    l.split = FieldSplit::FixedWidth;
    l.pad = '_';
    l.fields = {field("code", 0, 4), field("qty", 4, 3)};
    // Trailing filler goes, leading filler and blanks stay; CRLF lines read alike.
    EXPECT_EQ(readEveryWay(l, "AB__12_\r\n _A_ 3_\n____\n"),
              (Lines{"#1@0:AB|12", "#2@9: _A| 3",
                     "error record 3 at byte 21: field 2: the record is 4 characters long; field 'qty' ends at character 7"}));
    l.trimPad = false;
    EXPECT_EQ(readEveryWay(l, "AB__12_\nXYZW123 extra\n"), (Lines{"#1@0:AB__|12_", "#2@8:XYZW|123"}));
    // Fields may leave gaps and come in any order of positions.
    Layout g;
    g.split = FieldSplit::FixedWidth;
    g.fields = {field("late", 6, 2), field("early", 0, 2)};
    EXPECT_EQ(readEveryWay(g, "ab----cd\n"), (Lines{"#1@0:cd|ab"}));
}

TEST(RecordReaderEdges, RandomInputReadsTheSameInAnyBursts) {
    std::mt19937 rng(11);
    const char alphabet[] = {'a', '|', '|', '#', '\n', '"', '\r'};
    Layout l = csv();
    l.separator = "||";
    l.record = RecordKind::Delimited;
    l.delimiter = "#\n";
    Layout s;
    s.split = FieldSplit::Separator;
    s.separator = "||";
    s.record = RecordKind::Delimited;
    s.delimiter = "#\n";
    for (int round = 0; round < 200; ++round) {
        std::string input;
        size_t n = rng() % 40;
        for (size_t k = 0; k < n; ++k) input.push_back(alphabet[rng() % sizeof alphabet]);
        readEveryWay(l, input);
        readEveryWay(s, input);
    }
}

// ----------------------------------------------------------------- writing

TEST(RecordWriterEdges, LayoutsThatCannotBeWrittenSayWhy) {
    struct Case {
        Layout layout;
        const char* why;
    };
    std::vector<Case> cases;
    auto add = [&](Layout l, const char* why) { cases.push_back({std::move(l), why}); };
    {
        Layout l;
        l.document = DocumentKind::Xml;
        l.rootName = "my root";
        add(l, "'my root' is not an XML element name");
        l.rootName = "";
        l.recordName = "x:y";
        add(l, "'x:y' is not an XML element name");
        l.recordName = "\xc3";
        add(l, "'\xc3' is not an XML element name");
        l.recordName = "row";
        l.fields = {field("9lives")};
        add(l, "field '9lives' is not an XML element name (a letter or '_' first, then letters, digits, '-', '_', '.')");
    }
    {
        Layout l;
        l.document = DocumentKind::Json;
        l.fields = {field("ok"), field("\xff")};
        add(l, "field name is not valid UTF-8");
    }
    {
        Layout l;
        l.record = RecordKind::Delimited;
        l.delimiter = "";
        add(l, "the record delimiter is empty");
    }
    {
        Layout l = csv();
        l.separator = "";
        add(l, "the field separator is empty");
    }
    {
        Layout l;
        l.split = FieldSplit::FixedWidth;
        add(l, "fixed width output needs field declarations");
        l.fields = {field("a", 0, 2), field("b", 2, 0)};
        add(l, "fixed width field 'b' has width 0");
        l.fields = {field("a", 0, 2), field("b", 2, 4)};
        l.record = RecordKind::FixedLength;
        l.recordLength = 5;
        add(l, "field 'b' ends at byte 6, past the record length 5");
    }
    {
        Layout l;
        l.record = RecordKind::FixedLength;
        l.recordLength = 5;
        add(l, "fixed length records are written with fixed width fields");
    }
    {
        Layout l;
        l.split = FieldSplit::Separator;
        l.separator = ";";
        l.header = true;
        l.fields = {field("a"), field("b;c")};
        add(l, "field name 'b;c' holds the separator");
    }
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(RecordWriter::validate(c.layout, nullptr)) << c.why;
        EXPECT_FALSE(RecordWriter::validate(c.layout, &error)) << c.why;
        EXPECT_EQ(error, c.why);
        RecordWriter w(c.layout);
        EXPECT_FALSE(w.ok());
        EXPECT_FALSE(w.write({Value::integer(1)}));
        EXPECT_EQ(w.error().message, c.why);
        EXPECT_EQ(w.recordsWritten(), 0u);
    }
    // Names may start with any non-ASCII letter.
    Layout xml;
    xml.document = DocumentKind::Xml;
    xml.fields = {field("\xc3\xa9t\xc3\xa9"), field("Name")};
    EXPECT_TRUE(RecordWriter::validate(xml, nullptr));
    // Fixed width fields may be declared in any order of positions.
    Layout f;
    f.split = FieldSplit::FixedWidth;
    f.fields = {field("late", 5, 2), field("early", 0, 2)};
    EXPECT_TRUE(RecordWriter::validate(f, nullptr));
    // A separated header whose names are fine; without a header the names do not matter.
    Layout l;
    l.split = FieldSplit::Separator;
    l.separator = ";";
    l.fields = {field("a;b")};
    EXPECT_TRUE(RecordWriter::validate(l, nullptr));
}

TEST(RecordWriterEdges, CsvQuotingAtEveryByteThatNeedsIt) {
    Layout l = csv(true);
    l.separator = "::";
    l.record = RecordKind::Delimited;
    l.delimiter = "<EOR>";
    l.fields = {field("a"), field("b::c")};
    RecordWriter w(l);
    ASSERT_TRUE(w.ok());
    struct Case {
        Value v;
        const char* written;
    } cases[] = {
        {Value::view("plain"), "plain"},
        {Value::view("a:b"), "a:b"},           // one byte of the separator is text
        {Value::view("a::b"), "\"a::b\""},     // the separator quotes
        {Value::view("x<EOR>y"), "\"x<EOR>y\""},  // so does the delimiter
        {Value::view("x<EO"), "x<EO"},
        {Value::view("cr\r"), "\"cr\r\""},
        {Value::view("lf\n"), "\"lf\n\""},
        {Value::view("\"q\""), "\"\"\"q\"\"\""},
        {Value::view(""), ""},
        {Value(), ""},
        {Value::binaryView("b::"), "\"b::\""},  // binary: its bytes
        {Value::boolean(true), "true"},
        {Value::time(Time::fromCivil(1, 2, 3)), "01:02:03"},
    };
    std::string expected = "a::\"b::c\"<EOR>";
    for (const Case& c : cases) {
        ASSERT_TRUE(w.write({c.v, Value::integer(1)})) << w.error().message;
        expected += std::string(c.written) + "::1<EOR>";
    }
    EXPECT_EQ(w.buffer(), expected);
    // What was written reads back as it was.
    RecordReader r(l);
    r.feed(w.buffer().data(), w.buffer().size(), true);
    std::vector<std::string> back;
    while (r.next() == ReadStatus::Record) back.emplace_back(r.record().fields[0]);
    ASSERT_EQ(back.size(), std::size(cases));
    EXPECT_EQ(back[3], "x<EOR>y");
    EXPECT_EQ(back[7], "\"q\"");
    // Whole-record CSV (no terminator) still quotes line breaks; a header
    // without declared fields writes nothing.
    Layout whole = csv(true);
    whole.record = RecordKind::Whole;
    RecordWriter ww(whole);
    ASSERT_TRUE(ww.write({Value::view("a\nb"), Value::view("c")}));
    EXPECT_EQ(ww.buffer(), "\"a\nb\",c");
    // Header lines for separated fields; fixed width records have none.
    Layout sh;
    sh.split = FieldSplit::Separator;
    sh.separator = "|";
    sh.header = true;
    sh.fields = {field("a"), field("b")};
    RecordWriter wsh(sh);
    ASSERT_TRUE(wsh.write({Value::integer(1), Value::integer(2)}));
    EXPECT_EQ(wsh.buffer(), "a|b\n1|2\n");
    Layout fh;
    fh.split = FieldSplit::FixedWidth;
    fh.header = true;
    fh.fields = {field("a", 0, 2)};
    RecordWriter wfh(fh);
    ASSERT_TRUE(wfh.write({Value::integer(1)}));
    EXPECT_EQ(wfh.buffer(), " 1\n");
    // A custom quote.
    Layout q = csv();
    q.quote = '\'';
    RecordWriter wq(q);
    ASSERT_TRUE(wq.write({Value::view("it's"), Value::view("say \"x\"")}));
    EXPECT_EQ(wq.buffer(), "'it''s',say \"x\"\n");
}

TEST(RecordWriterEdges, SeparatedAndOneFieldRecordsRefuseWhatTheyCannotCarry) {
    struct Case {
        Layout layout;
        std::vector<Value> values;
        const char* result;  // the buffer, or the error
    };
    Layout lines;
    lines.fields = {field("line")};
    Layout crlf = lines;
    crlf.lineEnd = "\r\n";
    Layout unnamed;
    Layout sep;
    sep.split = FieldSplit::Separator;
    sep.separator = "\t";
    sep.record = RecordKind::Delimited;
    sep.delimiter = ";";
    sep.fields = {field("a"), field("b")};
    Case cases[] = {
        {lines, {Value::view("one")}, "one\n"},
        {crlf, {Value::integer(-5)}, "-5\r\n"},
        {lines, {Value::view("two\nlines")}, "record 1: field 'line': the value holds a line break"},
        {crlf, {Value::view("cr\r\nlf")}, "record 1: field 'line': the value holds a line break"},
        {lines, {Value::view("a"), Value::view("b")}, "record 1: 2 values for 1 field"},
        {unnamed, {Value::view("a"), Value::view("b")}, "record 1: 2 values for a record of one field"},
        {unnamed, {Value::view("x\ny")}, "record 1: field 1: the value holds a line break"},
        {sep, {Value::view("a"), Value::view("b")}, "a\tb;"},
        {sep, {Value::view("a\nb"), Value::view("c")}, "a\nb\tc;"},  // not lines: a line feed is text
        {sep, {Value::view("a"), Value::view("b;c")}, "record 1: field 'b': the value holds the record delimiter"},
        {sep, {Value::view("a\tb"), Value::view("c")},
         "record 1: field 'a': the value holds the field separator, which this format cannot quote"},
    };
    for (const Case& c : cases) {
        RecordWriter w(c.layout);
        ASSERT_TRUE(w.ok()) << c.result;
        bool ok = w.write(c.values);
        EXPECT_EQ(ok ? w.buffer() : w.error().message, c.result);
        if (!ok) {
            EXPECT_EQ(w.buffer(), "");
        }
    }
}

TEST(RecordWriterEdges, FixedWidthPaddingAndRefusals) {
    Layout l;
    l.split = FieldSplit::FixedWidth;
    l.pad = '0';
    l.fields = {field("n", 0, 5), field("t", 5, 4), field("b", 9, 2)};
    RecordWriter w(l);
    ASSERT_TRUE(w.ok()) << w.error().message;
    // Numbers to the right, everything else to the left; null leaves filler.
    ASSERT_TRUE(w.write({dec("-1.5"), Value::view("ab"), Value::binaryView("\x01")}));
    ASSERT_TRUE(w.write({Value(), Value::boolean(true), Value::view("")}));
    ASSERT_TRUE(w.write({Value::integer(12345), Value::view("wxyz"), Value::view("zz")}));
    EXPECT_EQ(w.buffer(), std::string("0-1.5ab00\x01") + "0\n" + "00000true00\n" + "12345wxyzzz\n");
    struct Refusal {
        std::vector<Value> values;
        const char* message;
    } refusals[] = {
        {{Value::integer(123456), Value(), Value()}, "record 4: field 'n': 6 characters do not fit its width of 5"},
        {{Value(), Value::view("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), Value()},
         "record 4: field 't': 5 characters do not fit its width of 4"},
        {{Value(), Value::view("a\nb"), Value()}, "record 4: field 't': the value holds a line break"},
    };
    for (const Refusal& r : refusals) {
        size_t before = w.buffer().size();
        EXPECT_FALSE(w.write(r.values));
        EXPECT_EQ(w.error().message, r.message);
        EXPECT_EQ(w.error().record, 4u);
        EXPECT_EQ(w.buffer().size(), before);
    }
    // Records that end at a delimiter refuse it inside a value.
    Layout d = l;
    d.record = RecordKind::Delimited;
    d.delimiter = "|";
    RecordWriter wd(d);
    ASSERT_TRUE(wd.write({Value::integer(1), Value::view("a\nb"), Value::view("c")}));
    EXPECT_FALSE(wd.write({Value::integer(1), Value::view("a|b"), Value()}));
    EXPECT_EQ(wd.error().message, "record 2: field 't': the value holds the record delimiter");
    EXPECT_EQ(wd.buffer(), "00001a\nb0c0|");
}

// Widths count characters by default, so that columns line up on screen
// whatever the letters; `bytes` (and records of a length in bytes) count
// bytes. Both ways read back what they wrote.
TEST(RecordWriterEdges, FixedWidthsInCharactersOrBytes) {
    const std::string name = "Zo\xc3\xab \xc3\x98rsted";  // 10 characters, 12 bytes
    for (bool bytes : {false, true}) {
        Layout l;
        l.split = FieldSplit::FixedWidth;
        l.widthsInBytes = bytes;
        l.fields = {field("name", 0, 12), field("n", 12, 3)};
        RecordWriter w(l);
        ASSERT_TRUE(w.write({Value::view(name), Value::integer(7)}));
        std::string expected = bytes ? name + "  7\n" : name + "    7\n";
        EXPECT_EQ(w.buffer(), expected) << (bytes ? "bytes" : "characters");
        EXPECT_EQ(readEveryWay(l, w.buffer()), (Lines{"#1@0:" + name + "|  7"})) << (bytes ? "bytes" : "characters");
        EXPECT_FALSE(w.write({Value::view(name + "\xc3\xa9\xc3\xa9\xc3\xa9"), Value()}));
        EXPECT_EQ(w.error().message, bytes ? "record 2: field 'name': 18 bytes do not fit its width of 12"
                                           : "record 2: field 'name': 13 characters do not fit its width of 12");
    }
}

TEST(RecordWriterEdges, JsonAndXmlDocumentsOfEveryKind) {
    Layout j;
    j.document = DocumentKind::Json;
    RecordWriter w(j);  // no declared fields: field1, field2, ...
    w.begin();
    w.begin();
    ASSERT_TRUE(w.write({Value::view("\b\f\r\x1f\x7f"), Value::binaryView("\xca\xfe"),
                         Value::time(Time::fromCivil(1, 2, 3, 500000000)),
                         Value::dateTime(DateTime{Date::fromCivil(2024, 2, 29), Time::fromCivil(13, 5, 9)})}));
    w.end();
    w.end();
    EXPECT_EQ(w.buffer(),
              "[\n{\"field1\":\"\\b\\f\\r\\u001f\x7f\",\"field2\":\"CAFE\",\"field3\":\"01:02:03.5\","
              "\"field4\":\"2024-02-29T13:05:09\"}\n]\n");
    Layout x;
    x.document = DocumentKind::Xml;
    RecordWriter wx(x);
    ASSERT_TRUE(wx.write({Value::binaryView("\x01"), Value::boolean(false), Value::view("tab\there")}));
    EXPECT_FALSE(wx.write({Value::view("ok"), Value::view("a\xc3(")}));
    EXPECT_EQ(wx.error().message, "record 2: field 2: the text is not valid UTF-8 (byte 2)");
    wx.end();
    EXPECT_EQ(wx.buffer(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n"
              "  <record><field1>01</field1><field2>false</field2><field3>tab\there</field3></record>\n"
              "</records>\n");
    // JSON and XML text must be valid UTF-8; the message names the first bad byte.
    struct Text {
        const char* bytes;
        const char* error;  // empty: written
    } texts[] = {
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbc\xa1", ""},
        {"ab\xc3", "the text is not valid UTF-8 (byte 3)"},
        {"\xe2\x28\xa1", "the text is not valid UTF-8 (byte 1)"},
        {"x\xe0\x80\x80", "the text is not valid UTF-8 (byte 2)"},
        {"\xed\xa0\x80", "the text is not valid UTF-8 (byte 1)"},
        {"\xf0\x80\x80\x80", "the text is not valid UTF-8 (byte 1)"},
        {"\xf4\x90\x80\x80", "the text is not valid UTF-8 (byte 1)"},
        {"\xc0\xaf", "the text is not valid UTF-8 (byte 1)"},
        {"\x80", "the text is not valid UTF-8 (byte 1)"},
    };
    for (const Text& t : texts)
        for (DocumentKind kind : {DocumentKind::Json, DocumentKind::Xml}) {
            Layout doc;
            doc.document = kind;
            doc.fields = {field("t")};
            RecordWriter wt(doc);
            bool ok = wt.write({Value::view(t.bytes)});
            EXPECT_EQ(ok, t.error[0] == 0) << t.bytes;
            if (!ok) {
                EXPECT_EQ(wt.error().message, std::string("record 1: field 't': ") + t.error);
            }
        }
    // An empty XML document still has its root.
    RecordWriter empty(x);
    empty.end();
    EXPECT_EQ(empty.buffer(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n</records>\n");
    // Rewinding takes back records written since a point.
    Layout c = csv();
    RecordWriter wc(c);
    wc.begin();
    ASSERT_TRUE(wc.write({Value::view("keep")}));
    size_t mark = wc.buffer().size();
    uint64_t records = wc.recordsWritten();
    ASSERT_TRUE(wc.write({Value::view("undo")}));
    wc.rewind(mark, records);
    ASSERT_TRUE(wc.write({Value::view("next")}));
    EXPECT_EQ(wc.buffer(), "keep\nnext\n");
    EXPECT_EQ(wc.recordsWritten(), 2u);
}
