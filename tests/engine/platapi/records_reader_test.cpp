// Record readers: lines, delimited, fixed length and whole records; fields by
// separator, CSV and fixed width; bursts of any size; errors with record
// numbers and byte offsets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platapi/io/reader.h"

using namespace zelengine;

namespace {

// What a reader gave, as text: one line per record or error.
struct Outcome {
    std::vector<std::string> items;
    // Equality compares the rendered text, so two runs match only if record numbers, offsets,
    // field texts and error messages agree in the same order.
    bool operator==(const Outcome& o) const { return items == o.items; }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    for (const auto& i : o.items) os << "\n  " << i;
    return os;
}

// Renders a record as "#number@offset:" and its fields joined by "|". Nothing is escaped, so a
// field that itself holds "|" looks like two. An absent field prints as <null>, which keeps it
// apart from an empty one, printed as nothing.
std::string show(const Record& r) {
    std::string s = "#" + std::to_string(r.number) + "@" + std::to_string(r.offset) + ":";
    for (size_t k = 0; k < r.fields.size(); ++k)
        s += (k ? "|" : "") + (IsAbsentField(r.fields[k]) ? std::string("<null>") : std::string(r.fields[k]));
    return s;
}

// Feeds `input` in bursts of the given sizes (repeated), or all at once when empty.
Outcome read(const Layout& layout, const std::string& input, std::vector<size_t> bursts = {}, ReaderLimits limits = {}) {
    RecordReader reader(layout, limits);
    Outcome out;
    size_t pos = 0, b = 0;
    // The same string is refilled before each feed, so the bytes of the previous burst are gone by
    // then. A record that spans bursts reads correctly only if the reader has kept its beginning
    // itself.
    std::string burst;  // a copy per burst, so that reading past a burst shows up under ASan
    bool fed = false;
    // The guard bounds the calls to next(). A reader that never reached its end would give a wrong
    // outcome instead of hanging the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        ReadStatus s = reader.next();
        if (s == ReadStatus::Record) {
            out.items.push_back(show(reader.record()));
        } else if (s == ReadStatus::Error) {
            const ReadError& e = reader.error();
            out.items.push_back("error " + e.message + (e.fatal ? " (fatal)" : ""));
            // Only a refused layout stops the loop here. After any other error, fatal ones
            // included, next() is called again, so an expected list that ends in a fatal error
            // also checks that no record follows it.
            if (e.code == ReadErrc::BadLayout) break;
        } else if (s == ReadStatus::End) {
            break;
        } else {
            // The `fed` flag makes empty input take one feed of zero bytes before finish(). Since
            // feed() is told that more may come, a last record without a line end, like "last" in
            // "a\r\nb\n\nlast", is known to be complete only at finish().
            if (fed && pos >= input.size()) {
                reader.finish();
                continue;
            }
            // Burst sizes are used in rotation: {5, 1, 7} cuts at 5, 6, 13, 18 and so on, and the
            // next line shortens the last burst to what is left. A size of 0 would make no
            // progress, so the lists hold sizes of 1 or more.
            size_t n = bursts.empty() ? input.size() : bursts[b++ % bursts.size()];
            if (n > input.size() - pos) n = input.size() - pos;
            burst.assign(input, pos, n);
            pos += n;
            fed = true;
            reader.feed(burst.data(), burst.size(), false);
        }
    }
    return out;
}

// The same outcome whatever the bursts.
Outcome readEveryWay(const Layout& layout, const std::string& input, ReaderLimits limits = {}) {
    // Reading the input in one piece gives the reference that the split readings are held against.
    // It is returned even when one of them differs, so callers still compare it with their own
    // expected items.
    Outcome whole = read(layout, input, {}, limits);
    // Bursts of one byte put a cut at every possible place, such as between "\r" and "\n" or
    // between two doubled quotes. The larger and mixed sizes leave some of these pairs whole and
    // split others.
    for (std::vector<size_t> bursts : {std::vector<size_t>{1}, {2}, {3}, {5, 1, 7}, {64}, {4096}}) {
        Outcome o = read(layout, input, bursts, limits);
        EXPECT_EQ(o, whole) << "bursts of " << bursts[0] << " for input\n" << input;
    }
    // The fixed seed gives the same 20 rounds on each call, so a failure can be repeated. Sizes
    // run from 1 to 17.
    std::mt19937 rng(42);
    for (int round = 0; round < 20; ++round) {
        std::vector<size_t> bursts;
        for (int k = 0; k < 16; ++k) bursts.push_back(1 + rng() % 17);
        EXPECT_EQ(read(layout, input, bursts, limits), whole);
    }
    return whole;
}

