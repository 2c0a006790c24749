// The kit's CSV records: what the writer quotes, the reader fed in pieces of
// every size, and its Reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zel/kit/csv.hpp"

namespace {

using zelkit::CsvField;
using zelkit::CsvReader;
using zelkit::CsvWriter;

// Records as texts, a null field written as <null>.
std::vector<std::vector<std::string>> ReadAll(const std::string& text, size_t piece, std::string* error = nullptr) {
    // Holds the records completed before an error too, as a failed Feed returns early with what
    // was collected so far.
    std::vector<std::vector<std::string>> records;
    CsvReader reader;
    auto take = [&](std::vector<CsvField>& fields) {
        std::vector<std::string> r;
        for (const CsvField& f : fields) r.push_back(f.null ? "<null>" : f.text);
        records.push_back(r);
        return true;
    };
    // The reader gets a place for its reason even when the caller wants none. A caller that passes
    // no string sees a failure just as missing records.
    std::string local;
    std::string* e = error ? error : &local;
    // The last piece is cut to what is left of the text. The piece size must be above zero, or the
    // loop would not advance.
    for (size_t at = 0; at < text.size(); at += piece)
        if (!reader.Feed(text.data() + at, std::min(piece, text.size() - at), take, e)) return records;
    // Finish hands over a last record that has no line end, and is where an unclosed quote comes
    // to light.
    reader.Finish(take, e);
    return records;
}

// An empty text is written as "" and a null as nothing at all, which keeps the two apart when read
// back. Blanks around a text need no quotes. The flag given to the writer chooses CR LF (true) or
// LF (false) as the line end.
TEST(KitCsv, TheWriterQuotesOnlyWhatNeedsIt) {
    CsvWriter w(true);
    std::string out;
    const std::string fields[] = {"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", "", " padded "};
    for (const std::string& f : fields) w.Field(out, f.data(), f.size(), false);
    w.Field(out, nullptr, 0, true);
    w.EndRecord(out);
    EXPECT_EQ("plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\"\", padded ,\r\n", out);
    CsvWriter lf(false);
    std::string two;
    lf.Field(two, "x", 1, false);
    lf.EndRecord(two);
    EXPECT_EQ("x\n", two);
}

// Pieces of one byte split the CR LF pairs and the doubled quotes between two Feed calls, so the
// reader must carry its state across them. The blank line after record 2 gives no record, and
// "4,last" arrives through Finish.
TEST(KitCsv, TheReaderGivesTheSameRecordsWhateverThePieces) {
    const std::string text =
        "id,name,note\r\n1,\"a,b\",\r\n2,\"say \"\"hi\"\"\",\"\"\n\n3,\"two\r\nlines\",x\r\n4,last";
    const std::vector<std::vector<std::string>> expected = {
        {"id", "name", "note"},
        {"1", "a,b", "<null>"},
        {"2", "say \"hi\"", ""},
        {"3", "two\r\nlines", "x"},
        {"4", "last"},
    };
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), text.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(expected, ReadAll(text, piece));
    }
}

// Records and fields count from 1: in the first case the stray quote is in "d"e", the second field
// of the second line.
TEST(KitCsv, SyntaxErrorsNameTheRecordAndField) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a,b\nc,d\"e\n", "record 2, field 2: a quote inside an unquoted field"},
        {"\"a\"b,c\n", "record 1, field 1: a character after the closing quote of a field"},
        {"x\n\"open", "record 2, field 1: the quoted field has no closing quote"},
        {"\"a\"\rb\n", "record 1, field 1: a character after the closing quote of a field"},
    };
    for (const Case& c : cases) {
        std::string error;
        ReadAll(c.text, 1, &error);
        EXPECT_EQ(c.error, error) << c.text;
    }
}

// The partial texts stop the reader in different states: inside quotes, after a CR, after a
// closing quote and in a bare field. Had any state survived Reset, the quoted "5" that follows
// would be misread. The count is 2 because "1,2" was complete before the Reset and the dropped
// record is not counted.
TEST(KitCsv, AResetForgetsThePartialRecordAndKeepsTheCount) {
    std::vector<std::vector<std::string>> got;
    CsvReader::RecordFunction take = [&](std::vector<CsvField>& fields) {
        std::vector<std::string> row;
        for (const CsvField& f : fields) row.push_back(f.null ? "<null>" : f.text);
        got.push_back(row);
        return true;
    };
    for (const char* partial : {"3,\"half a quo", "3,4\r", "x,\"y\"", "plain"}) {
        SCOPED_TRACE(partial);
        got.clear();
        CsvReader reader;
        std::string error;
        ASSERT_TRUE(reader.Feed("1,2\n", 4, take, &error));
        ASSERT_TRUE(reader.Feed(partial, std::strlen(partial), take, &error));
        reader.Reset();
        ASSERT_TRUE(reader.Feed("\"5\",\n", 5, take, &error)) << error;
        ASSERT_TRUE(reader.Finish(take, &error));
        EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "2"}, {"5", "<null>"}}), got);
        EXPECT_EQ(2u, reader.Records());
    }
    // Without a place for the reason the answer is the same.
    {
        CsvReader reader;
        EXPECT_FALSE(reader.Feed("a\"b\n", 4, take, nullptr));
        CsvReader open;
        // Feed accepts the open quote, since the closing one could still come in a later piece;
        // Finish knows that none will.
        EXPECT_TRUE(open.Feed("\"unclosed", 9, take, nullptr));
        EXPECT_FALSE(open.Finish(take, nullptr));
    }
    // A CR ends no record by itself: inside an unquoted field it is data,
    // after a closing quote it is an error, at the very end it is data.
    struct Case {
        const char* input;
        bool ok;
        std::vector<std::vector<std::string>> records;
        const char* error;
    } cases[] = {
        {"a\rb,c\r\n", true, {{"a\rb", "c"}}, ""},
        {"\"a\"\rb\n", false, {}, "record 1, field 1: a character after the closing quote of a field"},
        {"a,b\r", true, {{"a", "b\r"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        got.clear();
        CsvReader reader;
        std::string error;
        // Finish runs only after a good Feed, so the error compared below is the first one met.
        bool ok = reader.Feed(c.input, std::strlen(c.input), take, &error) && reader.Finish(take, &error);
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.records, got);
        EXPECT_EQ(c.error, error);
    }
}

}  // namespace
