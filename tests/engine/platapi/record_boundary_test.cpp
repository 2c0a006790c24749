// Cutting an input at record starts: every start the scan finds is one the
// record reader finds, whatever quotes, separators and line breaks the
// records hold and however the bytes are handed over.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platapi/io/reader.h"
#include "platapi/io/record_boundary.h"

using namespace zelengine;

namespace {

Layout Csv(const std::string& sep = ",", const std::string& delimiter = "") {
    Layout l;
    l.split = FieldSplit::Csv;
    l.separator = sep;
    if (!delimiter.empty()) {
        l.record = RecordKind::Delimited;
        l.delimiter = delimiter;
    }
    return l;
}

// Where the reader starts records after the first (empty when it reports
// an error: such inputs are checked by the cases below, not here).
bool ReaderStarts(const Layout& layout, const std::string& input, std::set<uint64_t>& starts) {
    RecordReader reader(layout);
    reader.feed(input.data(), input.size(), true);
    for (;;) {
        ReadStatus s = reader.next();
        if (s == ReadStatus::End) return true;
        if (s == ReadStatus::Error) return false;
        if (s == ReadStatus::Record && reader.record().number > 1) starts.insert(reader.record().offset);
    }
}

// The scan's answer for `target`, the bytes handed over `window` at a time
// (more when the scan holds bytes back, as a caller does).
uint64_t ScanFor(const Layout& layout, const std::string& input, uint64_t target, size_t window) {
    RecordBoundaryScan scan(layout);
    size_t give = window;
    for (;;) {
        size_t at = size_t(scan.Scanned());
        size_t n = std::min(give, input.size() - at);
        bool last = at + n == input.size();
        uint64_t found = scan.Find(input.data() + at, n, target, last);
        if (found != RecordBoundaryScan::kNotFound || last) return found;
        give = scan.Scanned() == at ? give + 1 : window;
    }
}

}  // namespace

// Random records of quotes, separators and line breaks, in several layouts
// and bursts as small as one byte: each target gives the reader's next start.
TEST(RecordBoundaryTest, AgreesWithTheReaderOnRandomInputs) {
    const std::vector<Layout> layouts = {Csv(), Csv(";;"), Csv(",", "\r\n"), Csv("|", "##")};
    std::mt19937 rng(20);
    int compared = 0;
    for (const Layout& layout : layouts) {
        const std::string alphabet = "ab\"\"" + layout.separator + (layout.record == RecordKind::Lines ? std::string("\n\n") : layout.delimiter + "\n");
        for (int round = 0; round < 400; ++round) {
            std::string input;
            size_t len = rng() % 40;
            for (size_t k = 0; k < len; ++k) input += alphabet[rng() % alphabet.size()];
            std::set<uint64_t> starts;
            if (!ReaderStarts(layout, input, starts)) continue;
            ++compared;
            for (uint64_t target = 0; target <= input.size(); ++target) {
                auto next = starts.lower_bound(std::max<uint64_t>(target, 1));
                for (size_t window : {size_t(1), size_t(2), size_t(7), input.size() + 1}) {
                    uint64_t got = ScanFor(layout, input, target, window);
                    if (got == input.size()) got = RecordBoundaryScan::kNotFound;  // no record starts there
                    uint64_t want = next == starts.end() ? RecordBoundaryScan::kNotFound : *next;
                    ASSERT_EQ(got, want) << "input '" << input << "' target " << target << " window " << window
                                         << " separator '" << layout.separator << "'";
                }
            }
        }
    }
    EXPECT_GT(compared, 400);  // the generator makes readable inputs, not only faulty ones
}

// Cases where a cut that looks at a line break alone would go wrong.
TEST(RecordBoundaryTest, LineBreaksInsideQuotesAreNotRecordStarts) {
    struct Case {
        const char* name;
        std::string input;
        uint64_t target;
        uint64_t want;
    } cases[] = {
        {"break in a quoted field", "a,\"x\ny\"\nb\n", 4, 8},
        {"doubled quote before the break", "a,\"x\"\"\ny\"\nb\n", 4, 10},
        {"quote inside an unquoted field is text", "ab\"c\nd\"e\n", 1, 5},
        {"text after a closing quote, then a break", "\"a\"x\ny\n", 1, 5},
        {"quote after a break opens a field", "a\n\"b\nc\"\nd\n", 3, 8},
        {"byte-order mark before a quoted field", "\xEF\xBB\xBF\"a\nb\"\nc\n", 1, 9},
        {"unclosed quote: no start to the end", "a\n\"b\nc\nd\n", 3, RecordBoundaryScan::kNotFound},
    };
    for (const Case& c : cases) {
        uint64_t got = ScanFor(Csv(), c.input, c.target, c.input.size());
        if (got == c.input.size()) got = RecordBoundaryScan::kNotFound;
        EXPECT_EQ(got, c.want) << c.name;
        // Fed byte by byte, the answer is the same.
        uint64_t one = ScanFor(Csv(), c.input, c.target, 1);
        if (one == c.input.size()) one = RecordBoundaryScan::kNotFound;
        EXPECT_EQ(one, c.want) << c.name << " (byte by byte)";
    }
}

TEST(RecordBoundaryTest, FixedLinesAndWholeRecords) {
    Layout fixed;
    fixed.record = RecordKind::FixedLength;
    fixed.recordLength = 4;
    EXPECT_EQ(ScanFor(fixed, "aaaabbbbcccc", 5, 100), 8u);
    EXPECT_EQ(ScanFor(fixed, "aaaabbbbcccc", 0, 3), 4u);

    Layout lines;  // no quoting: a quote does not hide a line break
    EXPECT_EQ(ScanFor(lines, "\"a\nb\"\n", 1, 100), 3u);

    Layout whole;
    whole.record = RecordKind::Whole;
    EXPECT_FALSE(RecordBoundaryScan(whole).CanCut());
    EXPECT_TRUE(CutAtRecords(whole, "a\nb\n", 4, 1).empty());
}

TEST(RecordBoundaryTest, CutAtRecordsGivesPiecesThatStartAtRecords) {
    std::string input;
    for (int k = 0; k < 2000; ++k)
        input += k % 7 == 0 ? "1,\"multi\nline, quoted\"\n" : "12345,plain text\n";
    std::set<uint64_t> starts;
    ASSERT_TRUE(ReaderStarts(Csv(), input, starts));
    std::vector<uint64_t> cuts = CutAtRecords(Csv(), input.data(), input.size(), 1000);
    ASSERT_GT(cuts.size(), 20u);
    uint64_t prev = 0;
    for (uint64_t c : cuts) {
        EXPECT_TRUE(starts.count(c)) << c;
        EXPECT_GE(c, prev + 1000);
        EXPECT_LT(c, prev + 1100);  // the next start, not a later one
        prev = c;
    }
    // A long input without quotes is searched for quotes once, not per cut:
    // 1 MB in pieces of 100 bytes stays quick.
    std::string plain;
    for (int k = 0; k < 100000; ++k) plain += "abc,defgh\n";
    EXPECT_EQ(CutAtRecords(Csv(), plain.data(), plain.size(), 100).size(), 9999u);
}