// The record kind stays at its default, which is lines; tests that need another kind set it on the
// returned layout.
Layout csv(bool header = false) {
    Layout l;
    l.split = FieldSplit::Csv;
    l.header = header;
    return l;
}

// `start` counts from 0 and matters for fixed width fields: start 3 with width 5 covers characters
// 3 to 7. Tests that find fields by name or order leave both at 0.
FieldDecl field(const char* name, size_t start = 0, size_t width = 0) {
    FieldDecl f;
    f.name = name;
    f.start = start;
    f.width = width;
    return f;
}

}  // namespace

TEST(RecordReader, LinesEndAtNewlinesAndDropCarriageReturns) {
    Layout l;
    // Offsets count the raw bytes, dropped "\r" included: "a\r\n" takes bytes 0 to 2, so "b" is at
    // 3. The empty line at 5 is a record of its own.
    EXPECT_EQ(readEveryWay(l, "a\r\nb\n\nlast").items,
              (std::vector<std::string>{"#1@0:a", "#2@3:b", "#3@5:", "#4@6:last"}));
    EXPECT_TRUE(readEveryWay(l, "").items.empty());
    EXPECT_EQ(readEveryWay(l, "one\n").items, (std::vector<std::string>{"#1@0:one"}));
    // A line holding only "\r\n" counts as empty too. Skipped lines take no number but still move
    // the offset, so "b" is record 2 at byte 5.
    l.skipEmptyRecords = true;
    EXPECT_EQ(readEveryWay(l, "a\n\r\n\nb\n").items, (std::vector<std::string>{"#1@0:a", "#2@5:b"}));
}

TEST(RecordReader, SeparatedFieldsSplitWithoutQuoting) {
    Layout l;
    l.split = FieldSplit::Separator;
    l.separator = "|";
    EXPECT_EQ(readEveryWay(l, "a|b||\"c\n|\n").items, (std::vector<std::string>{"#1@0:a|b||\"c", "#2@8:|"}));
    l.separator = "::";
    // A single ":" is text when the separator is "::", and the separator at the end of the line
    // leaves an empty last field.
    EXPECT_EQ(readEveryWay(l, "a::b:c::\n").items, (std::vector<std::string>{"#1@0:a|b:c|"}));
}

TEST(RecordReader, CsvFollowsRfc4180) {
    Layout l = csv();
    std::string input =
        "plain,\"quoted\",\"with \"\"quotes\"\"\",\"a,b\"\r\n"
        "\"line\nbreak\",,\"\",x\n"
        "\"crlf\r\ninside\",\"\"\"\",3,\"\"\"a\"\"\"\n";
    // Line breaks inside quotes do not end a record. The first line takes 38 bytes and "\r\n", so
    // the second record starts at 40; it spans two lines of text and the third starts at 59.
    EXPECT_EQ(readEveryWay(l, input).items, (std::vector<std::string>{
                                                "#1@0:plain|quoted|with \"quotes\"|a,b",
                                                "#2@40:line\nbreak|||x",
                                                "#3@59:crlf\r\ninside|\"|3|\"a\"",
                                            }));
    // A quote inside an unquoted field is text.
    EXPECT_EQ(readEveryWay(l, "5\" pipe,b\n").items, (std::vector<std::string>{"#1@0:5\" pipe|b"}));
    // Other separators and delimiters.
    l.separator = ";";
    l.record = RecordKind::Delimited;
    l.delimiter = "\r\n";
    // The delimiter and the separator inside the quotes are both text. The quoted field ends at
    // byte 8 and the delimiter takes 9 and 10, so the second record starts at 11.
    EXPECT_EQ(readEveryWay(l, "a;\"b\r\n;c\"\r\nd;e\r\n").items,
              (std::vector<std::string>{"#1@0:a|b\r\n;c", "#2@11:d|e"}));
}

