// CSV records of the SQLITE adapter: what the writer quotes, and the reader
// fed in pieces of every size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv.h"

namespace {

using zelsqlite::CsvField;
using zelsqlite::CsvReader;
using zelsqlite::CsvWriter;

// Records as texts, a null field written as <null>.
std::vector<std::vector<std::string>> ReadAll(const std::string& text, size_t piece, std::string* error = nullptr) {
    std::vector<std::vector<std::string>> records;
    CsvReader reader;
    auto take = [&](std::vector<CsvField>& fields) {
        std::vector<std::string> r;
        for (const CsvField& f : fields) r.push_back(f.null ? "<null>" : f.text);
        records.push_back(r);
        return true;
    };
    std::string local;
    std::string* e = error ? error : &local;
    // The last piece is cut to what remains, so an odd piece size never reads past the text; piece
    // must be above 0 or the loop would not advance. A failed Feed returns the records taken so
    // far and skips Finish.
    for (size_t at = 0; at < text.size(); at += piece)
        if (!reader.Feed(text.data() + at, std::min(piece, text.size() - at), take, e)) return records;
    // Hands over a last record that has no line end, and is the call that reports a quote left
    // open.
    reader.Finish(take, e);
    return records;
}

TEST(SqliteCsv, TheWriterQuotesOnlyWhatNeedsIt) {
    CsvWriter w(true);
    std::string out;
    const std::string fields[] = {"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", "", " padded "};
    for (const std::string& f : fields) w.Field(out, f.data(), f.size(), false);
    w.Field(out, nullptr, 0, true);
    w.EndRecord(out);
    // A null is written as nothing and an empty text as two quotes, so the two stay apart: the
    // comma after padded is followed by the null. Spaces alone bring no quotes.
    EXPECT_EQ("plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\"\", padded ,\r\n", out);
    CsvWriter lf(false);
    std::string two;
    lf.Field(two, "x", 1, false);
    lf.EndRecord(two);
    EXPECT_EQ("x\n", two);
}

TEST(SqliteCsv, TheReaderGivesTheSameRecordsWhateverThePieces) {
    const std::string text =
        "id,name,note\r\n1,\"a,b\",\r\n2,\"say \"\"hi\"\"\",\"\"\n\n3,\"two\r\nlines\",x\r\n4,last";
    // The blank line after record 2 gives no record, and the last record keeps its two fields
    // although the others have three.
    const std::vector<std::vector<std::string>> expected = {
        {"id", "name", "note"},
        {"1", "a,b", "<null>"},
        {"2", "say \"hi\"", ""},
        {"3", "two\r\nlines", "x"},
        {"4", "last"},
    };
    // Size 1 splits each CRLF and each doubled quote between two calls, so the reader must carry
    // its state from one Feed to the next.
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), text.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(expected, ReadAll(text, piece));
    }
}

TEST(SqliteCsv, SyntaxErrorsNameTheRecordAndField) {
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

}  // namespace