TEST(RecordReader, FieldsPointIntoTheBurstUnlessUnquoted) {
    Layout l = csv();
    std::string input = "aa,bb\n\"c\"\"c\",dd\n";
    RecordReader r(l);
    // The last argument marks this burst as the final one, so End can follow without a call to
    // finish(). `input` must outlive the checks because the fields point into it.
    r.feed(input.data(), input.size(), true);
    ASSERT_EQ(r.next(), ReadStatus::Record);
    for (std::string_view f : r.record().fields) {
        EXPECT_GE(f.data(), input.data());
        EXPECT_LT(f.data(), input.data() + input.size());
    }
    ASSERT_EQ(r.next(), ReadStatus::Record);
    EXPECT_EQ(r.record().fields[0], "c\"c");
    // Removing the doubled quote changes the text, so this field has to live outside the input.
    // The next field needs no change and points at byte 13, just after the 6 bytes of line one,
    // the 6 of the quoted field and a comma.
    EXPECT_TRUE(r.record().fields[0].data() < input.data() || r.record().fields[0].data() >= input.data() + input.size());
    EXPECT_EQ(r.record().fields[1].data(), input.data() + 13);
    EXPECT_EQ(r.next(), ReadStatus::End);
}

TEST(RecordReader, HeaderNamesTheFieldsAndSetsTheirOrder) {
    Layout l = csv(true);
    // No declarations: fields as in the file, the header counts them.
    Outcome o = readEveryWay(l, "id,name\n1,ann\n2,bob,extra\n3,cy\n");
    // The header takes no record number, so the first data line is record 1 at byte 8. A rejected
    // record does use up its number, which is why "3,cy" is record 3.
    EXPECT_EQ(o.items, (std::vector<std::string>{"#1@8:1|ann", "error record 2 at byte 14: 3 fields, 2 expected (as in the header)",
                                                  "#3@26:3|cy"}));
    // Declared fields are handed out in declared order, looked up by name.
    l.fields = {field("name"), field("id")};
    EXPECT_EQ(readEveryWay(l, "id,\"name\",age\r\n7,\"x, y\",30\r\n").items, (std::vector<std::string>{"#1@15:x, y|7"}));
    RecordReader r(l);
    std::string in = "id,name,age\n";
    r.feed(in.data(), in.size(), true);
    // Input with nothing but a header gives no record, yet the names and the column mapping are
    // available afterwards. columnOfField() follows the declared order and counts from 0: "name"
    // is in column 1 and "id" in column 0.
    EXPECT_EQ(r.next(), ReadStatus::End);
    EXPECT_EQ(r.headerNames(), (std::vector<std::string>{"id", "name", "age"}));
    EXPECT_EQ(r.columnOfField(), (std::vector<size_t>{1, 0}));
    // A declared field the header does not name stops the reading.
    l.fields = {field("id"), field("amount")};
    EXPECT_EQ(readEveryWay(l, "id,amt\n1,2\n").items,
              (std::vector<std::string>{"error the header at byte 0: the header has no column 'amount' (fatal)"}));
}

// Header texts as real files have them: spaces, symbols, other scripts, an
// empty name, names that differ in case, a name given twice. A field takes its
// column by the header's exact text, or by its number whatever the text.
TEST(RecordReader, FieldsTakeTheirColumnByTheHeadersTextOrNumber) {
    auto column = [](const char* name, const char* text) {
        FieldDecl f = field(name);
        // The flag is separate from the text because an empty header text is a valid one to ask
        // for: column("blank", "") takes the unnamed fourth column.
        f.hasHeaderName = true;
        f.headerName = text;
        return f;
    };
    auto numbered = [](const char* name, size_t n) {
        FieldDecl f = field(name);
        // Unlike columnOfField(), this number counts from 1: 9 picks the last column and yields
        // "a2".
        f.headerColumn = n;
        return f;
    };
    const std::string header = "Airport Name,\"Cost Total $, USD\",Zo\u00eb,,ID,id,2nd,a,a\n";
    // The data line starts at byte 53, counting the two bytes that the "ë" takes in UTF-8. The
    // header names "a" twice, which is an error only for a field that asks for "a" by name; the
    // cases that pick other columns or use numbers still read.
    const std::string data = header + "DENVER,12.50,z,e,I,i,2,a1,a2\n";
    struct Case {
        std::vector<FieldDecl> fields;
        std::string read;
    } cases[] = {
        {{column("airport", "Airport Name"), column("cost", "Cost Total $, USD")}, "#1@53:DENVER|12.50"},
        {{field("Zo\u00eb"), column("blank", ""), field("2nd")}, "#1@53:z|e|2"},
        {{field("id"), field("ID")}, "#1@53:i|I"},
        {{numbered("second", 9), numbered("first", 8)}, "#1@53:a2|a1"},
        {{column("x", "ID"), numbered("y", 5)}, "#1@53:I|I"},
        // Exact text: no near match is taken, the closest is named.
        {{field("Id")}, "error the header at byte 0: the header has no column 'Id'; did you mean 'ID'? (fatal)"},
        {{column("name", "Airport  Name")},
         "error the header at byte 0: the header has no column 'Airport  Name'; did you mean 'Airport Name'? (fatal)"},
        {{field("a")},
         "error the header at byte 0: the header names 'a' in columns 8 and 9; read one of them with 'field a "
         "column 8' or 'column 9' (fatal)"},
        {{numbered("z", 10)}, "error the header at byte 0: field z reads column 10, but the header has 9 (fatal)"},
    };
    for (const Case& c : cases) {
        Layout l = csv(true);
        l.fields = c.fields;
        // There is a single data line, so each case gives exactly one item: the record, or the
        // fatal error that stops at the header.
        EXPECT_EQ(readEveryWay(l, data).items, (std::vector<std::string>{c.read})) << c.read;
    }
}

TEST(RecordReader, DeclaredFieldsWithoutHeaderFixTheCount) {
    Layout l = csv();
    l.fields = {field("a"), field("b")};
    // The two declarations set the expected count, as a header would. Both wrong counts are errors
    // of their own record, and reading goes on after the first.
    EXPECT_EQ(readEveryWay(l, "1,2\n1\n1,2,3\n").items,
              (std::vector<std::string>{"#1@0:1|2", "error record 2 at byte 4: 1 field, 2 expected",
                                        "error record 3 at byte 6: 3 fields, 2 expected"}));
}

TEST(RecordReader, BadQuotingIsReportedAndReadingGoesOn) {
    Layout l = csv();
    // The offset points at the offending "x" at byte 5, not at the start of the record. Reading
    // resumes after the line end, at byte 9.
    EXPECT_EQ(readEveryWay(l, "a,\"b\"x,c\nd\n").items,
              (std::vector<std::string>{"error record 1 at byte 5: field 2: text after the closing quote", "#2@9:d"}));
    // An unterminated quote swallows the rest and ends the input.
    EXPECT_EQ(readEveryWay(l, "ok\n\"open,\nmore\n").items,
              (std::vector<std::string>{"#1@0:ok", "error record 2 at byte 3: the input ends at byte 15 inside a quoted field (fatal)"}));
    // In fixed length records a quote cannot run past the record.
    Layout f = csv();
    f.record = RecordKind::FixedLength;
    f.recordLength = 4;
    // Cut into fours, the input is `a,"b`, then `b,""`, then a lone `c`. The quote opened in the
    // first record does not reach into the second, which reads as "b" and an empty field; the
    // incomplete third is fatal.
    EXPECT_EQ(readEveryWay(f, "a,\"bb,\"\"c").items,
              (std::vector<std::string>{"error record 1 at byte 3: field 2: a quoted field is not closed", "#2@4:b|",
                                        "error record 3 at byte 8: the input ends inside a record (1 of 4 bytes) (fatal)"}));
}

TEST(RecordReader, FixedLengthRecordsAndFixedWidthFields) {
    Layout l;
    l.record = RecordKind::FixedLength;
    l.recordLength = 10;
    l.split = FieldSplit::FixedWidth;
    l.fields = {field("code", 0, 3), field("name", 3, 5), field("n", 8, 2)};
    EXPECT_EQ(readEveryWay(l, "ABCjoe  12XYZann  34").items, (std::vector<std::string>{"#1@0:ABC|joe|12", "#2@10:XYZ|ann|34"}));
    // Without trimming, the two spaces that fill "joe" up to its width of 5 stay in the field.
    l.trimPad = false;
    EXPECT_EQ(readEveryWay(l, "ABCjoe  12").items, (std::vector<std::string>{"#1@0:ABC|joe  |12"}));
    // Lines with fixed width fields: a short line is an error for that record only.
    Layout w;
    w.split = FieldSplit::FixedWidth;
    w.fields = {field("code", 0, 3), field("name", 3, 5)};
    // The offset is where the short record runs out: "AB" starts at 9 and ends at 11. In "XYZann"
    // the first field fits, so the error names the second, which needs 8 characters and finds 6.
    EXPECT_EQ(readEveryWay(w, "ABCjoe  \nAB\nXYZann\n").items,
              (std::vector<std::string>{"#1@0:ABC|joe",
                                        "error record 2 at byte 11: field 1: the record is 2 characters long; field 'code' ends at character 3",
                                        "error record 3 at byte 18: field 2: the record is 6 characters long; field 'name' ends at character 8"}));
}

TEST(RecordReader, WholeInputIsOneRecord) {
    Layout l;
    l.record = RecordKind::Whole;
    EXPECT_EQ(readEveryWay(l, "all\nof it\n").items, (std::vector<std::string>{"#1@0:all\nof it\n"}));
    // Empty input gives no record at all, rather than one empty record.
    EXPECT_TRUE(read(l, "").items.empty());
}

TEST(RecordReader, RecordsPastTheLimitArePassedOver) {
    ReaderLimits limits;
    limits.maxRecordBytes = 8;
    Layout l = csv();
    std::string input = "short\nthis one is far too long\n\"quoted\nlong, too long\"\nok,1\n";
    // Quotes still count while an oversized record is passed over. The third record has a line
    // break inside its quotes, and reading resumes only after the closing quote and line end, at
    // byte 55.
    EXPECT_EQ(readEveryWay(l, input, limits).items,
              (std::vector<std::string>{"#1@0:short", "error record 2 at byte 6: the record is more than the limit of 8 bytes",
                                        "error record 3 at byte 31: the record is more than the limit of 8 bytes",
                                        "#4@55:ok|1"}));
    Layout whole;
    whole.record = RecordKind::Whole;
    // With bursts of 3 the limit of 8 is crossed by the third burst, at 9 bytes. The error comes
    // once, though more input follows.
    EXPECT_EQ(read(whole, "0123456789", {3}, limits).items,
              (std::vector<std::string>{"error record 1 at byte 0: the record is more than the limit of 8 bytes"}));
}

TEST(RecordReader, BadLayoutsAreRefused) {
    Layout l = csv();
    l.separator = "";
    // The layout is checked before any input is fed. The refused ones are an empty separator, an
    // empty delimiter, a separator equal to the quote, and fixed width without any fields.
    EXPECT_FALSE(RecordReader(l).ok());
    Layout d;
    d.record = RecordKind::Delimited;
    d.delimiter = "";
    EXPECT_FALSE(RecordReader(d).ok());
    Layout q = csv();
    q.separator = "\"";
    EXPECT_FALSE(RecordReader(q).ok());
    Layout f;
    f.split = FieldSplit::FixedWidth;
    EXPECT_FALSE(RecordReader(f).ok());
    RecordReader r(f);
    // A caller that skips ok() gets the refusal from next(), which is the error that read() stops
    // on.
    EXPECT_EQ(r.next(), ReadStatus::Error);
    EXPECT_EQ(r.error().code, ReadErrc::BadLayout);
}

TEST(RecordReader, RandomCsvReadsTheSameInAnyBursts) {
    std::mt19937 rng(7);
    // A braced array has no terminating zero, so `sizeof` gives exactly the 7 characters to choose
    // from.
    const char alphabet[] = {'a', 'b', ',', '"', '\n', '\r', ' '};
    for (int round = 0; round < 300; ++round) {
        std::string input;
        size_t n = rng() % 60;
        for (size_t k = 0; k < n; ++k) input.push_back(alphabet[rng() % sizeof alphabet]);
        // The result is not compared with expected items. What is checked is that all bursts
        // agree, and for malformed quoting that means the same errors at the same offsets.
        readEveryWay(csv(), input);
        Layout d = csv();
        d.record = RecordKind::Delimited;
        d.delimiter = "\r\n";
        readEveryWay(d, input);
    }
}

TEST(RecordReader, LongRecordsAcrossManyBurstsAreScannedOnce) {
    // 8 MiB of one quoted field with line breaks, then a short record, in 4 KiB
    // bursts: a scan that started over at every burst would take minutes.
    const std::string line = "a line, a comma, a \"\"quote\"\" and a line feed\n";
    std::string big = "\"";
    for (int k = 0; k < (1 << 17); ++k) big += line;
    big += "\",tail\nnext,1\n";
    Outcome o = read(csv(), big, {4096});
    ASSERT_EQ(o.items.size(), 2u);
    // The last record, "next,1\n", takes 7 bytes, so it starts 7 before the end.
    EXPECT_EQ(o.items[1], "#2@" + std::to_string(big.size() - 7) + ":next|1");
    RecordReader r(csv());
    r.feed(big.data(), big.size(), true);
    ASSERT_EQ(r.next(), ReadStatus::Record);
    EXPECT_EQ(r.record().fields[0].size(), size_t(1 << 17) * (line.size() - 2));  // "" is one quote
    EXPECT_EQ(r.record().fields[1], "tail");
}

TEST(RecordReaderLenientCsv, EachOptionBendsOneRuleAndOnlyWhenAsked) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. The loop reads
        // with the untouched layout first and applies the option afterwards, so both results come
        // from the same input.
        void (*set)(Layout&);
        std::string input;
        std::vector<std::string> strict, lenient;  // without and with the option
    };
    // With stray quotes allowed, the first quote not followed by a separator or line end turns the
    // rest of the field into text: `"say "hi" now"` loses its opening quote but keeps the last
    // one. The "--" case starts with "-1,2" because one matching byte must not make a comment,
    // even when a burst ends there.
    const std::vector<Case> cases = {
        {"stray quotes are text", [](Layout& l) { l.lenientQuotes = true; },
         "a,\"b\"x,c\n\"say \"hi\" now\",2\nab\"c,\"\"\"q\"\"\"\n",
         {"error record 1 at byte 5: field 2: text after the closing quote",
          "error record 2 at byte 15: field 1: text after the closing quote", "#3@26:ab\"c|\"q\""},
         {"#1@0:a|b\"x|c", "#2@9:say \"hi\" now\"|2", "#3@26:ab\"c|\"q\""}},
        {"comment lines are passed over, quotes in them too", [](Layout& l) { l.commentPrefix = "#"; },
         "# a \"quote\n1,2\n#,\"x\n3,4\n",
         {"#1@0:# a \"quote", "#2@11:1|2",
          "error record 3 at byte 15: the input ends at byte 24 inside a quoted field (fatal)"},
         {"#1@11:1|2", "#2@20:3|4"}},
        {"a two-byte comment mark", [](Layout& l) { l.commentPrefix = "--"; }, "-1,2\n--x,\"\n",
         {"#1@0:-1|2", "error record 2 at byte 5: the input ends at byte 11 inside a quoted field (fatal)"},
         {"#1@0:-1|2"}},
        {"trim takes blanks off unquoted fields and around quotes", [](Layout& l) { l.trim = true; },
         " a ,\t\"b c\" , \" d \"\n  ,x\n",
         {"#1@0: a |\t\"b c\" | \" d \"", "#2@19:  |x"},  // a blank before a quote makes it text
         {"#1@0:a|b c| d ", "#2@19:|x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l = csv();
        EXPECT_EQ(readEveryWay(l, c.input).items, c.strict);
        c.set(l);
        EXPECT_EQ(readEveryWay(l, c.input).items, c.lenient);
    }
}

TEST(RecordReaderLenientCsv, RaggedRecordsArePaddedWithNullsOrCutToTheHeader) {
    const std::string input = "a,b,c\n1,2,3\n4\n5,6,7,8\n,\n";
    struct Case {
        Ragged ragged;
        std::vector<std::string> items;
    };
    const std::string fewer = "error record 2 at byte 12: 1 field, 3 expected (as in the header)";
    const std::string more = "error record 3 at byte 14: 4 fields, 3 expected (as in the header)";
    const std::string two = "error record 4 at byte 22: 2 fields, 3 expected (as in the header)";
    // Pad helps only records that are too short and Truncate only those too long; the others stay
    // errors. Record 4 is a lone comma, so it has two empty fields, and padding adds a null third
    // that stays distinct from them.
    const std::vector<Case> cases = {
        {Ragged::Reject, {"#1@6:1|2|3", fewer, more, two}},
        {Ragged::Pad, {"#1@6:1|2|3", "#2@12:4|<null>|<null>", more, "#4@22:||<null>"}},
        {Ragged::Truncate, {"#1@6:1|2|3", fewer, "#3@14:5|6|7", two}},
        {Ragged::Both, {"#1@6:1|2|3", "#2@12:4|<null>|<null>", "#3@14:5|6|7", "#4@22:||<null>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ragged));
        Layout l = csv(true);
        l.ragged = c.ragged;
        EXPECT_EQ(readEveryWay(l, input).items, c.items);
    }
    // Fields found by the header's names: a padded one the record lacks is null.
    Layout l = csv(true);
    l.ragged = Ragged::Pad;
    l.fields = {field("c"), field("a")};
    // The count is still held against the three header columns, not the two declared fields, so
    // the record with four is rejected. In record 4 the first column is present but empty, while
    // "c" is null.
    EXPECT_EQ(readEveryWay(l, input).items,
              (std::vector<std::string>{"#1@6:3|1", "#2@12:<null>|4", more, "#4@22:<null>|"}));
}
